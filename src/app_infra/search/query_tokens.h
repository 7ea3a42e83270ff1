// The tokenizer of the query language: whitespace-separated tokens with double-quoted sections
// in which whitespace is kept and a doubled quote mark stands for one.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app_infra/search/query_token.h"
#include "app_infra/search/search_request.h"

namespace zarvo::search {

struct TokenizedQuery {
  std::vector<QueryToken> tokens;
  // Set when the query ends inside a quoted section; the unfinished token is then dropped and
  // the error covers it up to the end of the query.
  std::optional<SearchParseError> unbalanced_quote;
};

// Splits a query, given as Unicode scalar values, at White_Space outside quoted sections.
TokenizedQuery tokenize_query(std::u32string_view query);

}  // namespace zarvo::search
