// The text-recognition job: subject check, frame, frozen payload, engine, image path, recognition
// and the result draft.
#include "app_infra/processing/ocr/ocr_processor_backend.h"

#include <filesystem>
#include <system_error>

#include "app_infra/processing/job_steps.h"
#include "ocr/ocr_payloads.h"
#include "text/white_space.h"

namespace zarvo {

namespace {

namespace asio = boost::asio;

// The option naming an image to read in place of the frame's own file.
constexpr std::string_view kSourceImageKey = "zarvoSourceImagePath";

// The option's trimmed text when it names an existing regular file (links followed), else the
// frame's own path, unchecked. The option is removed either way, so the engine never sees it.
std::filesystem::path take_image_path(OcrOptions& options, const std::string& frame_path) {
  std::filesystem::path chosen = frame_path;
  if (const auto option = options.find(kSourceImageKey);
      option != options.end() && option->second.is_string()) {
    const std::string_view trimmed =
        text::trim_white_space(option->second.get_ref<const std::string&>());
    std::error_code error;
    if (!trimmed.empty() && std::filesystem::is_regular_file(trimmed, error)) chosen = trimmed;
  }
  options.erase(std::string(kSourceImageKey));
  return chosen;
}

AppInfraError ocr_failure(const OcrError& error) { return AppInfraError::Ocr(error.message()); }

asio::awaitable<AppResult<ProcessingResultDraft>> run_job(
    std::shared_ptr<const OcrProcessorBackend::ProviderMap> providers, ProcessingStore store,
    ProcessingJob job) {
  if (auto subject = check_job_subject(job, "frame"); !subject) co_return subject.error();
  auto frame = co_await load_job_frame(store, job.subject_id);
  if (!frame) co_return frame.error();

  auto payload = FrozenOcrPayload::from_payload_json(job.payload_json);
  if (!payload) co_return ocr_failure(payload.error());
  const auto engine = providers->find(payload->provider);
  if (engine == providers->end()) {
    co_return AppInfraError::Ocr("ocr provider is not registered for '" + payload->provider + "'");
  }
  const std::shared_ptr<const OcrProvider> provider = engine->second;
  std::filesystem::path image_path = take_image_path(payload->options, frame->file_path);
  OcrRequest request = payload->to_request(std::move(image_path));

  auto recognition = provider->recognize(std::move(request));
  auto output = co_await std::move(recognition);
  if (!output) co_return ocr_failure(output.error());
  auto structured = output->structured_payload_json();
  if (!structured) co_return ocr_failure(structured.error());

  ProcessingResultDraft draft;
  draft.result_text = std::move(output->text);
  draft.structured_payload_json = std::move(*structured);
  draft.processor_version = processor_version_text(provider->provider(), output->provider_version);
  co_return draft;
}

}  // namespace

OcrProcessorBackend OcrProcessorBackend::from_provider_arcs(
    const std::vector<std::shared_ptr<const OcrProvider>>& providers) {
  auto map = std::make_shared<ProviderMap>();
  for (const auto& provider : providers) (*map)[std::string(provider->provider())] = provider;
  return OcrProcessorBackend(std::move(map));
}

asio::awaitable<AppResult<ProcessingResultDraft>> OcrProcessorBackend::process(
    ProcessingStore store, ProcessingJob job) const {
  return run_job(providers_, std::move(store), std::move(job));
}

std::shared_ptr<const OcrProvider> OcrProcessorBackend::find_provider(const std::string& id) const {
  const auto found = providers_->find(id);
  return found == providers_->end() ? nullptr : found->second;
}

}  // namespace zarvo
