// Decoding audio files into mono float samples: real WAV files written by the test, and scripted
// readers for what a real file cannot report.
#include "capture_writers/decode_audio_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures/audio_files.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

using platform::AudioFileError;
using platform::AudioProcessingFormat;

// Mono is the mean of each frame's channels. For example, three channels of 0.9, 0 and 0 give 0.3.
// The file's rate is reported as written.
TEST(DecodeAudioFile, ChannelsAreAveragedFrameByFrame) {
  testing::TempDir dir;
  struct Case {
    int channels;
    std::vector<float> interleaved;
    std::vector<float> mono;
  };
  const std::vector<Case> cases = {
      {2, {0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f}, {0.0f, 0.0f, 0.0f}},
      {2, {0.25f, 0.75f, -1.0f, 0.0f}, {0.5f, -0.5f}},
      {3, {0.3f, 0.3f, 0.3f, 0.9f, 0.0f, 0.0f}, {0.3f, 0.3f}},
      {1, {0.125f, -0.25f, 1.0f}, {0.125f, -0.25f, 1.0f}},
  };
  for (const auto& c : cases) {
    // One path is rewritten for every case, so each decode reads only that case's file.
    const auto path = dir / "mixed.wav";
    fixtures::write_float_wav(path, c.interleaved, c.channels, 22050);
    auto decoded = decode_audio_file_to_mono_pcm(path.string());
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->sample_rate, 22050u);
    ASSERT_EQ(decoded->samples.size(), c.mono.size()) << c.channels;
    for (std::size_t i = 0; i < c.mono.size(); ++i) {
      EXPECT_FLOAT_EQ(decoded->samples[i], c.mono[i]) << c.channels << " channels, frame " << i;
    }
  }
}

// The values repeat every 1000 samples, so any dropped, repeated or reordered chunk changes the
// decoded vector.
TEST(DecodeAudioFile, AFileLongerThanOneChunkKeepsEverySampleInOrder) {
  testing::TempDir dir;
  // 40000 frames: two full chunks of 16384 and a short one.
  std::vector<float> ramp(40000);
  for (std::size_t i = 0; i < ramp.size(); ++i) {
    ramp[i] = static_cast<float>(i % 1000) / 1000.0f;
  }
  fixtures::write_float_wav(dir / "long.wav", ramp, 1, 48000);
  auto decoded = decode_audio_file_to_mono_pcm((dir / "long.wav").string());
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->samples, ramp);
  EXPECT_EQ(decoded->sample_rate, 48000u);
}

// A file with no frames still succeeds, with an empty sample vector and the file's rate.
TEST(DecodeAudioFile, AFileWithNoFramesDecodesToNoSamplesAtItsRate) {
  testing::TempDir dir;
  fixtures::write_float_wav(dir / "empty.wav", {}, 1, 16000);
  auto decoded = decode_audio_file_to_mono_pcm((dir / "empty.wav").string());
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_TRUE(decoded->samples.empty());
  EXPECT_EQ(decoded->sample_rate, 16000u);
}

