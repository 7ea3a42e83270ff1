// Opens a fixture capture index as a brokered request does, as the AppInfra the broker's
// operations read through, once the test has inserted its rows.
#pragma once

#include "app_infra/app_infra.h"
#include "fixtures/opened_index.h"

namespace zarvo::testing {

inline AppResult<AppInfra> open_infra(fixtures::OpenedIndex& index) {
  index.fixture().close();
  BrokeredReaderSettings settings;
  settings.key_environment.key_dir = index.fixture().key_dir();
  return index.run(AppInfra::initialize_read_only(index.fixture().save_dir(), settings));
}

}  // namespace zarvo::testing
