// The scope rules of the approval flow.
#include "cli/authorization_scope.h"

#include <string>
#include <variant>

#include "app_infra/brokered_access/broker_time.h"
#include "app_infra/brokered_access/grant_window.h"

namespace zarvo {

namespace {

// The time a request is measured from, and whether the grace applies to it.
struct MeasuredTime {
  // The request's timestamp text, still unparsed; needed_scope_for parses it and falls back to the
  // last day when it does not parse.
  std::string_view text;
  // Set for a `from` start, whose age is measured with the broker's grace added; a search measured
  // only by its `to` gets no grace.
  bool with_grace = false;
};

// A timeline is always measured by `from`. A search prefers `from` over `to`. Any other request
// kind, or a search with neither time, gives none.
std::optional<MeasuredTime> measured_time(const BrokeredCaptureRequest& request) {
  if (const auto* timeline = std::get_if<BrokerTimelineRequest>(&request.value)) {
    return MeasuredTime{timeline->from, true};
  }
  if (const auto* search = std::get_if<BrokerSearchRequest>(&request.value)) {
    if (search->from) return MeasuredTime{*search->from, true};
    if (search->to) return MeasuredTime{*search->to, false};
  }
  return std::nullopt;
}

// True only for a recent-days scope shorter than `days`; a scope with no recent-days form
// (recent_days() is null), such as all retained history, is never below.
bool recent_days_below(const BrokerGrantScope& scope, std::uint32_t days) {
  const auto* recent = scope.recent_days();
  return recent != nullptr && recent->days < days;
}

}  // namespace

std::string_view scope_command_line_name(const BrokerGrantScope& scope) {
  // The order matters: RecentDays{1} passes both tests and must stop at the first, while
  // RecentDays{7} fails the first test and passes the second.
  if (recent_days_below(scope, 2)) return "last-day";
  if (recent_days_below(scope, 8)) return "last-7-days";
  return "all-retained";
}

BrokerGrantScope needed_scope_for(const BrokeredCaptureRequest& request, const BrokerClock& clock) {
  const auto measured = measured_time(request);
  if (!measured) return kLastDayScope;
  const auto parsed = parse_rfc3339(measured->text);
  if (!parsed) return kLastDayScope;
  std::uint64_t start_ms = unix_ms_of_timestamp(*parsed);
  // Adding the grace to the start makes the request measure younger. With a grace of G, a `from`
  // G/2 more than one day old measures G/2 under a day and needs only the last day.
  if (measured->with_grace) start_ms += kBrokerScopeGraceMs;
  // A start later than the current time gives age zero rather than wrapping around, so it needs
  // the last day.
  const std::uint64_t age = saturating_sub(current_unix_ms(clock), start_ms);
  // Both limits are inclusive: exactly one day old is still the last day.
  if (age <= kBrokerDayMs) return kLastDayScope;
  if (age <= kBrokerSevenDaysMs) return kLast7DaysScope;
  return BrokerGrantScope::AllRetainedHistory{};
}

CliResult<void> verify_granted_scope(const BrokerGrantScope& needed,
                                     const std::optional<AuthorizationGrant>& grant) {
  if (!grant) return {};
  std::string_view granted;
  // This branch is taken only when the grant is narrower than `needed`. "lastDay" falls short
  // unless `needed` is under 2 days, and "last7Days" unless it is under 8. "allRetained" and any
  // unknown text are accepted.
  if (grant->scope == "lastDay" && !recent_days_below(needed, 2)) {
    granted = "last-day";
  } else if (grant->scope == "last7Days" && !recent_days_below(needed, 8)) {
    granted = "last-7-days";
  } else {
    return {};
  }
  // For example, a "lastDay" grant against RecentDays{7} names `last-day` and `last-7-days` and
  // suggests `--scope last-7-days`.
  const std::string wanted(scope_command_line_name(needed));
  return CliError::of(CliErrorCode::ScopeNotGranted,
                      "CLI Access was granted at `" + std::string(granted) +
                          "`, which does not cover this request (`" + wanted +
                          "`). Widen it in Zarvo under Settings -> Data -> Access, or run `zarvo "
                          "access request --scope " +
                          wanted + "`.");
}

}  // namespace zarvo
