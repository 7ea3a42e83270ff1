// The deep link that asks the desktop app to reveal one capture: "zarvo://open/" and the opaque
// result id, handed to the desktop's link opener, which is waited for.
#pragma once

#include <string>
#include <string_view>

#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/broker_operations.h"
#include "platform/url_opener.h"

namespace zarvo {

inline constexpr std::string_view kZarvoDeepLinkPrefix = "zarvo://open/";

// The prefix and the id, without any escaping.
std::string zarvo_deep_link(std::string_view opaque_id);

// Runs `opener` with the deep link as its only argument and blocks the calling thread until it
// ends. A child that cannot be started or waited for is AppInfraError::Io; any end other than exit
// status 0 is AppInfraError::Message "failed to open URL with status " and how it ended.
AppResult<void> open_zarvo_deep_link(const platform::UrlOpener& opener, std::string_view opaque_id);

// The broker's deep-link step over `opener`: open_zarvo_deep_link, run on the calling (async)
// thread, which does nothing else until the opener ends.
BrokerDeepLinkOpener deep_link_opener(platform::UrlOpener opener);

// deep_link_opener over the desktop's opener, looked up on the process's PATH each time a link is
// opened.
BrokerDeepLinkOpener desktop_deep_link_opener();

}  // namespace zarvo
