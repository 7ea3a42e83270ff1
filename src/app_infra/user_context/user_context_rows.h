// Row readers of the user-context queries: one result row in, one record out. Category, focus,
// status and stance texts that name no value are not errors; they read as the enumerations say.
#pragma once

#include "app_infra/app_infra_error.h"
#include "capture_types/user_context_records.h"
#include "sql/row.h"

namespace zarvo {

// An activity row without evidence. The corrected flags, not the corrected columns, decide which
// column holds the category and the focus: a corrected column that is NULL gives no value even
// when the original column holds one.
AppResult<Activity> map_activity(const sql::Row& row);

// A conclusion row without evidence. `replaced_statement` and `replaced_at_ms` are read only
// from columns of those names, and are absent when the row lacks them, holds NULL or holds a
// value that cannot be read; every other column is required.
AppResult<Conclusion> map_conclusion(const sql::Row& row);

// One row of the activity evidence query.
AppResult<ActivityEvidenceRef> map_activity_evidence(const sql::Row& row);

// One row of the conclusion evidence query; the activity's title and start are absent when the
// activity no longer exists.
AppResult<ConclusionEvidenceRef> map_conclusion_evidence(const sql::Row& row);

}  // namespace zarvo
