// The client a brokered request is made for: its display label (shown to people, stored in grants
// and audit events), its normalized label (the key grants are matched on) and where its name came
// from. Both labels are at most 120 bytes of UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app_infra/app_infra_error.h"
#include "strict_json/strict_json_reader.h"

namespace zarvo {

inline constexpr std::size_t kClientLabelMaxBytes = 120;
inline constexpr std::string_view kInvalidClientNameMessage = "CLI Access client name is invalid";
inline constexpr std::string_view kDefaultClientLabel = "zarvo CLI";
inline constexpr std::string_view kDefaultClientNormalizedLabel = "zarvo cli";

// Where the client name came from; the declared order is also the order of the stored names.
enum class BrokerClientIdentitySource { Explicit, Env, Inferred, Defaulted };

// "explicit", "env", "inferred" or "defaulted".
std::string_view client_identity_source_name(BrokerClientIdentitySource source);

// A stored source: one of the four names as a string, or an object whose single key is one of
// them with the value null. Another name is an unknown variant; another kind of value is a syntax
// error ("expected value").
JsonReadResult<BrokerClientIdentitySource> read_client_identity_source(StrictJsonReader& reader);

struct BrokerClientIdentity {
  std::string label;             // the display label
  std::string normalized_label;  // never empty when made by create() or default_cli()
  BrokerClientIdentitySource source = BrokerClientIdentitySource::Defaulted;

  // The identity of a client name: the display label of `label` as given, its normalized label and
  // `source`. A label that normalizes to nothing is AppInfraError::Message "CLI Access client name
  // is invalid".
  static AppResult<BrokerClientIdentity> create(std::string_view label,
                                                BrokerClientIdentitySource source);
  // "zarvo CLI", "zarvo cli", defaulted.
  static BrokerClientIdentity default_cli();

  friend bool operator==(const BrokerClientIdentity&, const BrokerClientIdentity&) = default;
};

// Drops invisible and formatting code points, turns control characters into spaces, collapses
// every run of Unicode white space into one space with none at either end, and caps the result.
// May be empty. Ill-formed UTF-8 reads as U+FFFD.
std::string display_client_label(std::string_view label);

// The display label of `label` with hyphens and low lines read as spaces, in full Unicode
// lowercase (a final capital sigma becomes the final small sigma), capped again; nothing when
// empty.
std::optional<std::string> normalize_client_label(std::string_view label);

// The text unchanged when it has at most 120 bytes; otherwise cut at the last character boundary
// at or below byte 120, without the white space that then ends it.
std::string cap_client_label(std::string_view text);

// True for the empty text and for text of Unicode white space only.
bool is_blank_label(std::string_view text);

// The normalized label of the default identity, which a grant stored without one belongs to.
std::string default_grant_normalized_label();

}  // namespace zarvo
