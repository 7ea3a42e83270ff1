// The operators of the query language: tokens of the shape key:value whose key is app, source,
// before, after or date. Every other token is a word.
#pragma once

#include <optional>
#include <string>

#include "app_infra/search/query_token.h"

namespace zarvo::search {

struct FieldOperator {
  std::string key;    // lowercased: app, source, before, after or date
  std::string value;  // quotes around the whole value removed, then trimmed
};

// The operator a token stands for, or nullopt when the token is a word.
std::optional<FieldOperator> field_operator(const QueryToken& token);

}  // namespace zarvo::search
