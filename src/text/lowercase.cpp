// Full lowercasing with ICU's case mapping, straight over UTF-8.
#include "text/lowercase.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "text/utf8_decode.h"

namespace zarvo::text {

std::string to_lower_full(std::string_view text) {
  const std::string input = to_utf8_lossy(text);
  std::string out;
  out.reserve(input.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no language-specific rules such as the Turkish dotless i.
  icu::CaseMap::utf8ToLower("", 0,
                            icu::StringPiece(input.data(), static_cast<int32_t>(input.size())),
                            sink, nullptr, status);
  // Only a text past ICU's 2 GiB limit fails; it is kept as it is rather than lost.
  if (U_FAILURE(status)) return input;
  return out;
}

void append_lowercase_alone(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c));
    return;
  }
  icu::UnicodeString unicode(static_cast<UChar32>(c));
  unicode.toLower(icu::Locale::getRoot());
  unicode.toUTF8String(out);
}

}  // namespace zarvo::text
