// Typed reads of row values under the strict storage-class rule stated in row.h.
#include "sql/row.h"

#include <utility>

#include "text/utf8_validity.h"

namespace zarvo::sql {

// Maps the Value variant's index to a storage class name, assuming the order Null, int64, double,
// string, Blob that the readers below rely on. Any index past 3 reads as "BLOB".
const char* storage_class_name(const Value& value) {
  switch (value.index()) {
    case 0:
      return "NULL";
    case 1:
      return "INTEGER";
    case 2:
      return "REAL";
    case 3:
      return "TEXT";
    default:
      return "BLOB";
  }
}

namespace detail {

namespace {
// For column "n", wanted "INTEGER" and a TEXT value, the result reads: error occurred while
// decoding column "n": mismatched types; expected INTEGER, found TEXT.
SqlError mismatch(std::string_view column, const char* wanted, const Value& value) {
  return SqlError::column_decode(column, std::string("mismatched types; expected ") + wanted +
                                             ", found " + storage_class_name(value));
}
}  // namespace

SqlResult<std::int64_t> read_int64(std::string_view column, const Value& value) {
  if (const auto* v = std::get_if<std::int64_t>(&value)) return *v;
  return mismatch(column, "INTEGER", value);
}

SqlResult<double> read_double(std::string_view column, const Value& value) {
  if (const auto* v = std::get_if<double>(&value)) return *v;
  // INTEGER is widened by static_cast, so 3 reads as 3.0. Magnitudes above 2^53 may round.
  if (const auto* v = std::get_if<std::int64_t>(&value)) return static_cast<double>(*v);
  return mismatch(column, "REAL", value);
}

SqlResult<std::string> read_text(std::string_view column, const Value& value) {
  if (const auto* v = std::get_if<std::string>(&value)) {
    // The bytes are checked before they are copied, so invalid UTF-8 fails the read instead of
    // reaching the caller. A BLOB is never read as text.
    if (!text::is_valid_utf8(*v)) return SqlError::column_decode(column, "text is not valid UTF-8");
    return *v;
  }
  return mismatch(column, "TEXT", value);
}

SqlResult<Blob> read_blob(std::string_view column, const Value& value) {
  if (const auto* v = std::get_if<Blob>(&value)) return *v;
  // TEXT converts to a Blob byte for byte, with no check. The reverse direction is refused by
  // read_text.
  if (const auto* v = std::get_if<std::string>(&value)) return Blob(v->begin(), v->end());
  return mismatch(column, "BLOB", value);
}

SqlError unexpected_null(std::string_view column) {
  return SqlError::column_decode(column, "unexpected null; try decoding as an optional");
}

}  // namespace detail

Row::Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

// Uses a linear, exact, case-sensitive comparison, and the first match wins among duplicate names.
// The loop stops at the shorter of columns and values, so a name with no value gives nullptr,
// which get reports as ColumnNotFound.
const Value* Row::find(std::string_view column) const {
  for (std::size_t i = 0; i < columns_->size() && i < values_.size(); ++i) {
    if ((*columns_)[i] == column) return &values_[i];
  }
  return nullptr;
}

}  // namespace zarvo::sql
