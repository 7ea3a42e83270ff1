// The tokenizer of the query language: whitespace-separated tokens with double-quoted sections
// in which whitespace is kept and a doubled quote mark stands for one. Tokens are read one at a
// time straight from the query's bytes, so a reader that stops early has read no further.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "app_infra/search/query_token.h"
#include "app_infra/search/search_request.h"

namespace zarvo::search {

// Reads a query (UTF-8; each ill-formed sequence reads as U+FFFD) token by token, splitting at
// White_Space outside quoted sections. The query must outlive the reader.
class QueryTokenReader {
 public:
  explicit QueryTokenReader(std::string_view query) : query_(query) {}

  // The next token, or nullopt at the end of the query. When the query ends inside a quoted
  // section, the unfinished token is dropped and unbalanced_quote() covers it up to the end.
  std::optional<QueryToken> next();

  const std::optional<SearchParseError>& unbalanced_quote() const { return unbalanced_quote_; }

  // Bytes of the query read so far.
  std::size_t bytes_read() const { return at_; }

 private:
  std::string_view query_;
  std::size_t at_ = 0;     // bytes
  std::size_t chars_ = 0;  // scalar values before at_
  bool ended_ = false;
  std::optional<SearchParseError> unbalanced_quote_;
};

}  // namespace zarvo::search
