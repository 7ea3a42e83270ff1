// Word characters and lowercasing over ICU: the Alphabetic property, the number categories and
// the root locale's full case mapping (no Turkish or Lithuanian rules).
#include "app_infra/lexical/word_characters.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace zarvo::lexical {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool is_ascii_alnum(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

}  // namespace

char32_t next_character(std::string_view text, std::size_t& i) {
  const auto length = static_cast<std::int32_t>(text.size());
  auto offset = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  // U8_NEXT consumes a maximal ill-formed subsequence and yields a negative value for it.
  U8_NEXT(text.data(), offset, length, c);
  i = static_cast<std::size_t>(offset);
  return c < 0 ? kReplacementCharacter : static_cast<char32_t>(c);
}

bool is_word_character(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(c);
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) != 0) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for_each_character(text, [&](char32_t c) {
    if (is_word_character(c)) {
      append_utf8(current, c);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  });
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::string lowercase_whole(std::string_view text) {
  icu::UnicodeString unicode;
  for_each_character(text, [&](char32_t c) { unicode.append(static_cast<UChar32>(c)); });
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

void append_lowercase_character(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c));
    return;
  }
  // Alone in its string, a character meets no context condition: a capital sigma has no cased
  // letter before it, so it maps to the ordinary small sigma.
  icu::UnicodeString unicode(static_cast<UChar32>(c));
  unicode.toLower(icu::Locale::getRoot());
  unicode.toUTF8String(out);
}

void append_utf8(std::string& out, char32_t c) {
  std::uint8_t buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

}  // namespace zarvo::lexical
