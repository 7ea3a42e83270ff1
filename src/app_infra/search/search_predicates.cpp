// The filter predicates. The order of the pieces is fixed, and so is the order of the bound
// values: callers that count placeholders rely on it.
#include "app_infra/search/search_predicates.h"

#include "app_infra/search/search_request.h"

namespace zarvo::search {

void SearchSpeakerRefinement::push_matching_turns_source(sql::QueryBuilder& builder) const {
  builder.push(" FROM speaker_turns ");
  if (kind == Kind::Cluster) {
    builder.push("WHERE speaker_turns.cluster_id = ").push_bind(id);
    return;
  }
  // A voice assigned to another person never counts, whatever the recognition guessed.
  builder
      .push(
          "JOIN recording_speaker_clusters ON recording_speaker_clusters.id = "
          "speaker_turns.cluster_id WHERE (recording_speaker_clusters.person_id = ")
      .push_bind(id)
      .push(
          " OR (recording_speaker_clusters.person_id IS NULL AND "
          "recording_speaker_clusters.recognition_person_id = ")
      .push_bind(id)
      .push("))");
}

// The speaker's recordings are asked for once, as a list in which each row's recording is then
// looked up, never as a test of each row against the turns: a test tied to the row is planned
// through whichever index of speaker_turns the file has, and through the index on the voice it
// walks all of the voice's turns again for every row. The test is false for a row without a
// recording, and the list leaves out turns without one, so that it is true or false, never null,
// under NOT as well.
void SearchSpeakerRefinement::push_exists_predicate(sql::QueryBuilder& builder,
                                                    std::string_view segment_id_column) const {
  builder.push("(")
      .push(segment_id_column)
      .push(" IS NOT NULL AND ")
      .push(segment_id_column)
      .push(" IN (SELECT speaker_turns.audio_segment_id");
  push_matching_turns_source(builder);
  builder.push(" AND speaker_turns.audio_segment_id IS NOT NULL))");
}

namespace {

void push_app_form(sql::QueryBuilder& builder, const NormalizedAppRefinement& app) {
  switch (app.kind) {
    case AppMatchKind::BundleIdOrNameKey:
      builder.push("(LOWER(TRIM(COALESCE(search_documents.app_bundle_id, ''))) = LOWER(")
          .push_bind(app.bundle_id)
          .push(") OR search_documents.app_name_search_key = ")
          .push_bind(app.name_key)
          .push(")");
      return;
    case AppMatchKind::BundleIdOnly:
      builder.push("LOWER(TRIM(COALESCE(search_documents.app_bundle_id, ''))) = LOWER(")
          .push_bind(app.bundle_id)
          .push(")");
      return;
    case AppMatchKind::NameKeyOnly:
      builder
          .push(
              "(LENGTH(TRIM(COALESCE(search_documents.app_bundle_id, ''))) = 0 AND "
              "search_documents.app_name_search_key = ")
          .push_bind(app.name_key)
          .push(")");
      return;
  }
}

}  // namespace

void push_search_refinement_predicates(sql::QueryBuilder& builder,
                                       const NormalizedSearchRefinements& refinements) {
  if (refinements.date_range) {
    // Overlap, both ends inclusive; a document without its times never matches.
    builder.push(" AND julianday(search_documents.absolute_end_at) >= julianday(")
        .push_bind(refinements.date_range->start)
        .push(") AND julianday(search_documents.absolute_start_at) <= julianday(")
        .push_bind(refinements.date_range->end)
        .push(")");
  }
  if (!refinements.apps.empty()) {
    builder.push(" AND (");
    bool first = true;
    for (const auto& app : refinements.apps) {
      if (!first) builder.push(" OR ");
      first = false;
      push_app_form(builder, app);
    }
    builder.push(")");
  }
  if (refinements.window_title) {
    builder.push(" AND LOWER(COALESCE(search_documents.window_title, '')) LIKE LOWER(")
        .push_bind(sqlite_contains_like_pattern(*refinements.window_title))
        .push(") ESCAPE '\\'");
  }
  if (refinements.url) {
    builder.push(" AND LOWER(COALESCE(search_documents.url, '')) LIKE LOWER(")
        .push_bind(sqlite_contains_like_pattern(*refinements.url))
        .push(") ESCAPE '\\'");
  }
  if (refinements.url_regex) {
    builder.push(" AND COALESCE(search_documents.url, '') REGEXP ")
        .push_bind(*refinements.url_regex);
  }
  if (refinements.speaker) {
    builder.push(" AND ");
    refinements.speaker->push_exists_predicate(builder, "search_documents.audio_segment_id");
  }
  if (!refinements.source_kinds.empty()) {
    builder.push(" AND search_documents.source_kind IN (");
    bool first = true;
    for (auto kind : refinements.source_kinds) {
      if (!first) builder.push(", ");
      first = false;
      builder.push_bind(std::string(audio_segment_source_kind_as_str(kind)));
    }
    builder.push(")");
  }
}

void push_in_scope_anchor_rowids(sql::QueryBuilder& builder, std::string_view anchor_type,
                                 std::int64_t snapshot_id,
                                 const NormalizedSearchRefinements& refinements) {
  builder
      .push(
          "SELECT search_documents.id FROM search_documents WHERE search_documents.anchor_type = ")
      .push_bind(std::string(anchor_type))
      .push(" AND search_documents.id <= ")
      .push_bind(snapshot_id);
  push_search_refinement_predicates(builder, refinements);
}

std::string sqlite_contains_like_pattern(std::string_view text) {
  std::string pattern = "%";
  pattern.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

bool like_pattern_too_long(std::string_view text) {
  return sqlite_contains_like_pattern(text).size() > kMaxLikePatternBytes;
}

std::string like_pattern_too_long_message(std::string_view name) {
  // The text's own share of the pattern: everything but the "%" at each end.
  return std::string(name) + " is too long to match: it may hold at most " +
         std::to_string(kMaxLikePatternBytes - 2) + " bytes, each %, _ and \\ counting as two";
}

}  // namespace zarvo::search
