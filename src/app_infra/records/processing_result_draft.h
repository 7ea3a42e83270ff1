// ProcessingResultDraft: what a content processor hands back before it is stored. A new draft has
// no result text, no structured payload and no processor version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

struct ProcessingResultDraft {
  std::optional<std::string> result_text;
  std::optional<std::string> structured_payload_json;
  std::optional<std::string> processor_version;

  // A copy of the draft with the text set, replacing any earlier value.
  [[nodiscard]] ProcessingResultDraft with_result_text(std::string_view text) const {
    ProcessingResultDraft draft = *this;
    draft.result_text.emplace(text);
    return draft;
  }
  [[nodiscard]] ProcessingResultDraft with_processor_version(std::string_view version) const {
    ProcessingResultDraft draft = *this;
    draft.processor_version.emplace(version);
    return draft;
  }

  bool operator==(const ProcessingResultDraft&) const = default;
};

}  // namespace zarvo
