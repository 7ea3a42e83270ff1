// Authorizing an opaque result id against the request's grants and the opened capture index.
#include "app_infra/brokered_access/opaque_authorization.h"

#include <algorithm>
#include <utility>

#include "app_infra/brokered_access/grant_window.h"
#include "app_infra/brokered_access/opaque_secret.h"

namespace zarvo {

namespace asio = boost::asio;

asio::awaitable<AppResult<RefusalOr<BrokerOpaqueCaptureReference>>>
broker_authorize_opaque_reference(std::filesystem::path app_config_dir, const AppInfra& infra,
                                  std::vector<BrokerGrant> grants, std::string opaque_id,
                                  BrokerClock clock) {
  using Outcome = RefusalOr<BrokerOpaqueCaptureReference>;
  // This is checked before the secret is loaded, so a request with no grants never creates the
  // secret file.
  if (grants.empty()) co_return Outcome(BrokerErrorResponse::authorization_required());
  auto secret = load_or_create_opaque_secret(app_config_dir);
  if (!secret) co_return secret.error();
  auto reference = decode_signed_opaque_id(opaque_id, *secret);
  // An id that verifies but carries no grant is refused the same way as one with a bad signature.
  if (!reference || !reference->grant_id) co_return Outcome(invalid_opaque_id_error());
  // The grant is looked up among the request's own grants, so an id issued under another grant is
  // refused even when its signature is genuine.
  const auto grant = std::find_if(grants.begin(), grants.end(), [&](const BrokerGrant& g) {
    return g.id == *reference->grant_id;
  });
  if (grant == grants.end()) co_return Outcome(outside_scope_error());

  // Starts false; each kind branch replaces it with the window check's result, and that result's
  // error is passed on below.
  AppResult<bool> inside = false;
  if (reference->kind == "frame") {
    auto frame = co_await infra.get_frame(*reference->frame_id);
    if (!frame) co_return frame.error();
    if (!*frame) co_return Outcome(outside_scope_error());
    // A frame is inside when its capture time falls in the grant's window.
    inside = timestamp_within_scope(grant->scope, (*frame)->captured_at, clock);
  } else if (reference->kind == "audio") {
    auto segment = co_await infra.get_audio_segment(*reference->audio_segment_id);
    if (!segment) co_return segment.error();
    if (!*segment) co_return Outcome(outside_scope_error());
    // An audio recording counts as inside when its start-to-end range overlaps the window, even if
    // it starts before the window.
    inside =
        range_overlaps_scope(grant->scope, (*segment)->started_at, (*segment)->ended_at, clock);
  } else {
    co_return Outcome(invalid_opaque_id_error());
  }
  if (!inside) co_return inside.error();
  if (!*inside) co_return Outcome(outside_scope_error());
  co_return Outcome(std::move(*reference));
}

}  // namespace zarvo
