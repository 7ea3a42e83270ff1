// The records of the two requests that read the user context rather than the capture history:
// recall (the conclusions and activities relevant to a query) and activities (what the user did
// in a time range, with the context of each activity's headline frame).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_infra/brokered_access/broker_search_result_context.h"

namespace zarvo {

struct BrokerRecallContextRequest {
  std::string query;
  std::optional<std::string> from;  // RFC 3339; not clamped to the grant window
  std::optional<std::string> to;
  std::optional<std::uint32_t> limit;

  friend bool operator==(const BrokerRecallContextRequest&,
                         const BrokerRecallContextRequest&) = default;
};

struct BrokerActivitiesRequest {
  std::string from;  // RFC 3339
  std::string to;

  friend bool operator==(const BrokerActivitiesRequest&, const BrokerActivitiesRequest&) = default;
};

struct BrokerRecalledConclusion {
  std::string subject;
  std::string statement;
  std::string status;  // the conclusion status name
  double confidence = 0.0;

  friend bool operator==(const BrokerRecalledConclusion&,
                         const BrokerRecalledConclusion&) = default;
};

struct BrokerRecalledActivity {
  std::string title;
  std::string summary;
  std::optional<std::string> category;  // the activity category name
  std::optional<std::string> focus;     // the focus level name
  std::string started_at;               // RFC 3339 in UTC
  std::string ended_at;

  friend bool operator==(const BrokerRecalledActivity&, const BrokerRecalledActivity&) = default;
};

struct BrokerActivity {
  std::string title;
  std::string summary;
  std::optional<std::string> category;
  std::optional<std::string> focus;
  std::string started_at;  // RFC 3339 in UTC
  std::string ended_at;
  std::optional<std::string> opaque_id;              // of the headline frame, bound to the grant
  std::optional<BrokerSearchResultContext> context;  // of the headline frame

  friend bool operator==(const BrokerActivity&, const BrokerActivity&) = default;
};

struct BrokerRecallContextResponse {
  std::vector<BrokerRecalledConclusion> conclusions;
  std::vector<BrokerRecalledActivity> activities;

  friend bool operator==(const BrokerRecallContextResponse&,
                         const BrokerRecallContextResponse&) = default;
};

struct BrokerActivitiesResponse {
  std::vector<BrokerActivity> activities;
  bool truncated = false;
  // Both present or both absent: how far the derivation runs cover the range.
  std::optional<std::string> covered_from;
  std::optional<std::string> covered_to;

  friend bool operator==(const BrokerActivitiesResponse&,
                         const BrokerActivitiesResponse&) = default;
};

}  // namespace zarvo
