// The answer to the auth status request: whether the client holds an active grant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// Also the text of the broker's refusal when a client has no grant.
inline constexpr std::string_view kAuthorizationRequiredMessage =
    "Zarvo UI authorization is required before brokered capture access is available";

struct BrokerAuthStatus {
  std::optional<std::string> message;  // kAuthorizationRequiredMessage when authorization is needed
  std::uint64_t active_grant_count = 0;
  bool authorization_required = false;

  friend bool operator==(const BrokerAuthStatus&, const BrokerAuthStatus&) = default;
};

}  // namespace zarvo
