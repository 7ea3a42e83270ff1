// OcrProcessorBackend: the processor "ocr". It recognizes the text of one captured frame with the
// engine that the job's frozen payload names and returns the text, the structured payload and the
// processor version.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app_infra/processing/processor_backend.h"
#include "ocr/ocr_provider.h"

namespace zarvo {

class OcrProcessorBackend final : public ProcessorBackend {
 public:
  using ProviderMap = std::unordered_map<std::string, std::shared_ptr<const OcrProvider>>;

  // Keys each engine by its own provider() id, in array order: a later engine with the same id
  // replaces the earlier one.
  static OcrProcessorBackend from_provider_arcs(
      const std::vector<std::shared_ptr<const OcrProvider>>& providers);

  std::string_view processor() const override { return "ocr"; }
  boost::asio::awaitable<AppResult<ProcessingResultDraft>> process(
      ProcessingStore store, ProcessingJob job) const override;

  // For tests: the engine registered under an id, or nullptr.
  std::shared_ptr<const OcrProvider> find_provider(const std::string& id) const;

 private:
  explicit OcrProcessorBackend(std::shared_ptr<const ProviderMap> providers)
      : providers_(std::move(providers)) {}

  // Shared with every running job, so a job never refers to the backend itself.
  std::shared_ptr<const ProviderMap> providers_;
};

}  // namespace zarvo
