// What the program makes of an answer: the desktop app's verdict on an approval request, and the
// broker's refusals, each turned into a grant or a CliError of the code table.
#pragma once

#include <optional>
#include <string_view>

#include "app_infra/brokered_access/broker_response.h"
#include "cli/authorization_records.h"
#include "cli/cli_error.h"

namespace zarvo {

// The verdict on the request `request_id`, in this order: a response for another id is
// `app_unavailable`; "approved" gives the response's grant (possibly none), but
// `app_unavailable` when the response's id is empty; "blocked" as decision or reason is
// `access_blocked`; "denied" is `authorization_window_closed` for reason "closed", otherwise
// `authorization_denied`; any other decision goes by its reason ("busy", "invalidRequest",
// "onboardingRequired", "unsupportedVersion"), and without a known reason is `app_unavailable`.
CliResult<std::optional<AuthorizationGrant>> authorization_result_for_response(
    std::string_view request_id, const AuthorizationResponse& response);

// True for the broker's refusal of a client without a grant: a refusal with its flag set and
// exactly the authorization-required text.
bool response_requires_authorization(const BrokeredCaptureResponse& response);

// The error of a broker refusal: `authorization_required` for the authorization-required text
// (whatever the refusal's flag), otherwise the text itself, classified as a broker failure.
CliError map_broker_response_error(std::string_view message);

}  // namespace zarvo
