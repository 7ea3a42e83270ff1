// The tokenizer of the query language.
#include "app_infra/search/query_tokens.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "text/utf8_encode.h"
#include "text/utf8_step.h"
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

std::optional<QueryToken> QueryTokenReader::next() {
  if (ended_) return std::nullopt;
  const std::size_t n = query_.size();
  while (at_ < n) {
    const text::Utf8Step step = text::utf8_step(query_, at_);
    if (!text::is_white_space(step.scalar)) break;
    at_ += step.length;
    ++chars_;
  }
  if (at_ == n) {
    ended_ = true;
    return std::nullopt;
  }

  const std::size_t start = chars_;
  QueryToken token;
  bool in_section = false;
  bool had_section = false;
  bool had_outside = false;
  while (at_ < n) {
    const text::Utf8Step step = text::utf8_step(query_, at_);
    const char32_t c = step.scalar;
    if (!in_section && text::is_white_space(c)) break;
    at_ += step.length;
    ++chars_;
    text::append_utf8(token.raw, c);
    if (c != kQuote) {
      text::append_utf8(token.text, c);
      had_outside = had_outside || !in_section;
      continue;
    }
    if (!in_section) {
      in_section = true;
    } else if (at_ < n && query_[at_] == '"') {
      // Two quote marks inside a section stand for one.
      token.raw += '"';
      token.text += '"';
      ++at_;
      ++chars_;
    } else {
      in_section = false;
      had_section = true;
    }
  }

  if (in_section) {
    // The query ended inside a quoted section: this token is dropped and tokenizing stops.
    token.text.clear();
    token.start = position(start);
    token.end = position(chars_);
    unbalanced_quote_.emplace(token, "unbalanced_quote",
                              "a quoted phrase is missing its closing quote");
    ended_ = true;
    return std::nullopt;
  }
  token.start = position(start);
  token.end = position(chars_);
  token.quoted = had_section && !had_outside;
  return token;
}

}  // namespace zarvo::search
