// The capture index's full-text tokenizer, asked directly: the terms of a search are counted, and
// its prefixes judged, by the tokens the index itself reads in a phrase, not by a second opinion
// of what a word is (ICU's alphanumeric property accepts characters the index splits at).
#pragma once

#include <cstddef>
#include <string_view>

struct Fts5Tokenizer;
struct fts5_api;
struct sqlite3;

namespace zarvo::search {

// FTS5's interface on a connection, through which its tokenizers are found and added; nullptr
// when the engine offers none.
fts5_api* fts5_api_of(sqlite3* db);

// The tokens the index reads in one phrase of a MATCH expression.
struct IndexTokens {
  std::size_t count = 0;
  std::size_t first_length = 0;  // characters of the first token as the index folds it
};

// One instance of the index's tokenizer, created on first use. An instance is used by one thread
// at a time (it folds tokens into a buffer of its own); the tokenizer it comes from is found once
// per process.
class IndexTokenizer {
 public:
  IndexTokenizer() = default;
  ~IndexTokenizer();
  IndexTokenizer(const IndexTokenizer&) = delete;
  IndexTokenizer& operator=(const IndexTokenizer&) = delete;

  // The tokens of `text` (well-formed UTF-8). Reading stops at the token past `cap`, so a count
  // above `cap` means "more than cap" and costs no more than cap tokens. Should the engine fail to
  // give its tokenizer or to read the text, the count is the most tokens the text could hold, so
  // that a limit on terms is never passed unseen.
  IndexTokens read(std::string_view text, std::size_t cap);

 private:
  Fts5Tokenizer* instance_ = nullptr;
  bool unavailable_ = false;
};

}  // namespace zarvo::search
