// One keyword or vector hit on a search document, screen (FrameHit) or audio (AudioHit), and the
// row readers that build them from the retrieval statements' rows. Plain values: copies are deep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/records/audio_segment.h"
#include "app_infra/records/frame.h"
#include "sql/row.h"

namespace zarvo::search {

struct FrameHit {
  std::int64_t document_id = 0;
  std::string group_key;
  std::optional<std::string> app_bundle_id;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::string text_source_kind;
  std::string snippet;
  // Lower is better: bm25 for a keyword hit, +infinity for a vector hit, the fused rank after
  // fusion.
  double rank = 0;
  Frame frame;
  std::uint32_t secret_redaction_count = 0;
  bool semantic = false;  // found by the vector probe

  bool operator==(const FrameHit&) const = default;
};

struct AudioHit {
  std::int64_t document_id = 0;
  AudioSegment segment;
  AudioSegmentSourceKind source_kind = AudioSegmentSourceKind::Microphone;  // the segment's
  std::int64_t span_start_ms = 0;                                           // never negative
  std::int64_t span_end_ms = 0;                                             // never negative
  std::string snippet;
  double rank = 0;
  std::uint32_t secret_redaction_count = 0;
  bool semantic = false;

  bool operator==(const AudioHit&) const = default;
};

// A row of the frame keyword statement: document columns, snippet, rank, redaction count, then
// the frame as map_frame_for_search reads it.
AppResult<FrameHit> map_frame_hit(const sql::Row& row);
// A row of the audio keyword statement: the segment, then document_id, the span (NULL or
// negative reads as 0), snippet, rank and redaction count.
AppResult<AudioHit> map_audio_hit(const sql::Row& row);

// Rows of the vector probe's row statements: as above, but with body_text in place of snippet
// and rank; the snippet is meaning_snippet(body_text), the rank +infinity, `semantic` set.
AppResult<FrameHit> map_vector_frame_hit(const sql::Row& row);
AppResult<AudioHit> map_vector_audio_hit(const sql::Row& row);

// Reads every row with `read`, in order; the first row that fails fails them all.
template <class Hit>
AppResult<std::vector<Hit>> map_hit_rows(const std::vector<sql::Row>& rows,
                                         AppResult<Hit> (*read)(const sql::Row&)) {
  std::vector<Hit> hits;
  hits.reserve(rows.size());
  for (const auto& row : rows) {
    auto hit = read(row);
    if (!hit) return std::move(hit).error();
    hits.push_back(std::move(*hit));
  }
  return hits;
}

// The excerpt of a vector hit: the text's words joined by single blanks, cut to 120 characters
// (Unicode scalar values) with "…" appended when longer.
std::string meaning_snippet(std::string_view text);

}  // namespace zarvo::search
