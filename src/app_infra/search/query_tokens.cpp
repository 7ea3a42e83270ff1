// The tokenizer of the query language.
#include "app_infra/search/query_tokens.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "text/utf8_encode.h"
#include "text/white_space.h"

namespace zarvo::search {

namespace {

constexpr char32_t kQuote = U'"';

// Spans are 32-bit; a query longer than that (never seen in practice) saturates them.
std::uint32_t position(std::size_t index) {
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(index < kMax ? index : kMax);
}

}  // namespace

TokenizedQuery tokenize_query(std::u32string_view query) {
  TokenizedQuery out;
  const std::size_t n = query.size();
  std::size_t i = 0;
  while (true) {
    while (i < n && text::is_white_space(query[i])) ++i;
    if (i == n) break;

    const std::size_t start = i;
    std::u32string text;
    bool in_section = false;
    bool had_section = false;
    bool had_outside = false;
    while (i < n) {
      const char32_t c = query[i];
      if (in_section) {
        if (c == kQuote) {
          if (i + 1 < n && query[i + 1] == kQuote) {
            text.push_back(kQuote);
            i += 2;
            continue;
          }
          in_section = false;
          had_section = true;
          ++i;
          continue;
        }
        text.push_back(c);
        ++i;
        continue;
      }
      if (text::is_white_space(c)) break;
      if (c == kQuote) {
        in_section = true;
        ++i;
        continue;
      }
      text.push_back(c);
      had_outside = true;
      ++i;
    }

    if (in_section) {
      // The query ended inside a quoted section: this token is dropped and tokenizing stops.
      QueryToken unfinished;
      unfinished.raw = text::encode_utf8(query.substr(start));
      unfinished.start = position(start);
      unfinished.end = position(n);
      out.unbalanced_quote.emplace(unfinished, "unbalanced_quote",
                                   "a quoted phrase is missing its closing quote");
      break;
    }

    QueryToken token;
    token.text = text::encode_utf8(text);
    token.raw = text::encode_utf8(query.substr(start, i - start));
    token.start = position(start);
    token.end = position(i);
    token.quoted = had_section && !had_outside;
    out.tokens.push_back(std::move(token));
  }
  return out;
}

}  // namespace zarvo::search
