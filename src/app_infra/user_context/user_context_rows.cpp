// The user-context row readers, over the capture records' column reader.
#include "app_infra/user_context/user_context_rows.h"

#include <optional>
#include <string>
#include <string_view>

#include "app_infra/records/column_read.h"

namespace zarvo {

namespace {

using records::read_column;

// The text of `column` when the flag column is 0, else of `corrected_column`.
AppResult<std::optional<std::string>> text_in_force(const sql::Row& row, std::string_view flag,
                                                    std::string_view column,
                                                    std::string_view corrected_column) {
  // If the flag cannot be read, its error is returned and no text column is read.
  auto corrected = read_column<bool>(row, flag);
  if (!corrected) return corrected.error();
  // Flag true picks corrected_column. A NULL there reads as no value, even when the original
  // column holds text.
  return read_column<std::optional<std::string>>(row, *corrected ? corrected_column : column);
}

// A missing column, NULL, or a value that fails to decode all give nullopt; no error is raised.
template <class T>
std::optional<T> tolerated_column(const sql::Row& row, std::string_view column) {
  const sql::Value* value = row.find(column);
  if (value == nullptr) return std::nullopt;
  auto read = sql::Row::decode<std::optional<T>>(column, *value);
  return read ? *read : std::nullopt;
}

}  // namespace

AppResult<Activity> map_activity(const sql::Row& row) {
  Activity activity;
  // The reads go through the ColumnReader, and finish at the end gives either the record or an
  // error.
  records::ColumnReader columns(row);
  columns.read(activity.id, "id");
  columns.read(activity.title, "title");
  columns.read(activity.summary, "summary");
  std::optional<std::string> category;
  // take is given an already-computed result instead of a column name, because the column read
  // depends on the flag.
  columns.take(category,
               text_in_force(row, "category_corrected", "category", "corrected_category"));
  std::optional<std::string> focus;
  columns.take(focus, text_in_force(row, "focus_corrected", "focus", "corrected_focus"));
  columns.read(activity.started_at_ms, "started_at_ms");
  columns.read(activity.ended_at_ms, "ended_at_ms");
  columns.read(activity.created_at_ms, "created_at_ms");
  // Converted only after every column has been read.
  activity.category = category_from_str(category);
  activity.focus = focus_from_str(focus);
  return columns.finish(std::move(activity));
}

AppResult<Conclusion> map_conclusion(const sql::Row& row) {
  Conclusion conclusion;
  records::ColumnReader columns(row);
  columns.read(conclusion.id, "id");
  columns.read(conclusion.subject, "subject");
  columns.read(conclusion.statement, "statement");
  columns.read(conclusion.confidence, "confidence");
  std::string status;
  columns.read(status, "status");
  columns.read(conclusion.pinned, "pinned");
  columns.read(conclusion.formed_at_ms, "formed_at_ms");
  columns.read(conclusion.last_supported_at_ms, "last_supported_at_ms");
  columns.read(conclusion.updated_at_ms, "updated_at_ms");
  conclusion.status = conclusion_status_from_str(status);
  // Read outside the ColumnReader, so these columns never reach finish.
  conclusion.replaced_statement = tolerated_column<std::string>(row, "replaced_statement");
  conclusion.replaced_at_ms = tolerated_column<std::int64_t>(row, "replaced_at_ms");
  return columns.finish(std::move(conclusion));
}

AppResult<ActivityEvidenceRef> map_activity_evidence(const sql::Row& row) {
  ActivityEvidenceRef evidence;
  records::ColumnReader columns(row);
  // Each field is read directly from the column of the same name.
  columns.read(evidence.subject_type, "subject_type");
  columns.read(evidence.subject_id, "subject_id");
  columns.read(evidence.captured_at_ms, "captured_at_ms");
  columns.read(evidence.is_headline, "is_headline");
  return columns.finish(std::move(evidence));
}

AppResult<ConclusionEvidenceRef> map_conclusion_evidence(const sql::Row& row) {
  ConclusionEvidenceRef evidence;
  records::ColumnReader columns(row);
  columns.read(evidence.activity_id, "activity_id");
  std::string stance;
  columns.read(stance, "stance");
  columns.read(evidence.activity_title, "activity_title");
  columns.read(evidence.activity_started_at_ms, "activity_started_at_ms");
  evidence.stance = evidence_stance_from_str(stance);
  return columns.finish(std::move(evidence));
}

}  // namespace zarvo
