// The runtime's framing, resampling and range rules, shown with a scripted detector whose answers
// are known, and the real WebRTC detector on a burst pattern.
#include "capture_vad/audio_speech_detector_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fixtures/audio_files.h"

namespace zarvo {
namespace {

// Voice whenever any sample of the frame is not zero; records what it was sent.
struct ScriptedLog {
  // One entry per frame the runtime sent, in call order. Its size is also the count fail_at is
  // compared with.
  std::vector<std::size_t> frame_lengths;
  std::vector<std::uint32_t> rates;
  std::vector<std::int16_t> first_samples;
};

// This adapter answers voice when any sample of a frame is not zero. If fail_at is set, the call
// made once that many frames are logged fails without logging.
class ScriptedAdapter final : public VadAdapter {
 public:
  ScriptedAdapter(ScriptedLog& log, std::optional<std::size_t> fail_at)
      : log_(log), fail_at_(fail_at) {}

  boost::system::result<bool, MicrophoneVadError> process_pcm_frame(PcmFrame frame) override {
    // The failing frame is not logged, so with fail_at 2 exactly two frames appear in the log.
    if (fail_at_ && log_.frame_lengths.size() == *fail_at_) {
      return MicrophoneVadError::WebRtcFailed();
    }
    log_.frame_lengths.push_back(frame.samples.size());
    log_.rates.push_back(frame.sample_rate);
    // An empty frame is logged with first sample 0.
    log_.first_samples.push_back(frame.samples.empty() ? 0 : frame.samples.front());
    for (auto sample : frame.samples) {
      if (sample != 0) return true;
    }
    return false;
  }

