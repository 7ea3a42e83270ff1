// Fuzzes the opaque result id decoder. A genuine id decodes to what it was made from; and no text,
// whether the raw input or a genuine id edited as a client could (a flipped byte, a cut, an
// extension, a changed letter case), is accepted unless encoding its decoded reference with the
// same secret gives back exactly that text. An accepted id also reads without its signature.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_infra/brokered_access/opaque_ids.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/signed_text_mutations.h"

namespace zarvo {
namespace {

void check_accepted_only_if_genuine(const std::string& text) {
  const auto decoded = decode_signed_opaque_id(text, fuzz::kFuzzSecret);
  if (!decoded) return;
  const std::int64_t row_id = decoded->frame_id ? *decoded->frame_id : *decoded->audio_segment_id;
  const std::optional<std::string_view> grant_id =
      decoded->grant_id ? std::optional<std::string_view>(*decoded->grant_id) : std::nullopt;
  fuzz::check(encode_signed_opaque_id(decoded->kind, row_id, grant_id, fuzz::kFuzzSecret) == text,
              "only a text the encoder makes decodes", text);
  fuzz::check(decoded->opaque_id == text, "a decoded id keeps its text", text);
  const auto unsigned_reference = opaque_capture_reference(text);
  fuzz::check(unsigned_reference && unsigned_reference->kind == decoded->kind &&
                  unsigned_reference->frame_id == decoded->frame_id &&
                  unsigned_reference->audio_segment_id == decoded->audio_segment_id,
              "an accepted id reads the same without its signature", text);
}

}  // namespace
}  // namespace zarvo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  check_accepted_only_if_genuine(std::string(fuzz::as_text(data, size)));

  FuzzedDataProvider input(data, size);
  const std::string kind = input.ConsumeBool() ? "frame" : "audio";
  const auto row_id = input.ConsumeIntegral<std::int64_t>();
  const std::optional<std::string> grant_id = fuzz::consume_grant_id(input);
  const std::string genuine = encode_signed_opaque_id(kind, row_id, grant_id, fuzz::kFuzzSecret);
  const auto decoded = decode_signed_opaque_id(genuine, fuzz::kFuzzSecret);
  fuzz::check(decoded && decoded->kind == kind && decoded->grant_id == grant_id &&
                  (kind == "frame" ? decoded->frame_id : decoded->audio_segment_id) ==
                      std::max<std::int64_t>(row_id, 0),
              "a genuine id decodes to what it was made from", genuine);
  check_accepted_only_if_genuine(fuzz::consume_edits(input, genuine));
  return 0;
}
