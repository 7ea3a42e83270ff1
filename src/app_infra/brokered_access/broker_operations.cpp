// The operation table of this build. Each request kind's operation plugs in here as one entry.
#include "app_infra/brokered_access/broker_operations.h"

#include "app_infra/brokered_access/broker_activities.h"
#include "app_infra/brokered_access/broker_recall.h"
#include "app_infra/brokered_access/brokered_search.h"
#include "app_infra/brokered_access/deep_link.h"
#include "app_infra/brokered_access/show_text.h"
#include "app_infra/brokered_access/speakers/speakers.h"
#include "app_infra/brokered_access/timeline.h"

namespace zarvo {

BrokerOperations default_broker_operations() {
  BrokerOperations operations;
  operations.search = broker_search;
  operations.speakers = broker_speakers;
  operations.show_text = broker_show_text;
  operations.timeline = broker_timeline;
  operations.open_deep_link = desktop_deep_link_opener();
  operations.recall_context = broker_recall_context;
  operations.activities = broker_activities;
  return operations;
}

}  // namespace zarvo
