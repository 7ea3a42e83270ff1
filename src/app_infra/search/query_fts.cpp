// The FTS5 MATCH expression of a query's words, built word by word.
#include "app_infra/search/query_fts.h"

#include <string>
#include <utility>

#include "app_infra/search/query_words.h"
#include "app_infra/search/word_parts.h"
#include "text/utf8_encode.h"

namespace zarvo::search {

// The scan runs byte by byte, and a doubled quote toggles twice, so a phrase stays open across it:
// in "a""*b" the star is still inside a phrase and the result is false, while in "ab"* the phrase
// closes before the star and the result is true.
bool fts_expression_has_prefix(std::string_view fts_query) {
  // A quote mark inside a phrase is doubled, so toggling at each one keeps track of being inside.
  bool quoted = false;
  for (const char c : fts_query) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '*' && !quoted) {
      return true;
    }
  }
  return false;
}

bool FtsBuilder::add(const QueryToken& word) {
  // Once a word has been refused, every later call returns false without touching the expression.
  if (refused_) return false;
  // An empty OR group leaves nothing to build; the words are still read for the rest of the query.
  if (shape_.advanced && shape_.dangling_or) return true;

  const WordReading reading = read_word(word, tokenizer_);
  if (shape_.advanced && reading.separator) {
    close_group();
    return true;
  }
  const bool simple_keeps_all = !shape_.advanced && shape_.single_letters_searched;
  // The advanced path counts every part and the simple path only parts of two characters or more,
  // unless single letters are searched; for the simple word a-bc, one term is counted, not two.
  terms_ += shape_.advanced || simple_keeps_all ? reading.terms : reading.long_terms;
  if (terms_ > kMaxQueryTerms) {
    out_.errors.emplace_back(word, "too_complex",
                             "the search holds too many terms for the full-text index: at most " +
                                 std::to_string(kMaxQueryTerms) + " words are allowed");
    // The check comes before any text is appended, so the refused word is absent from the
    // expression.
    refused_ = true;
    return false;
  }

  if (!shape_.advanced) {
    // On the simple path each kept part becomes its own phrase, and blanks between phrases make
    // FTS5 require them all.
    for_each_word_part(word.text, [&](const WordPart& part) {
      if (simple_keeps_all || part.chars >= 2) {
        if (!out_.fts_query.empty()) out_.fts_query += ' ';
        append_phrase(out_.fts_query, part.text);
      }
      return true;
    });
  } else if (word.quoted) {
    if (reading.has_fragment) {
      if (!positives_.empty()) positives_ += ' ';
      append_phrase(positives_, word.text);
    }
  } else if (reading.has_fragment && reading.negated) {
    // The exclusions of a group follow its positives, giving ("cat" NOT "dog"); the first one is
    // kept to report a group that has only exclusions.
    negatives_ += " NOT ";
    append_fragment(negatives_, fragment_body(std::string_view(word.text).substr(1)),
                    reading.prefix);
    if (!first_negated_) first_negated_ = word;
  } else if (reading.has_fragment) {
    if (!positives_.empty()) positives_ += ' ';
    append_fragment(positives_, fragment_body(word.text), reading.prefix);
  }
  return true;
}

// Called at each OR and once at the end; for cat OR -dog the second group has no positive, so it
// adds nothing and reports pure_negation at -dog.
void FtsBuilder::close_group() {
  if (!positives_.empty()) {
    if (!out_.fts_query.empty()) out_.fts_query += " OR ";
    out_.fts_query += '(' + positives_ + negatives_ + ')';
  } else if (first_negated_ && !refused_) {
    out_.errors.emplace_back(*first_negated_, "pure_negation",
                             "an exclusion (-term) needs at least one positive term to match");
  }
  positives_.clear();
  negatives_.clear();
  first_negated_.reset();
}

FtsExpression FtsBuilder::finish() {
  // A dangling OR discards everything built so far, including other errors, and returns only that
  // error.
  if (shape_.advanced && shape_.dangling_or) {
    FtsExpression dangling;
    dangling.errors.emplace_back(*shape_.dangling_or, "dangling_or",
                                 "OR needs a search term on both sides");
    return dangling;
  }
  // The last group has no OR after it to close it; the simple path has no groups.
  if (shape_.advanced) close_group();
  return std::move(out_);
}

std::string fts_phrase(std::u32string_view text) {
  std::string out;
  append_phrase(out, text::encode_utf8(text));
  return out;
}

std::optional<std::string> fts_fragment_for_word(std::string_view word) {
  IndexTokenizer tokenizer;
  const PartsReading parts = read_parts(word, tokenizer);
  if (parts.parts == 0) return std::nullopt;
  std::string out;
  // Only the trailing stars are removed here, and the star is written back only when read_parts
  // lets the prefix stand.
  append_fragment(out, fragment_body(word), parts.prefix);
  return out;
}

}  // namespace zarvo::search
