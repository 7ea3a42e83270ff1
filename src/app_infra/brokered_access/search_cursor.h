// The search cursor: "v1", the snapshot document id, the frame offset and the audio offset, joined
// by ":". It carries no signature, query or filters; it only says which snapshot a chain of pages
// is answered from and how far each list has been read, so newer captures never shift a page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app_infra/app_infra_error.h"

namespace zarvo {

// The furthest offset a cursor may carry in either list.
inline constexpr std::uint32_t kSearchCursorMaxOffset = 1000;

inline constexpr std::string_view kInvalidSearchCursorMessage =
    "cursor is not a valid search cursor";
inline constexpr std::string_view kSearchCursorPastWindowMessage =
    "cursor is past the end of the paging window — narrow the query or its time range";

struct BrokerSearchCursor {
  std::int64_t snapshot_document_id = 0;  // never negative
  std::uint32_t frame_offset = 0;         // screen results consumed by earlier pages
  std::uint32_t audio_offset = 0;         // audio results consumed by earlier pages

  // Reads a cursor text, trimmed of Unicode white space at both ends: exactly four ":"-separated
  // parts, "v1", a signed 64-bit snapshot id that is not negative, and two unsigned 32-bit
  // offsets (each number in decimal, optionally signed with "+", the snapshot also with "-").
  // Anything else is "cursor is not a valid search cursor"; a frame offset, then an audio
  // offset, above 1000 is past the end of the paging window. Both are
  // AppInfraError::InvalidSearchRequest.
  static AppResult<BrokerSearchCursor> decode(std::string_view text);

  // The cursor text; offsets are written as they are, even past 1000.
  std::string encode() const;

  friend bool operator==(const BrokerSearchCursor&, const BrokerSearchCursor&) = default;
};

}  // namespace zarvo
