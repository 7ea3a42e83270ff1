// Show text's road. The id is verified before anything about its capture is read, and the grant
// that the id is bound to is the one whose window the reused text must lie in.
#include "app_infra/brokered_access/show_text.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app_infra/brokered_access/grant_window.h"
#include "app_infra/brokered_access/opaque_authorization.h"
#include "app_infra/brokered_access/opaque_secret.h"
#include "app_infra/brokered_access/speakers/recording_speakers.h"
#include "app_infra/records/processing_subject.h"
#include "text/white_space.h"

namespace zarvo {

namespace asio = boost::asio;

namespace {

// A text of white space only counts as blank, so it is never served as a capture's text.
bool is_blank(std::string_view text) { return text::trim_white_space_lossy(text).empty(); }

// The text of the result with the largest id among those whose text is not blank.
std::optional<std::string> newest_non_blank_text(std::vector<ProcessingResult> results) {
  // `results` is taken by value, so the chosen text can be moved out at the end. The largest id
  // stands for the newest result.
  const ProcessingResult* chosen = nullptr;
  for (const ProcessingResult& result : results) {
    // Results without text or with blank text are skipped, so an empty list, or one holding only
    // blanks, gives no text.
    if (!result.result_text || is_blank(*result.result_text)) continue;
    if (chosen == nullptr || result.id > chosen->id) chosen = &result;
  }
  if (chosen == nullptr) return std::nullopt;
  return std::move(*chosen->result_text);
}

}  // namespace

asio::awaitable<AppResult<std::optional<std::string>>> broker_equivalent_reuse_text_for_frame(
    const AppInfra& infra, BrokerGrant grant, std::int64_t frame_id, BrokerClock clock) {
  using Text = std::optional<std::string>;
  // The source of the reused text may be a capture other than `frame_id`, so the source's own time
  // is checked against the grant below.
  auto reused = co_await infra.search_store().equivalent_reuse_text_for_frame(frame_id);
  if (!reused) co_return reused.error();
  if (!*reused) co_return Text();
  const search::EquivalentReuseText& source = **reused;

  // Starts false, so a source of any other subject type yields no text.
  AppResult<bool> inside = false;
  if (source.source_subject_type == "frame") {
    auto frame = co_await infra.get_frame(source.source_subject_id);
    if (!frame) co_return frame.error();
    if (!*frame) co_return Text();
    // A frame is inside when its capture time lies in the scope, and an audio segment is inside
    // when its range overlaps the scope.
    inside = timestamp_within_scope(grant.scope, (*frame)->captured_at, clock);
  } else if (source.source_subject_type == "audio_segment") {
    auto segment = co_await infra.get_audio_segment(source.source_subject_id);
    if (!segment) co_return segment.error();
    if (!*segment) co_return Text();
    inside = range_overlaps_scope(grant.scope, (*segment)->started_at, (*segment)->ended_at, clock);
  }
  // Errors from the scope test propagate, while a source outside the scope gives no text rather
  // than an error.
  if (!inside) co_return inside.error();
  if (!*inside) co_return Text();
  co_return Text((*reused)->text);
}

asio::awaitable<AppResult<BrokeredCaptureResponse>> broker_show_text(BrokerOperationContext context,
                                                                     const AppInfra& infra,
                                                                     std::string opaque_id) {
  // Without grants nothing can be authorized, and the id is not examined.
  if (context.grants.empty()) co_return BrokerErrorResponse::authorization_required();
  auto authorized = co_await broker_authorize_opaque_reference(
      context.app_config_dir, infra, context.grants, opaque_id, context.clock);
  if (!authorized) co_return authorized.error();
  // A refusal from authorization is answered as it is, before any capture is read.
  if (const auto* refusal = refusal_of(*authorized)) co_return *refusal;
  const auto& reference = std::get<BrokerOpaqueCaptureReference>(*authorized);

  std::optional<ProcessingSubject> subject;
  if (reference.kind == "frame" && reference.frame_id) {
    subject = ProcessingSubject::frame(*reference.frame_id);
  } else if (reference.kind == "audio" && reference.audio_segment_id) {
    subject = ProcessingSubject::audio_segment(*reference.audio_segment_id);
  }
  // A kind that names neither a frame nor an audio segment, or that lacks the matching id, makes
  // the id invalid.
  if (!subject) co_return invalid_opaque_id_error();

  auto results = co_await infra.processing_store().list_processing_results_for_subject(*subject);
  if (!results) co_return results.error();
  std::optional<std::string> text = newest_non_blank_text(std::move(*results));
  // Only frames fall back to equivalent reused text, and only when their own results give none.
  if (!text && reference.frame_id) {
    // The grant the id is bound to; authorization found it among the request's grants.
    const auto grant =
        std::find_if(context.grants.begin(), context.grants.end(),
                     [&](const BrokerGrant& g) { return g.id == reference.grant_id; });
    // The bound grant is looked up again to pass its scope to the reuse check, and not finding it
    // answers as out of scope.
    if (grant == context.grants.end()) co_return outside_scope_error();
    auto reused = co_await broker_equivalent_reuse_text_for_frame(
        infra, *grant, *reference.frame_id, context.clock);
    if (!reused) co_return reused.error();
    text = std::move(*reused);
  }
  // Missing text and blank text both answer as out of scope, so a caller cannot tell a capture
  // without text from one outside its grant.
  if (!text || is_blank(*text)) co_return outside_scope_error();

  BrokerShowTextResponse response;
  response.id = std::move(opaque_id);
  response.text = std::move(*text);
  if (reference.audio_segment_id) {
    auto segment = co_await infra.get_audio_segment(*reference.audio_segment_id);
    if (!segment) co_return segment.error();
    // A segment that is gone since authorization answers as out of scope.
    if (!*segment) co_return outside_scope_error();
    // The secret is passed, with the grant id, to broker_speakers_for_audio.
    auto secret = load_or_create_opaque_secret(context.app_config_dir);
    if (!secret) co_return secret.error();
    auto speakers = co_await broker_speakers_for_audio(infra, (*segment)->id, *reference.grant_id,
                                                       std::move(*secret));
    if (!speakers) co_return speakers.error();
    // The kind comes from the stored segment's source, not from the kind carried by the id.
    response.kind = (*segment)->source_kind == AudioSegmentSourceKind::SystemAudio
                        ? "audio_system"
                        : "audio_microphone";
    response.speakers = std::move(speakers->speakers);
    response.turns = std::move(speakers->turns);
  } else {
    response.kind = reference.kind;
  }
  co_return response;
}

}  // namespace zarvo
