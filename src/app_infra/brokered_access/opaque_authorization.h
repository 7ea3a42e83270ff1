// The check that an opaque result id presented by a client is genuine, belongs to a grant the
// request runs under and names a capture that still exists inside that grant's window.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "app_infra/app_infra.h"
#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/broker_clock.h"
#include "app_infra/brokered_access/broker_error_response.h"
#include "app_infra/brokered_access/grants_file.h"
#include "app_infra/brokered_access/opaque_ids.h"

namespace zarvo {

// In this order: no grant is the authorization-required refusal; the secret is loaded (a failure
// is an error); an id that does not verify, or carries no grant, is "invalid opaque result id"; an
// id bound to no grant of `grants` (compared byte for byte), or naming a capture that is gone or
// lies outside the window of the grant it is bound to, is "result is unavailable or outside the
// grant scope". Failures to read the capture or to parse its stored time are errors.
boost::asio::awaitable<AppResult<RefusalOr<BrokerOpaqueCaptureReference>>>
broker_authorize_opaque_reference(std::filesystem::path app_config_dir, const AppInfra& infra,
                                  std::vector<BrokerGrant> grants, std::string opaque_id,
                                  BrokerClock clock);

}  // namespace zarvo
