// Statements as fixed SQL text plus the values bound to it. SQL text is only ever assembled from
// fixed pieces: values reach the engine as bound parameters, never as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sql/value.h"

namespace zarvo::sql {

// A statement and its parameters, bound in order to ?1, ?2, ... (or to each "?" in turn).
class Query {
 public:
  explicit Query(std::string sql) : sql_(std::move(sql)) {}

  Query& bind(Value value) & {
    binds_.push_back(std::move(value));
    return *this;
  }
  Query&& bind(Value value) && {
    binds_.push_back(std::move(value));
    return std::move(*this);
  }
  template <class T>
  Query&& bind(const std::optional<T>& value) && {
    binds_.push_back(value ? Value(*value) : Value(Null{}));
    return std::move(*this);
  }

  const std::string& sql() const { return sql_; }
  const std::vector<Value>& binds() const { return binds_; }

 private:
  std::string sql_;
  std::vector<Value> binds_;
};

// Builds a statement from fixed text pieces and bound values: every push_bind appends one "?"
// and its value, bound in the order pushed.
class QueryBuilder {
 public:
  QueryBuilder() = default;
  explicit QueryBuilder(std::string_view initial_sql) : sql_(initial_sql) {}

  // Appends fixed SQL text. Never pass text that came from outside the program.
  QueryBuilder& push(std::string_view sql_piece) {
    sql_.append(sql_piece);
    return *this;
  }
  QueryBuilder& push_bind(Value value) {
    sql_.push_back('?');
    binds_.push_back(std::move(value));
    return *this;
  }

  std::size_t bind_count() const { return binds_.size(); }
  const std::string& sql() const { return sql_; }

  Query build() const {
    Query q(sql_);
    for (const auto& v : binds_) q.bind(v);
    return q;
  }

 private:
  std::string sql_;
  std::vector<Value> binds_;
};

}  // namespace zarvo::sql
