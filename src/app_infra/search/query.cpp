// The search query language: operators, residual text and the FTS5 expression.
#include "app_infra/search/query.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "app_infra/search/dates.h"
#include "app_infra/search/distinct_appender.h"
#include "app_infra/search/query_fts.h"
#include "app_infra/search/query_tokens.h"
#include "text/alphanumeric.h"
#include "text/lowercase.h"
#include "text/utf8_decode.h"
#include "text/utf8_encode.h"
#include "text/white_space.h"

namespace zarvo::search {

namespace {

constexpr const char* kOpenStart = "0001-01-01T00:00:00Z";
constexpr const char* kOpenEnd = "9999-12-31T23:59:59.999Z";

// The operator key and value of a token, when it has the shape key:value with an alphanumeric key.
struct FieldOperator {
  std::string key;    // lowercased
  std::string value;  // quotes around the whole value removed, then trimmed
};

std::optional<FieldOperator> field_operator(const QueryToken& token) {
  if (token.quoted) return std::nullopt;
  const std::u32string raw = text::decode_utf8_lossy(token.raw);
  const std::size_t colon = raw.find(U':');
  if (colon == std::u32string::npos || colon == 0) return std::nullopt;
  const std::u32string_view key(raw.data(), colon);
  for (const char32_t c : key) {
    if (!text::is_alphanumeric(c)) return std::nullopt;
  }
  std::u32string value = raw.substr(colon + 1);
  if (value.size() >= 2 && value.front() == U'"' && value.back() == U'"') {
    const std::u32string inner = value.substr(1, value.size() - 2);
    value.clear();
    for (std::size_t i = 0; i < inner.size(); ++i) {
      value.push_back(inner[i]);
      if (inner[i] == U'"' && i + 1 < inner.size() && inner[i + 1] == U'"') ++i;
    }
  }
  return FieldOperator{text::to_lower_full(text::encode_utf8(key)),
                       std::string(text::trim_white_space(text::encode_utf8(value)))};
}

bool is_operator_key(const std::string& key) {
  return key == "app" || key == "source" || key == "before" || key == "after" || key == "date";
}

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

}  // namespace

ParsedQuery parse_search_query(std::string_view query, const LocalClock& clock) {
  const CalendarDate today = local_today_date(clock);
  TokenizedQuery tokenized = tokenize_query(text::decode_utf8_lossy(query));

  ParsedQuery parsed;
  if (tokenized.unbalanced_quote) parsed.errors.push_back(std::move(*tokenized.unbalanced_quote));
  std::vector<QueryToken> words;
  ParsedApps apps{AppAppender(parsed.apps)};
  for (auto& token : tokenized.tokens) {
    const auto op = field_operator(token);
    if (op && is_operator_key(op->key)) {
      apply_operator(token, *op, today, clock, parsed, apps);
    } else {
      words.push_back(std::move(token));
    }
  }

  for (const auto& word : words) {
    if (!parsed.residual_text.empty()) parsed.residual_text += ' ';
    parsed.residual_text += word.raw;
  }
  FtsExpression expression = build_fts_expression(words);
  parsed.fts_query = std::move(expression.fts_query);
  for (auto& error : expression.errors) parsed.errors.push_back(std::move(error));
  return parsed;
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
  const std::u32string chars = text::decode_utf8_lossy(text);
  std::string out;
  std::size_t i = 0;
  while (i < chars.size()) {
    while (i < chars.size() && text::is_white_space(chars[i])) ++i;
    const std::size_t start = i;
    while (i < chars.size() && !text::is_white_space(chars[i])) ++i;
    if (i == start) break;
    if (!out.empty()) out += ' ';
    out += text::encode_utf8(std::u32string_view(chars).substr(start, i - start));
  }
  return out;
}

bool query_carries_date_operator(std::string_view query, const LocalClock& clock) {
  return parse_search_query(query, clock).date_range.has_value();
}

bool query_carries_date_operator(std::string_view query) {
  return query_carries_date_operator(query, LocalClock::system());
}

bool query_carries_screen_filter(std::string_view query) {
  // Neither answer depends on dates, so the system clock serves.
  const ParsedQuery parsed = parse_search_query(query);
  return !parsed.apps.empty() || parsed.screen;
}

}  // namespace zarvo::search
