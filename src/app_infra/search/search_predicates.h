// The SQL predicates that carry a search's normalized filters into every retrieval statement, the
// in-scope document list of the vector probe, and the LIKE pattern of a substring filter with its
// length limit, which the broker's own substring filters share. These builders only append fixed
// text and bound values; they cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app_infra/search/refinement_normalization.h"
#include "sql/query.h"

namespace zarvo::search {

// Appends " AND ..." for each filter that is set, in a fixed order: date range overlap, apps,
// window title, URL, URL pattern, speaker, audio source kinds.
void push_search_refinement_predicates(sql::QueryBuilder& builder,
                                       const NormalizedSearchRefinements& refinements);

// Appends "SELECT search_documents.id FROM search_documents WHERE ..." selecting every document of
// `anchor_type` ("frame" or "audio") up to the snapshot id under the filters, without any
// full-text match.
void push_in_scope_anchor_rowids(sql::QueryBuilder& builder, std::string_view anchor_type,
                                 std::int64_t snapshot_id,
                                 const NormalizedSearchRefinements& refinements);

// The pattern of "contains `text`" for LIKE ... ESCAPE '\': "%", the text with each "%", "_"
// and "\" preceded by "\", then "%".
std::string sqlite_contains_like_pattern(std::string_view text);

// The longest LIKE pattern, in bytes, that the database matches; a longer one fails the statement.
inline constexpr std::size_t kMaxLikePatternBytes = 50000;

// True when the pattern of "contains `text`" is longer than kMaxLikePatternBytes, so that a
// statement matching it would fail.
bool like_pattern_too_long(std::string_view text);

// The refusal of a substring filter named `name` whose pattern is too long.
std::string like_pattern_too_long_message(std::string_view name);

}  // namespace zarvo::search
