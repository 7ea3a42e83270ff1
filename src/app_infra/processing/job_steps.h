// The steps every processing job begins with: the subject check and loading the subject, plus
// the processor version text of engine-backed jobs.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app_infra/app_infra_error.h"
#include "app_infra/processing/processing_job.h"
#include "app_infra/processing/store/processing_store.h"

namespace zarvo {

// The job's subject type must be exactly `expected`; otherwise UnsupportedSubject naming the
// job's own processor and subject type texts.
AppResult<void> check_job_subject(const ProcessingJob& job, std::string_view expected);

// The job's frame, or FrameNotFound.
boost::asio::awaitable<AppResult<Frame>> load_job_frame(ProcessingStore store, std::int64_t id);
// The job's audio segment, or AudioSegmentNotFound.
boost::asio::awaitable<AppResult<AudioSegment>> load_job_audio_segment(ProcessingStore store,
                                                                       std::int64_t id);

// "<provider>:<version>" when the engine reported a version, else the provider id alone.
std::string processor_version_text(std::string_view provider,
                                   const std::optional<std::string>& provider_version);

}  // namespace zarvo
