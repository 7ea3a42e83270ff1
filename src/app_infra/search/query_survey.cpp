// The first reading of a query's words.
//
// The simple path counts only parts of two characters or more (single letters only when there is
// no such part anywhere), the advanced path counts every part, and any one word can send the
// query down the advanced path. So the count on the advanced path is never below that of the
// simple path, and a refusal is sure once the simple count passes the limit, or once the query is
// advanced and its count passes it. A query of many single letters is not: a later long word
// would leave them out. Such a query is read to its end, but only counted, never kept.
#include "app_infra/search/query_survey.h"

#include <optional>

#include "app_infra/search/field_operator.h"
#include "app_infra/search/query_tokens.h"
#include "app_infra/search/query_words.h"

namespace zarvo::search {

QuerySurvey survey_words(std::string_view query, IndexTokenizer& tokenizer) {
  QuerySurvey survey;
  WordsShape& shape = survey.shape;
  std::size_t terms = 0;       // on the advanced path
  std::size_t long_terms = 0;  // on the simple path
  bool has_long_part = false;
  std::size_t non_white_space = 0;
  // OR groups: whether the group being read is still empty, and the OR that opened it.
  bool group_empty = true;
  std::optional<QueryToken> last_or;

  QueryTokenReader reader(query);
  while (const auto token = reader.next()) {
    if (field_operator(*token)) continue;
    const WordReading word = read_word(*token, tokenizer);
    shape.advanced = shape.advanced || word.advanced;
    if (word.separator) {
      // The first empty group is reported at the OR just before it, or at the first OR when the
      // query opens with one.
      if (group_empty && !shape.dangling_or) shape.dangling_or = last_or ? *last_or : *token;
      last_or = *token;
      group_empty = true;
      continue;
    }
    group_empty = false;
    terms += word.terms;
    if (!word.advanced) {
      long_terms += word.long_terms;
      has_long_part = has_long_part || word.has_long_part;
      non_white_space += word.non_white_space;
    }
    const bool sure = long_terms > kMaxQueryTerms || (shape.advanced && terms > kMaxQueryTerms);
    if (sure && !shape.dangling_or) {
      survey.bytes_read = reader.bytes_read();
      return survey;
    }
  }
  if (last_or && group_empty && !shape.dangling_or) shape.dangling_or = last_or;
  shape.single_letters_searched = !has_long_part && non_white_space >= 2;
  survey.bytes_read = reader.bytes_read();
  return survey;
}

}  // namespace zarvo::search
