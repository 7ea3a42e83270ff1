// The operators of the query language, read from a token's raw text in place.
#include "app_infra/search/field_operator.h"

#include <cstddef>
#include <string_view>

#include "text/alphanumeric.h"
#include "text/lowercase.h"
#include "text/utf8_step.h"
#include "text/white_space.h"

namespace zarvo::search {

namespace {

bool is_operator_key(const std::string& key) {
  return key == "app" || key == "source" || key == "before" || key == "after" || key == "date";
}

bool all_alphanumeric(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const text::Utf8Step step = text::utf8_step(text, at);
    if (!text::is_alphanumeric(step.scalar)) return false;
    at += step.length;
  }
  return true;
}

}  // namespace

std::optional<FieldOperator> field_operator(const QueryToken& token) {
  if (token.quoted) return std::nullopt;
  // The raw text is well-formed UTF-8, in which a colon or a quote mark is always its own byte.
  const std::string_view raw = token.raw;
  const std::size_t colon = raw.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view key = raw.substr(0, colon);
  if (!all_alphanumeric(key)) return std::nullopt;
  FieldOperator op{text::to_lower_full(key), {}};
  if (!is_operator_key(op.key)) return std::nullopt;

  std::string_view value = raw.substr(colon + 1);
  std::string unquoted;
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    const std::string_view inner = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      unquoted.push_back(inner[i]);
      if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    value = unquoted;
  }
  op.value = std::string(text::trim_white_space(value));
  return op;
}

}  // namespace zarvo::search
