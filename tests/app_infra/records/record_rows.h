// Result rows built by hand for the row reader tests (a named list of column values that a test
// can change or trim before turning it into a sql::Row), and the check of a reader's failures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "sql/row.h"

namespace zarvo::testing {

class RowSpec {
 public:
  RowSpec(std::initializer_list<std::pair<std::string, sql::Value>> columns) : columns_(columns) {}

  // Sets a column, adding it at the end when the row has none of that name.
  RowSpec with(const std::string& name, sql::Value value) const {
    RowSpec out = *this;
    auto it = std::find_if(out.columns_.begin(), out.columns_.end(),
                           [&](const auto& column) { return column.first == name; });
    if (it == out.columns_.end()) {
      out.columns_.emplace_back(name, std::move(value));
    } else {
      it->second = std::move(value);
    }
    return out;
  }

  RowSpec without(const std::string& name) const {
    RowSpec out = *this;
    std::erase_if(out.columns_, [&](const auto& column) { return column.first == name; });
    return out;
  }

  // The columns in reverse order, to show that readers go by name and not by position.
  RowSpec reversed() const {
    RowSpec out = *this;
    std::reverse(out.columns_.begin(), out.columns_.end());
    return out;
  }

  sql::Row row() const {
    std::vector<std::string> names;
    std::vector<sql::Value> values;
    for (const auto& [name, value] : columns_) {
      names.push_back(name);
      values.push_back(value);
    }
    return sql::Row(std::make_shared<const std::vector<std::string>>(std::move(names)),
                    std::move(values));
  }

 private:
  std::vector<std::pair<std::string, sql::Value>> columns_;
};

inline sql::Value text(std::string value) { return sql::Value(std::move(value)); }
inline sql::Value integer(std::int64_t value) { return sql::Value(value); }
inline sql::Value real(double value) { return sql::Value(value); }
inline sql::Value blob(sql::Blob value) { return sql::Value(std::move(value)); }
inline const sql::Value null = sql::Value(sql::Null{});

struct ExpectedFailure {
  const char* name;
  RowSpec row;
  AppInfraError::Kind kind;
  std::string message;  // the start of the error's message
};

// Runs `reader` on each row and expects it to fail as stated.
template <class Reader>
void expect_read_failures(Reader reader, const std::vector<ExpectedFailure>& cases) {
  for (const auto& c : cases) {
    auto record = reader(c.row.row());
    ASSERT_FALSE(record) << c.name;
    EXPECT_EQ(record.error().kind(), c.kind) << c.name;
    EXPECT_EQ(record.error().message().substr(0, c.message.size()), c.message)
        << c.name << ": " << record.error().message();
  }
}

}  // namespace zarvo::testing
