// Reading and writing search cursors.
#include "app_infra/brokered_access/search_cursor.h"

#include <charconv>
#include <optional>
#include <vector>

#include "text/white_space.h"

namespace zarvo {

namespace {

// A decimal number of type T filling the whole text. A leading "+" is accepted; a "-" only where
// from_chars takes one (signed types), and never after a "+".
template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  T value{};
  const char* end = text.data() + text.size();
  // Base 10 only. For the unsigned offsets from_chars refuses a "-", and a value too large for T
  // is result_out_of_range, so "4294967296" is no uint32_t offset.
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  // Requiring the stop at the end refuses trailing text such as "12x", and the empty check refuses
  // "" and a lone "+".
  if (error != std::errc{} || stop != end || text.empty()) return std::nullopt;
  return value;
}

// Always returns at least one part, and adjacent or trailing colons give empty parts, so
// "v1:1:2:3:" has five parts and is refused.
std::vector<std::string_view> split_at_colons(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto colon = text.find(':');
    parts.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) return parts;
    text.remove_prefix(colon + 1);
  }
}

AppInfraError invalid_cursor() {
  return AppInfraError::InvalidSearchRequest(std::string(kInvalidSearchCursorMessage));
}

}  // namespace

AppResult<BrokerSearchCursor> BrokerSearchCursor::decode(std::string_view text) {
  // Kept as a std::string because the parts are views into it and must not outlive it.
  const std::string trimmed = text::trim_white_space_lossy(text);
  const auto parts = split_at_colons(trimmed);
  if (parts.size() != 4 || parts[0] != "v1") return invalid_cursor();
  const auto snapshot = parse_decimal<std::int64_t>(parts[1]);
  const auto frame_offset = parse_decimal<std::uint32_t>(parts[2]);
  const auto audio_offset = parse_decimal<std::uint32_t>(parts[3]);
  // "-0" parses to 0 and passes the sign check.
  if (!snapshot || !frame_offset || !audio_offset || *snapshot < 0) return invalid_cursor();
  // Example: "v1:7:1000:0" decodes, while "v1:7:1001:0" is past the paging window.
  if (*frame_offset > kSearchCursorMaxOffset || *audio_offset > kSearchCursorMaxOffset) {
    return AppInfraError::InvalidSearchRequest(std::string(kSearchCursorPastWindowMessage));
  }
  return BrokerSearchCursor{*snapshot, *frame_offset, *audio_offset};
}

std::string BrokerSearchCursor::encode() const {
  return "v1:" + std::to_string(snapshot_document_id) + ":" + std::to_string(frame_offset) + ":" +
         std::to_string(audio_offset);
}

}  // namespace zarvo
