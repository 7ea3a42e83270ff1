// The audit names of the request kinds, in kind order.
#include "app_infra/brokered_access/broker_request.h"

#include <array>

namespace zarvo {

std::optional<std::string_view> audit_command_type(const BrokeredCaptureRequest& request) {
  // Entry i names kind i. Entry 0 belongs to AuthStatus and is never returned, because that kind
  // is caught below.
  static constexpr std::array<std::string_view,
                              std::variant_size_v<BrokeredCaptureRequest::Variant>>
      kNames = {"",           "search",        "show_text",
                "timeline",   "speakers",      "recall_context",
                "activities", "open_in_zarvo", "open_captured_url"};
  if (std::holds_alternative<BrokeredCaptureRequest::AuthStatus>(request.value)) {
    return std::nullopt;
  }
  // kind() is the variant index, so it indexes kNames directly.
  return kNames[request.kind()];
}

}  // namespace zarvo
