// The Whisper and Parakeet adapters: their checks in order, the model bundle layout, and the
// refusal that ends every call because neither runtime is in this build.
#include <gtest/gtest.h>

#include "audio_transcription/providers/local_whisper_provider.h"
#include "audio_transcription/providers/parakeet_provider.h"
#include "support/async_test.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

// These two ids are the only ones Parakeet accepts; the int8 id expects the encoder and decoder
// files with the .int8.onnx names, and the full id expects the plain names plus
// encoder-model.onnx.data.
constexpr const char* kFull = "parakeet-tdt-0.6b-v3-onnx";
constexpr const char* kInt8 = "parakeet-tdt-0.6b-v3-onnx-int8";

// Each test gets a fresh temporary directory with an existing clip.wav in it.
class ModelAdapterTest : public ::testing::Test {
 protected:
  // A bundle directory holding the named files.
  std::filesystem::path bundle(const std::string& name, std::initializer_list<const char*> files) {
    const auto dir = dir_ / name;
    std::filesystem::create_directories(dir);
    for (const char* file : files) testing::write_file(dir / file, "x");
    return dir;
  }
  // Passing std::nullopt as model_path leaves the modelPath key out of options entirely, while
  // passing nullptr stores a JSON null under it; the cases below depend on that difference.
  TranscriptionRequest request(const char* provider, std::optional<std::string> model_id,
                               std::optional<nlohmann::json> model_path) {
    TranscriptionRequest r;
    r.audio_path = audio_;
    r.provider = provider;
    r.language = "en";
    r.model_id = std::move(model_id);
    if (model_path) r.options["modelPath"] = *model_path;
    return r;
  }
  // On an unexpected success this returns a default error, so the caller's EXPECT_EQ against the
  // case's error fails as well, and the case name appears in its message.
  template <class Provider>
  TranscriptionError refusal(TranscriptionRequest r) {
    Provider provider;
    auto result = testing::run_async(provider.transcribe(std::move(r)));
    EXPECT_FALSE(result);
    return result ? TranscriptionError() : result.error();
  }

  testing::TempDir dir_;
  // Members are built in declaration order, so dir_ already exists when this lambda writes
  // clip.wav; declaring audio_ first would write through an unconstructed TempDir.
  std::filesystem::path audio_ = [this] {
    testing::write_file(dir_ / "clip.wav", "RIFF");
    return dir_ / "clip.wav";
  }();
};

// Each case fails more than one check where it can, so the error reported shows which check comes
// first: provider name, then model id, then modelPath, then audio file, then model file, and only
// then the runtime refusal.
TEST_F(ModelAdapterTest, WhisperChecksRequestThenAudioThenModelAndEndsNotEnabled) {
  testing::write_file(dir_ / "ggml.bin", "model");
  const std::string model = (dir_ / "ggml.bin").string();
  const std::string missing_model = (dir_ / "none.bin").string();
  struct Case {
    const char* name;
    TranscriptionRequest request;
    TranscriptionError error;
  };
  // Passing nullptr stores a JSON null under modelPath, and clearing options then removes the key
  // itself, so this request has no modelPath at all.
  auto no_path = request("local_whisper", "base", nullptr);
  no_path.options.clear();
  // The model path here is also missing, yet the audio error is expected, which shows that the
  // audio file is checked before the model file.
  auto audio_missing = request("local_whisper", "base", missing_model);
  audio_missing.audio_path = dir_ / "gone.wav";
  const Case cases[] = {
      {"another engine", request("parakeet", "base", model),
       TranscriptionError::InvalidRequest("local Whisper provider received request for parakeet")},
      {"model id before model path", request("local_whisper", std::nullopt, std::nullopt),
       TranscriptionError::InvalidRequest("local Whisper requires a model id")},
      {"no modelPath", no_path,
       TranscriptionError::Unavailable(
           "local Whisper needs either a configured models directory or a modelPath request "
           "option")},
      {"modelPath a number", request("local_whisper", "base", 5),
       TranscriptionError::Unavailable(
           "local Whisper needs either a configured models directory or a modelPath request "
           "option")},
      {"modelPath null", request("local_whisper", "base", nullptr),
       TranscriptionError::Unavailable(
           "local Whisper needs either a configured models directory or a modelPath request "
           "option")},
      {"audio before model", audio_missing,
       TranscriptionError::InvalidRequest("audio file does not exist: " +
                                          (dir_ / "gone.wav").string())},
      {"model file missing", request("local_whisper", "base", missing_model),
       TranscriptionError::Unavailable("local Whisper model is not installed at " + missing_model)},
      {"a directory is no model file", request("local_whisper", "base", dir_.path().string()),
       TranscriptionError::Unavailable("local Whisper model is not installed at " +
                                       dir_.path().string())},
      {"any model id text passes", request("local_whisper", "whatever you like", model),
       TranscriptionError::Unavailable("local Whisper runtime is not enabled in this build")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal<LocalWhisperProvider>(c.request), c.error) << c.name;
  }
}

