// Client labels. Text is walked by code point with ICU's UTF-8 macros; the White_Space property
// and the whole-string lowercase mapping (which knows the final sigma) come from ICU too.
#include "app_infra/brokered_access/client_identity.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>

#include "strict_json/json_value_readers.h"

namespace zarvo {

namespace {

constexpr std::array<std::string_view, 4> kSourceNames = {"explicit", "env", "inferred",
                                                          "defaulted"};

struct CodePointRange {
  UChar32 first;
  UChar32 last;
};

// Invisible and formatting code points that a label never shows.
constexpr std::array<CodePointRange, 18> kDroppedCodePoints = {{
    {0x00AD, 0x00AD},
    {0x034F, 0x034F},
    {0x061C, 0x061C},
    {0x115F, 0x1160},
    {0x17B4, 0x17B5},
    {0x180B, 0x180F},
    {0x200B, 0x200F},
    {0x202A, 0x202E},
    {0x2060, 0x206F},
    {0x2800, 0x2800},
    {0x3164, 0x3164},
    {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFFB},
    {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
}};

bool is_dropped(UChar32 c) {
  for (const auto& range : kDroppedCodePoints) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

bool is_control(UChar32 c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_white_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }

// Calls `visit(code_point)` for each code point of `text`; ill-formed bytes read as U+FFFD.
template <class Visit>
void for_each_code_point(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    visit(c < 0 ? 0xFFFD : c);
  }
}

void append_code_point(std::string& out, UChar32 c) {
  std::array<std::uint8_t, U8_MAX_LENGTH> buffer{};
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(buffer.data(), length, c);
  out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length));
}

// The display steps; for the normalized label hyphens and low lines count as spaces first.
std::string clean_label(std::string_view label, bool hyphens_as_spaces) {
  std::string out;
  out.reserve(label.size());
  bool pending_space = false;
  for_each_code_point(label, [&](UChar32 c) {
    if (is_dropped(c)) return;
    if (is_control(c) || (hyphens_as_spaces && (c == '-' || c == '_'))) c = ' ';
    if (is_white_space(c)) {
      pending_space = !out.empty();
      return;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    append_code_point(out, c);
  });
  return cap_client_label(out);
}

std::string full_lowercase(const std::string& text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// The length of the text without the white space that ends it.
std::size_t without_trailing_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto end = static_cast<std::int32_t>(text.size());
  while (end > 0) {
    std::int32_t before = end;
    UChar32 c = 0;
    U8_PREV(bytes, 0, before, c);
    if (c < 0 || !is_white_space(c)) break;
    end = before;
  }
  return static_cast<std::size_t>(end);
}

}  // namespace

std::string_view client_identity_source_name(BrokerClientIdentitySource source) {
  return kSourceNames[static_cast<std::size_t>(source)];
}

JsonReadResult<BrokerClientIdentitySource> read_client_identity_source(StrictJsonReader& reader) {
  auto index = strict_json::read_unit_variant(reader, kSourceNames);
  if (!index) return index.error();
  return static_cast<BrokerClientIdentitySource>(*index);
}

std::string cap_client_label(std::string_view text) {
  if (text.size() <= kClientLabelMaxBytes) return std::string(text);
  std::size_t cut = kClientLabelMaxBytes;
  // Back up over continuation bytes to the start of the character that byte 120 falls in.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  const std::string_view kept = text.substr(0, cut);
  return std::string(kept.substr(0, without_trailing_white_space(kept)));
}

bool is_blank_label(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || !is_white_space(c)) return false;
  }
  return true;
}

std::string display_client_label(std::string_view label) { return clean_label(label, false); }

std::optional<std::string> normalize_client_label(std::string_view label) {
  std::string normalized = cap_client_label(full_lowercase(clean_label(label, true)));
  if (normalized.empty()) return std::nullopt;
  return normalized;
}

std::string default_grant_normalized_label() { return std::string(kDefaultClientNormalizedLabel); }

AppResult<BrokerClientIdentity> BrokerClientIdentity::create(std::string_view label,
                                                             BrokerClientIdentitySource source) {
  auto normalized = normalize_client_label(label);
  if (!normalized) return AppInfraError::Message(std::string(kInvalidClientNameMessage));
  return BrokerClientIdentity{display_client_label(label), std::move(*normalized), source};
}

BrokerClientIdentity BrokerClientIdentity::default_cli() {
  return BrokerClientIdentity{std::string(kDefaultClientLabel),
                              std::string(kDefaultClientNormalizedLabel),
                              BrokerClientIdentitySource::Defaulted};
}

}  // namespace zarvo
