// Audio grouping over lean keyword rows: the same groups, orders and texts as grouping full audio
// hits, but each segment is held once and full results are built only for the page kept.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/search/keyword_stream.h"
#include "app_infra/search/search_results.h"

namespace zarvo::search {

class AudioRowGroups {
 public:
  // Groups the rows (in keyword order) whose segment is known; rows of unknown segments are
  // dropped, as the full statement's join drops them. Fails with the first timestamp error in
  // group opening order.
  static AppResult<AudioRowGroups> build(
      const std::vector<RankedAudioDocument>& rows,
      const std::unordered_map<std::int64_t, SegmentWithRedactions>& segments);

  std::size_t size() const { return groups_.size(); }
  // Results [offset, offset + count) of the ranking order, each with the document id its snippet
  // comes from; snippets are left empty.
  std::vector<std::pair<AudioSearchResult, std::int64_t>> page(std::uint64_t offset,
                                                               std::uint32_t count) const;

 private:
  struct Group {
    std::int64_t segment_id;
    const SegmentWithRedactions* segment;
    std::string started_at;
    std::string ended_at;
    double rank;
    std::int64_t span_start_ms;
    std::int64_t span_end_ms;
    std::uint32_t hit_count;
    std::int64_t snippet_document_id;

    // "audio:<segment id>:<span start>-<span end>", written only when needed.
    std::string id() const;
  };
  std::vector<Group> groups_;  // in ranking order
};

}  // namespace zarvo::search
