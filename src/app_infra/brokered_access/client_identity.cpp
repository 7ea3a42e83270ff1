// Client labels. Text is walked by code point, and White_Space and the whole-string lowercase
// mapping (which knows the final sigma) are read, through the text unit.
#include "app_infra/brokered_access/client_identity.h"

#include <array>
#include <cstdint>

#include "strict_json/json_value_readers.h"
#include "text/lowercase.h"
#include "text/utf8_encode.h"
#include "text/utf8_step.h"
#include "text/white_space.h"

namespace zarvo {

namespace {

// The order must match the enum values: client_identity_source_name indexes this array by the
// enum's integer value, and read_client_identity_source casts the index it reads back to the enum.
constexpr std::array<std::string_view, 4> kSourceNames = {"explicit", "env", "inferred",
                                                          "defaulted"};

// Both ends are inclusive, so {0x115F, 0x1160} covers two code points.
struct CodePointRange {
  char32_t first;
  char32_t last;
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

bool is_dropped(char32_t c) {
  for (const auto& range : kDroppedCodePoints) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

// Controls (C0, DEL, C1) are turned into spaces instead of being dropped, so "a\tb" becomes "a b".
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The display steps; for the normalized label hyphens and low lines count as spaces first.
std::string clean_label(std::string_view label, bool hyphens_as_spaces) {
  std::string out;
  out.reserve(label.size());
  // Leading white space is never written, because pending_space is set only once `out` holds text.
  // A run of white space becomes one space. Trailing white space is lost, since a space is written
  // only before a following character. For example, "  a -_ b " normalizes to "a b".
  bool pending_space = false;
  text::for_each_scalar_value(label, [&](char32_t c) {
    if (is_dropped(c)) return;
    if (is_control(c) || (hyphens_as_spaces && (c == '-' || c == '_'))) c = ' ';
    if (text::is_white_space(c)) {
      pending_space = !out.empty();
      return;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    text::append_utf8(out, c);
  });
  return cap_client_label(out);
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
  // For example, if byte 120 is the second byte of a two-byte character, the cut moves back to
  // 119, so the kept text ends on a whole character.
  std::size_t cut = kClientLabelMaxBytes;
  // Back up over continuation bytes to the start of the character that byte 120 falls in.
  while (cut > 0 && text::is_utf8_trail_byte(text[cut])) --cut;
  const std::string_view kept = text.substr(0, cut);
  // Trailing white space is trimmed after the cut, so the label does not end in a space left
  // exposed by cutting.
  return std::string(text::trim_trailing_white_space(kept));
}

bool is_blank_label(std::string_view text) { return text::trim_white_space(text).empty(); }

std::string display_client_label(std::string_view label) { return clean_label(label, false); }

std::optional<std::string> normalize_client_label(std::string_view label) {
  // The text is capped again after lowercasing, because the full lowercase mapping may change its
  // length in bytes.
  std::string normalized = cap_client_label(text::to_lower_full(clean_label(label, true)));
  // Empty when the label held only dropped code points, controls, white space, hyphens or low
  // lines.
  if (normalized.empty()) return std::nullopt;
  return normalized;
}

std::string default_grant_normalized_label() { return std::string(kDefaultClientNormalizedLabel); }

AppResult<BrokerClientIdentity> BrokerClientIdentity::create(std::string_view label,
                                                             BrokerClientIdentitySource source) {
  auto normalized = normalize_client_label(label);
  if (!normalized) return AppInfraError::Message(std::string(kInvalidClientNameMessage));
  // The display label keeps case and hyphens. The normalized label is the key grants are looked up
  // by; touch_last_used takes it.
  return BrokerClientIdentity{display_client_label(label), std::move(*normalized), source};
}

BrokerClientIdentity BrokerClientIdentity::default_cli() {
  return BrokerClientIdentity{std::string(kDefaultClientLabel),
                              std::string(kDefaultClientNormalizedLabel),
                              BrokerClientIdentitySource::Defaulted};
}

}  // namespace zarvo
