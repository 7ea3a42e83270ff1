// Reading the columns of a result row by name, with the SQL layer's column error turned into
// AppInfraError::Sql. ColumnReader reads a record's columns in order and keeps the first failure.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "app_infra/app_infra_error.h"
#include "sql/row.h"

namespace zarvo::records {

template <class T>
AppResult<T> read_column(const sql::Row& row, std::string_view column) {
  auto value = row.get<T>(column);
  if (!value) return AppInfraError::Sql(std::move(value).error());
  return std::move(*value);
}

class ColumnReader {
 public:
  explicit ColumnReader(const sql::Row& row) : row_(row) {}

  // Reads `column` into `target`; after a failure, further reads leave their targets alone.
  template <class T>
  void read(T& target, std::string_view column) {
    if (failure_) return;
    take(target, read_column<T>(row_, column));
  }

  bool ok() const { return !failure_; }

  // Stores a value that was derived from the row by other means, as one more read in order.
  template <class T>
  void take(T& target, AppResult<T> value) {
    if (failure_) return;
    if (!value) {
      failure_.emplace(std::move(value).error());
      return;
    }
    target = std::move(*value);
  }

  // The record, or the first failure of the reads.
  template <class Record>
  AppResult<Record> finish(Record record) {
    if (failure_) return std::move(*failure_);
    return record;
  }

 private:
  const sql::Row& row_;
  std::optional<AppInfraError> failure_;
};

}  // namespace zarvo::records
