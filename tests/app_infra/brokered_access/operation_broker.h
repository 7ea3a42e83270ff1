// A broker over a capture index that a test builds, for tests of the operations through
// execute_for_identity: client "agent" holds grants written by the desktop-app double, the
// capture index can take more rows between requests (as the app goes on capturing), and the
// expected ids and handles are signed with the broker's own secret.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app_infra/brokered_access/broker_dispatch_fixture.h"
#include "app_infra/brokered_access/opaque_ids.h"
#include "app_infra/brokered_access/opaque_secret.h"
#include "app_infra/brokered_access/speakers/speaker_handles.h"
#include "fixtures/capture_index_fixture.h"

namespace zarvo::testing {

class OperationBroker {
 public:
  // Builds the index with `build`, then grants "agent" grant "g1" of `days` (all retained history
  // without).
  explicit OperationBroker(const std::function<void(const fixtures::CaptureIndexFixture&)>& build,
                           std::optional<std::uint32_t> days = 7)
      : index_(fixtures::CaptureIndexFixture::create(f_.dir("captures"), f_.key_dir())) {
    build(index_);
    index_.close();
    f_.use_save_dir(f_.dir("captures"));
    grant("g1", days);
    auto secret = load_or_create_opaque_secret(f_.config_dir());
    if (!secret) throw std::runtime_error(secret.error().message());
    secret_ = std::move(*secret);
  }

  // The writer of the capture index; a write reopens it, and close() settles it again.
  fixtures::CaptureIndexFixture& index() { return index_; }
  BrokerDispatchFixture& dispatch() { return f_; }

  // Replaces the client's grants with the one grant `id`, as the app does when it approves anew.
  void grant(std::string id, std::optional<std::uint32_t> days) {
    f_.app().write_grants({BrokerDispatchFixture::grant(std::move(id), "agent", 1000, days)});
  }

  AppResult<BrokeredCaptureResponse> execute(BrokeredCaptureRequest request) {
    index_.close();
    return f_.execute(broker_, "agent", std::move(request));
  }

  std::string frame_id(std::int64_t id, std::string_view grant = "g1") const {
    return encode_signed_opaque_id("frame", id, grant, secret_);
  }
  std::string audio_id(std::int64_t id, std::string_view grant = "g1") const {
    return encode_signed_opaque_id("audio", id, grant, secret_);
  }
  BrokerSpeakerHandle person(std::int64_t id, std::string_view grant = "g1") const {
    return person_handle(id, grant, secret_);
  }
  BrokerSpeakerHandle voice(std::int64_t id, std::string_view grant = "g1") const {
    return voice_handle(id, std::nullopt, grant, secret_);
  }

 private:
  BrokerDispatchFixture f_;
  fixtures::CaptureIndexFixture index_;
  BrokeredCaptureAccess broker_ = f_.broker(default_broker_operations());
  OpaqueSecret secret_;
};

// The answer of kind T, or a failure naming the error or refusal that came instead.
template <class T>
T answer_of(const AppResult<BrokeredCaptureResponse>& answer) {
  if (!answer) throw std::runtime_error("error: " + answer.error().message());
  if (const auto* refusal = answer->refusal()) {
    throw std::runtime_error("refusal: " + refusal->message);
  }
  return std::get<T>(answer->value);
}

// What came instead of an answer: the error's text, the refusal's message, or "answered".
inline std::string outcome_text(const AppResult<BrokeredCaptureResponse>& answer) {
  if (!answer) return answer.error().message();
  if (const auto* refusal = answer->refusal()) return "refused: " + refusal->message;
  return "answered";
}

// The failure texts of a filter named `name` that holds U+0000, and of one whose LIKE pattern is
// longer than the database matches.
inline std::string holds_nul_failure(std::string_view name) {
  return "invalid search request: " + std::string(name) +
         " must not contain the NUL character U+0000";
}
inline std::string too_long_to_match_failure(std::string_view name) {
  return "invalid search request: " + std::string(name) +
         " is too long to match: it may hold at most 49998 bytes, each %, _ and \\ counting as "
         "two";
}

}  // namespace zarvo::testing
