// Fuzzes the checking of urlRegex patterns; the input's first line is the pattern and the rest a
// page address to match. The broker's filter and the search filters' normalization accept the
// same patterns (but for U+0000, which the broker alone refuses) and keep the same text of them; a
// pattern they accept runs in the database's regexp() without error, and one they refuse (when not
// blank) fails there too once trimmed, so no pattern passes the check and then fails the query, or
// the reverse.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_infra/brokered_access/broker_filters.h"
#include "app_infra/search/refinement_normalization.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/memory_database.h"
#include "sql/connection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  const std::string_view text = fuzz::as_text(data, size);
  const std::size_t newline = text.find('\n');
  const std::string pattern(text.substr(0, newline));
  const std::string address(newline == std::string_view::npos ? "" : text.substr(newline + 1));

  const auto filtered = broker_url_regex_filter(pattern);
  const auto normalized =
      search::normalize_search_refinements(search::SearchCaptureRefinements{.url_regex = pattern});
  const bool blank = !filtered && filtered.error().text() == "urlRegex must be non-empty";
  // The broker refuses U+0000 in every filter it matches against captures, a rule of its own that
  // the search filters need not share; a pattern it refuses for that holds the character.
  if (!filtered &&
      filtered.error().text() == "urlRegex must not contain the NUL character U+0000") {
    fuzz::check(pattern.find('\0') != std::string::npos,
                "only a pattern holding U+0000 is refused for it", pattern);
    return 0;
  }
  fuzz::check(filtered.has_value() == normalized.has_value(),
              "the broker and the search filters accept the same patterns", pattern,
              filtered ? "broker accepts" : filtered.error().text());
  if (!filtered) {
    if (blank) return 0;
    const auto trimmed = broker_optional_filter(pattern, "urlRegex");
    const auto run = fuzz::memory_database().fetch_all(sql::Query("SELECT regexp(?1, ?2) AS m")
                                                           .bind(sql::Value(**trimmed))
                                                           .bind(sql::Value(address)));
    fuzz::check(!run.has_value(), "a refused pattern fails in regexp() too", pattern);
    return 0;
  }
  fuzz::check(filtered->has_value() && normalized->url_regex == **filtered,
              "the broker and the search filters keep the same pattern text", pattern);
  const auto run = fuzz::memory_database().fetch_all(sql::Query("SELECT regexp(?1, ?2) AS m")
                                                         .bind(sql::Value(**filtered))
                                                         .bind(sql::Value(address)));
  fuzz::check(run.has_value(), "an accepted pattern runs in regexp()", pattern,
              run ? "" : run.error().message);
  return 0;
}
