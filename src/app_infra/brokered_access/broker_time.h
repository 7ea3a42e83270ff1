// The broker's RFC 3339 reading and its Unix-millisecond writing. Parsing names the component that
// failed, so a client that sends a bad time learns which part of it to fix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app_infra/app_infra_error.h"
#include "app_infra/search/rfc3339.h"

namespace zarvo {

// The largest time that format_unix_ms writes: 9999-12-31T23:59:59.999Z.
inline constexpr std::uint64_t kLargestFormattableUnixMs = 253'402'300'799'999;

// Parses "YYYY-MM-DD", "T" (or "t"), "HH:MM:SS", an optional fraction of one or more digits, then
// "Z" (or "z") or "+HH:MM"/"-HH:MM". The result keeps its offset and its fraction to the
// nanosecond (further digits are dropped). A failure is AppInfraError::InvalidSearchRequest whose
// text names what went wrong: a component that could not be read, a value out of range, a wrong
// literal character, or trailing text.
AppResult<search::Timestamp> parse_rfc3339(std::string_view text);

// Whole Unix milliseconds of `time` (sub-millisecond digits dropped); a time before 1970 gives 0.
std::uint64_t unix_ms_of_timestamp(const search::Timestamp& time);

// The instant `unix_ms` in UTC as "YYYY-MM-DDTHH:MM:SS[.mmm]Z", the milliseconds written only when
// not zero and without trailing zeros. A value past kLargestFormattableUnixMs, which RFC 3339
// cannot write, gives "1970-01-01T00:00:00Z".
std::string format_unix_ms(std::uint64_t unix_ms);

// format_unix_ms under the name the access commands use to print grant times.
std::string format_broker_unix_ms(std::uint64_t unix_ms);

}  // namespace zarvo
