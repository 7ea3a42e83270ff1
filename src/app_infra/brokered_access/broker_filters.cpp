// Validation of brokered filter texts.
#include "app_infra/brokered_access/broker_filters.h"

#include <re2/re2.h>

#include "app_infra/search/search_predicates.h"
#include "text/white_space.h"

namespace zarvo {

AppResult<std::optional<std::string>> broker_optional_filter(
    const std::optional<std::string>& value, std::string_view name) {
  // An absent filter comes back as a success holding an empty optional. Callers therefore check
  // two layers: the AppResult for a refusal, then the optional for presence.
  if (!value) return std::optional<std::string>{};
  std::string trimmed = text::trim_white_space_lossy(*value);
  if (trimmed.empty()) {
    // For example, value " \t " with name "app" trims to "" and is refused as "app must be
    // non-empty".
    return AppInfraError::InvalidSearchRequest(std::string(name) + " must be non-empty");
  }
  return std::optional<std::string>{std::move(trimmed)};
}

AppResult<std::optional<std::string>> broker_text_filter(const std::optional<std::string>& value,
                                                         std::string_view name) {
  auto filter = broker_optional_filter(value, name);
  // The NUL check runs only when the result succeeded and holds a filter, so a refusal from
  // broker_optional_filter passes through unchanged. find scans the whole std::string, so a NUL in
  // the middle of the trimmed text is caught too.
  if (filter && *filter && (*filter)->find('\0') != std::string::npos) {
    return AppInfraError::InvalidSearchRequest(std::string(name) +
                                               " must not contain the NUL character U+0000");
  }
  return filter;
}

AppResult<std::optional<std::string>> broker_substring_filter(
    const std::optional<std::string>& value, std::string_view name) {
  auto filter = broker_text_filter(value, name);
  // The check runs after trimming and the NUL check, so the length judged is that of the trimmed
  // pattern.
  if (filter && *filter && search::like_pattern_too_long(**filter)) {
    return AppInfraError::InvalidSearchRequest(search::like_pattern_too_long_message(name));
  }
  return filter;
}

AppResult<std::optional<std::string>> broker_url_regex_filter(
    const std::optional<std::string>& value) {
  auto filter = broker_text_filter(value, "urlRegex");
  // Both a refusal and an absent filter return here, so nothing is compiled for them.
  if (!filter || !*filter) return filter;
  // Compiled with the options of the SQL regexp() function, which is what will run the pattern.
  RE2::Options options;
  // RE2 does not log compile errors, so the error text reaches the caller only through the refusal
  // message below.
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  // The compiled expression serves only as a check and ends with this scope. What is returned is
  // the trimmed text.
  const RE2 compiled(**filter, options);
  if (!compiled.ok()) {
    return AppInfraError::InvalidSearchRequest("urlRegex is not a valid regular expression: " +
                                               compiled.error());
  }
  return filter;
}

AppResult<std::optional<search::SearchAppRefinement>> broker_app_refinement(
    const std::optional<std::string>& value) {
  const auto filter = broker_text_filter(value, "app");
  // The refusal is re-wrapped as this function's result type, since the success types differ.
  if (!filter) return filter.error();
  if (!*filter) return std::optional<search::SearchAppRefinement>{};
  return std::optional<search::SearchAppRefinement>{
      search::SearchAppRefinement{**filter, **filter, search::AppMatchKind::BundleIdOrNameKey}};
}

}  // namespace zarvo
