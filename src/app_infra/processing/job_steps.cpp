// Shared steps of the processing jobs.
#include "app_infra/processing/job_steps.h"

namespace zarvo {

namespace asio = boost::asio;

// The comparison is exact and case-sensitive. The error carries the job's own processor and
// subject texts, not `expected`, so the message shows what the job actually asked for.
AppResult<void> check_job_subject(const ProcessingJob& job, std::string_view expected) {
  if (job.subject_type != expected) {
    return AppInfraError::UnsupportedSubject(job.processor, job.subject_type);
  }
  return {};
}

// get_frame gives a result that holds an optional. A query failure passes through unchanged, while
// an empty optional (no such row) becomes FrameNotFound with the id. The audio-segment loader
// below follows the same two cases.
asio::awaitable<AppResult<Frame>> load_job_frame(ProcessingStore store, std::int64_t id) {
  auto frame = co_await store.get_frame(id);
  if (!frame) co_return frame.error();
  if (!*frame) co_return AppInfraError::FrameNotFound(id);
  co_return std::move(**frame);
}

asio::awaitable<AppResult<AudioSegment>> load_job_audio_segment(ProcessingStore store,
                                                                std::int64_t id) {
  auto segment = co_await store.get_audio_segment(id);
  if (!segment) co_return segment.error();
  if (!*segment) co_return AppInfraError::AudioSegmentNotFound(id);
  co_return std::move(**segment);
}

// For example, provider "abc" with version "1.2" gives "abc:1.2", and with no version gives "abc".
// An empty version text still adds the colon, giving "abc:".
std::string processor_version_text(std::string_view provider,
                                   const std::optional<std::string>& provider_version) {
  std::string version(provider);
  if (provider_version) version += ":" + *provider_version;
  return version;
}

}  // namespace zarvo
