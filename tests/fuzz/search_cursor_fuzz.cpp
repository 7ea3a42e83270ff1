// Fuzzes the search cursor decoder. Once trimmed of white space, a text is accepted exactly when it
// is "v1" and three decimal numbers joined by ":" (each with an optional "+", the snapshot also
// with "-"), a snapshot id from 0 to 2^63 - 1 and two offsets of at most 1000, read to the values
// written; offsets that are numbers up to 2^32 - 1 but past 1000 are refused as past the paging
// window, anything else as not a cursor; and an accepted cursor written back reads the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/brokered_access/search_cursor.h"
#include "fuzz/fuzz_check.h"
#include "text/white_space.h"

namespace zarvo {
namespace {

// A decimal text read digit by digit: its sign and magnitude, or nothing when it is not a number
// or its magnitude passes `largest`.
struct Decimal {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

std::optional<Decimal> decimal(std::string_view text, bool minus_allowed, std::uint64_t largest) {
  Decimal out;
  if (!text.empty() && (text.front() == '+' || (minus_allowed && text.front() == '-'))) {
    out.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (out.magnitude > (largest - digit) / 10) return std::nullopt;
    out.magnitude = out.magnitude * 10 + digit;
  }
  return out;
}

enum class Verdict { Cursor, PastWindow, Invalid };

struct Expected {
  Verdict verdict = Verdict::Invalid;
  BrokerSearchCursor cursor;
};

Expected expected_cursor(std::string_view text) {
  const std::string trimmed = text::trim_white_space_lossy(text);
  std::vector<std::string_view> parts;
  for (std::string_view rest = trimmed;;) {
    const auto colon = rest.find(':');
    parts.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (parts.size() != 4 || parts[0] != "v1") return {};
  // A negative snapshot may reach 2^63 in magnitude, but only zero is not refused.
  const auto snapshot = decimal(parts[1], true, std::uint64_t{1} << 63);
  const auto frame = decimal(parts[2], false, UINT32_MAX);
  const auto audio = decimal(parts[3], false, UINT32_MAX);
  if (!snapshot || !frame || !audio) return {};
  if (snapshot->negative ? snapshot->magnitude != 0 : snapshot->magnitude > INT64_MAX) return {};
  if (frame->magnitude > kSearchCursorMaxOffset || audio->magnitude > kSearchCursorMaxOffset) {
    return {Verdict::PastWindow, {}};
  }
  return {
      Verdict::Cursor,
      {static_cast<std::int64_t>(snapshot->magnitude), static_cast<std::uint32_t>(frame->magnitude),
       static_cast<std::uint32_t>(audio->magnitude)}};
}

}  // namespace
}  // namespace zarvo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  const std::string_view text = fuzz::as_text(data, size);
  const auto decoded = BrokerSearchCursor::decode(text);
  const Expected expected = expected_cursor(text);
  if (!decoded) {
    const std::string message = decoded.error().text();
    const Verdict verdict =
        message == kSearchCursorPastWindowMessage ? Verdict::PastWindow : Verdict::Invalid;
    fuzz::check(message == kSearchCursorPastWindowMessage || message == kInvalidSearchCursorMessage,
                "a refused cursor gets one of the two cursor messages", text, message);
    fuzz::check(verdict == expected.verdict, "a cursor is refused for the reason it breaks", text,
                message);
    return 0;
  }
  fuzz::check(expected.verdict == Verdict::Cursor && *decoded == expected.cursor,
              "a cursor is accepted with the values written, and only then", text);
  const std::string written = decoded->encode();
  const auto reread = BrokerSearchCursor::decode(written);
  fuzz::check(reread && *reread == *decoded, "a cursor written back reads the same", text, written);
  return 0;
}
