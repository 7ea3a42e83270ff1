// The registry every opened capture index is built with.
#include "app_infra/processing/default_registry.h"

#include <gtest/gtest.h>

#include "app_infra/processing/audio_transcription/audio_transcription_processor_backend.h"
#include "app_infra/processing/ocr/ocr_processor_backend.h"
#include "ocr/paddle_ocr_provider.h"
#include "ocr/tesseract_provider.h"
#include "platform/temporary_directory.h"

namespace zarvo {
namespace {

// The registry is built from one models directory. The test checks that it holds exactly three
// processors, that each expected engine is registered under its id, and that the directory reaches
// the model-based engines.
TEST(DefaultProcessingRegistry, HoldsTheThreeProcessorsWithTheirEngines) {
  const auto registry = default_processing_registry("/models/here");
  EXPECT_EQ(registry.size(), 3u);
  // dynamic_cast gives nullptr if the "ocr" entry is missing or has another concrete type, so the
  // ASSERT below stops the test before ocr is dereferenced.
  const auto* ocr = dynamic_cast<const OcrProcessorBackend*>(registry.find("ocr").get());
  ASSERT_NE(ocr, nullptr);
  for (const char* id : {"apple_vision", "tesseract", "paddle_ocr"}) {
    EXPECT_NE(ocr->find_provider(id), nullptr) << id;
  }
  // Both model-based engines are given the same models directory.
  const auto* tesseract =
      dynamic_cast<const TesseractProvider*>(ocr->find_provider("tesseract").get());
  // The casts down to the concrete engine types are needed only to reach models_dir(), which the
  // engine interface does not expose.
  const auto* paddle =
      dynamic_cast<const PaddleOcrProvider*>(ocr->find_provider("paddle_ocr").get());
  ASSERT_TRUE(tesseract && paddle);
  EXPECT_EQ(tesseract->models_dir(), "/models/here");
  EXPECT_EQ(paddle->models_dir(), "/models/here");

  const auto* asr = dynamic_cast<const AudioTranscriptionProcessorBackend*>(
      registry.find("audio_transcription").get());
  ASSERT_NE(asr, nullptr);
  for (const char* id : {"local_whisper", "apple_speech_on_device", "parakeet"}) {
    EXPECT_NE(asr->find_provider(id), nullptr) << id;
  }
  // The speech-activity processor has no engines to look up, so only its presence is checked.
  EXPECT_NE(registry.find("system_audio_speech_activity"), nullptr);
}

TEST(TemporaryDirectory, IsTmpdirWhenSetElseTmp) {
  // env builds a lookup that answers only for "TMPDIR" and gives nullopt for every other name, so
  // temporary_directory sees no other variable.
  auto env = [](std::optional<std::string> tmpdir) {
    return [tmpdir](const char* name) -> std::optional<std::string> {
      return std::string(name) == "TMPDIR" ? tmpdir : std::nullopt;
    };
  };
  EXPECT_EQ(platform::temporary_directory(env(std::string("/var/run/t"))), "/var/run/t");
  // With TMPDIR unset the lookup gives nullopt and the result falls back to "/tmp".
  EXPECT_EQ(platform::temporary_directory(env(std::nullopt)), "/tmp");
}

}  // namespace
}  // namespace zarvo
