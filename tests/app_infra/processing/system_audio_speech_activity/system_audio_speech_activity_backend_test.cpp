// The speech-activity job on a real encrypted capture index, with audio files made by the test.
#include "app_infra/processing/system_audio_speech_activity/system_audio_speech_activity_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app_infra/processing/system_audio_speech_activity/speech_activity_payload.h"
#include "capture_writers/decode_audio_file.h"
#include "fixtures/audio_files.h"
#include "fixtures/opened_index.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

// transcriptionPayload is itself JSON carried as an escaped string; the reader only requires it to
// be a string.
constexpr const char* kWebrtcPayload =
    R"({"detector":"webrtc","transcriptionPayload":"{\"provider\":\"apple\"}"})";

// The default payload selects the webrtc detector, so segment_job(id) alone makes a job that gets
// past the payload check.
ProcessingJob segment_job(std::int64_t id, std::optional<std::string> payload = kWebrtcPayload) {
  return ProcessingJob{"audio_segment", "system_audio_speech_activity", std::move(payload), id};
}

class SpeechActivityJobTest : public ::testing::Test {
 protected:
  // The file path is stored exactly as given, so paths to missing, empty or malformed files can
  // all be put in the index.
  void insert_segment(std::int64_t id, const std::string& file_path) {
    index_.fixture().execute(
        sql::Query("INSERT INTO audio_segments(id, source_kind, source_session_id, segment_index, "
                   "file_path, started_at, ended_at, capture_segment_id, created_at, updated_at) "
                   "VALUES (?1, 'system_audio', 'session-1', 0, ?2, '2026-01-02T03:04:05Z', "
                   "'2026-01-02T03:04:35Z', NULL, '2026-01-02T03:04:05Z', "
                   "'2026-01-02T03:04:35Z')")
            .bind(id)
            .bind(file_path));
  }
  // A segment whose file holds the given mono samples.
  std::string insert_wav_segment(std::int64_t id, const std::vector<float>& samples, int rate) {
    // Each segment's file is named by its id inside the test's temporary directory, so ids must
    // not repeat within a test.
    const auto path = (audio_ / ("segment-" + std::to_string(id) + ".wav")).string();
    fixtures::write_float_wav(path, samples, 1, rate);
    insert_segment(id, path);
    return path;
  }
  // The index opens on the first run, so all the segment rows that a test inserts beforehand are
  // in place.
  AppResult<ProcessingResultDraft> run(ProcessingJob job) {
    if (!opened_) {
      index_.open();
      opened_ = true;
    }
    return index_.run(backend_.process(ProcessingStore(index_.pools()), std::move(job)));
  }

  testing::TempDir audio_;
  fixtures::OpenedIndex index_;
  SystemAudioSpeechActivityProcessorBackend backend_;
  bool opened_ = false;
};

TEST_F(SpeechActivityJobTest, AudioThatDecodesToNoSamplesGivesTheExactEmptyResult) {
  // A WAV with no samples decodes to zero samples, which leads to speechDetected false, an empty
  // range list and processedDurationMs 0.
  insert_wav_segment(1, {}, 16000);
  auto draft = run(segment_job(1));
  ASSERT_TRUE(draft) << draft.error().message();
  EXPECT_EQ(draft->result_text, "no speech detected");
  // The processor_version is fixed and does not include the detector's version, which goes into
  // the payload instead.
  EXPECT_EQ(draft->processor_version, "system_audio_speech_activity:metadata-v1");
  EXPECT_EQ(draft->structured_payload_json,
            R"({"speechDetected":false,"speechRangesMs":[],)"
            R"("rangeStrategy":"first_last_with_padding","paddingMs":1000,)"
            R"("timingReliable":true,"configuredDetector":"webrtc","effectiveDetector":"webrtc",)"
            R"("fallbackReason":null,"detectorVersion":"webrtc-vad","processedDurationMs":0})");
  EXPECT_EQ(backend_.processor(), "system_audio_speech_activity");
}

