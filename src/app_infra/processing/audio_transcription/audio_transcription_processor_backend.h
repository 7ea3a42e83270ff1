// The "audio_transcription" processor: transcribes one recorded audio segment with the engine that
// the job's frozen payload names, and returns the transcript, its stored payload and the engine's
// version.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app_infra/processing/processor_backend.h"
#include "audio_transcription/transcription_provider.h"

namespace zarvo {

class AudioTranscriptionProcessorBackend final : public ProcessorBackend {
 public:
  static constexpr std::string_view kProcessor = "audio_transcription";

  // Keys each engine by its own id, in order; a later engine with the same id replaces the
  // earlier one.
  static AudioTranscriptionProcessorBackend from_provider_arcs(
      std::span<const std::shared_ptr<const TranscriptionProvider>> providers);

  std::string_view processor() const override { return kProcessor; }

  // For tests: the engine registered under an id, or nullptr.
  std::shared_ptr<const TranscriptionProvider> find_provider(const std::string& id) const {
    const auto it = providers_.find(id);
    return it == providers_.end() ? nullptr : it->second;
  }
  boost::asio::awaitable<AppResult<ProcessingResultDraft>> process(
      ProcessingStore store, ProcessingJob job) const override;

 private:
  std::unordered_map<std::string, std::shared_ptr<const TranscriptionProvider>> providers_;
};

// How an engine failure is reported by the job: a failed or invalid request as an
// AudioTranscription error carrying the engine error's display text, and either unavailable kind
// as AudioTranscriptionUnavailable carrying only the engine's own message.
AppInfraError audio_transcription_job_error(const TranscriptionError& error);

}  // namespace zarvo
