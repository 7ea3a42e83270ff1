// The conditions that keep a stored capture range inside a scoped range. Stored times are RFC 3339
// texts that the desktop app writes; the grant window is the client's access boundary, so a range
// is tested as text and as an instant both, and a row passes only when both agree.
#pragma once

#include <string_view>

#include "app_infra/search/search_request.h"
#include "sql/query.h"

namespace zarvo {

// Appends " AND <start_column> <= <to> AND <end_column> >= <from>" comparing the stored texts as
// text, then the same two conditions on julianday(...), bounds bound as parameters. The second
// pair drops a row whose text sorts inside the range while its instant lies outside (a stored
// offset other than UTC, or a fraction written with other digits than the bound's); a stored
// text that is no time at all has no Julian day and is dropped too. Column names are SQL text
// of the caller's statement, never user text.
void push_stored_range_overlap(sql::QueryBuilder& builder, std::string_view start_column,
                               std::string_view end_column,
                               const search::SearchDateRangeRefinement& range);

}  // namespace zarvo
