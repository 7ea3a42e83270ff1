// The road of every brokered request: grant lookup, refresh of the grant's last use, a capture
// index opened for this request alone, the operation of its kind, the index closed again, and the
// audit event appended before anything is handed back. No grant is read again once it is found.
#include "app_infra/brokered_access/brokered_capture_access.h"

#include <string>
#include <utility>

#include "app_infra/brokered_access/app_directories.h"
#include "app_infra/brokered_access/audit_log.h"
#include "app_infra/brokered_access/grant_store.h"
#include "app_infra/brokered_access/opaque_authorization.h"
#include "app_infra/brokered_access/opaque_ids.h"
#include "app_infra/db/database_path.h"

namespace zarvo {

namespace asio = boost::asio;

namespace {

// The outcome words written into audit events: success for an answer that is not a refusal,
// scope_rejected when the operation itself answered with a refusal, and denied when the client
// held no active grant.
constexpr std::string_view kOutcomeSuccess = "success";
constexpr std::string_view kOutcomeScopeRejected = "scope_rejected";
constexpr std::string_view kOutcomeDenied = "denied";

// Wraps an already known result in an awaitable, so that every road of run_authorized returns the
// same type, whether or not work remains to be done.
asio::awaitable<AppResult<BrokeredCaptureResponse>> ready(
    AppResult<BrokeredCaptureResponse> answer) {
  co_return answer;
}

// The error for a kind whose operation is left empty in BrokerServices. The kind name, such as
// "search", is appended to the message.
AppInfraError operation_unavailable(std::string_view kind) {
  return AppInfraError::Message("brokered operation is not available: " + std::string(kind));
}

}  // namespace

CaptureIndexOpener default_capture_index_opener() {
  return [](std::filesystem::path save_dir) {
    return AppInfra::initialize_read_only(std::move(save_dir));
  };
}

// Only the config directory is resolved here. The save directory is resolved again by open_index
// on every request, so a changed recording setting is seen without building a new handle.
AppResult<BrokeredCaptureAccess> BrokeredCaptureAccess::from_app_identifier(
    std::string_view identifier, BrokerServices services) {
  auto dir = default_app_config_dir_for_identifier(identifier, services.environment);
  if (!dir) return AppInfraError::Message("failed to resolve Zarvo app config dir");
  return BrokeredCaptureAccess(std::move(*dir), std::move(services));
}

AppResult<BrokerGrantFile> BrokeredCaptureAccess::list_grants() const {
  return load_grants(app_config_dir_, services_.clock);
}

AppResult<bool> BrokeredCaptureAccess::block_client(std::string_view label) const {
  return set_client_blocked(app_config_dir_, label, true, services_.clock);
}

// The zarvo:: qualification reaches the free function of the same name rather than calling this
// member again.
AppResult<std::optional<BrokerGrant>> BrokeredCaptureAccess::active_grant_for_identity(
    const BrokerClientIdentity& identity) const {
  return zarvo::active_grant_for_identity(app_config_dir_, identity, services_.clock);
}

// The static coroutines take the handle by value, so a copy lives in the coroutine frame; a member
// coroutine would keep only `this`.
asio::awaitable<AppResult<BrokeredCaptureResponse>> BrokeredCaptureAccess::execute_for_identity(
    BrokerClientIdentity identity, BrokeredCaptureRequest request) const {
  return run_for_identity(*this, std::move(identity), std::move(request));
}

asio::awaitable<AppResult<BrokeredCaptureResponse>>
BrokeredCaptureAccess::execute_authorized_request(BrokeredCaptureRequest request,
                                                  std::vector<BrokerGrant> grants) const {
  return run_authorized(*this, std::move(request), std::move(grants));
}

asio::awaitable<AppResult<AppInfra>> BrokeredCaptureAccess::initialize_infra() const {
  return open_index(*this);
}

asio::awaitable<AppResult<BrokeredCaptureResponse>> BrokeredCaptureAccess::run_for_identity(
    BrokeredCaptureAccess self, BrokerClientIdentity identity, BrokeredCaptureRequest request) {
  const auto& dir = self.app_config_dir_;
  const auto& clock = self.services_.clock;
  // A request with no audit command type is answered from the grants file alone. It refreshes no
  // grant and writes no audit event.
  const auto command_type = audit_command_type(request);
  if (!command_type) {
    auto status = auth_status_for_config(dir, identity, clock);
    if (!status) co_return status.error();
    co_return BrokeredCaptureResponse(std::move(*status));
  }

  // A failure to read the grants file ends the call before anything is audited. A missing grant is
  // audited with no grant and a result count of 0.
  auto grant = self.active_grant_for_identity(identity);
  if (!grant) co_return grant.error();
  if (!*grant) {
    // The refusal stands even when its event cannot be stored.
    (void)audit_result(dir, std::nullopt, identity, *command_type, 0, kOutcomeDenied, clock);
    co_return BrokeredCaptureResponse(BrokerErrorResponse::authorization_required());
  }
  // A grant that cannot be refreshed still serves the request.
  (void)touch_last_used(dir, identity.normalized_label, clock);

  // The vector gets a copy of the found grant, so `grant` stays intact for the audit event written
  // after the operation.
  auto running = run_authorized(self, std::move(request), std::vector<BrokerGrant>{**grant});
  auto answer = co_await std::move(running);
  if (!answer) co_return answer.error();
  // A refusal from the operation still counts as an answered request. It is audited as
  // scope_rejected, with the count from audit_result_count, and handed back rather than turned
  // into an error.
  const std::string_view outcome = answer->refusal() ? kOutcomeScopeRejected : kOutcomeSuccess;
  auto audited = audit_result(dir, *grant, identity, *command_type, audit_result_count(*answer),
                              outcome, clock);
  if (!audited) co_return audited.error();
  co_return std::move(*answer);
}

template <class Request>
asio::awaitable<AppResult<BrokeredCaptureResponse>> BrokeredCaptureAccess::run_with_index(
    BrokeredCaptureAccess self, BrokerOperation<Request> operation, std::string_view kind,
    std::vector<BrokerGrant> grants, Request request) {
  // The index is opened before the operation is checked. An index or save-directory error
  // therefore wins over operation_unavailable.
  auto opening = open_index(self);
  auto infra = co_await std::move(opening);
  if (!infra) co_return infra.error();
  if (!operation) co_return operation_unavailable(kind);
  BrokerOperationContext context{self.app_config_dir_, std::move(grants), self.services_.clock};
  // `infra` lives in this frame, and the operation only borrows it. That is why the operation is
  // awaited here rather than its awaitable being returned.
  auto running = operation(std::move(context), *infra, std::move(request));
  // The index is dropped when this frame ends, before the caller sees the answer.
  co_return co_await std::move(running);
}

// Picks the road of the request's kind; every road but the two refusals opens the index itself.
asio::awaitable<AppResult<BrokeredCaptureResponse>> BrokeredCaptureAccess::run_authorized(
    const BrokeredCaptureAccess& self, BrokeredCaptureRequest request,
    std::vector<BrokerGrant> grants) {
  using Request = BrokeredCaptureRequest;
  // `ops` points into self.services_. Each run_with_index call copies its operation into the new
  // coroutine's by-value parameter, so nothing refers back into `self` here.
  const BrokerOperations& ops = self.services_.operations;
  auto& value = request.value;
  // run_for_identity answers this request before getting here, so reaching this branch, for
  // example through execute_authorized_request, is an error.
  if (std::holds_alternative<Request::AuthStatus>(value)) {
    return ready(
        AppInfraError::Message("the auth status request is answered before the grant check"));
  }
  // This function is not a coroutine, so each payload is moved out of the local `request` into the
  // coroutine's parameters before the function returns; a reference would outlive its object.
  if (auto* search = std::get_if<Request::Search>(&value)) {
    return run_with_index(self, ops.search, "search", std::move(grants), std::move(*search));
  }
  if (auto* show = std::get_if<Request::ShowText>(&value)) {
    // Only the opaque id of the show-text request reaches its operation.
    return run_with_index(self, ops.show_text, "show_text", std::move(grants),
                          std::move(show->opaque_id));
  }
  if (auto* timeline = std::get_if<Request::Timeline>(&value)) {
    return run_with_index(self, ops.timeline, "timeline", std::move(grants), std::move(*timeline));
  }
  if (auto* speakers = std::get_if<Request::Speakers>(&value)) {
    return run_with_index(self, ops.speakers, "speakers", std::move(grants), std::move(*speakers));
  }
  if (auto* recall = std::get_if<Request::RecallContext>(&value)) {
    return run_with_index(self, ops.recall_context, "recall_context", std::move(grants),
                          std::move(*recall));
  }
  if (auto* activities = std::get_if<Request::Activities>(&value)) {
    return run_with_index(self, ops.activities, "activities", std::move(grants),
                          std::move(*activities));
  }
  if (auto* open = std::get_if<Request::OpenInZarvo>(&value)) {
    // Open-in-Zarvo has its own road: its id is checked before the index opens, and the deep link
    // runs only after the index is closed again.
    return run_open_in_zarvo(self, std::move(open->opaque_id), std::move(grants));
  }
  // The captured-URL request: always refused, nothing opened.
  return ready(BrokeredCaptureResponse(BrokerErrorResponse::authorization_required()));
}

asio::awaitable<AppResult<BrokeredCaptureResponse>> BrokeredCaptureAccess::run_open_in_zarvo(
    BrokeredCaptureAccess self, std::string opaque_id, std::vector<BrokerGrant> grants) {
  // A malformed id is refused before the index is opened.
  if (!opaque_capture_reference(opaque_id)) {
    co_return BrokeredCaptureResponse(invalid_opaque_id_error());
  }
  {
    // The braces bound `infra`, so the index is destroyed at the closing brace, before the deep
    // link is opened.
    auto opening = open_index(self);
    auto infra = co_await std::move(opening);
    if (!infra) co_return infra.error();
    auto checking = broker_authorize_opaque_reference(
        self.app_config_dir_, *infra, std::move(grants), opaque_id, self.services_.clock);
    auto checked = co_await std::move(checking);
    if (!checked) co_return checked.error();
    if (const auto* refusal = refusal_of(*checked)) co_return BrokeredCaptureResponse(*refusal);
  }
  // The index is closed by now: revealing the capture needs only the id.
  const auto& opener = self.services_.operations.open_deep_link;
  // A missing opener is reported only after the id has passed authorization.
  if (!opener) co_return operation_unavailable("open_in_zarvo");
  auto opening_link = opener(opaque_id);
  auto opened = co_await std::move(opening_link);
  if (!opened) co_return opened.error();
  // The opener's value itself is not used; the answer echoes the id with true.
  co_return BrokeredCaptureResponse(BrokerOpenInZarvoResponse{std::move(opaque_id), true});
}

asio::awaitable<AppResult<AppInfra>> BrokeredCaptureAccess::open_index(BrokeredCaptureAccess self) {
  auto save_dir =
      default_save_directory_from_config(self.app_config_dir_, self.services_.environment);
  if (!save_dir) co_return save_dir.error();
  if (!*save_dir) {
    co_return AppInfraError::Message(
        "failed to resolve Zarvo saveDirectory from recording settings");
  }
  // Computed before the next line moves the save directory into the opener.
  const std::filesystem::path db_path = db::database_path_below(**save_dir);
  auto opening = self.services_.open_capture_index(std::move(**save_dir));
  auto opened = co_await std::move(opening);
  // Success is returned as is; only a failure gets the longer name of the database.
  if (opened) co_return opened;
  // A save directory that holds no capture index (a mistyped setting, say) is named with the
  // setting it came from.
  co_return unopened_database_naming(
      db_path.string() + ", the capture index in the save directory named by " +
          save_directory_setting(self.app_config_dir_, self.services_.environment),
      opened.error());
}

}  // namespace zarvo
