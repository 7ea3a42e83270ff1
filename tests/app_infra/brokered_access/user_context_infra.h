// A fixture capture index with user-context rows, opened as a brokered request opens it, and the
// operation context (app configuration directory, grant, clock) that the recall and activities
// operations run under.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app_infra/app_infra.h"
#include "app_infra/brokered_access/broker_operations.h"
#include "app_infra/brokered_access/broker_test_clock.h"
#include "fixtures/opened_index.h"
#include "fixtures/user_context_rows.h"
#include "support/temp_dir.h"

namespace zarvo::testing {

class UserContextInfra {
 public:
  const fixtures::CaptureIndexFixture& fixture() { return index_.fixture(); }
  const std::filesystem::path& config_dir() const { return config_.path(); }

  // Closes the writer and opens the index through AppInfra. Throws on failure.
  const AppInfra& open() {
    index_.fixture().close();
    BrokeredReaderSettings settings;
    settings.key_environment.key_dir = index_.fixture().key_dir();
    auto infra = index_.run(
        AppInfra::initialize_read_only(index_.fixture().save_dir(), std::move(settings)));
    if (!infra) throw std::runtime_error("open failed: " + infra.error().message());
    infra_ = std::make_unique<AppInfra>(std::move(*infra));
    return *infra_;
  }

  BrokerOperationContext context(BrokerGrantScope scope, std::int64_t now_ms) const {
    BrokerGrant grant{.id = "g1", .label = "agent", .scope = scope};
    return BrokerOperationContext{config_.path(), {grant}, fixed_clock(now_ms)};
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return index_.run(std::move(task));
  }

 private:
  TempDir config_;
  fixtures::OpenedIndex index_;
  std::unique_ptr<AppInfra> infra_;  // declared after the index: closed before its runner goes
};

}  // namespace zarvo::testing
