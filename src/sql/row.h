// One result row, read off its statement, with typed access by column name.
//
// Reads follow one strict rule, by the storage class of the stored value:
//   - std::int64_t (and narrower integers, in range), bool: INTEGER only;
//   - double: REAL, or INTEGER (widened exactly as SQLite does);
//   - std::string: TEXT that is valid UTF-8;
//   - Blob: BLOB, or TEXT (its bytes);
//   - NULL only into std::optional<T>, which reads any other value by the rule for T.
// Anything else fails the read with a ColumnDecode error; an unknown column with ColumnNotFound.
#pragma once

#include <boost/system/result.hpp>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sql/sql_error.h"
#include "sql/value.h"

namespace zarvo::sql {

template <class T>
using SqlResult = boost::system::result<T, SqlError>;

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {
  using inner = T;
};

SqlResult<std::int64_t> read_int64(std::string_view column, const Value& value);
SqlResult<double> read_double(std::string_view column, const Value& value);
SqlResult<std::string> read_text(std::string_view column, const Value& value);
SqlResult<Blob> read_blob(std::string_view column, const Value& value);
SqlError unexpected_null(std::string_view column);
}  // namespace detail

class Row {
 public:
  Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values);

  std::size_t size() const { return values_.size(); }
  const std::vector<std::string>& columns() const { return *columns_; }
  const Value& at(std::size_t index) const { return values_.at(index); }
  // The value of the first column with this name, or nullptr.
  const Value* find(std::string_view column) const;

  template <class T>
  SqlResult<T> get(std::string_view column) const {
    const Value* value = find(column);
    if (value == nullptr) return SqlError::column_not_found(column);
    return decode<T>(column, *value);
  }

  template <class T>
  static SqlResult<T> decode(std::string_view column, const Value& value) {
    if constexpr (detail::is_optional<T>::value) {
      if (std::holds_alternative<Null>(value)) return T{};
      auto inner = decode<typename detail::is_optional<T>::inner>(column, value);
      if (!inner) return inner.error();
      return T{std::move(*inner)};
    } else {
      if (std::holds_alternative<Null>(value)) return detail::unexpected_null(column);
      if constexpr (std::is_same_v<T, bool>) {
        auto v = detail::read_int64(column, value);
        if (!v) return v.error();
        return *v != 0;
      } else if constexpr (std::is_integral_v<T>) {
        auto v = detail::read_int64(column, value);
        if (!v) return v.error();
        if (!std::in_range<T>(*v)) {
          return SqlError::column_decode(column, "integer " + std::to_string(*v) + " out of range");
        }
        return static_cast<T>(*v);
      } else if constexpr (std::is_same_v<T, double>) {
        return detail::read_double(column, value);
      } else if constexpr (std::is_same_v<T, std::string>) {
        return detail::read_text(column, value);
      } else if constexpr (std::is_same_v<T, Blob>) {
        return detail::read_blob(column, value);
      } else {
        static_assert(sizeof(T) == 0, "unsupported column type");
      }
    }
  }

 private:
  std::shared_ptr<const std::vector<std::string>> columns_;
  std::vector<Value> values_;
};

}  // namespace zarvo::sql
