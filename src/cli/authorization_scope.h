// Which grant scope a brokered request needs, and whether the scope an approval granted covers it.
// Scopes are measured by the age of the request's start, with the broker's thresholds and grace.
#pragma once

#include <optional>
#include <string_view>

#include "app_infra/brokered_access/broker_clock.h"
#include "app_infra/brokered_access/broker_request.h"
#include "app_infra/brokered_access/grant_scope.h"
#include "cli/authorization_records.h"
#include "cli/cli_error.h"

namespace zarvo {

// The last day and the last seven days, as the approval flow asks for them.
inline const BrokerGrantScope kLastDayScope = BrokerGrantScope::RecentDays{1};
inline const BrokerGrantScope kLast7DaysScope = BrokerGrantScope::RecentDays{7};

// "last-day" below 2 days, "last-7-days" below 8, otherwise "all-retained" (all retained history
// included): the names `access request --scope` takes.
std::string_view scope_command_line_name(const BrokerGrantScope& scope);

// The scope whose window reaches the request's start: a timeline's `from`, a search's `from`
// (both with a minute's grace), or else a search's `to` (without grace). Up to one day old: the
// last day; up to seven days: the last seven days; older: all retained history. A request without
// such a time, or with one that does not parse, needs the last day.
BrokerGrantScope needed_scope_for(const BrokeredCaptureRequest& request, const BrokerClock& clock);

// Success without a grant, and for a grant whose scope covers `needed`; otherwise
// `scope_not_granted`, naming both scopes and the command that would widen the grant.
CliResult<void> verify_granted_scope(const BrokerGrantScope& needed,
                                     const std::optional<AuthorizationGrant>& grant);

}  // namespace zarvo
