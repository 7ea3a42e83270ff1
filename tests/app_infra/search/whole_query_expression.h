// The expression of a query's words built from the whole list of words at once, with every
// alphanumeric part counted as one term: the road the word-by-word parse must agree with on every
// query whose characters ICU and the index's tokenizer read alike. Tests compare the two.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/search/query_fts.h"
#include "app_infra/search/query_token.h"

namespace zarvo::search::testing {

// The words of `query`: its tokens that are not operators, in query order.
std::vector<QueryToken> query_words(std::string_view query);

// The words' raw texts joined with one blank.
std::string words_residual_text(const std::vector<QueryToken>& words);

FtsExpression whole_query_expression(const std::vector<QueryToken>& words);

// The terms the words hold on the path they take, empty OR groups or not.
std::size_t whole_query_terms(const std::vector<QueryToken>& words);

}  // namespace zarvo::search::testing
