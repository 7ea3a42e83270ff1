// The optional text filters that brokered requests take from their callers: trimmed, refused when
// blank, and turned into what the search engine and the broker's own SQL expect.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_infra/app_infra_error.h"
#include "app_infra/search/search_request.h"

namespace zarvo {

// An absent filter stays absent; a present one is trimmed of Unicode white space at both ends and
// refused with "<name> must be non-empty" when nothing is left.
AppResult<std::optional<std::string>> broker_optional_filter(
    const std::optional<std::string>& value, std::string_view name);

// broker_optional_filter for a text matched against what was captured, also refused when it holds
// U+0000 ("<name> must not contain the NUL character U+0000"): LIKE reads a pattern only up to
// that character, so a substring filter would match as if cut there, and every filter that is
// matched against captures refuses it alike.
AppResult<std::optional<std::string>> broker_text_filter(const std::optional<std::string>& value,
                                                         std::string_view name);

// broker_text_filter for a text matched as a substring with LIKE, which is also refused when its
// pattern is longer than the database matches (search::like_pattern_too_long), before any
// statement runs.
AppResult<std::optional<std::string>> broker_substring_filter(
    const std::optional<std::string>& value, std::string_view name);

// broker_text_filter named "urlRegex", whose text must also compile as a regular expression of
// the engine that the SQL regexp() function runs.
AppResult<std::optional<std::string>> broker_url_regex_filter(
    const std::optional<std::string>& value);

// broker_text_filter named "app", as an app refinement that matches the bundle identifier
// ignoring case or the application name key.
AppResult<std::optional<search::SearchAppRefinement>> broker_app_refinement(
    const std::optional<std::string>& value);

}  // namespace zarvo
