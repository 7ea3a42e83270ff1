// Unicode text handling of the search engine, on top of ICU's character properties.
#include "app_infra/search/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace zarvo::search {

namespace {

// Code point written in place of each ill-formed byte sequence.
constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// ASCII bytes pass straight through. Any other byte is a lead byte that sets how many continuation
// bytes follow and the allowed range of the first one. On failure, one U+FFFD is written and
// reading resumes at the byte that failed, so a good character right after a broken sequence
// survives. For example, E2 82 41 gives U+FFFD and then 'A'.
std::u32string decode_utf8_lossy(std::string_view text) {
  std::u32string out;
  // A byte decodes to at most one scalar value, so the byte count is an upper bound.
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // Continuation bytes allowed right after the lead byte; the later ones are always 80..BF.
    int need = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    char32_t cp = 0;
    // C0 and C1 would only start overlong two-byte forms, so they fall into the lone-byte branch
    // below.
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      cp = lead & 0x0F;
      if (lead == 0xE0) lower = 0xA0;  // no overlong forms
      if (lead == 0xED) upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      cp = lead & 0x07;
      if (lead == 0xF0) lower = 0x90;  // no overlong forms
      if (lead == 0xF4) upper = 0x8F;  // nothing past U+10FFFF
    } else {
      // Stray continuation bytes (80..BF), C0, C1 and F5..FF each become one U+FFFD and use up
      // only themselves.
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 0; k < need; ++k) {
      // A sequence cut off by the end of the text yields one U+FFFD for the bytes it did use.
      if (j >= n) {
        complete = false;
        break;
      }
      const auto byte = static_cast<unsigned char>(text[j]);
      // An out-of-range byte is not used up: j stays on it, and it is read again as a lead byte.
      if (byte < lower || byte > upper) {
        complete = false;
        break;
      }
      // Six payload bits per byte. For E2 82 AC: 0x2, then 0x82, then 0x20AC.
      cp = (cp << 6) | (byte & 0x3F);
      lower = 0x80;
      upper = 0xBF;
      ++j;
    }
    // The whole consumed prefix of an incomplete sequence becomes a single U+FFFD.
    out.push_back(complete ? cp : kReplacement);
    i = j;
  }
  return out;
}

// The encoded length is picked from the value range. For example, 0x20AC takes three bytes (E2 82
// AC) and 0x1F600 takes four.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view chars) {
  std::string out;
  // This is a lower bound: all-ASCII input uses exactly one byte per character.
  out.reserve(chars.size());
  for (const char32_t c : chars) append_utf8(out, c);
  return out;
}

// Round trip through the lossy decoder, so each ill-formed subsequence becomes the three bytes EF
// BF BD.
std::string sanitize_utf8(std::string_view text) { return encode_utf8(decode_utf8_lossy(text)); }

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  // Alphabetic is tested first; digits and other numerics are caught by general category.
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) != 0) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string to_lower_full(std::string_view text) {
  const std::u32string chars = decode_utf8_lossy(text);
  icu::UnicodeString unicode;
  // UnicodeString holds UTF-16, so supplementary characters are stored as surrogate pairs.
  for (const char32_t c : chars) unicode.append(static_cast<UChar32>(c));
  // The root locale: no language-specific rules such as the Turkish dotless i.
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  // Appends to the empty out, giving UTF-8 of the lowercased text.
  unicode.toUTF8String(out);
  return out;
}

std::u32string_view trim_white_space(std::u32string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_white_space(text[begin])) ++begin;
  while (end > begin && is_white_space(text[end - 1])) --end;
  // Returns a view into the caller's buffer. An all-white-space text gives an empty view.
  return text.substr(begin, end - begin);
}

std::string trim_white_space(std::string_view text) {
  const std::u32string chars = decode_utf8_lossy(text);
  // The view points into chars, which stays alive until encode_utf8 returns.
  return encode_utf8(trim_white_space(std::u32string_view(chars)));
}

// Each ill-formed subsequence counts as one value, because it decodes to one U+FFFD.
std::size_t count_scalar_values(std::string_view text) { return decode_utf8_lossy(text).size(); }

std::vector<std::u32string> split_at_non_alphanumeric(std::u32string_view text) {
  std::vector<std::u32string> parts;
  std::u32string current;
  for (const char32_t c : text) {
    if (is_alphanumeric(c)) {
      current.push_back(c);
    } else if (!current.empty()) {
      // Runs of separators yield no empty parts; only a non-empty run is pushed.
      parts.push_back(std::move(current));
      // A moved-from string is valid but unspecified, so it is cleared before reuse.
      current.clear();
    }
  }
  // A run that reaches the end of the text has no separator after it, so it is pushed here.
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

}  // namespace zarvo::search
