// The first reading of a query: what its words as a whole decide about their expression (which
// path, whether single letters are searched, an empty OR group), read word by word in constant
// memory. It stops as soon as the query is sure to be refused for too many terms.
#pragma once

#include <cstddef>
#include <string_view>

#include "app_infra/search/index_tokenizer.h"
#include "app_infra/search/query_fts.h"

namespace zarvo::search {

struct QuerySurvey {
  WordsShape shape;
  std::size_t bytes_read = 0;
};

// Surveys the words of `query`. When it stops early, at the first word after which the terms
// pass kMaxQueryTerms on every path the rest of the query could choose, the shape is that of the
// query up to that word; an FtsBuilder of that shape then refuses at that word or before it.
QuerySurvey survey_words(std::string_view query, IndexTokenizer& tokenizer);

}  // namespace zarvo::search
