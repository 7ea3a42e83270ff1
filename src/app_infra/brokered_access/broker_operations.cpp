// The operation table of this build. Each request kind's operation plugs in here as one entry.
#include "app_infra/brokered_access/broker_operations.h"

namespace zarvo {

BrokerOperations default_broker_operations() { return BrokerOperations{}; }

}  // namespace zarvo
