// The broker handle: the one entry through which a client reaches capture data and its grants.
// Every request is checked against the client's standing grant, run on a capture index opened
// afresh for it, and audited. The handle keeps no state between requests beyond the app
// configuration directory and the services injected into it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app_infra/app_infra.h"
#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/broker_clock.h"
#include "app_infra/brokered_access/broker_environment.h"
#include "app_infra/brokered_access/broker_operations.h"
#include "app_infra/brokered_access/broker_request.h"
#include "app_infra/brokered_access/broker_response.h"
#include "app_infra/brokered_access/client_identity.h"
#include "app_infra/brokered_access/grants_file.h"

namespace zarvo {

// Opens the capture index below a save directory for one request.
using CaptureIndexOpener =
    std::function<boost::asio::awaitable<AppResult<AppInfra>>(std::filesystem::path save_dir)>;

// AppInfra::initialize_read_only.
CaptureIndexOpener default_capture_index_opener();

// What the broker takes from the process: the clock, the environment, the way the capture index
// is opened and the operations. Tests replace any of them.
struct BrokerServices {
  BrokerClock clock = system_broker_clock();
  BrokerEnvironment environment = BrokerEnvironment::from_current_process();
  CaptureIndexOpener open_capture_index = default_capture_index_opener();
  BrokerOperations operations = default_broker_operations();
};

class BrokeredCaptureAccess {
 public:
  // The handle for the app `identifier` ("app.zarvo"), whose configuration directory is found
  // from the environment; AppInfraError::Message "failed to resolve Zarvo app config dir" when
  // none can be found.
  static AppResult<BrokeredCaptureAccess> from_app_identifier(std::string_view identifier,
                                                              BrokerServices services = {});

  const std::filesystem::path& app_config_dir() const { return app_config_dir_; }

  // The grants file as the broker reads it: repaired, dead grants dropped, nothing written.
  AppResult<BrokerGrantFile> list_grants() const;

  // Blocks every grant of the client named by `label`; true when any grant changed.
  AppResult<bool> block_client(std::string_view label) const;

  // The only entry for capture data. The auth status request is answered from the grants file
  // alone. Any other request is refused (and audited as "denied") when the client holds no active
  // grant; otherwise the grant's last use is refreshed, the request runs under that grant alone,
  // and its audit event is appended before the answer is handed back. A failed append replaces an
  // answer given under a grant; errors of the grants file, the index or an operation are returned
  // unaudited. The handle is copied into the request, so it need not outlive the call.
  boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> execute_for_identity(
      BrokerClientIdentity identity, BrokeredCaptureRequest request) const;

  // Runs a request under `grants` without checking or auditing it: opens the capture index (after
  // decoding the id first, for the open request) and hands it to the kind's operation; the
  // captured-URL request is always refused without opening anything. The index is closed before
  // the answer is returned.
  boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> execute_authorized_request(
      BrokeredCaptureRequest request, std::vector<BrokerGrant> grants) const;

  // The client's first active grant at the current time, or nothing.
  AppResult<std::optional<BrokerGrant>> active_grant_for_identity(
      const BrokerClientIdentity& identity) const;

  // Resolves the save directory afresh and opens the capture index below it.
  boost::asio::awaitable<AppResult<AppInfra>> initialize_infra() const;

 private:
  BrokeredCaptureAccess(std::filesystem::path app_config_dir, BrokerServices services)
      : app_config_dir_(std::move(app_config_dir)), services_(std::move(services)) {}

  static boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> run_for_identity(
      BrokeredCaptureAccess self, BrokerClientIdentity identity, BrokeredCaptureRequest request);
  // Copies `self` into the road it picks, so the caller's handle may go.
  static boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> run_authorized(
      const BrokeredCaptureAccess& self, BrokeredCaptureRequest request,
      std::vector<BrokerGrant> grants);
  template <class Request>
  static boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> run_with_index(
      BrokeredCaptureAccess self, BrokerOperation<Request> operation, std::string_view kind,
      std::vector<BrokerGrant> grants, Request request);
  static boost::asio::awaitable<AppResult<AppInfra>> open_index(BrokeredCaptureAccess self);
  static boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> run_open_in_zarvo(
      BrokeredCaptureAccess self, std::string opaque_id, std::vector<BrokerGrant> grants);

  std::filesystem::path app_config_dir_;
  BrokerServices services_;
};

}  // namespace zarvo
