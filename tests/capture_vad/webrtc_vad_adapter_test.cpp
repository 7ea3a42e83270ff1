// The WebRTC frame adapter: its checks, in order, and the real detector's answers on a tone and
// on silence.
#include "capture_vad/webrtc_vad_adapter.h"

#include <gtest/gtest.h>

#include <vector>

#include "capture_vad/vad_signal.h"
#include "fixtures/audio_files.h"

namespace zarvo {
namespace {

// Each float is converted with the same 16-bit rule the runtime uses.
std::vector<std::int16_t> pcm(const std::vector<float>& samples) {
  std::vector<std::int16_t> out;
  for (float sample : samples) out.push_back(to_pcm16(sample));
  return out;
}

// The checks run in a fixed order. The rate comes first (8, 16, 32 or 48 kHz), then the length
// (10, 20 or 30 ms at that rate), and only then whether a detector exists.
TEST(WebrtcVadAdapter, RefusesRatesAndFrameLengthsBeforeLookingAtTheDetector) {
  struct Case {
    bool ready;
    std::size_t samples;
    std::uint32_t rate;
    const char* error;  // empty: the frame is judged
  };
  // A zero-length frame is a length error at a valid rate, but at rate 0 the rate error is
  // reported first.
  const Case cases[] = {
      {true, 441, 44100, "unsupported VAD sample rate: 44100"},
      {true, 0, 0, "unsupported VAD sample rate: 0"},
      {true, 200, 16000, "invalid VAD frame length: 200 samples at 16000 Hz"},
      {true, 0, 16000, "invalid VAD frame length: 0 samples at 16000 Hz"},
      {true, 160, 16000, ""},
      {true, 320, 16000, ""},
      {true, 480, 16000, ""},
      {true, 80, 8000, ""},
      {true, 960, 32000, ""},
      {true, 1440, 48000, ""},
      // An unavailable adapter still reports a bad rate or length first.
      {false, 441, 44100, "unsupported VAD sample rate: 44100"},
      {false, 200, 16000, "invalid VAD frame length: 200 samples at 16000 Hz"},
      {false, 480, 16000, "webrtc VAD adapter unavailable: no detector here"},
  };
  for (const auto& c : cases) {
    // An unavailable adapter carries a reason text, which later appears in its error message.
    auto adapter = c.ready ? WebrtcVadAdapter::create(16000, 2)
                           : WebrtcVadAdapter::unavailable("no detector here");
    ASSERT_EQ(adapter.ready(), c.ready);
    const std::vector<std::int16_t> frame(c.samples, 0);
    auto judged = adapter.process_pcm_frame(PcmFrame{frame, c.rate});
    // An empty expected error means the frame must be judged, and all-zero frames must come back
    // as silence.
    if (*c.error == '\0') {
      ASSERT_TRUE(judged) << c.samples << "@" << c.rate << ": " << judged.error().message();
      EXPECT_FALSE(*judged) << "silence judged as voice at " << c.rate;
    } else {
      ASSERT_FALSE(judged) << c.samples << "@" << c.rate;
      EXPECT_EQ(judged.error().message(), c.error);
    }
  }
}

// Five silent frames come first, then twenty 30 ms tone frames. The check asks for at least 15
// voiced, which leaves room for frames the detector takes to switch to voice.
TEST(WebrtcVadAdapter, TheRealDetectorHearsAToneAndNotSilence) {
  auto adapter = WebrtcVadAdapter::create(16000, 2);
  ASSERT_TRUE(adapter.ready());
  const auto silent = pcm(fixtures::silence(480));
  const auto loud = pcm(fixtures::tone(480 * 20, 16000));
  for (int i = 0; i < 5; ++i) {
    auto judged = adapter.process_pcm_frame(PcmFrame{silent, 16000});
    ASSERT_TRUE(judged);
    EXPECT_FALSE(*judged) << "silent frame " << i;
  }
  int voiced = 0;
  // The tone is cut into 480-sample (30 ms) frames and each is judged in turn.
  for (std::size_t start = 0; start < loud.size(); start += 480) {
    auto judged = adapter.process_pcm_frame(
        PcmFrame{std::span<const std::int16_t>(loud).subspan(start, 480), 16000});
    ASSERT_TRUE(judged);
    voiced += *judged ? 1 : 0;
  }
  EXPECT_GE(voiced, 15) << "the detector missed most of a loud tone";
}

// The rate is read from each PcmFrame, so 80 samples at 8 kHz form a valid 10 ms frame even for an
// adapter created at 16 kHz.
TEST(WebrtcVadAdapter, TheFrameRateIsSetPerFrame) {
  // An adapter made for 16 kHz judges 10 ms frames at 8 kHz and 48 kHz too.
  auto adapter = WebrtcVadAdapter::create(16000, 2);
  const auto eight = pcm(fixtures::tone(80 * 30, 8000));
  int voiced = 0;
  for (std::size_t start = 0; start < eight.size(); start += 80) {
    auto judged = adapter.process_pcm_frame(
        PcmFrame{std::span<const std::int16_t>(eight).subspan(start, 80), 8000});
    ASSERT_TRUE(judged) << judged.error().message();
    voiced += *judged ? 1 : 0;
  }
  // This only requires that some frame at 8 kHz is heard as voice.
  EXPECT_GT(voiced, 0);
}

}  // namespace
}  // namespace zarvo
