// Show text: the full text behind one opaque result id, the newest non-blank text that the capture
// pipeline stored for the frame or recording (or, for a frame, the text it reuses from an
// equivalent capture), with the speakers and turns of a recording.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "app_infra/app_infra.h"
#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/broker_clock.h"
#include "app_infra/brokered_access/broker_operations.h"
#include "app_infra/brokered_access/broker_response.h"
#include "app_infra/brokered_access/grants_file.h"

namespace zarvo {

// The show-text request kind. In this order: no grant is the authorization-required refusal; the
// id is verified against the grants and its capture (refusals are answers); the newest processing
// result whose text is not blank is chosen, else for a frame the reused text; no text, or a blank
// one, is "result is unavailable or outside the grant scope"; a recording then needs its segment
// (gone is that refusal too) and gets its speakers and turns. The text is answered as stored.
boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> broker_show_text(
    BrokerOperationContext context, const AppInfra& infra, std::string opaque_id);

// The text the frame reuses from an equivalent capture, shown only when that source capture still
// exists and lies within `grant`'s window: a source frame by its capture time, a source recording
// by its range. Nothing for a missing source, one outside the window, or a source of another type.
boost::asio::awaitable<AppResult<std::optional<std::string>>>
broker_equivalent_reuse_text_for_frame(const AppInfra& infra, BrokerGrant grant,
                                       std::int64_t frame_id, BrokerClock clock);

}  // namespace zarvo
