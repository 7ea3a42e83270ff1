// Assembly of the default processor registry.
#include "app_infra/processing/default_registry.h"

#include <memory>
#include <vector>

#include "app_infra/processing/audio_transcription/audio_transcription_processor_backend.h"
#include "app_infra/processing/ocr/ocr_processor_backend.h"
#include "app_infra/processing/system_audio_speech_activity/system_audio_speech_activity_backend.h"
#include "audio_transcription/providers/apple_speech_on_device_provider.h"
#include "audio_transcription/providers/local_whisper_provider.h"
#include "audio_transcription/providers/parakeet_provider.h"
#include "ocr/apple_vision_provider.h"
#include "ocr/paddle_ocr_provider.h"
#include "ocr/tesseract_provider.h"
#include "platform/temporary_directory.h"

namespace zarvo {

// Without a directory given, the OCR engines look for their models under the platform's temporary
// directory.
ProcessorRegistry default_processing_registry() {
  return default_processing_registry(platform::temporary_directory());
}

ProcessorRegistry default_processing_registry(const std::filesystem::path& models_dir) {
  // Only the Tesseract and PaddleOCR engines take the models directory; the Apple Vision engine
  // gets the system text recognizer, and the transcription engines take no arguments.
  const std::vector<std::shared_ptr<const OcrProvider>> ocr_engines{
      std::make_shared<AppleVisionProvider>(platform::system_text_recognizer()),
      std::make_shared<TesseractProvider>(models_dir),
      std::make_shared<PaddleOcrProvider>(models_dir),
  };
  const std::vector<std::shared_ptr<const TranscriptionProvider>> transcription_engines{
      std::make_shared<LocalWhisperProvider>(),
      std::make_shared<AppleSpeechOnDeviceProvider>(),
      std::make_shared<ParakeetProvider>(),
  };
  // Every call builds new engine objects, so two registries share none; each backend keys its
  // engines by their own ids, and the speech-activity backend takes no engines.
  return ProcessorRegistry{}
      .with_backend(std::make_shared<OcrProcessorBackend>(
          OcrProcessorBackend::from_provider_arcs(ocr_engines)))
      .with_backend(std::make_shared<AudioTranscriptionProcessorBackend>(
          AudioTranscriptionProcessorBackend::from_provider_arcs(transcription_engines)))
      .with_backend(std::make_shared<SystemAudioSpeechActivityProcessorBackend>());
}

}  // namespace zarvo
