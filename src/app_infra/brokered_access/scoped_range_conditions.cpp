// Text and Julian-day conditions of a stored range against a scoped range.
#include "app_infra/brokered_access/scoped_range_conditions.h"

namespace zarvo {

void push_stored_range_overlap(sql::QueryBuilder& builder, std::string_view start_column,
                               std::string_view end_column,
                               const search::SearchDateRangeRefinement& range) {
  builder.push(" AND ").push(start_column).push(" <= ").push_bind(range.end);
  builder.push(" AND ").push(end_column).push(" >= ").push_bind(range.start);
  builder.push(" AND julianday(").push(start_column).push(") <= julianday(").push_bind(range.end);
  builder.push(") AND julianday(").push(end_column).push(") >= julianday(").push_bind(range.start);
  builder.push(")");
}

}  // namespace zarvo
