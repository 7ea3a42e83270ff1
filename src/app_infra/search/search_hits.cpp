// The hit row readers. Their read order decides which failure a bad row reports; the keyword and
// the vector readers differ only in where the snippet and the rank come from.
#include "app_infra/search/search_hits.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "app_infra/records/column_read.h"
#include "text/utf8_decode.h"
#include "text/utf8_encode.h"
#include "text/white_space.h"

namespace zarvo::search {

namespace {

// Tells the readers which probe produced a row: a Vector row also carries body_text and has no
// snippet or rank columns.
enum class HitOrigin { Keyword, Vector };

// Clamps a stored count into uint32: zero or negative gives 0, and anything at or above the uint32
// maximum gives that maximum, so -3 becomes 0 and 5000000000 becomes 4294967295.
std::uint32_t clamp_count(std::int64_t count) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (count <= 0) return 0;
  return count >= static_cast<std::int64_t>(kMax) ? kMax : static_cast<std::uint32_t>(count);
}

// A NULL span bound reads as 0 and a negative one is raised to 0, so NULL and -20 both give 0
// while 1500 stays 1500.
std::int64_t span_ms(const std::optional<std::int64_t>& value) {
  return value ? std::max<std::int64_t>(*value, 0) : 0;
}

// Fills snippet, rank and `semantic` from the columns of the given origin.
template <class Hit>
void read_hit_text(records::ColumnReader& columns, Hit& hit, HitOrigin origin,
                   const std::string& body_text) {
  if (origin == HitOrigin::Keyword) {
    columns.read(hit.snippet, "snippet");
    columns.read(hit.rank, "rank");
    hit.semantic = false;
  } else {
    hit.snippet = meaning_snippet(body_text);
    // Positive infinity sorts a vector-only hit after every keyword hit, since a lower rank is
    // better.
    hit.rank = std::numeric_limits<double>::infinity();
    hit.semantic = true;
  }
}

AppResult<FrameHit> read_frame_hit(const sql::Row& row, HitOrigin origin) {
  FrameHit hit;
  std::string body_text;
  std::int64_t redactions = 0;
  records::ColumnReader columns(row);
  if (origin == HitOrigin::Vector) columns.read(body_text, "body_text");
  columns.read(hit.document_id, "document_id");
  columns.read(hit.group_key, "group_key");
  columns.read(hit.app_bundle_id, "app_bundle_id");
  columns.read(hit.app_name, "app_name");
  columns.read(hit.window_title, "window_title");
  columns.read(hit.text_source_kind, "text_source_kind");
  read_hit_text(columns, hit, origin, body_text);
  columns.read(redactions, "secret_redaction_count");
  // A failed column read returns through finish here, before map_frame_for_search runs, so the
  // frame is mapped only from rows whose own columns all read.
  if (!columns.ok()) return columns.finish(std::move(hit));
  auto frame = map_frame_for_search(row);
  if (!frame) return frame.error();
  hit.frame = std::move(*frame);
  hit.secret_redaction_count = clamp_count(redactions);
  return hit;
}

AppResult<AudioHit> read_audio_hit(const sql::Row& row, HitOrigin origin) {
  AudioHit hit;
  std::string body_text;
  std::optional<std::int64_t> span_start;
  std::optional<std::int64_t> span_end;
  std::int64_t redactions = 0;
  records::ColumnReader columns(row);
  if (origin == HitOrigin::Vector) columns.read(body_text, "body_text");
  columns.take(hit.segment, map_audio_segment(row));
  columns.read(hit.document_id, "document_id");
  columns.read(span_start, "span_start_ms");
  columns.read(span_end, "span_end_ms");
  read_hit_text(columns, hit, origin, body_text);
  columns.read(redactions, "secret_redaction_count");
  // These derived fields are set even after a failed read; the finish call at the end decides
  // whether the hit or a failure comes back.
  hit.source_kind = hit.segment.source_kind;
  hit.span_start_ms = span_ms(span_start);
  hit.span_end_ms = span_ms(span_end);
  hit.secret_redaction_count = clamp_count(redactions);
  return columns.finish(std::move(hit));
}

}  // namespace

AppResult<FrameHit> map_frame_hit(const sql::Row& row) {
  return read_frame_hit(row, HitOrigin::Keyword);
}

AppResult<AudioHit> map_audio_hit(const sql::Row& row) {
  return read_audio_hit(row, HitOrigin::Keyword);
}

AppResult<FrameHit> map_vector_frame_hit(const sql::Row& row) {
  return read_frame_hit(row, HitOrigin::Vector);
}

AppResult<AudioHit> map_vector_audio_hit(const sql::Row& row) {
  return read_audio_hit(row, HitOrigin::Vector);
}

// Collapses each run of white space into one blank and drops leading and trailing white space, so
// "  a\n\n b " becomes "a b".
std::string meaning_snippet(std::string_view text) {
  constexpr std::size_t kMaxChars = 120;
  std::u32string joined;
  bool pending_blank = false;
  for (char32_t c : text::decode_utf8_lossy(text)) {
    if (text::is_white_space(c)) {
      // A blank is pending only after some text, so leading white space adds nothing, and a
      // trailing run is never written because no character follows it.
      pending_blank = !joined.empty();
      continue;
    }
    if (pending_blank) joined.push_back(U' ');
    pending_blank = false;
    joined.push_back(c);
  }
  // Length is counted in Unicode scalar values because joined holds char32_t; text of 120 or fewer
  // comes back whole.
  if (joined.size() <= kMaxChars) return text::encode_utf8(joined);
  // Cut to 120, drop the blank the cut may leave at the end, then add the ellipsis, so a cut
  // ending "word " yields "word…" and the result holds at most 121 scalar values.
  joined.resize(kMaxChars);
  while (!joined.empty() && text::is_white_space(joined.back())) joined.pop_back();
  joined.push_back(U'\u2026');
  return text::encode_utf8(joined);
}

}  // namespace zarvo::search