// Any failure to open a file gives audio_decode_failed: a missing file, text, a truncated header,
// or a directory. The message is the path plus a non-empty reason. A non-UTF-8 path gives its own
// code, and its exact message shows U+FFFD in place of the bad byte.
TEST(DecodeAudioFile, FilesThatCannotBeOpenedGiveTheOpenErrorAndBadPathsTheirOwnCode) {
  testing::TempDir dir;
  testing::write_file(dir / "notes.txt", "this is not audio at all, just some text");
  testing::write_file(dir / "truncated.wav", "RIFFxxxxWAVEfmt ");
  struct Case {
    std::string path;
    const char* code;
    std::string message_prefix;
  };
  const std::vector<Case> cases = {
      {(dir / "missing.wav").string(), "audio_decode_failed",
       "Failed to open audio file " + (dir / "missing.wav").string() + ": "},
      {(dir / "notes.txt").string(), "audio_decode_failed",
       "Failed to open audio file " + (dir / "notes.txt").string() + ": "},
      {(dir / "truncated.wav").string(), "audio_decode_failed",
       "Failed to open audio file " + (dir / "truncated.wav").string() + ": "},
      {dir.path().string(), "audio_decode_failed",
       "Failed to open audio file " + dir.path().string() + ": "},
      {"/tmp/a\xff"
       "b.wav",
       "audio_decode_invalid_path",
       "Audio path is not valid UTF-8: /tmp/a\xEF\xBF\xBD"
       "b.wav"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_audio_file_to_mono_pcm(c.path);
    ASSERT_FALSE(decoded) << c.path;
    EXPECT_EQ(decoded.error().code, c.code) << c.path;
    // rfind with position 0 is a starts-with check.
    EXPECT_EQ(decoded.error().message.rfind(c.message_prefix, 0), 0u)
        << c.path << ": " << decoded.error().message;
    if (decoded.error().code == "audio_decode_failed") {
      EXPECT_GT(decoded.error().message.size(), c.message_prefix.size()) << "no reason given";
    } else {
      EXPECT_EQ(decoded.error().message, c.message_prefix);
    }
  }
}

// A reader that reports a given format and hands out frames of 0.5 until its length is reached,
// or fails on a chosen read.
class ScriptedReader final : public platform::AudioFileReader {
 public:
  // length counts frames, not samples. fail_on_read is the zero-based read that fails, and -1
  // means no read fails.
  ScriptedReader(AudioProcessingFormat format, std::int64_t length, int fail_on_read = -1)
      : format_(format), length_(length), fail_on_read_(fail_on_read) {}

  AudioProcessingFormat processing_format() const override { return format_; }
  std::int64_t length_frames() const override { return length_; }
  boost::system::result<std::size_t, AudioFileError> read_frames(std::span<float> buffer) override {
    // The counter goes up on every call, including the failing one, so reads are counted from
    // zero.
    if (reads_++ == fail_on_read_) return AudioFileError{"device went away"};
    // The buffer is filled entirely with 0.5, so the channel mean is 0.5 for any channel count.
    const std::size_t frames = buffer.size() / format_.channel_count;
    std::fill(buffer.begin(), buffer.end(), 0.5f);
    // Only successful reads are recorded, in frames, which lets the test see the chunk sizes asked
    // for.
    requested_.push_back(frames);
    return frames;
  }

  const std::vector<std::size_t>& requested() const { return requested_; }

 private:
  AudioProcessingFormat format_;
  std::int64_t length_;
  int fail_on_read_;
  int reads_ = 0;
  std::vector<std::size_t> requested_;
};

// The reported rate is rounded to the nearest integer, with .5 going up. It is raised to at least
// 1 and capped at the 32-bit maximum. Zero, negative, NaN and infinite rates are refused, and the
// rate is checked before the channel count.
TEST(DecodeAudioFile, ReportedFormatsAreCheckedAndTheRateRoundedAndClamped) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double rate;
    std::uint32_t channels;
    std::optional<std::uint32_t> decoded_rate;  // nullopt: the error below
    const char* error;
  };
  const Case cases[] = {
      {44100.5, 1, 44101, ""},
      {44100.4, 1, 44100, ""},
      {0.3, 1, 1, ""},
      {5e9, 1, 4294967295u, ""},
      {0, 1, std::nullopt, "Audio file f.caf reported invalid sample rate"},
      {-8000, 1, std::nullopt, "Audio file f.caf reported invalid sample rate"},
      {nan, 1, std::nullopt, "Audio file f.caf reported invalid sample rate"},
      {inf, 1, std::nullopt, "Audio file f.caf reported invalid sample rate"},
      {16000, 0, std::nullopt, "Audio file f.caf reported zero channels"},
      {nan, 0, std::nullopt, "Audio file f.caf reported invalid sample rate"},
  };
  for (const auto& c : cases) {
    // A three-frame reader yields three samples of 0.5 whenever its format is accepted.
    ScriptedReader reader({c.rate, c.channels}, 3);
    auto decoded = decode_mono_pcm(reader, "f.caf");
    if (c.decoded_rate) {
      ASSERT_TRUE(decoded) << c.rate;
      EXPECT_EQ(decoded->sample_rate, *c.decoded_rate) << c.rate;
      EXPECT_EQ(decoded->samples, std::vector<float>(3, 0.5f));
    } else {
      ASSERT_FALSE(decoded) << c.rate;
      EXPECT_EQ(decoded.error().code, "audio_decode_failed");
      EXPECT_EQ(decoded.error().message, c.error);
    }
  }
  // Just below the cap, 4294967295.4 rounds to the maximum itself, and -inf has no rate.
  EXPECT_EQ(mono_sample_rate(4294967295.4), 4294967295u);
  EXPECT_EQ(mono_sample_rate(-inf), std::nullopt);
}

// Each read asks for at most 16384 frames and the last asks only for what remains: 40000 − 2 ×
// 16384 = 7232. Requests are counted in frames even with two channels.
TEST(DecodeAudioFile, ReadsInChunksOfAtMost16384FramesAndReportsReadFailures) {
  ScriptedReader whole({48000, 2}, 40000);
  auto decoded = decode_mono_pcm(whole, "f.caf");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->samples.size(), 40000u);
  EXPECT_EQ(whole.requested(), (std::vector<std::size_t>{16384, 16384, 7232}));

  // A failure on the second read ends decoding. The message holds the file name and the reader's
  // own text.
  ScriptedReader failing({48000, 2}, 40000, 1);
  auto failed = decode_mono_pcm(failing, "f.caf");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "audio_decode_failed");
  EXPECT_EQ(failed.error().message, "Failed reading audio file f.caf: device went away");

  // A length of 0 or -1 never calls read_frames, since the first read here would fail. The result
  // is empty at the reported rate.
  for (std::int64_t length : {0, -1}) {
    ScriptedReader none({48000, 2}, length, 0);  // a read would fail
    auto empty = decode_mono_pcm(none, "f.caf");
    ASSERT_TRUE(empty) << length;
    EXPECT_TRUE(empty->samples.empty());
    EXPECT_EQ(empty->sample_rate, 48000u);
  }
}

}  // namespace
}  // namespace zarvo
