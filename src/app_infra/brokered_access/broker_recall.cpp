// Recall: conclusions and activities ranked by lexical relevance. The guardrail runs first on
// every candidate list; scoring, counting and cutting only ever see what it let through.
#include "app_infra/brokered_access/broker_recall.h"

#include <algorithm>
#include <utility>

#include "app_infra/brokered_access/broker_time.h"
#include "app_infra/brokered_access/sensitivity_guardrail.h"
#include "app_infra/lexical/lexical_relevance.h"
#include "text/white_space.h"

namespace zarvo {

namespace asio = boost::asio;

namespace {

// The texts joined by single spaces.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (const std::string_view part : parts) {
    // A space goes before every part except the first, even when that part is empty. For example,
    // joining "a", "" and "b" gives "a  b".
    if (!first) out.push_back(' ');
    out.append(part);
    first = false;
  }
  return out;
}

// Scores every candidate's words against the tokens, the candidates being ranked together.
std::vector<double> overlap_scores(const std::vector<lexical::DocumentWords>& word_sets,
                                   const std::vector<std::string>& tokens) {
  // Frequencies are counted over this candidate list only, so a token's weight depends on which
  // candidates survived the guardrail.
  const auto frequencies = lexical::document_frequencies(tokens, word_sets);
  std::vector<double> scores;
  scores.reserve(word_sets.size());
  for (const auto& words : word_sets) {
    // The score takes the candidate count as the collection size, so every candidate is scored
    // against the same list.
    scores.push_back(lexical::overlap_score(tokens, words, frequencies, word_sets.size()));
  }
  return scores;
}

// The candidates in the order `before` gives them, equal ones in their given order, dropping
// those scored 0 when there are tokens.
template <class T, class Before>
std::vector<const T*> ranked(const std::vector<const T*>& candidates,
                             const std::vector<double>& scores, bool has_tokens, Before before) {
  std::vector<std::pair<double, const T*>> kept;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Scores and candidates share indices, so the two vectors must have the same length. The
    // negated comparison drops a NaN score as well as zero and negative ones.
    if (has_tokens && !(scores[i] > 0.0)) continue;
    kept.emplace_back(scores[i], candidates[i]);
  }
  // Without tokens the score is ignored and only `before` orders the list. stable_sort keeps the
  // input order among candidates that `before` treats as equal.
  std::stable_sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) {
    if (has_tokens && a.first != b.first) return a.first > b.first;
    return before(*a.second, *b.second);
  });
  std::vector<const T*> out;
  out.reserve(kept.size());
  for (const auto& entry : kept) out.push_back(entry.second);
  return out;
}

}  // namespace

std::optional<std::int64_t> recall_bound_to_unix_ms(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string trimmed = text::trim_white_space_lossy(*text);
  if (trimmed.empty()) return std::nullopt;
  const auto parsed = parse_rfc3339(trimmed);
  if (!parsed) return std::nullopt;
  // utc_seconds applies the text's offset, so "1970-01-01T01:00:00+01:00" gives 0.
  const std::int64_t seconds = parsed->utc_seconds().time_since_epoch().count();
  const std::uint32_t nanoseconds = parsed->nanoseconds;
  // For example, "1969-12-31T23:59:59.9995Z" has seconds -1 and 999500000 nanoseconds. That gives
  // -1000 + 999 = -1 here, and 0 after the step below.
  std::int64_t unix_ms = seconds * 1000 + nanoseconds / 1'000'000;
  // Before the epoch the floor above is one millisecond further from zero than the cut.
  if (unix_ms < 0 && nanoseconds % 1'000'000 != 0) unix_ms += 1;
  return unix_ms;
}

std::string format_user_context_ms(std::int64_t unix_ms) {
  // The value is clamped before the cast, so a negative time never wraps to a huge unsigned value.
  return format_unix_ms(unix_ms < 0 ? 0 : static_cast<std::uint64_t>(unix_ms));
}

BrokerRecalledActivity recalled_activity(const Activity& activity) {
  BrokerRecalledActivity out;
  out.title = activity.title;
  out.summary = activity.summary;
  // When the activity has no category or focus, the corresponding output field keeps its default.
  if (activity.category) out.category = std::string(snake_case_enum_string(*activity.category));
  if (activity.focus) out.focus = std::string(snake_case_enum_string(*activity.focus));
  out.started_at = format_user_context_ms(activity.started_at_ms);
  out.ended_at = format_user_context_ms(activity.ended_at_ms);
  return out;
}

