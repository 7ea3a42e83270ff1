// The nine kinds of brokered request. Their order is fixed: the kind number, the audit command
// type and the answer variant all follow it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app_infra/brokered_access/recall_records.h"
#include "app_infra/brokered_access/search_records.h"
#include "app_infra/brokered_access/speaker_records.h"
#include "app_infra/brokered_access/timeline_records.h"

namespace zarvo {

struct BrokeredCaptureRequest {
  // 0: whether the client holds an active grant; answered before the grant check, never audited.
  struct AuthStatus {
    friend bool operator==(const AuthStatus&, const AuthStatus&) = default;
  };
  using Search = BrokerSearchRequest;  // 1
  // 2: the full text behind one opaque result id.
  struct ShowText {
    std::string opaque_id;
    friend bool operator==(const ShowText&, const ShowText&) = default;
  };
  using Timeline = BrokerTimelineRequest;            // 3
  using Speakers = BrokerSpeakersRequest;            // 4
  using RecallContext = BrokerRecallContextRequest;  // 5
  using Activities = BrokerActivitiesRequest;        // 6
  // 7: reveal the result in the desktop app.
  struct OpenInZarvo {
    std::string opaque_id;
    friend bool operator==(const OpenInZarvo&, const OpenInZarvo&) = default;
  };
  // 8: always refused.
  struct OpenCapturedUrl {
    std::string opaque_id;
    friend bool operator==(const OpenCapturedUrl&, const OpenCapturedUrl&) = default;
  };

  using Variant = std::variant<AuthStatus, Search, ShowText, Timeline, Speakers, RecallContext,
                               Activities, OpenInZarvo, OpenCapturedUrl>;

  BrokeredCaptureRequest(AuthStatus request) : value(request) {}  // NOLINT: implicit by design
  BrokeredCaptureRequest(Search request) : value(std::move(request)) {}           // NOLINT
  BrokeredCaptureRequest(ShowText request) : value(std::move(request)) {}         // NOLINT
  BrokeredCaptureRequest(Timeline request) : value(std::move(request)) {}         // NOLINT
  BrokeredCaptureRequest(Speakers request) : value(std::move(request)) {}         // NOLINT
  BrokeredCaptureRequest(RecallContext request) : value(std::move(request)) {}    // NOLINT
  BrokeredCaptureRequest(Activities request) : value(std::move(request)) {}       // NOLINT
  BrokeredCaptureRequest(OpenInZarvo request) : value(std::move(request)) {}      // NOLINT
  BrokeredCaptureRequest(OpenCapturedUrl request) : value(std::move(request)) {}  // NOLINT

  // The kind number, 0 to 8.
  std::size_t kind() const { return value.index(); }

  friend bool operator==(const BrokeredCaptureRequest&, const BrokeredCaptureRequest&) = default;

  Variant value;
};

// The commandType that the audit file records for the request: "search", "show_text",
// "timeline", "speakers", "recall_context", "activities", "open_in_zarvo" or
// "open_captured_url"; nothing for the auth status request, which is never audited.
std::optional<std::string_view> audit_command_type(const BrokeredCaptureRequest& request);

}  // namespace zarvo
