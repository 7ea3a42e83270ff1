// Validation of brokered filter texts and the LIKE pattern of substring filters.
#include "app_infra/brokered_access/broker_filters.h"

#include <re2/re2.h>

#include "app_infra/search/unicode_text.h"

namespace zarvo {

AppResult<std::optional<std::string>> broker_optional_filter(
    const std::optional<std::string>& value, std::string_view name) {
  if (!value) return std::optional<std::string>{};
  std::string trimmed = search::trim_white_space(*value);
  if (trimmed.empty()) {
    return AppInfraError::InvalidSearchRequest(std::string(name) + " must be non-empty");
  }
  return std::optional<std::string>{std::move(trimmed)};
}

AppResult<std::optional<std::string>> broker_url_regex_filter(
    const std::optional<std::string>& value) {
  auto filter = broker_optional_filter(value, "urlRegex");
  if (!filter || !*filter) return filter;
  // Compiled with the options of the SQL regexp() function, which is what will run the pattern.
  RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  const RE2 compiled(**filter, options);
  if (!compiled.ok()) {
    return AppInfraError::InvalidSearchRequest("urlRegex is not a valid regular expression: " +
                                               compiled.error());
  }
  return filter;
}

AppResult<std::optional<search::SearchAppRefinement>> broker_app_refinement(
    const std::optional<std::string>& value) {
  const auto filter = broker_optional_filter(value, "app");
  if (!filter) return filter.error();
  if (!*filter) return std::optional<search::SearchAppRefinement>{};
  return std::optional<search::SearchAppRefinement>{
      search::SearchAppRefinement{**filter, **filter, search::AppMatchKind::BundleIdOrNameKey}};
}

std::string sqlite_contains_like_pattern(std::string_view text) {
  std::string pattern;
  pattern.reserve(text.size() + 2);
  pattern.push_back('%');
  for (const char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

}  // namespace zarvo
