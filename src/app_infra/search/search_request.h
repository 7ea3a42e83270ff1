// The records a caller hands to the search engine (the request and its filters) and the error
// record that reports a problem in the query text or the filters. All are plain values: copies
// are deep and nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_infra/records/audio_segment.h"
#include "app_infra/search/query_token.h"
#include "sql/query.h"

namespace zarvo::search {

// How an app filter's value is matched against a search document.
enum class AppMatchKind {
  BundleIdOrNameKey,  // bundle id ignoring case, or name key equal to the lowercased value
  BundleIdOnly,       // bundle id ignoring case
  NameKeyOnly,        // no bundle id, and name key equal to the lowercased value
};

struct SearchAppRefinement {
  std::string value;  // the only text that is matched
  std::string label;  // what the applied filters show; a blank label shows `value`
  AppMatchKind kind = AppMatchKind::BundleIdOrNameKey;

  bool operator==(const SearchAppRefinement&) const = default;
};

// Hashes what equality compares: the value, the label and the kind.
struct SearchAppRefinementHash {
  std::size_t operator()(const SearchAppRefinement& app) const noexcept {
    const std::hash<std::string_view> text;
    std::size_t hash = text(app.value);
    hash = hash * 1000003U ^ text(app.label);
    return hash * 1000003U ^ static_cast<std::size_t>(app.kind);
  }
};

// The most distinct app filters one search takes. Each one nests the filter's SQL expression a
// level deeper, and the database refuses an expression more than 1000 levels deep; the rest of
// the deepest statement that carries the filters needs the levels left over.
inline constexpr std::size_t kMaxAppFilters = 900;

inline std::string too_many_app_filters_message() {
  return "too many app filters: a search takes at most " + std::to_string(kMaxAppFilters);
}

// A time window, both ends inclusive, as RFC 3339 texts; checked only when normalized.
struct SearchDateRangeRefinement {
  std::string start;
  std::string end;

  bool operator==(const SearchDateRangeRefinement&) const = default;
};

// Audio in which one person (a person_profiles row) or one voice of one recording (a
// recording_speaker_clusters row) speaks.
struct SearchSpeakerRefinement {
  enum class Kind { Person, Cluster };

  Kind kind = Kind::Person;
  std::int64_t id = 0;

  static SearchSpeakerRefinement person(std::int64_t person_id) {
    return {Kind::Person, person_id};
  }
  static SearchSpeakerRefinement cluster(std::int64_t cluster_id) {
    return {Kind::Cluster, cluster_id};
  }

  // Appends " FROM speaker_turns ..." selecting this speaker's turns: the turns of the voice, or
  // for a person the turns of voices assigned to them, or assigned to nobody but recognised as
  // them. The caller adds its own conditions after it with " AND ...".
  void push_matching_turns_source(sql::QueryBuilder& builder) const;
  // Appends a test, true or false and never null, that the audio segment named by
  // `segment_id_column`, SQL text of the enclosing statement appended unchanged (never user
  // text), holds a turn of this speaker.
  void push_exists_predicate(sql::QueryBuilder& builder, std::string_view segment_id_column) const;

  bool operator==(const SearchSpeakerRefinement&) const = default;
};

// The filters of a search. The default record filters nothing.
struct SearchCaptureRefinements {
  std::optional<SearchDateRangeRefinement> date_range;
  std::vector<SearchAppRefinement> apps;
  std::optional<std::string> window_title;
  std::optional<std::string> url;
  std::optional<std::string> url_regex;
  std::vector<AudioSegmentSourceKind> source_kinds;
  std::optional<SearchSpeakerRefinement> speaker;
  bool screen = false;  // only screen results (source:screen)

  bool operator==(const SearchCaptureRefinements&) const = default;
};

// One search. Limits: absent means 5, 0 means the list is not searched, more than 50 means 50.
struct SearchCaptureRequest {
  std::string query;
  std::optional<SearchCaptureRefinements> refinements;  // absent: the default record
  std::optional<std::vector<float>> query_vector;
  std::optional<std::int64_t> snapshot_document_id;  // largest visible document id
  std::optional<std::uint32_t> frame_limit;
  std::optional<std::uint32_t> frame_offset;
  std::optional<std::uint32_t> audio_limit;
  std::optional<std::uint32_t> audio_offset;

  bool operator==(const SearchCaptureRequest&) const = default;
};

// One problem in the query text or in the filters. A problem of the request as a whole has an
// empty token and the span (0, 0).
struct SearchParseError {
  std::string code;     // snake_case, such as "unbalanced_quote"
  std::string message;  // a sentence for people
  std::string token;    // the offending token as typed, quotes included
  std::pair<std::uint32_t, std::uint32_t> span{0, 0};  // scalar values, end exclusive

  // An error at a token of the query.
  SearchParseError(const QueryToken& at, std::string error_code, std::string error_message)
      : code(std::move(error_code)),
        message(std::move(error_message)),
        token(at.raw),
        span(at.start, at.end) {}
  // An error about the request as a whole.
  SearchParseError(std::string error_code, std::string error_message)
      : code(std::move(error_code)), message(std::move(error_message)) {}

  bool operator==(const SearchParseError&) const = default;
};

}  // namespace zarvo::search
