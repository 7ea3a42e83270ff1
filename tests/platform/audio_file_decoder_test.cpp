// The platform's audio file reader over real files written by the test.
#include "platform/audio_file_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures/audio_files.h"
#include "support/temp_dir.h"

namespace zarvo::platform {
namespace {

// A three-frame stereo file is used. Each read fills at most buffer.size() / channels frames and
// returns how many it filled.
TEST(AudioFileDecoder, ReadsInterleavedFloatFramesUntilTheEnd) {
  zarvo::testing::TempDir dir;
  const std::vector<float> interleaved = {0.5f, -0.5f, 0.25f, -0.25f, 1.0f, 0.0f};
  fixtures::write_float_wav(dir / "stereo.wav", interleaved, 2, 44100);
  auto reader = open_audio_file((dir / "stereo.wav").string());
  ASSERT_TRUE(reader) << reader.error().description;
  EXPECT_EQ((*reader)->processing_format().sample_rate, 44100.0);
  EXPECT_EQ((*reader)->processing_format().channel_count, 2u);
  EXPECT_EQ((*reader)->length_frames(), 3);

  std::vector<float> buffer(4);  // room for two frames
  auto first = (*reader)->read_frames(buffer);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 2u);
  EXPECT_EQ(buffer, (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f}));
  // Only the first frame's two samples are checked after the short read. The rest of the buffer is
  // not part of its result.
  auto second = (*reader)->read_frames(buffer);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 1u);
  EXPECT_EQ(buffer[0], 1.0f);
  EXPECT_EQ(buffer[1], 0.0f);
  // Reading at the end succeeds with 0 frames; it is not an error.
  auto end = (*reader)->read_frames(buffer);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);
}

// The cases expect 16-bit samples to be divided by 32768, so 16384 becomes 0.5 and −32768 becomes
// exactly −1.
TEST(AudioFileDecoder, IntegerSamplesAreScaledToFloat) {
  zarvo::testing::TempDir dir;
  const auto path = dir / "pcm16.wav";
  SF_INFO info{};
  info.channels = 1;
  info.samplerate = 8000;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // libsndfile needs the channels, sample rate and format set before a file is opened for writing.
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  const short values[] = {16384, -32768, 0};
  ASSERT_EQ(sf_write_short(file, values, 3), 3);
  // The file is closed first so its header is complete before the decoder reads it.
  sf_close(file);

  auto reader = open_audio_file(path.string());
  ASSERT_TRUE(reader) << reader.error().description;
  std::vector<float> buffer(3);
  auto read = (*reader)->read_frames(buffer);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, 3u);
  EXPECT_EQ(buffer, (std::vector<float>{0.5f, -1.0f, 0.0f}));
}

TEST(AudioFileDecoder, FilesItCannotOpenAreRefusedWithTheDecodersReason) {
  zarvo::testing::TempDir dir;
  zarvo::testing::write_file(dir / "text.wav", "plain text pretending to be audio");
  // A missing file, a text file and a directory must each be refused with a non-empty reason.
  for (const auto& path : {dir / "missing.wav", dir / "text.wav", dir.path()}) {
    auto reader = open_audio_file(path.string());
    ASSERT_FALSE(reader) << path;
    EXPECT_FALSE(reader.error().description.empty()) << path;
  }
}

}  // namespace
}  // namespace zarvo::platform
