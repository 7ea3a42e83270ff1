// The search query language: operators, residual text and the FTS5 expression.
#include "app_infra/search/query.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "app_infra/search/dates.h"
#include "app_infra/search/distinct_appender.h"
#include "app_infra/search/field_operator.h"
#include "app_infra/search/index_tokenizer.h"
#include "app_infra/search/query_fts.h"
#include "app_infra/search/query_survey.h"
#include "app_infra/search/query_tokens.h"
#include "text/lowercase.h"
#include "text/utf8_encode.h"
#include "text/utf8_step.h"
#include "text/white_space.h"

namespace zarvo::search {

namespace {

constexpr const char* kOpenStart = "0001-01-01T00:00:00Z";
constexpr const char* kOpenEnd = "9999-12-31T23:59:59.999Z";

// Replaces the given bounds, opening the range to all time first when it is absent.
void set_date_bound(std::optional<SearchDateRangeRefinement>& range,
                    std::optional<std::string> start, std::optional<std::string> end) {
  if (!range) range = SearchDateRangeRefinement{kOpenStart, kOpenEnd};
  if (start) range->start = std::move(*start);
  if (end) range->end = std::move(*end);
}

// For lists of at most a few distinct values (the source kinds).
template <class T>
void push_unique(std::vector<T>& list, const T& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

using AppAppender = DistinctAppender<SearchAppRefinement, SearchAppRefinementHash>;

// The app filters of one parse.
struct ParsedApps {
  AppAppender list;
  bool over_limit = false;  // an app: token was refused for passing kMaxAppFilters
};

// Applies one operator to `parsed`; a rejected value changes nothing and records an error.
void apply_operator(const QueryToken& token, const FieldOperator& op, const CalendarDate& today,
                    const LocalClock& clock, ParsedQuery& parsed, ParsedApps& apps) {
  if (op.key == "app") {
    if (op.value.empty()) {
      parsed.errors.emplace_back(token, "empty_value",
                                 "app: needs an application name or bundle id");
      return;
    }
    SearchAppRefinement app{op.value, op.value, AppMatchKind::BundleIdOrNameKey};
    if (apps.list.size() >= kMaxAppFilters && !apps.list.holds(app)) {
      // One error, at the first filter past the limit, however many follow.
      if (!apps.over_limit) {
        parsed.errors.emplace_back(token, "too_complex", too_many_app_filters_message());
      }
      apps.over_limit = true;
      return;
    }
    apps.list.push(app);
  } else if (op.key == "source") {
    const std::string value = text::to_lower_full(op.value);
    if (value == "mic" || value == "microphone") {
      push_unique(parsed.source_kinds, AudioSegmentSourceKind::Microphone);
    } else if (value == "system" || value == "system_audio") {
      push_unique(parsed.source_kinds, AudioSegmentSourceKind::SystemAudio);
    } else if (value == "screen") {
      parsed.screen = true;
    } else {
      parsed.errors.emplace_back(token, "unknown_source", "source: must be mic, system, or screen");
    }
  } else if (op.key == "before" || op.key == "after") {
    const bool before = op.key == "before";
    std::optional<std::string> bound;
    if (const auto day = resolve_point_date(op.value, today, clock)) {
      bound = before ? end_of_day_rfc3339(*day, clock) : start_of_day_rfc3339(*day, clock);
    }
    if (!bound) {
      parsed.errors.emplace_back(
          token, "bad_date",
          before ? "before: needs a date (YYYY-MM-DD) or relative point (today, yesterday, Nd, Nh)"
                 : "after: needs a date (YYYY-MM-DD) or relative point (today, yesterday, Nd, Nh)");
      return;
    }
    if (before) {
      set_date_bound(parsed.date_range, std::nullopt, std::move(bound));
    } else {
      set_date_bound(parsed.date_range, std::move(bound), std::nullopt);
    }
  } else {  // date
    std::optional<std::string> start;
    std::optional<std::string> end;
    if (const auto period = resolve_day_or_period(op.value, today)) {
      start = start_of_day_rfc3339(period->first, clock);
      end = end_of_day_rfc3339(period->last, clock);
    }
    if (!start || !end) {
      parsed.errors.emplace_back(token, "bad_date",
                                 "date: needs a day or period (today, yesterday, last-week, "
                                 "this-week, last-month, this-month, or YYYY-MM-DD)");
      return;
    }
    set_date_bound(parsed.date_range, std::move(start), std::move(end));
  }
}

// Whether some operator of the query, applied alone to an empty parse, gives what `gives` looks
// for. Each of the broker's questions is of that kind (a date range once set stays set, and the
// first app filter is always taken), and reading operator by operator keeps no list that grows
// with the query.
template <class Gives>
bool any_operator_gives(std::string_view query, const LocalClock& clock, Gives gives) {
  const CalendarDate today = local_today_date(clock);
  QueryTokenReader reader(query);
  while (const auto token = reader.next()) {
    const auto op = field_operator(*token);
    if (!op) continue;
    ParsedQuery alone;
    ParsedApps apps{AppAppender(alone.apps)};
    apply_operator(*token, *op, today, clock, alone, apps);
    if (gives(alone)) return true;
  }
  return false;
}

}  // namespace

QueryReading read_search_query(std::string_view query, const LocalClock& clock) {
  const CalendarDate today = local_today_date(clock);
  IndexTokenizer tokenizer;
  const QuerySurvey survey = survey_words(query, tokenizer);

  QueryReading reading;
  ParsedQuery& parsed = reading.parsed;
  ParsedApps apps{AppAppender(parsed.apps)};
  FtsBuilder builder(survey.shape, tokenizer);
  QueryTokenReader reader(query);
  while (const auto token = reader.next()) {
    if (const auto op = field_operator(*token)) {
      apply_operator(*token, *op, today, clock, parsed, apps);
      continue;
    }
    if (!parsed.residual_text.empty()) parsed.residual_text += ' ';
    parsed.residual_text += token->raw;
    // A refused word ends the reading: the rest of the query would only be refused with it.
    if (!builder.add(*token)) break;
  }
  reading.bytes_read = std::max(survey.bytes_read, reader.bytes_read());

  if (reader.unbalanced_quote()) {
    parsed.errors.insert(parsed.errors.begin(), *reader.unbalanced_quote());
  }
  FtsExpression expression = builder.finish();
  parsed.fts_query = std::move(expression.fts_query);
  for (auto& error : expression.errors) parsed.errors.push_back(std::move(error));
  return reading;
}

ParsedQuery parse_search_query(std::string_view query, const LocalClock& clock) {
  return read_search_query(query, clock).parsed;
}

ParsedQuery parse_search_query(std::string_view query) {
  return parse_search_query(query, LocalClock::system());
}

SearchCaptureRefinements merge_parsed_field_operators(
    const std::optional<SearchCaptureRefinements>& refinements, const ParsedQuery& parsed) {
  SearchCaptureRefinements merged = refinements.value_or(SearchCaptureRefinements{});
  AppAppender apps(merged.apps);
  for (const auto& app : parsed.apps) apps.push(app);
  for (const auto kind : parsed.source_kinds) push_unique(merged.source_kinds, kind);
  if (parsed.date_range) merged.date_range = parsed.date_range;
  merged.screen = merged.screen || parsed.screen;
  return merged;
}

std::string normalize_query(std::string_view text) {
  std::string out;
  bool blank = false;  // White_Space seen since the last character kept
  for (std::size_t at = 0; at < text.size();) {
    const text::Utf8Step step = text::utf8_step(text, at);
    at += step.length;
    if (text::is_white_space(step.scalar)) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    text::append_utf8(out, step.scalar);
  }
  return out;
}

bool query_carries_date_operator(std::string_view query, const LocalClock& clock) {
  return any_operator_gives(
      query, clock, [](const ParsedQuery& parsed) { return parsed.date_range.has_value(); });
}

bool query_carries_date_operator(std::string_view query) {
  return query_carries_date_operator(query, LocalClock::system());
}

bool query_carries_screen_filter(std::string_view query) {
  // Neither answer depends on dates, so the system clock serves.
  return any_operator_gives(query, LocalClock::system(), [](const ParsedQuery& parsed) {
    return !parsed.apps.empty() || parsed.screen;
  });
}

}  // namespace zarvo::search