TEST_F(SpeechActivityJobTest, ATonedBurstIsStoredAsItsDetectedRangesPaddedByOneSecond) {
  constexpr int kRate = 48000;
  // The stretches are 500 ms of silence, 600 of tone, 1500 of silence and 600 of tone at 48 kHz,
  // 3200 ms in all. That total is the processed duration, and the end of the last range runs to
  // it.
  const auto samples =
      fixtures::stretches({{false, 500}, {true, 600}, {false, 1500}, {true, 600}}, kRate);
  const auto path = insert_wav_segment(1, samples, kRate);
  auto draft = run(segment_job(1));
  ASSERT_TRUE(draft) << draft.error().message();
  EXPECT_EQ(draft->result_text, "speech detected");

  // The same file through the decoder and a fresh detector gives the unpadded ranges.
  auto decoded = decode_audio_file_to_mono_pcm(path);
  ASSERT_TRUE(decoded);
  auto runtime = AudioSpeechDetectorRuntime::create(AudioSpeechDetector::Webrtc);
  ASSERT_TRUE(runtime);
  auto detection = runtime->detect_f32_mono(decoded->samples, decoded->sample_rate);
  ASSERT_TRUE(detection);
  ASSERT_EQ(detection->speech_ranges.size(), 2u) << "one range per burst";
  EXPECT_EQ(detection->speech_ranges.back().end, 3200u) << "the last burst runs to the end";

  SystemAudioSpeechActivityResult expected;
  expected.speech_detected = true;
  // The expected payload is rebuilt from an independent decode and detection, then padded by the
  // same 1000 ms, so the backend must pad exactly once.
  expected.speech_ranges_ms = padded_speech_ranges(detection->speech_ranges, 1000);
  expected.detector_version = "webrtc-vad";
  expected.processed_duration_ms = 3200;
  EXPECT_EQ(draft->structured_payload_json, *expected.to_json());
  // The first burst starts near 500 ms, so its padded start saturates at 0.
  EXPECT_EQ(expected.speech_ranges_ms.front().start, 0u);
}

