// The speech-activity job: each step ends the job on failure, in the order below.
#include "app_infra/processing/system_audio_speech_activity/system_audio_speech_activity_backend.h"

#include <sys/stat.h>

#include <cerrno>

#include "app_infra/processing/job_steps.h"
#include "app_infra/processing/system_audio_speech_activity/speech_activity_payload.h"
#include "capture_vad/audio_speech_detector_runtime.h"
#include "capture_writers/decode_audio_file.h"

namespace zarvo {

namespace asio = boost::asio;

namespace {

// The same constant widens the ranges and is stored as padding_ms, so the recorded padding always
// matches the padding applied.
constexpr std::uint64_t kPaddingMs = 1000;

// The steps after the segment is loaded: payload, file checks, decoding, detection and the draft.
AppResult<ProcessingResultDraft> detect_segment_speech_activity(
    const std::optional<std::string>& payload_json, const std::string& file_path) {
  // A missing payload is an AudioTranscription error. A malformed payload instead returns the Json
  // error from from_json unchanged.
  if (!payload_json) {
    return AppInfraError::AudioTranscription(
        "system-audio speech activity job is missing frozen payload");
  }
  auto payload = SystemAudioSpeechActivityJobPayload::from_json(*payload_json);
  if (!payload) return payload.error();
  // An Off detector is refused before the file is touched.
  if (payload->detector == AudioSpeechDetector::Off) {
    return AppInfraError::AudioTranscription("speech detector is off");
  }

  // A path with a NUL byte would name a different file to the system, so it is refused as such.
  struct stat file_status {};
  const auto metadata_failure = [&](const IoError& error) {
    return AppInfraError::AudioTranscription("failed to read system-audio segment " + file_path +
                                             ": " + error.message);
  };
  if (file_path.find('\0') != std::string::npos) {
    return metadata_failure(IoError::invalid_input("file name contained an unexpected NUL byte"));
  }
  // stat follows links, and its failure is reported with the errno message. Here only a size of
  // zero is rejected; any other reading problem is left to the decoder.
  if (::stat(file_path.c_str(), &file_status) != 0) {
    return metadata_failure(IoError::from_errno(errno));
  }
  if (file_status.st_size == 0) {
    return AppInfraError::AudioTranscription("system-audio segment " + file_path + " is empty");
  }

  // Decoding, runtime creation and detection failures all become AudioTranscription errors that
  // carry only the underlying message.
  auto audio = decode_audio_file_to_mono_pcm(file_path);
  if (!audio) return AppInfraError::AudioTranscription(audio.error().message);

  // A new detector runtime is created for each job; nothing is shared between jobs.
  auto runtime = AudioSpeechDetectorRuntime::create(payload->detector);
  if (!runtime) return AppInfraError::AudioTranscription(runtime.error().message());
  auto detection = runtime->detect_f32_mono(audio->samples, audio->sample_rate);
  if (!detection) return AppInfraError::AudioTranscription(detection.error().message());

  // fallback_reason is never set here, so it is stored as null. range_strategy keeps its default
  // "first_last_with_padding". result_text below mirrors speech_detected.
  SystemAudioSpeechActivityResult result;
  result.speech_detected = detection->speech_detected;
  result.speech_ranges_ms = padded_speech_ranges(detection->speech_ranges, kPaddingMs);
  result.padding_ms = kPaddingMs;
  result.timing_reliable = detection->timing_reliable;
  result.configured_detector = payload->detector;
  result.effective_detector = detection->effective_detector;
  result.detector_version = detection->detector_version;
  result.processed_duration_ms = detection->processed_duration_ms;
  auto json = result.to_json();
  if (!json) return json.error();

  ProcessingResultDraft draft;
  draft.result_text = detection->speech_detected ? "speech detected" : "no speech detected";
  draft.structured_payload_json = std::move(*json);
  // The processor version is a fixed constant. The detector's own version goes into the structured
  // payload instead.
  draft.processor_version =
      std::string(SystemAudioSpeechActivityProcessorBackend::kProcessorVersion);
  return draft;
}

}  // namespace

// The subject check runs before any store access. The store is moved into the loader because
// nothing after it uses the store.
asio::awaitable<AppResult<ProcessingResultDraft>>
SystemAudioSpeechActivityProcessorBackend::process(ProcessingStore store, ProcessingJob job) const {
  if (auto subject = check_job_subject(job, "audio_segment"); !subject) {
    co_return subject.error();
  }
  auto segment = co_await load_job_audio_segment(std::move(store), job.subject_id);
  if (!segment) co_return segment.error();
  co_return detect_segment_speech_activity(job.payload_json, segment->file_path);
}

}  // namespace zarvo
