// Projections on stored capture times and session ids used by grouping and alignment: a
// millisecond offset placed on a capture time in that time's own offset, shifts of whole
// seconds, and the trimming rule for recording session ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_infra/app_infra_error.h"
#include "app_infra/search/rfc3339.h"

namespace zarvo::search {

// `text` plus `ms` milliseconds, written in RFC 3339 in the offset of `text`. Errors are
// AppInfraError::FrameBatchFinalize: an unparsable text, an overflow (2^31 days or more, or a
// year outside -9999..9999), or a result RFC 3339 cannot write.
AppResult<std::string> timestamp_plus_ms(std::string_view text, std::uint64_t ms);
// The same on a time already parsed with parse_search_timestamp.
AppResult<std::string> timestamp_plus_ms(const Timestamp& start, std::uint64_t ms);

// Parses a stored capture time or fails with "invalid search timestamp '<text>': <reason>".
AppResult<Timestamp> parse_search_timestamp(std::string_view text);

// Writes a timestamp or fails with "failed to format search timestamp: <reason>".
AppResult<std::string> format_search_timestamp(const Timestamp& timestamp);

// The timestamp moved by whole seconds (either sign) in its own offset; nullopt when the result
// leaves the years -9999..9999.
std::optional<Timestamp> shift_seconds(const Timestamp& timestamp, std::int64_t seconds);

// Absent stays absent; a text is trimmed of Unicode white space and is absent when empty.
std::optional<std::string> normalized_source_session_id(std::optional<std::string> session_id);

}  // namespace zarvo::search