TEST_F(SpeechActivityJobTest, EachCheckFailsInItsTurnWithItsMessage) {
  testing::write_file(audio_ / "empty.wav", "");
  testing::write_file(audio_ / "text.wav", "not audio, only text");
  const auto missing = (audio_ / "missing.wav").string();
  const auto empty = (audio_ / "empty.wav").string();
  const auto text = (audio_ / "text.wav").string();
  insert_segment(1, missing);
  insert_segment(2, empty);
  insert_segment(3, text);
  // 1600 samples at 16 kHz are 100 ms of silence. This segment is used for the silero case and for
  // the success check after the loop.
  insert_wav_segment(4, fixtures::silence(1600), 16000);
  // The length argument keeps the embedded NUL; a plain literal would end the string at it.
  insert_segment(5, std::string("/tmp/nul\0byte.wav", 17));
  const std::string off = R"({"detector":"off","transcriptionPayload":""})";
  const std::string silero = R"({"detector":"silero","transcriptionPayload":""})";

  struct Case {
    const char* what;
    ProcessingJob job;
    AppInfraError::Kind kind;
    std::string message;  // empty: only the kind is checked
  };
  // The cases follow the backend's order of checks: subject, segment row, payload, detector, then
  // file read, emptiness and decoding. Each case is built to fail at its step before a later one
  // could. For example, segment 1's file is missing, yet a missing payload is reported first.
  const std::vector<Case> cases = {
      // The subject is checked before anything is read: no segment 99 and no payload either.
      {"wrong subject",
       {"frame", "custom_name", std::nullopt, 99},
       AppInfraError::Kind::UnsupportedSubject,
       "processor 'custom_name' does not support subject type 'frame'"},
      {"subject in another case",
       {"Audio_Segment", "p", kWebrtcPayload, 4},
       AppInfraError::Kind::UnsupportedSubject,
       "processor 'p' does not support subject type 'Audio_Segment'"},
      {"missing segment", segment_job(99, std::nullopt), AppInfraError::Kind::AudioSegmentNotFound,
       "audio segment 99 was not found"},
      // The payload is checked before the file, which is missing here.
      {"missing payload", segment_job(1, std::nullopt), AppInfraError::Kind::AudioTranscription,
       "audio transcription error: system-audio speech activity job is missing frozen payload"},
      {"unreadable payload", segment_job(1, R"({"detector":"loud","transcriptionPayload":""})"),
       AppInfraError::Kind::Json, ""},
      {"detector off", segment_job(1, off), AppInfraError::Kind::AudioTranscription,
       "audio transcription error: speech detector is off"},
      {"missing file", segment_job(1), AppInfraError::Kind::AudioTranscription,
       "audio transcription error: failed to read system-audio segment " + missing +
           ": No such file or directory (os error 2)"},
      {"NUL in path", segment_job(5), AppInfraError::Kind::AudioTranscription,
       "audio transcription error: failed to read system-audio segment " +
           std::string("/tmp/nul\0byte.wav", 17) + ": file name contained an unexpected NUL byte"},
      {"empty file", segment_job(2), AppInfraError::Kind::AudioTranscription,
       "audio transcription error: system-audio segment " + empty + " is empty"},
      {"undecodable file", segment_job(3), AppInfraError::Kind::AudioTranscription,
       "audio transcription error: Failed to open audio file " + text + ": "},
      {"silero", segment_job(4, silero), AppInfraError::Kind::AudioTranscription,
       "audio transcription error: silero VAD adapter unavailable: Silero VAD runtime "
       "unavailable: Silero VAD support is not enabled in this build; bundled model"},
  };
  for (const auto& c : cases) {
    auto draft = run(c.job);
    ASSERT_FALSE(draft) << c.what;
    EXPECT_EQ(draft.error().kind(), c.kind) << c.what << ": " << draft.error().message();
    if (c.message.empty()) continue;
    // Only the start of the undecodable-file message is fixed, because the decoder's own text
    // follows it.
    if (std::string_view(c.what) == "undecodable file") {
      EXPECT_EQ(draft.error().message().rfind(c.message, 0), 0u) << draft.error().message();
    } else {
      EXPECT_EQ(draft.error().message(), c.message) << c.what;
    }
  }
  // After all the failures, the silent segment with the webrtc payload succeeds, so the same index
  // and backend still work.
  auto silent = run(segment_job(4));
  ASSERT_TRUE(silent) << silent.error().message();
  EXPECT_EQ(silent->result_text, "no speech detected");
}

TEST_F(SpeechActivityJobTest, SpokenWordsAreDetectedAsSpeech) {
  const char* espeak = "/usr/bin/espeak-ng";
  // The test is skipped rather than failed when the speech synthesizer is not executable at this
  // path.
  if (::access(espeak, X_OK) != 0) GTEST_SKIP() << "espeak-ng is not installed";
  const auto path = (audio_ / "spoken.wav").string();
  // The output path is wrapped in single quotes for the shell, and stderr is discarded so only the
  // exit status decides.
  const std::string command = std::string(espeak) + " -w '" + path +
                              "' 'The quarterly report is ready for review.' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  insert_segment(1, path);
  auto draft = run(segment_job(1));
  ASSERT_TRUE(draft) << draft.error().message();
  EXPECT_EQ(draft->result_text, "speech detected");
  auto payload = nlohmann::json::parse(*draft->structured_payload_json);
  EXPECT_TRUE(payload["speechDetected"].get<bool>());
  // Synthesized speech has no exact ranges to compare, so only detection, a non-empty range list
  // and a duration over one second are checked.
  EXPECT_FALSE(payload["speechRangesMs"].empty());
  EXPECT_GT(payload["processedDurationMs"].get<std::uint64_t>(), 1000u);
}

}  // namespace
}  // namespace zarvo
