// The broker's policy refusals: answers, not errors, that are audited and handed back to the
// client. The front ends recognise them by their exact texts.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "app_infra/brokered_access/broker_auth_status.h"

namespace zarvo {

// An opaque result id or speaker handle of another grant, or of a capture that is gone or lies
// outside the grant's window.
inline constexpr std::string_view kOutsideScopeMessage =
    "result is unavailable or outside the grant scope";
inline constexpr std::string_view kInvalidOpaqueIdMessage = "invalid opaque result id";
inline constexpr std::string_view kInvalidSpeakerHandleMessage = "invalid speaker handle";

struct BrokerErrorResponse {
  std::string message;
  bool refused = true;  // every refusal the broker makes sets it

  // The client holds no active grant (kAuthorizationRequiredMessage).
  static BrokerErrorResponse authorization_required() {
    return {std::string(kAuthorizationRequiredMessage), true};
  }

  friend bool operator==(const BrokerErrorResponse&, const BrokerErrorResponse&) = default;
};

inline BrokerErrorResponse outside_scope_error() {
  return {std::string(kOutsideScopeMessage), true};
}

inline BrokerErrorResponse invalid_opaque_id_error() {
  return {std::string(kInvalidOpaqueIdMessage), true};
}

inline BrokerErrorResponse invalid_speaker_handle_error() {
  return {std::string(kInvalidSpeakerHandleMessage), true};
}

// What a check hands back when it may refuse: the checked value, or the refusal to answer with.
template <class T>
using RefusalOr = std::variant<T, BrokerErrorResponse>;

// The refusal held by `outcome`, or null when it holds a value.
template <class T>
const BrokerErrorResponse* refusal_of(const RefusalOr<T>& outcome) {
  return std::get_if<BrokerErrorResponse>(&outcome);
}

}  // namespace zarvo
