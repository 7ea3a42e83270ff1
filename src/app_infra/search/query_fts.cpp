// The FTS5 MATCH expression of a query's words.
#include "app_infra/search/query_fts.h"

#include <cstddef>
#include <string>
#include <utility>

#include "app_infra/search/query.h"
#include "app_infra/search/word_parts.h"
#include "text/utf8_decode.h"
#include "text/utf8_encode.h"
#include "text/white_space.h"

namespace zarvo::search {

namespace {

bool is_or_separator(const QueryToken& word) { return !word.quoted && word.text == "OR"; }

bool takes_advanced_path(const std::vector<QueryToken>& words) {
  for (const auto& word : words) {
    if (word.quoted || word.text == "OR") return true;
    if (!word.text.empty() && (word.text.front() == '-' || word.text.back() == '*')) return true;
  }
  return false;
}

std::string join_phrases(const std::vector<std::u32string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += ' ';
    out += fts_phrase(part);
  }
  return out;
}

// The fragment of a word and how many phrases it holds.
struct Fragment {
  std::string text;
  std::size_t phrases = 0;
};

std::optional<Fragment> word_fragment(std::string_view word) {
  std::u32string chars = text::decode_utf8_lossy(word);
  bool prefix = false;
  while (!chars.empty() && chars.back() == U'*') {
    chars.pop_back();
    prefix = true;
  }
  const std::vector<std::u32string> parts = split_at_non_alphanumeric(chars);
  if (parts.empty()) return std::nullopt;
  if (prefix && parts.size() == 1 && parts.front().size() >= 2) {
    return Fragment{fts_phrase(parts.front()) + '*', 1};
  }
  return Fragment{join_phrases(parts), parts.size()};
}

// The terms of the expression, counted in query order; the first word whose terms pass
// kMaxQueryTerms gets the one too_complex error.
class TermCount {
 public:
  void add(std::size_t terms, const QueryToken& at, FtsExpression& out) {
    const bool was_within = count_ <= kMaxQueryTerms;
    count_ += terms;
    if (was_within && count_ > kMaxQueryTerms) {
      out.errors.emplace_back(at, "too_complex",
                              "the search holds too many terms for the full-text index: at most " +
                                  std::to_string(kMaxQueryTerms) + " words are allowed");
    }
  }

 private:
  std::size_t count_ = 0;
};

FtsExpression simple_expression(const std::vector<QueryToken>& words) {
  std::string joined;
  for (const auto& word : words) {
    if (!joined.empty()) joined += ' ';
    joined += word.text;
  }
  const std::u32string normalized = text::decode_utf8_lossy(normalize_query(joined));
  const std::vector<std::u32string> parts = split_at_non_alphanumeric(normalized);
  std::vector<std::u32string> kept;
  for (const auto& part : parts) {
    if (part.size() >= 2) kept.push_back(part);
  }
  const bool short_parts_kept = kept.empty() && normalized.size() >= 2;
  if (short_parts_kept) kept = parts;
  FtsExpression out{join_phrases(kept), {}};
  // Blanks split parts, so each word's parts are the parts of the joined text, in order.
  TermCount count;
  for (const auto& word : words) {
    std::size_t terms = 0;
    for (const auto& part : split_at_non_alphanumeric(text::decode_utf8_lossy(word.text))) {
      if (short_parts_kept || part.size() >= 2) ++terms;
    }
    count.add(terms, word, out);
  }
  return out;
}

// An ill-formed sequence counts as a character that is not white space, as the trim reads it.
bool has_non_white_space(std::string_view text) { return !text::trim_white_space(text).empty(); }

FtsExpression advanced_expression(const std::vector<QueryToken>& words) {
  FtsExpression out;
  // Groups are cut at each unquoted OR; separators[k] is the OR just before group k + 1.
  std::vector<std::vector<const QueryToken*>> groups(1);
  std::vector<const QueryToken*> separators;
  for (const auto& word : words) {
    if (is_or_separator(word)) {
      separators.push_back(&word);
      groups.emplace_back();
    } else {
      groups.back().push_back(&word);
    }
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].empty()) {
      const QueryToken& at = g == 0 ? *separators.front() : *separators[g - 1];
      out.errors.emplace_back(at, "dangling_or", "OR needs a search term on both sides");
      return out;
    }
  }

  std::vector<std::string> group_texts;
  TermCount count;
  for (const auto& group : groups) {
    std::vector<std::string> positives;
    std::vector<std::string> negatives;
    const QueryToken* first_negated = nullptr;
    for (const QueryToken* word : group) {
      if (word->quoted) {
        if (has_non_white_space(word->text)) {
          const std::u32string chars = text::decode_utf8_lossy(word->text);
          positives.push_back(fts_phrase(chars));
          count.add(split_at_non_alphanumeric(chars).size(), *word, out);
        }
      } else if (!word->text.empty() && word->text.front() == '-') {
        if (auto fragment = word_fragment(std::string_view(word->text).substr(1))) {
          negatives.push_back(std::move(fragment->text));
          count.add(fragment->phrases, *word, out);
          if (first_negated == nullptr) first_negated = word;
        }
      } else if (auto fragment = word_fragment(word->text)) {
        positives.push_back(std::move(fragment->text));
        count.add(fragment->phrases, *word, out);
      }
    }
    if (positives.empty()) {
      if (first_negated != nullptr) {
        out.errors.emplace_back(*first_negated, "pure_negation",
                                "an exclusion (-term) needs at least one positive term to match");
      }
      continue;
    }
    std::string text;
    for (const auto& positive : positives) {
      if (!text.empty()) text += ' ';
      text += positive;
    }
    for (const auto& negative : negatives) {
      text += " NOT ";
      text += negative;
    }
    group_texts.push_back(std::move(text));
  }
  for (const auto& text : group_texts) {
    if (!out.fts_query.empty()) out.fts_query += " OR ";
    out.fts_query += '(' + text + ')';
  }
  return out;
}

}  // namespace

std::string fts_phrase(std::u32string_view text) {
  std::string out = "\"";
  for (const char32_t c : text) {
    if (c == U'"') {
      out += "\"\"";
    } else if (c == 0) {
      // The engine reads the expression only up to a NUL, which would cut the phrase open; a
      // blank separates tokens just as a NUL does.
      out += ' ';
    } else {
      text::append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

std::optional<std::string> fts_fragment_for_word(std::string_view word) {
  auto fragment = word_fragment(word);
  if (!fragment) return std::nullopt;
  return std::move(fragment->text);
}

FtsExpression build_fts_expression(const std::vector<QueryToken>& words) {
  if (words.empty()) return {};
  if (!takes_advanced_path(words)) return simple_expression(words);
  return advanced_expression(words);
}

}  // namespace zarvo::search
