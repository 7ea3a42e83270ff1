// Capture-time arithmetic of the search engine.
#include "app_infra/search/capture_times.h"

#include "text/white_space.h"

namespace zarvo::search {

namespace {

// 2^31 days in milliseconds (2,147,483,648 × 86,400,000). Offsets at or above it are rejected
// before any arithmetic.
constexpr std::uint64_t kMaxOffsetMs = 185'542'587'187'200'000ULL;  // 2^31 days
constexpr int kMinYear = -9999;
constexpr int kMaxYear = 9999;

AppInfraError finalize_error(std::string text) {
  return AppInfraError::FrameBatchFinalize(std::move(text));
}

// Compared as instants: converting a far-off day count to a calendar year would overflow the
// date library's 16-bit year.
bool year_in_range(const date::local_seconds& local) {
  // The range is half open: from -9999-01-01 up to, but not including, 10000-01-01, both in local
  // time.
  const date::local_seconds first{
      date::local_days{date::year{kMinYear} / date::January / 1}.time_since_epoch()};
  const date::local_seconds past_last{
      date::local_days{date::year{kMaxYear + 1} / date::January / 1}.time_since_epoch()};
  return local >= first && local < past_last;
}

}  // namespace

AppResult<Timestamp> parse_search_timestamp(std::string_view text) {
  auto parsed = parse_rfc3339(text);
  if (!parsed) {
    return finalize_error("invalid search timestamp '" + std::string(text) +
                          "': input is not an RFC 3339 date-time with a UTC offset");
  }
  return *parsed;
}

AppResult<std::string> format_search_timestamp(const Timestamp& timestamp) {
  auto formatted = format_rfc3339(timestamp);
  if (!formatted)
    return finalize_error("failed to format search timestamp: " + formatted.error().text());
  return std::move(*formatted);
}

// Only the local wall time moves; the UTC offset of the timestamp is kept unchanged.
std::optional<Timestamp> shift_seconds(const Timestamp& timestamp, std::int64_t seconds) {
  Timestamp shifted = timestamp;
  shifted.local += std::chrono::seconds{seconds};
  if (!year_in_range(shifted.local)) return std::nullopt;
  return shifted;
}

AppResult<std::string> timestamp_plus_ms(std::string_view text, std::uint64_t ms) {
  auto start = parse_search_timestamp(text);
  if (!start) return start.error();
  return timestamp_plus_ms(*start, ms);
}

AppResult<std::string> timestamp_plus_ms(const Timestamp& start, std::uint64_t ms) {
  // This check runs before any addition, so the conversion to seconds below cannot overflow.
  if (ms >= kMaxOffsetMs) return finalize_error("search timestamp overflow");
  Timestamp sum = start;
  // Sub-second parts are added in nanoseconds and the carry goes into seconds. For example,
  // 999,500,000 ns plus 1,250 ms gives nanos 1,249,500,000, stored as 249,500,000, and adds 1 + 1
  // = 2 seconds.
  const std::uint64_t nanos = std::uint64_t{sum.nanoseconds} + (ms % 1000) * 1'000'000;
  sum.nanoseconds = static_cast<std::uint32_t>(nanos % 1'000'000'000);
  // ms < 2^31 days keeps every term far inside 64 bits of seconds.
  sum.local += std::chrono::seconds{static_cast<std::int64_t>(ms / 1000 + nanos / 1'000'000'000)};
  // Even below the offset limit, the sum can leave the years -9999..9999, which is reported as the
  // same overflow error.
  if (!year_in_range(sum.local)) return finalize_error("search timestamp overflow");
  return format_search_timestamp(sum);
}

std::optional<std::string> normalized_source_session_id(std::optional<std::string> session_id) {
  if (!session_id) return std::nullopt;
  std::string trimmed = text::trim_white_space_lossy(*session_id);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace zarvo::search
