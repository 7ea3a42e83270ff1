// Validation and normalization of a search's filters.
#include "app_infra/search/refinement_normalization.h"

#include <re2/re2.h>

#include <algorithm>
#include <boost/throw_exception.hpp>
#include <stdexcept>
#include <utility>

#include "app_infra/search/distinct_appender.h"
#include "app_infra/search/rfc3339.h"
#include "app_infra/search/search_predicates.h"
#include "text/lowercase.h"
#include "text/white_space.h"

namespace zarvo::search {

namespace {

// Every check runs and records its own error, so one request can report all three conflicts, along
// with any errors found later on its values.
void check_combinations(const SearchCaptureRefinements& in, SearchParseErrors& errors) {
  if (!in.apps.empty() && !in.source_kinds.empty()) {
    errors.emplace_back("app_source_conflict",
                        "app and source operators cannot be combined: app narrows screen results "
                        "while source narrows audio results");
  }
  if (in.screen && !in.source_kinds.empty()) {
    errors.emplace_back("screen_audio_source_conflict",
                        "source:screen cannot be combined with source:mic or source:system: "
                        "screen narrows captured frames while those narrow audio");
  }
  if (in.speaker && (in.screen || !in.apps.empty() || in.window_title || in.url || in.url_regex)) {
    errors.emplace_back("speaker_screen_filter_conflict",
                        "speaker cannot be combined with app, windowTitle, url, urlRegex, or "
                        "source:screen: a speaker filter matches recorded audio, and audio "
                        "carries no app, window title, or url to match against");
  }
}

// Each step stops at the first failure, so a range yields at most one bad_date error; an end equal
// to the start passes, since only an end strictly before the start is refused.
std::optional<NormalizedDateRange> normalize_date_range(const SearchDateRangeRefinement& range,
                                                        SearchParseErrors& errors) {
  const auto start = parse_rfc3339(text::trim_white_space_lossy(range.start));
  if (!start) {
    errors.emplace_back("bad_date", "date range start must be a valid RFC3339 timestamp");
    return std::nullopt;
  }
  const auto end = parse_rfc3339(text::trim_white_space_lossy(range.end));
  if (!end) {
    errors.emplace_back("bad_date", "date range end must be a valid RFC3339 timestamp");
    return std::nullopt;
  }
  if (instant_before(*end, *start)) {
    errors.emplace_back("bad_date", "date range start must be before or equal to date range end");
    return std::nullopt;
  }
  auto utc_start = format_rfc3339_for_search(*start);
  if (!utc_start) {
    errors.emplace_back("bad_date", utc_start.error().message());
    return std::nullopt;
  }
  auto utc_end = format_rfc3339_for_search(*end);
  if (!utc_end) {
    errors.emplace_back("bad_date", utc_end.error().message());
    return std::nullopt;
  }
  return NormalizedDateRange{std::move(*utc_start), std::move(*utc_end)};
}

// NameKeyOnly fills only the lowercased name key, BundleIdOnly only the bundle id, and every other
// kind fills both from the same trimmed value.
NormalizedAppRefinement normalized_app(AppMatchKind kind, const std::string& value) {
  NormalizedAppRefinement app;
  app.kind = kind;
  if (kind != AppMatchKind::NameKeyOnly) app.bundle_id = value;
  if (kind != AppMatchKind::BundleIdOnly) app.name_key = text::to_lower_full(value);
  return app;
}

// A trimmed filter text; a blank one records `message` and becomes absent.
std::optional<std::string> trimmed_text(const std::optional<std::string>& text, const char* message,
                                        SearchParseErrors& errors) {
  // An absent text stays absent and records nothing; only a present text that trims to nothing is
  // an error.
  if (!text) return std::nullopt;
  std::string trimmed = text::trim_white_space_lossy(*text);
  if (trimmed.empty()) {
    errors.emplace_back("empty_value", message);
    return std::nullopt;
  }
  return trimmed;
}

// A trimmed filter text matched as a substring with LIKE; one that is blank, or whose pattern
// would be longer than the database matches, records an error and becomes absent.
std::optional<std::string> matchable_text(const std::optional<std::string>& text,
                                          std::string_view name, SearchParseErrors& errors) {
  const std::string blank = std::string(name) + " must be non-empty";
  // The message is built per field, and its pointer is used only while `blank` is alive in this
  // call.
  auto trimmed = trimmed_text(text, blank.c_str(), errors);
  if (trimmed && like_pattern_too_long(*trimmed)) {
    errors.emplace_back("too_complex", like_pattern_too_long_message(name));
    return std::nullopt;
  }
  return trimmed;
}

}  // namespace

NormalizedRefinementsResult normalize_search_refinements(
    const std::optional<SearchCaptureRefinements>& refinements) {
  // An absent refinements record is read as the default record, which holds no filters and so
  // passes every check.
  const SearchCaptureRefinements in = refinements.value_or(SearchCaptureRefinements{});
  SearchParseErrors errors;
  NormalizedSearchRefinements out;

  check_combinations(in, errors);

  if (in.date_range) {
    out.date_range = normalize_date_range(*in.date_range, errors);
    if (out.date_range) {
      // The applied range holds the normalized start and end, not the text as sent.
      out.applied.date_range =
          SearchDateRangeRefinement{out.date_range->start, out.date_range->end};
    }
  }

  DistinctAppender<SearchAppRefinement, SearchAppRefinementHash> applied_apps(out.applied.apps);
  for (const auto& app : in.apps) {
    const std::string value = text::trim_white_space_lossy(app.value);
    const std::string label = text::trim_white_space_lossy(app.label);
    if (value.empty()) {
      errors.emplace_back("empty_value", "app value must be non-empty");
      continue;
    }
    // A blank label falls back to the value, and an app enters out.apps only when
    // applied_apps.push accepts it, so the applied list and the normalized list grow in step.
    if (applied_apps.push(SearchAppRefinement{value, label.empty() ? value : label, app.kind})) {
      out.apps.push_back(normalized_app(app.kind, value));
    }
  }
  // The limit is checked on the apps accepted above, not on the number sent.
  if (out.apps.size() > kMaxAppFilters) {
    errors.emplace_back("too_complex", too_many_app_filters_message());
  }

  out.window_title = matchable_text(in.window_title, "windowTitle", errors);
  out.url = matchable_text(in.url, "url", errors);
  // The regex is only trimmed; it gets no LIKE length check, as it is not matched with LIKE.
  out.url_regex = trimmed_text(in.url_regex, "urlRegex must be non-empty", errors);
  if (out.url_regex) {
    // The same engine and options as the SQL regexp() function that will run the pattern.
    RE2::Options options;
    options.set_log_errors(false);
    options.set_encoding(RE2::Options::EncodingUTF8);
    const RE2 compiled(*out.url_regex, options);
    if (!compiled.ok()) {
      errors.emplace_back("bad_regex",
                          "urlRegex is not a valid regular expression: " + compiled.error());
      // A pattern that fails to compile is dropped, so the applied filters below do not carry it.
      out.url_regex.reset();
    }
  }
  // Copied after validation, so a text refused above shows as absent in the applied filters.
  out.applied.window_title = out.window_title;
  out.applied.url = out.url;
  out.applied.url_regex = out.url_regex;

  // Repeats are dropped in first-seen order: mic, system, mic becomes mic, system.
  for (const auto kind : in.source_kinds) {
    if (std::find(out.source_kinds.begin(), out.source_kinds.end(), kind) ==
        out.source_kinds.end()) {
      out.source_kinds.push_back(kind);
    }
  }
  out.applied.source_kinds = out.source_kinds;

  // With any error, the caller gets only the errors and no partial result; speaker and screen are
  // copied only once every check has passed.
  if (!errors.empty()) return errors;
  out.speaker = in.speaker;
  out.screen = in.screen;
  out.applied.speaker = in.speaker;
  out.applied.screen = in.screen;
  return out;
}

void throw_exception_from_error(const SearchParseErrors& errors,
                                const boost::source_location& location) {
  // Only the first error goes into the exception text; an empty list gets a generic message.
  const std::string what = errors.empty() ? "invalid search refinements"
                                          : errors.front().code + ": " + errors.front().message;
  boost::throw_exception(std::invalid_argument(what), location);
}

}  // namespace zarvo::search
