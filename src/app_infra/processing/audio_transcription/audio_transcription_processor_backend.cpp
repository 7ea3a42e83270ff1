// The transcription job: subject check, segment lookup, payload, engine choice and the draft.
#include "app_infra/processing/audio_transcription/audio_transcription_processor_backend.h"

#include <utility>

#include "app_infra/processing/audio_transcription/audio_transcription_job_payload.h"
#include "app_infra/processing/job_steps.h"

namespace zarvo {

AudioTranscriptionProcessorBackend AudioTranscriptionProcessorBackend::from_provider_arcs(
    std::span<const std::shared_ptr<const TranscriptionProvider>> providers) {
  AudioTranscriptionProcessorBackend backend;
  for (const auto& provider : providers) {
    // Keying by each engine's own provider() id is what lets process find it by the payload's
    // "provider" string.
    backend.providers_.insert_or_assign(std::string(provider->provider()), provider);
  }
  return backend;
}

AppInfraError audio_transcription_job_error(const TranscriptionError& error) {
  switch (error.kind()) {
    case TranscriptionError::Kind::Unavailable:
    case TranscriptionError::Kind::TemporarilyUnavailable:
      return AppInfraError::AudioTranscriptionUnavailable(error.message());
    case TranscriptionError::Kind::Failed:
    case TranscriptionError::Kind::InvalidRequest:
      break;
  }
  return AppInfraError::AudioTranscription(error.display_text());
}

boost::asio::awaitable<AppResult<ProcessingResultDraft>>
AudioTranscriptionProcessorBackend::process(ProcessingStore store, ProcessingJob job) const {
  // The subject kind is checked before any store read, and the segment is loaded before the
  // payload is parsed, so a missing segment is reported even when the payload is bad too.
  if (auto subject = check_job_subject(job, "audio_segment"); !subject) co_return subject.error();
  auto segment = co_await load_job_audio_segment(std::move(store), job.subject_id);
  if (!segment) co_return segment.error();
  // A job without payload text fails here; no default engine is chosen.
  if (!job.payload_json) {
    co_return AppInfraError::AudioTranscription(
        "audio transcription job is missing frozen provider/model payload");
  }
  auto payload = AudioTranscriptionJobPayload::from_json(*job.payload_json);
  if (!payload) co_return payload.error();
  // The lookup is by exact id; an unregistered id is quoted in the error text.
  const auto found = providers_.find(payload->provider);
  if (found == providers_.end()) {
    co_return AppInfraError::AudioTranscription(
        "audio transcription provider is not registered for '" + payload->provider + "'");
  }
  // The engine is held for the whole job, whatever becomes of the backend meanwhile.
  const std::shared_ptr<const TranscriptionProvider> engine = found->second;

  // The request carries the segment's file path and every payload field; options are moved, as the
  // payload is not read afterwards.
  TranscriptionRequest request;
  request.audio_path = segment->file_path;
  request.provider = payload->provider;
  request.language = payload->language;
  request.model_id = payload->model_id;
  request.options = std::move(payload->options);
  // Any engine error goes through audio_transcription_job_error, which chooses between the
  // unavailable error and the plain transcription error.
  auto output = co_await engine->transcribe(std::move(request));
  if (!output) co_return audio_transcription_job_error(output.error());

  // The stored version pairs the engine's own id with the version the engine reported for this
  // run.
  const std::string version = processor_version_text(engine->provider(), output->provider_version);
  auto structured = output->structured_payload_json();
  // A transcript whose structured payload cannot be serialized still fails the job, as a Json
  // error.
  if (!structured) co_return AppInfraError::Json(structured.error().message);
  ProcessingResultDraft draft;
  draft.result_text = std::move(output->text);
  draft.structured_payload_json = std::move(*structured);
  draft.processor_version = version;
  co_return draft;
}

}  // namespace zarvo
