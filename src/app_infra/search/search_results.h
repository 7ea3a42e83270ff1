// One grouped screen result and one grouped audio result of a search page. Plain values: copies
// are deep and nothing refers back to the hits or the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app_infra/records/audio_segment.h"
#include "app_infra/records/frame.h"

namespace zarvo::search {

struct FrameSearchResult {
  std::string id;  // the group key of the hit that opened the group
  Frame frame;     // the representative frame
  std::string started_at;
  std::string ended_at;
  std::string snippet;
  std::optional<std::string> app_bundle_id;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::optional<std::string> url;  // browserUrl of the representative frame's snapshot
  std::string text_source_kind;
  double rank = 0;  // lower is better
  std::int64_t frame_id = 0;
  std::uint32_t hit_count = 0;
  std::uint32_t secret_redaction_count = 0;
  bool has_secret_redactions = false;
  bool semantic_only = false;

  bool operator==(const FrameSearchResult&) const = default;
};

struct AudioSearchResult {
  std::string id;  // "audio:<segment id>:<span start>-<span end>"
  AudioSegment segment;
  std::string started_at;
  std::string ended_at;
  std::string snippet;
  std::optional<Frame> aligned_frame;  // filled in for the results of a page
  double rank = 0;
  std::int64_t span_start_ms = 0;
  std::int64_t span_end_ms = 0;
  std::uint32_t hit_count = 0;
  std::uint32_t secret_redaction_count = 0;
  AudioSegmentSourceKind source_kind = AudioSegmentSourceKind::Microphone;
  bool has_secret_redactions = false;
  bool semantic_only = false;

  bool operator==(const AudioSearchResult&) const = default;
};

}  // namespace zarvo::search
