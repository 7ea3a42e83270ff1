// Tokenizing, stemming and scoring for lexical relevance. Lowercasing here takes each word whole,
// so a capital sigma at the end of a word becomes the final small sigma.
#include "app_infra/lexical/lexical_relevance.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app_infra/lexical/word_characters.h"
#include "text/lowercase.h"

namespace zarvo::lexical {

namespace {

// Counts UTF-8 bytes, not characters: "ox" (2 bytes) is dropped, while "ös" (3 bytes) passes.
constexpr std::size_t kMinimumWordBytes = 3;

// Matched against the lowercased query word before stemming; doc_words does not consult it.
constexpr std::array<std::string_view, 47> kStopwords = {
    "the",  "and",   "for",  "are",   "was",   "were",  "that", "this",  "with",  "what",
    "when", "where", "who",  "why",   "how",   "did",   "does", "have",  "has",   "had",
    "you",  "your",  "they", "them",  "from",  "about", "into", "over",  "been",  "being",
    "she",  "her",   "his",  "him",   "their", "our",   "can",  "could", "would", "should",
    "will", "shall", "may",  "might", "any",   "all",   "some"};

bool is_stopword(std::string_view word) {
  return std::find(kStopwords.begin(), kStopwords.end(), word) != kStopwords.end();
}

// Any ASCII letter but a, e, i, o and u counts, "y" included; every other byte, those of
// multi-byte UTF-8 characters among them, gives false.
bool is_ascii_consonant(char c) {
  const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower < 'a' || lower > 'z') return false;
  return lower != 'a' && lower != 'e' && lower != 'i' && lower != 'o' && lower != 'u';
}

// The number of suffix bytes that the first applicable rule strips from a word of n bytes.
std::size_t suffix_length(std::string_view word) {
  // The first matching rule wins, and length floors keep short words whole: "sing" (4 bytes) keeps
  // its "ing", while "running" (7) loses it.
  const std::size_t n = word.size();
  if (n >= 6 && word.ends_with("ing")) return 3;
  if (n >= 7 && word.ends_with("edly")) return 4;
  if (n >= 5) {
    // "ied" and "ies" are tested before "ed" and "es" so the longer suffix goes: "studies" becomes
    // "stud", not "studi".
    if (n >= 6 && word.ends_with("ied")) return 3;
    if (word.ends_with("ed")) return 2;
    if (word.ends_with("ly")) return 2;
    if (n >= 6 && word.ends_with("ies")) return 3;
    if (word.ends_with("es")) return 2;
    if (word.ends_with("s")) return 1;
    return 0;
  }
  // Below five bytes only a lone "s" on a four-byte word goes: "cats" becomes "cat", while "bus"
  // stays whole.
  if (n == 4 && word.ends_with("s")) return 1;
  return 0;
}

}  // namespace

std::string stem(std::string_view word) {
  if (word.size() <= 1) return std::string(word);
  std::string out(word.substr(0, word.size() - suffix_length(word)));
  const std::size_t m = out.size();
  // The doubled consonant is dropped only from a stem of at least four bytes: "running" gives
  // "runn" here, then "run".
  if (m >= 4 && is_ascii_consonant(out[m - 1]) && out[m - 2] == out[m - 1]) out.pop_back();
  // A final "e" goes after that, so "house" and "houses" both stem to "hous".
  if (out.size() >= 4 && out.back() == 'e') out.pop_back();
  return out;
}

std::vector<std::string> query_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  for (const std::string& piece : split_words(text)) {
    // Lowercasing comes before the length and stopword tests, so "The" is caught as a stopword.
    const std::string lower = text::to_lower_full(piece);
    if (lower.size() < kMinimumWordBytes || is_stopword(lower)) continue;
    std::string token = stem(lower);
    // The linear search keeps first-occurrence order and drops repeats: "running runs" yields the
    // single token "run".
    if (std::find(tokens.begin(), tokens.end(), token) == tokens.end()) {
      tokens.push_back(std::move(token));
    }
  }
  return tokens;
}

DocumentWords doc_words(std::string_view text) {
  DocumentWords words;
  for (const std::string& piece : split_words(text)) {
    if (piece.size() < kMinimumWordBytes) continue;
    // The set holds a stem once however often the document repeats it.
    words.insert(stem(text::to_lower_full(piece)));
  }
  return words;
}

DocumentFrequencies document_frequencies(const std::vector<std::string>& tokens,
                                         const std::vector<DocumentWords>& word_sets) {
  DocumentFrequencies frequencies;
  for (const std::string& token : tokens) {
    frequencies[token] = static_cast<std::uint64_t>(
        std::count_if(word_sets.begin(), word_sets.end(),
                      [&](const DocumentWords& words) { return words.contains(token); }));
  }
  return frequencies;
}

double overlap_score(const std::vector<std::string>& tokens, const DocumentWords& words,
                     const DocumentFrequencies& frequencies, std::uint64_t n) {
  double score = 0.0;
  for (const std::string& token : tokens) {
    if (!words.contains(token)) continue;
    const auto found = frequencies.find(token);
    const std::uint64_t df = found == frequencies.end() ? 0 : found->second;
    // Rarer stems weigh more: with n = 9, df = 0 adds 1 + ln 10 ≈ 3.30 and df = 9 adds 1 + ln 1 =
    // 1; a token missing from frequencies counts as df 0.
    score += 1.0 + std::log((static_cast<double>(n) + 1.0) / (static_cast<double>(df) + 1.0));
  }
  return score;
}

}  // namespace zarvo::lexical