// validate_request returns the accepted model id; matching is exact, so a difference in letter
// case or a missing suffix is refused.
TEST_F(ModelAdapterTest, ParakeetAcceptsOnlyItsTwoModelIdsExactly) {
  struct Case {
    const char* provider;
    std::optional<std::string> model_id;
    std::optional<TranscriptionError> error;
  };
  const Case cases[] = {
      {"local_whisper", kFull,
       TranscriptionError::InvalidRequest("Parakeet provider received request for local_whisper")},
      {"parakeet", std::nullopt,
       TranscriptionError::InvalidRequest("Parakeet requires a model id")},
      {"parakeet", "Parakeet-TDT-0.6b-v3-onnx",
       TranscriptionError::InvalidRequest(
           "unsupported Parakeet model id Parakeet-TDT-0.6b-v3-onnx")},
      {"parakeet", "parakeet-tdt-0.6b-v3",
       TranscriptionError::InvalidRequest("unsupported Parakeet model id parakeet-tdt-0.6b-v3")},
      {"parakeet", kFull, std::nullopt},
      {"parakeet", kInt8, std::nullopt},
  };
  for (const auto& c : cases) {
    // The modelPath here plays no part in validation; only the provider and model id are checked.
    auto validated = ParakeetProvider::validate_request(request(c.provider, c.model_id, "/m"));
    if (c.error) {
      ASSERT_FALSE(validated) << *c.model_id;
      EXPECT_EQ(validated.error(), *c.error);
    } else {
      ASSERT_TRUE(validated);
      EXPECT_EQ(*validated, *c.model_id);
    }
  }
}

// Missing file names are joined with ", " in the fixed layout order, not in the order they are
// discovered or in directory order.
TEST_F(ModelAdapterTest, ParakeetBundleNamesMissingFilesInLayoutOrder) {
  const auto empty = bundle("empty", {});
  // dir_entry holds every int8 file except the encoder, and the encoder name is a directory
  // instead, so the encoder alone is reported missing.
  std::filesystem::create_directories(
      bundle("dir_entry",
             {"config.json", "nemo128.onnx", "decoder_joint-model.int8.onnx", "vocab.txt"}) /
      "encoder-model.int8.onnx");
  struct Case {
    const char* name;
    std::filesystem::path model_path;
    const char* model_id;
    const char* missing;  // nullptr: complete
  };
  const auto full =
      bundle("full", {"config.json", "nemo128.onnx", "encoder-model.onnx",
                      "decoder_joint-model.onnx", "vocab.txt", "encoder-model.onnx.data"});
  const Case cases[] = {
      {"empty int8 bundle", empty, kInt8,
       "config.json, nemo128.onnx, encoder-model.int8.onnx, decoder_joint-model.int8.onnx, "
       "vocab.txt"},
      {"empty full bundle", empty, kFull,
       "config.json, nemo128.onnx, encoder-model.onnx, decoder_joint-model.onnx, vocab.txt, "
       "encoder-model.onnx.data"},
      {"a directory named like a file counts as missing", dir_ / "dir_entry", kInt8,
       "encoder-model.int8.onnx"},
      {"the full model needs its own encoder, decoder and external data",
       dir_ / "dir_entry" / "vocab.txt", kFull,
       "encoder-model.onnx, decoder_joint-model.onnx, encoder-model.onnx.data"},
      {"a file inside the bundle selects the bundle", full / "encoder-model.onnx", kFull, nullptr},
      {"a missing file's parent is the bundle", full / "not-there.onnx", kFull, nullptr},
      {"trailing separator names the directory itself", full.string() + "/", kFull, nullptr},
  };
  for (const auto& c : cases) {
    auto layout = ParakeetProvider::bundle_layout_for_model(c.model_path, c.model_id);
    if (c.missing == nullptr) {
      // gtest builds the streamed message only when the expectation fails, so error() is read only
      // when the layout is actually missing.
      EXPECT_TRUE(layout) << c.name << ": " << layout.error().display_text();
    } else {
      ASSERT_FALSE(layout) << c.name;
      EXPECT_EQ(layout.error(),
                TranscriptionError::Unavailable(
                    std::string("Parakeet ONNX bundle is incomplete; missing files: ") + c.missing))
          << c.name;
    }
  }
}

TEST_F(ModelAdapterTest, ParakeetChecksPathThenAudioThenBundleAndEndsNotEnabled) {
  const auto full =
      bundle("full", {"config.json", "nemo128.onnx", "encoder-model.onnx",
                      "decoder_joint-model.onnx", "vocab.txt", "encoder-model.onnx.data"});
  // The model path "nowhere" does not exist either, yet the audio error is expected, which shows
  // that audio is checked before the bundle.
  auto audio_missing = request("parakeet", kFull, (dir_ / "nowhere").string());
  audio_missing.audio_path = dir_ / "gone.wav";
  struct Case {
    const char* name;
    TranscriptionRequest request;
    TranscriptionError error;
  };
  const Case cases[] = {
      {"model id before modelPath", request("parakeet", "tiny", std::nullopt),
       TranscriptionError::InvalidRequest("unsupported Parakeet model id tiny")},
      {"no modelPath", request("parakeet", kFull, std::nullopt),
       TranscriptionError::Unavailable(
           "Parakeet needs either a configured models directory or a modelPath request option")},
      {"modelPath not a string", request("parakeet", kFull, nlohmann::json::array()),
       TranscriptionError::Unavailable(
           "Parakeet needs either a configured models directory or a modelPath request option")},
      {"audio before bundle", audio_missing,
       TranscriptionError::InvalidRequest("audio file does not exist: " +
                                          (dir_ / "gone.wav").string())},
      {"incomplete bundle", request("parakeet", kInt8, full.string()),
       TranscriptionError::Unavailable("Parakeet ONNX bundle is incomplete; missing files: "
                                       "encoder-model.int8.onnx, decoder_joint-model.int8.onnx")},
      {"complete bundle through its encoder file",
       request("parakeet", kFull, (full / "encoder-model.onnx").string()),
       TranscriptionError::Unavailable("Parakeet ONNX runtime is not enabled in this build")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal<ParakeetProvider>(c.request), c.error) << c.name;
  }
}

}  // namespace
}  // namespace zarvo
