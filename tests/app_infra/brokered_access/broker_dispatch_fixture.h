// A broker handle over real files for dispatch tests: an app configuration directory that the
// desktop-app double writes grants into, two fixture capture indexes the save directory can name,
// an environment the test can change between requests, and an index opener that counts its calls.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_infra/brokered_access/broker_test_clock.h"
#include "app_infra/brokered_access/brokered_capture_access.h"
#include "fixtures/capture_index_fixture.h"
#include "fixtures/desktop_app_double.h"
#include "fixtures/search_documents.h"
#include "support/async_test.h"
#include "support/temp_dir.h"

namespace zarvo::testing {

inline constexpr std::int64_t kDispatchNow = 1775822400000;  // 2026-04-10T12:00:00Z
inline constexpr std::uint64_t kDispatchHour = 3'600'000;

// Opens the index with the fixtures' key directory in place of the keychain.
inline boost::asio::awaitable<AppResult<AppInfra>> open_with_key_dir(
    std::filesystem::path save_dir, std::filesystem::path key_dir) {
  BrokeredReaderSettings settings;
  settings.key_environment.key_dir = std::move(key_dir);
  co_return co_await AppInfra::initialize_read_only(std::move(save_dir), std::move(settings));
}

inline boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> answer_with(
    AppResult<BrokeredCaptureResponse> answer) {
  co_return answer;
}

class BrokerDispatchFixture {
 public:
  BrokerDispatchFixture() {
    // Two indexes that differ in the capture time of frame 1, so an answer shows which was read.
    for (const auto& [name, time] : {std::pair{"save-a", "2026-04-10T08:00:00Z"},
                                     std::pair{"save-b", "2026-04-10T09:00:00Z"}}) {
      auto index = fixtures::CaptureIndexFixture::create(dir_ / name, key_dir());
      fixtures::insert_frame(index, {.id = 1, .captured_at = time});
      index.close();
    }
    (*variables_)["ZARVO_APP_CONFIG_DIR"] = config_dir().string();
    use_save_dir(dir_ / "save-a");
  }

  std::filesystem::path config_dir() const { return dir_ / "config"; }
  std::filesystem::path key_dir() const { return dir_ / "keys"; }
  std::filesystem::path dir(const std::string& name) const { return dir_ / name; }
  const DesktopAppDouble& app() const { return app_; }
  SettableClock& clock() { return clock_; }
  int opens() const { return *opens_; }

  // Names the save directory through ZARVO_SAVE_DIRECTORY, or leaves it to the recording
  // settings when nothing is given.
  void use_save_dir(std::optional<std::filesystem::path> save_dir) {
    if (save_dir) {
      (*variables_)["ZARVO_SAVE_DIRECTORY"] = save_dir->string();
    } else {
      variables_->erase("ZARVO_SAVE_DIRECTORY");
    }
  }

  // A grant of `label` used `idle_ms` before now, for the last `days` days.
  static AppGrant grant(std::string id, std::string label, std::uint64_t idle_ms = 1000,
                        std::optional<std::uint32_t> days = 7) {
    AppGrant grant;
    grant.id = std::move(id);
    grant.normalized_label = *normalize_client_label(label);
    grant.label = std::move(label);
    grant.created_at_unix_ms = 1;
    grant.last_used_at_unix_ms = static_cast<std::uint64_t>(kDispatchNow) - idle_ms;
    grant.recent_days = days;
    return grant;
  }

  static BrokerClientIdentity client(std::string_view label) {
    return *BrokerClientIdentity::create(label, BrokerClientIdentitySource::Explicit);
  }

  BrokerServices services(BrokerOperations operations) const {
    BrokerServices services;
    services.clock = clock_.clock();
    services.environment.variable =
        [variables = variables_](std::string_view name) -> std::optional<std::string> {
      const auto found = variables->find(std::string(name));
      if (found == variables->end()) return std::nullopt;
      return found->second;
    };
    services.environment.user_database_home = [] { return std::optional<std::string>(); };
    services.open_capture_index = [opens = opens_, keys = key_dir()](std::filesystem::path save) {
      ++*opens;
      return open_with_key_dir(std::move(save), keys);
    };
    services.operations = std::move(operations);
    return services;
  }

  BrokeredCaptureAccess broker(BrokerOperations operations = {}) const {
    auto broker = BrokeredCaptureAccess::from_app_identifier("app.zarvo", services(operations));
    if (!broker) throw std::runtime_error(broker.error().message());
    return std::move(*broker);
  }

  AppResult<BrokeredCaptureResponse> execute(const BrokeredCaptureAccess& broker,
                                             std::string_view label,
                                             BrokeredCaptureRequest request) const {
    return run_async(broker.execute_for_identity(client(label), std::move(request)));
  }

  // The audit file's events, or none when the file was never written.
  std::vector<AuditRecord> audit_events() const {
    if (!std::filesystem::exists(app_.audit_path())) return {};
    return app_.read_audit_events();
  }

 private:
  TempDir dir_;
  DesktopAppDouble app_{dir_ / "config"};
  SettableClock clock_{kDispatchNow};
  std::shared_ptr<std::map<std::string, std::string>> variables_ =
      std::make_shared<std::map<std::string, std::string>>();
  std::shared_ptr<int> opens_ = std::make_shared<int>(0);
};

}  // namespace zarvo::testing