std::vector<BrokerRecalledConclusion> select_relevant_conclusions(
    const std::vector<Conclusion>& conclusions, const std::vector<std::string>& tokens,
    std::size_t limit, bool no_bounds) {
  std::vector<const Conclusion*> candidates;
  std::vector<lexical::DocumentWords> word_sets;
  for (const Conclusion& conclusion : conclusions) {
    if (conclusion.status != ConclusionStatus::Visible) continue;
    if (sensitivity::is_sensitive(conclusion.subject, conclusion.statement)) continue;
    // Candidates and word_sets are pushed together, so index i of each refers to the same
    // conclusion, as ranked() requires.
    candidates.push_back(&conclusion);
    word_sets.push_back(lexical::doc_words(joined({conclusion.subject, conclusion.statement})));
  }
  // This check comes after filtering. With tokens the ranking runs whatever the bounds are; only
  // the tokenless bounded case returns nothing.
  if (tokens.empty() && !no_bounds) return {};
  const auto order =
      ranked(candidates, overlap_scores(word_sets, tokens), !tokens.empty(),
             [](const Conclusion& a, const Conclusion& b) { return a.confidence > b.confidence; });
  std::vector<BrokerRecalledConclusion> out;
  for (const Conclusion* conclusion : order) {
    // The check runs before each push, so a limit of 0 returns nothing.
    if (out.size() == limit) break;
    out.push_back({conclusion->subject, conclusion->statement,
                   std::string(snake_case_enum_string(conclusion->status)),
                   conclusion->confidence});
  }
  return out;
}

std::vector<BrokerRecalledActivity> select_relevant_activities(
    const std::vector<Activity>& activities, const std::vector<std::string>& tokens,
    std::size_t limit) {
  std::vector<const Activity*> candidates;
  std::vector<lexical::DocumentWords> word_sets;
  for (const Activity& activity : activities) {
    if (sensitivity::is_sensitive(activity.title, activity.summary)) continue;
    candidates.push_back(&activity);
    const std::string_view category =
        activity.category ? snake_case_enum_string(*activity.category) : std::string_view();
    word_sets.push_back(lexical::doc_words(joined({activity.title, activity.summary, category})));
  }
  // Unlike conclusions, activities are ranked even when there are no tokens and a bound is in
  // force.
  const auto order = ranked(
      candidates, overlap_scores(word_sets, tokens), !tokens.empty(),
      [](const Activity& a, const Activity& b) { return a.started_at_ms > b.started_at_ms; });
  std::vector<BrokerRecalledActivity> out;
  for (const Activity* activity : order) {
    if (out.size() == limit) break;
    out.push_back(recalled_activity(*activity));
  }
  return out;
}

asio::awaitable<AppResult<BrokeredCaptureResponse>> broker_recall_context(
    BrokerOperationContext context, const AppInfra& infra, BrokerRecallContextRequest request) {
  // This check comes before any store access, so a request without grants reads no data.
  if (context.grants.empty()) co_return BrokerErrorResponse::authorization_required();
  const std::uint32_t limit =
      std::clamp<std::uint32_t>(request.limit.value_or(kRecallDefaultLimit), 1, kRecallMaxLimit);
  const UserContextStore& store = infra.user_context_store();

  auto conclusions = co_await store.list_conclusions(false);
  // A failing conclusion query ends the request before any activities are fetched.
  if (!conclusions) co_return std::move(conclusions).error();

  const std::vector<std::string> tokens = lexical::query_tokens(request.query);
  const auto since = recall_bound_to_unix_ms(request.from);
  const auto until = recall_bound_to_unix_ms(request.to);
  // A bound counts only if it parsed. A "from" of "yesterday" is ignored, leaving the request
  // unbounded.
  const bool bounded = since.has_value() || until.has_value();
  const std::size_t conclusion_limit =
      bounded ? std::min<std::size_t>(limit, kRecallBoundedConclusionLimit) : limit;

  AppResult<std::vector<Activity>> activities = std::vector<Activity>{};
  // Tokens or a bound send the query to the search call with both. Otherwise the newest activities
  // are listed. Either way at most 200 reach the ranking.
  if (!tokens.empty() || bounded) {
    auto search = store.search_recent_activities(tokens, since, until, kRecallActivityFetchLimit);
    activities = co_await std::move(search);
  } else {
    auto recent = store.list_recent_activities(kRecallActivityFetchLimit, 0);
    activities = co_await std::move(recent);
  }
  if (!activities) co_return std::move(activities).error();

  BrokerRecallContextResponse answer;
  answer.conclusions =
      select_relevant_conclusions(*conclusions, tokens, conclusion_limit, !bounded);
  answer.activities = select_relevant_activities(*activities, tokens, limit);
  co_return BrokeredCaptureResponse(std::move(answer));
}

}  // namespace zarvo
