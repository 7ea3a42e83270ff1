// The processor "system_audio_speech_activity": whether a recorded audio segment holds speech and
// where, as padded millisecond ranges, with the detector its frozen payload names.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "app_infra/processing/processor_backend.h"

namespace zarvo {

class SystemAudioSpeechActivityProcessorBackend final : public ProcessorBackend {
 public:
  static constexpr std::string_view kProcessor = "system_audio_speech_activity";
  static constexpr std::string_view kProcessorVersion = "system_audio_speech_activity:metadata-v1";

  std::string_view processor() const override { return kProcessor; }

  // Checks the subject, loads the segment, then reads the payload and the file and runs the
  // detector synchronously on the driving task.
  boost::asio::awaitable<AppResult<ProcessingResultDraft>> process(
      ProcessingStore store, ProcessingJob job) const override;
};

}  // namespace zarvo