 private:
  ScriptedLog& log_;
  std::optional<std::size_t> fail_at_;
};

// The runtime is built for the Webrtc kind, so its version and effective detector read as WebRTC
// while its answers come from the script.
AudioSpeechDetectorRuntime scripted(ScriptedLog& log,
                                    std::optional<std::size_t> fail_at = std::nullopt) {
  return AudioSpeechDetectorRuntime::with_adapter(AudioSpeechDetector::Webrtc,
                                                  std::make_unique<ScriptedAdapter>(log, fail_at));
}

// `frames` 30 ms frames at 16 kHz, loud where the pattern has '#', then `tail` loud samples.
std::vector<float> pattern(const std::string& frames, std::size_t tail = 0) {
  // 480 samples is 30 ms at 16 kHz. A level of 0.25 converts to non-zero PCM, so each '#' frame is
  // voice.
  std::vector<float> out;
  for (char frame : frames) out.insert(out.end(), 480, frame == '#' ? 0.25f : 0.0f);
  out.insert(out.end(), tail, 0.25f);
  return out;
}

// create refuses both kinds as AdapterUnavailable. The Silero text nests the load error's own
// message.
TEST(AudioSpeechDetectorRuntime, OffAndSileroAreRefusedWithTheirTexts) {
  struct Case {
    AudioSpeechDetector detector;
    const char* message;
  };
  const Case cases[] = {
      {AudioSpeechDetector::Off, "off VAD adapter unavailable: speech detector is disabled"},
      {AudioSpeechDetector::Silero,
       "silero VAD adapter unavailable: Silero VAD runtime unavailable: Silero VAD support is not "
       "enabled in this build; bundled model"},
  };
  for (const auto& c : cases) {
    auto runtime = AudioSpeechDetectorRuntime::create(c.detector);
    ASSERT_FALSE(runtime);
    EXPECT_EQ(runtime.error().kind(), MicrophoneVadError::Kind::AdapterUnavailable);
    EXPECT_EQ(runtime.error().message(), c.message);
  }
  // A load error prints its reason first, then the model path.
  EXPECT_EQ((SileroVadLoadError{"gone", "/models/silero.onnx"}.to_string()),
            "Silero VAD runtime unavailable: gone; model path: /models/silero.onnx");
}

// A range opens at the start of its first voiced frame and closes at the start of the next silent
// one. For example, in "...###..##.", frames 3–5 give 90–180 ms and frames 8–9 give 240–300 ms.
TEST(AudioSpeechDetectorRuntime, RangesOpenAndCloseOnFrameStartsAndTheLastRunsToTheEnd) {
  struct Case {
    std::string frames;
    std::size_t tail;
    std::vector<SpeechRangeMs> ranges;
  };
  // For "..", 100: two silent frames (960 samples) come first, then 100 loud samples padded into a
  // short frame starting at 60 ms. Voice reaches the end, so the range closes at ⌊1060 × 1000 /
  // 16000⌋ = 66 ms.
  const std::vector<Case> cases = {
      {"..........", 0, {}},
      {"...###..##.", 0, {{90, 180}, {240, 300}}},
      {"#..", 0, {{0, 30}}},
      // Voice to the end closes at the end of the audio, not at a frame start.
      {"..###", 0, {{60, 150}}},
      {"..", 100, {{60, 66}}},  // ⌊1060 × 1000 / 16000⌋
      {"#.#.#", 0, {{0, 30}, {60, 90}, {120, 150}}},
  };
  for (const auto& c : cases) {
    ScriptedLog log;
    auto runtime = scripted(log);
    const auto samples = pattern(c.frames, c.tail);
    auto detection = runtime.detect_f32_mono(samples, 16000);
    ASSERT_TRUE(detection) << c.frames;
    EXPECT_EQ(detection->speech_ranges, c.ranges) << c.frames;
    EXPECT_EQ(detection->speech_detected, !c.ranges.empty());
    // The duration is the floored sample count times 1000 over the input rate.
    EXPECT_EQ(detection->processed_duration_ms, samples.size() * 1000 / 16000);
    EXPECT_EQ(detection->detector_version, "webrtc-vad");
    EXPECT_TRUE(detection->timing_reliable);
    EXPECT_EQ(detection->effective_detector, AudioSpeechDetector::Webrtc);
  }
}

// Input is resampled to 16 kHz and cut into 480-sample frames. The remainder is padded to 160, 320
// or 480 samples. For example, 580 samples at 16 kHz give one full frame and a remainder of 100,
// padded to 160.
TEST(AudioSpeechDetectorRuntime, FramesAre30msAt16kHzTheLastZeroFilledAndTimedAtTheInputRate) {
  struct Case {
    std::size_t samples;
    std::uint32_t rate;
    std::size_t full_frames;  // frames of 480 samples
    std::size_t last_frame;   // then a short one, zero-filled to this length; 0: none
    std::uint64_t duration_ms;
  };
  // The duration is floored, so one sample at 16 kHz is judged in a 160-sample frame yet lasts 0
  // ms.
  const Case cases[] = {
      {480 + 100, 16000, 1, 160, 36},
      {480 + 200, 16000, 1, 320, 42},
      {479, 16000, 0, 480, 29},
      {960, 16000, 2, 0, 60},
      {1, 16000, 0, 160, 0},
      {44100, 44100, 33, 160, 1000},  // 16000 samples = 33 × 480 + 160
      {4000, 8000, 16, 320, 500},     // 8000 samples = 16 × 480 + 320
      {100, 48000, 0, 160, 2},        // 33 samples
      {1, 48000, 0, 160, 0},          // 1 sample
      // Nothing to judge: no input, or no rate to time it by.
      {0, 16000, 0, 0, 0},
      {0, 0, 0, 0, 0},
      {250, 0, 0, 0, 250000},
  };
  for (const auto& c : cases) {
    ScriptedLog log;
    auto runtime = scripted(log);
    // Every sample is 0.5, so every frame sent is voice, and speech is detected exactly when some
    // frame was sent.
    const std::vector<float> samples(c.samples, 0.5f);
    auto detection = runtime.detect_f32_mono(samples, c.rate);
    ASSERT_TRUE(detection);
    std::vector<std::size_t> expected(c.full_frames, 480);
    if (c.last_frame != 0) expected.push_back(c.last_frame);
    EXPECT_EQ(log.frame_lengths, expected) << c.samples << "@" << c.rate;
    // Frames always reach the detector at 16 kHz, whatever the input rate.
    for (auto rate : log.rates) EXPECT_EQ(rate, 16000u);
    EXPECT_EQ(detection->processed_duration_ms, c.duration_ms) << c.samples << "@" << c.rate;
    EXPECT_EQ(detection->speech_detected, !expected.empty());
    EXPECT_EQ(detection->detector_version, "webrtc-vad");
  }
}

// Out-of-range floats clamp to ±32767, never -32768, and NaN becomes 0. The NaN frame is therefore
// silent, which leaves a gap at 30–60 ms between the two ranges.
TEST(AudioSpeechDetectorRuntime, SamplesReachTheDetectorClampedAndNaNAsZero) {
  ScriptedLog log;
  auto runtime = scripted(log);
  const float nan = std::nanf("");
  const std::vector<float> samples = {1.5f, nan, -1.5f};
  // The rest of each frame stays zero, so only its first sample decides the scripted answer.
  std::vector<float> padded(480, 0.0f);
  // Three frames whose first samples are 1.5, NaN and -1.5.
  std::vector<float> input;
  for (float first : samples) {
    padded[0] = first;
    input.insert(input.end(), padded.begin(), padded.end());
  }
  auto detection = runtime.detect_f32_mono(input, 16000);
  ASSERT_TRUE(detection);
  EXPECT_EQ(log.first_samples, (std::vector<std::int16_t>{32767, 0, -32767}));
  EXPECT_EQ(detection->speech_ranges, (std::vector<SpeechRangeMs>{{0, 30}, {60, 90}}));
}

// A failure on the third frame ends the whole call with that error and no partial ranges. Only the
// two frames before it were logged.
TEST(AudioSpeechDetectorRuntime, ADetectorErrorEndsDetection) {
  ScriptedLog log;
  auto runtime = scripted(log, 2);
  const auto samples = pattern("#####");
  auto detection = runtime.detect_f32_mono(samples, 16000);
  ASSERT_FALSE(detection);
  EXPECT_EQ(detection.error().message(), "WebRTC VAD failed to process frame");
  EXPECT_EQ(log.frame_lengths.size(), 2u);
}

// The real detector runs on 44.1 kHz input, which is resampled before framing. The tone starts at
// 1000 ms, and the check allows the detected start from 960 to 1080 ms.
TEST(AudioSpeechDetectorRuntime, WebrtcFindsOneToneBurstBetweenSilences) {
  // One second of silence, one of tone, one of silence, at a rate that must be resampled.
  constexpr int kRate = 44100;
  const auto samples = fixtures::stretches({{false, 1000}, {true, 1000}, {false, 1000}}, kRate);
  auto runtime = AudioSpeechDetectorRuntime::create(AudioSpeechDetector::Webrtc);
  ASSERT_TRUE(runtime);
  auto detection = runtime->detect_f32_mono(samples, kRate);
  ASSERT_TRUE(detection) << detection.error().message();
  EXPECT_EQ(detection->processed_duration_ms, 3000u);
  ASSERT_EQ(detection->speech_ranges.size(), 1u);
  const auto range = detection->speech_ranges.front();
  // The tone ends before the audio does, so both ends fall on 30 ms frame starts.
  EXPECT_EQ(range.start % 30, 0u);
  EXPECT_EQ(range.end % 30, 0u);
  EXPECT_GE(range.start, 960u);
  EXPECT_LE(range.start, 1080u);
  EXPECT_GE(range.end, 1980u);
  EXPECT_LE(range.end, 2400u);  // the detector's hangover keeps voice on briefly

  // The same runtime is used again for one second of silence, and it gives no speech.
  auto quiet = runtime->detect_f32_mono(fixtures::silence(kRate), kRate);
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->speech_detected);
  EXPECT_EQ(quiet->processed_duration_ms, 1000u);
}

}  // namespace
}  // namespace zarvo
