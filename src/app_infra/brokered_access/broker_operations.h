// The operations that serve the request kinds which read capture data, each one function of its
// own, gathered in a table that the broker handle holds. The dispatch opens the capture index and
// hands it to the operation of the request's kind together with the grants the request runs under.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app_infra/app_infra.h"
#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/broker_clock.h"
#include "app_infra/brokered_access/broker_response.h"
#include "app_infra/brokered_access/grants_file.h"
#include "app_infra/brokered_access/recall_records.h"
#include "app_infra/brokered_access/search_records.h"
#include "app_infra/brokered_access/speaker_records.h"
#include "app_infra/brokered_access/timeline_records.h"

namespace zarvo {

// What every operation receives besides the opened index and its request.
struct BrokerOperationContext {
  std::filesystem::path app_config_dir;  // where the signing secret lives
  // The grants the request runs under; the first gives the time window. An operation that finds
  // the list empty answers the authorization-required refusal.
  std::vector<BrokerGrant> grants;
  BrokerClock clock;
};

// One operation: its answer (the kind's own variant or a refusal) or an error. The index is owned
// by the dispatch and outlives the awaited call.
template <class Request>
using BrokerOperation = std::function<boost::asio::awaitable<AppResult<BrokeredCaptureResponse>>(
    BrokerOperationContext context, const AppInfra& infra, Request request)>;

// Hands a verified opaque result id to the desktop app, which reveals that capture.
using BrokerDeepLinkOpener =
    std::function<boost::asio::awaitable<AppResult<void>>(std::string opaque_id)>;

struct BrokerOperations {
  BrokerOperation<BrokerSearchRequest> search;
  BrokerOperation<std::string> show_text;  // takes the opaque result id
  BrokerOperation<BrokerTimelineRequest> timeline;
  BrokerOperation<BrokerSpeakersRequest> speakers;
  BrokerOperation<BrokerRecallContextRequest> recall_context;
  BrokerOperation<BrokerActivitiesRequest> activities;
  BrokerDeepLinkOpener open_deep_link;
};

// The operations of this build. An entry left empty makes its request kind fail, after the index
// is opened, with "brokered operation is not available: <kind>".
BrokerOperations default_broker_operations();

}  // namespace zarvo
