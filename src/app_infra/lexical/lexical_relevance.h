// Lexical relevance without a search index: a query becomes a short list of word stems, each
// candidate text a set of stems, and a candidate scores by the query stems it holds, rare stems
// weighing more. Pure functions over text and numbers; nothing here fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zarvo::lexical {

using DocumentWords = std::unordered_set<std::string>;
using DocumentFrequencies = std::unordered_map<std::string, std::uint64_t>;

// The distinct stems of the query's words in order of first occurrence. A word is dropped when
// its lowercase form is shorter than 3 bytes or is a stopword.
std::vector<std::string> query_tokens(std::string_view text);

// The stems of every word of at least 3 bytes (measured before lowercasing); no stopwords.
DocumentWords doc_words(std::string_view text);

// Strips at most one suffix from a lowercase word, then a doubled final consonant and a final
// "e"; works on bytes.
std::string stem(std::string_view word);

// For each query token, how many of the word sets hold it (0 when none does).
DocumentFrequencies document_frequencies(const std::vector<std::string>& tokens,
                                         const std::vector<DocumentWords>& word_sets);

// The sum over the tokens that `words` holds of 1 + ln((n + 1) / (df + 1)); 0 without tokens.
double overlap_score(const std::vector<std::string>& tokens, const DocumentWords& words,
                     const DocumentFrequencies& frequencies, std::uint64_t n);

}  // namespace zarvo::lexical
