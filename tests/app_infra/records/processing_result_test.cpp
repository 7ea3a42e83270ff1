// The processing result row reader: the text-recognition payload inflated from zstd however it was
// compressed, corrupt payloads reported as errors, and other processors' payloads left as stored.
#include "app_infra/records/processing_result.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app_infra/records/processing_result_draft.h"
#include "app_infra/records/processing_subject.h"
#include "app_infra/records/record_rows.h"
#include "app_infra/records/zstd_inflate.h"

namespace zarvo {
namespace {

using namespace zarvo::testing;
using Kind = AppInfraError::Kind;

// Compresses the whole text in one call at level 3, which records the content size in the frame
// header. The buffer is sized by ZSTD_compressBound and then trimmed to the bytes written.
sql::Blob compress_at_once(std::string_view text) {
  sql::Blob out(ZSTD_compressBound(text.size()));
  const std::size_t size = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
  EXPECT_FALSE(ZSTD_isError(size));
  out.resize(size);
  return out;
}

// Compresses as a pipe does: the input is fed before the end is announced, so the frame header
// carries no content size.
sql::Blob compress_as_a_pipe(std::string_view text) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  // The 64 bytes beyond the bound give the end directive room to flush into this single output
  // buffer, which is never drained or grown.
  sql::Blob out(ZSTD_compressBound(text.size()) + 64);
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  ZSTD_inBuffer input{text.data(), text.size(), 0};
  while (input.pos < input.size) ZSTD_compressStream2(context, &output, &input, ZSTD_e_continue);
  ZSTD_inBuffer none{nullptr, 0, 0};
  // With ZSTD_e_end the call returns the number of bytes still to flush, and 0 means the frame is
  // complete.
  while (ZSTD_compressStream2(context, &output, &none, ZSTD_e_end) != 0) {
  }
  ZSTD_freeCCtx(context);
  out.resize(output.pos);
  // Confirms the property this helper exists to produce, so a case meant to cover a frame with no
  // size cannot silently cover the other kind.
  EXPECT_EQ(ZSTD_getFrameContentSize(out.data(), out.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  return out;
}

// One frame of `size` zero bytes, fed to the compressor a block at a time so that neither the
// input nor a worst-case output buffer is ever held whole. With `declare_size` the frame header
// carries the content size. Zeros compress to a few kilobytes, as a crafted payload would.
sql::Blob zeros_frame(std::size_t size, bool declare_size) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  // A pledged size puts the content size in the header, and the frame must then receive exactly
  // `size` bytes.
  if (declare_size) ZSTD_CCtx_setPledgedSrcSize(context, size);
  // One 1 MiB block of zeros is reused for every feed.
  const std::string block(std::size_t{1} << 20, '\0');
  std::vector<std::uint8_t> chunk(ZSTD_CStreamOutSize());
  sql::Blob out;
  std::size_t fed = 0;
  bool finished = false;
  while (!finished) {
    // Each feed takes at most 1 MiB: for 2.5 MiB the feeds are 1, 1 and 0.5 MiB, and only the last
    // one uses ZSTD_e_end.
    const std::size_t take = std::min(block.size(), size - fed);
    ZSTD_inBuffer input{block.data(), take, 0};
    const ZSTD_EndDirective directive = fed + take == size ? ZSTD_e_end : ZSTD_e_continue;
    // Drains the output chunk into `out` after every call until this feed's input is consumed and,
    // on the last feed, until the compressor reports nothing left to flush.
    do {
      ZSTD_outBuffer output{chunk.data(), chunk.size(), 0};
      const std::size_t left = ZSTD_compressStream2(context, &output, &input, directive);
      EXPECT_FALSE(ZSTD_isError(left));
      out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(output.pos));
      finished = directive == ZSTD_e_end && left == 0;
    } while (input.pos < input.size || (directive == ZSTD_e_end && !finished));
    fed += take;
  }
  ZSTD_freeCCtx(context);
  // Checks that the header carries the size exactly when it was pledged.
  EXPECT_EQ(ZSTD_getFrameContentSize(out.data(), out.size()),
            declare_size ? size : ZSTD_CONTENTSIZE_UNKNOWN);
  return out;
}

// Two frames placed back to back make a multi-frame payload.
sql::Blob concat(sql::Blob first, const sql::Blob& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

const std::string kOcrJson =
    R"({"schemaVersion":2,"lines":[{"text":"caf\u00e9","confidence":0.9}]})";

// Baseline result row: processor is exactly "ocr", so the payload column is a zstd blob of
// kOcrJson, while result_text holds the plain text separately.
const RowSpec kResultRow = {
    {"id", integer(12)},
    {"job_id", integer(4)},
    {"subject_type", text("frame")},
    {"subject_id", integer(42)},
    {"processor", text("ocr")},
    {"result_text", text("café")},
    {"structured_payload_json", blob(compress_at_once(kOcrJson))},
    {"processor_version", text("vision-3")},
    {"redaction_detector_version", null},
    {"redaction_checked_at", text("2024-05-01T10:00:03Z")},
    {"created_at", text("2024-05-01T10:00:04Z")},
};

TEST(MapProcessingResult, ReadsEveryColumnAndInflatesTheTextRecognitionPayload) {
  // Reversed order plus an extra integer column show that the reader takes columns by name and
  // ignores extras.
  auto result = map_processing_result(kResultRow.reversed().with("extra", integer(0)).row());
  ASSERT_TRUE(result) << result.error().message();
  // The payload field holds the inflated text, not the compressed blob.
  const ProcessingResult expected{12,
                                  4,
                                  "frame",
                                  42,
                                  "ocr",
                                  "café",
                                  kOcrJson,
                                  "vision-3",
                                  std::nullopt,
                                  "2024-05-01T10:00:03Z",
                                  "2024-05-01T10:00:04Z"};
  EXPECT_EQ(*result, expected);
}

TEST(StructuredPayloadJsonFromRow, PayloadsReadAsTheirProcessorStoresThem) {
  // Larger than one output buffer of the decoder, so the inflation runs over several of them.
  std::string large = "[";
  // Each entry is about 21 bytes, so the array is roughly 400 KB.
  for (int i = 0; i < 20000; ++i) large += R"({"text":"line )" + std::to_string(i) + R"("},)";
  large += "{}]";

  // Exactly one output buffer of the decoder: the frame ends as the buffer fills.
  const std::string one_buffer(ZSTD_DStreamOutSize(), 'x');

  struct Case {
    const char* name;
    RowSpec row;
    std::optional<std::string> payload;
  };
  // Several frames, even when only some carry a content size, inflate into one joined string
  // ("[1," and "2]" give "[1,2]"). A NULL payload reads as no payload, while an empty blob reads
  // as the empty string. Only the exact processor name "ocr" is inflated: "OCR" and other
  // processors read the column as text, and may store NULL.
  const Case cases[] = {
      {"frame that ends exactly at the end of the decoder's buffer",
       kResultRow.with("structured_payload_json", blob(compress_at_once(one_buffer))), one_buffer},
      {"frame without a content size",
       kResultRow.with("structured_payload_json", blob(compress_as_a_pipe(large))), large},
      {"two frames one after the other",
       kResultRow.with("structured_payload_json",
                       blob(concat(compress_at_once("[1,"), compress_as_a_pipe("2]")))),
       "[1,2]"},
      {"NULL payload", kResultRow.with("structured_payload_json", null), std::nullopt},
      {"empty blob holds no frame", kResultRow.with("structured_payload_json", blob({})), ""},
      {"other processors store text",
       kResultRow.with("processor", text("audio_transcription"))
           .with("structured_payload_json", text(R"({"segments":[]})")),
       R"({"segments":[]})"},
      {"a processor named OCR in capitals stores text",
       kResultRow.with("processor", text("OCR")).with("structured_payload_json", text("{}")), "{}"},
      {"other processors may store NULL",
       kResultRow.with("processor", text("system_audio_speech_activity"))
           .with("structured_payload_json", null),
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Reads only the payload, choosing zstd blob or text from the row's processor column. The
    // result is an optional string.
    auto payload = structured_payload_json_from_row(c.row.row());
    ASSERT_TRUE(payload) << c.name << ": " << payload.error().message();
    EXPECT_EQ(*payload, c.payload) << c.name;
  }
}

TEST(MapProcessingResult, CorruptOrMistypedRowsFailInsteadOfReadingGarbage) {
  sql::Blob truncated = compress_at_once(kOcrJson);
  // Dropping the last three bytes cuts the frame short, which must fail as an incomplete frame
  // rather than yield a partial payload.
  truncated.resize(truncated.size() - 3);
  // Corrupt bytes fail with Kind::Io, inflated bytes that are not UTF-8 fail with Kind::Ocr, and a
  // blob from a text processor fails with Kind::Sql. The UTF-8 index is 6 because {"a":" is six
  // bytes and the lone \xC3 follows it. The order cases show job_id read before the payload and
  // the payload before created_at; that case checks only the message prefix.
  expect_read_failures(
      map_processing_result,
      {
          {"bytes that are not zstd",
           kResultRow.with("structured_payload_json", blob({'{', '"', 'a', '"', '}'})), Kind::Io,
           "failed to access app infrastructure files: Unknown frame descriptor"},
          {"a frame cut short", kResultRow.with("structured_payload_json", blob(truncated)),
           Kind::Io, "failed to access app infrastructure files: incomplete frame"},
          {"inflated bytes that are not UTF-8",
           kResultRow.with("structured_payload_json", blob(compress_at_once("{\"a\":\"\xC3\"}"))),
           Kind::Ocr,
           "ocr engine error: structured payload utf8 decode: invalid utf-8 sequence of 1 bytes "
           "from "
           "index 6"},
          {"text payload stored as a blob",
           kResultRow.with("processor", text("audio_transcription"))
               .with("structured_payload_json", blob({'{', '}'})),
           Kind::Sql,
           "database error: error occurred while decoding column \"structured_payload_json\""},
          {"NULL processor", kResultRow.with("processor", null), Kind::Sql,
           "database error: error occurred while decoding column \"processor\""},
          {"NULL job id before a corrupt payload",
           kResultRow.with("job_id", null).with("structured_payload_json", blob({1, 2, 3})),
           Kind::Sql, "database error: error occurred while decoding column \"job_id\""},
          {"corrupt payload before a NULL creation time",
           kResultRow.with("structured_payload_json", blob({1, 2, 3})).with("created_at", null),
           Kind::Io, "failed to access app infrastructure files: "},
          {"NULL creation time", kResultRow.with("created_at", null), Kind::Sql,
           "database error: error occurred while decoding column \"created_at\""},
      });
}

TEST(StructuredPayloadJsonFromRow, PayloadInflatingPastTheCapFailsLikeACorruptOne) {
  // The message below shows the cap as 67108864 bytes, which is 64 MiB.
  const std::size_t cap = kMaxInflatedPayloadBytes;
  struct Case {
    const char* name;
    sql::Blob payload;
    bool inflates;
  };
  // A payload of exactly the cap inflates whether or not the header declares its size, and one
  // byte more fails. Two frames of cap/2+1 bytes each total cap+2, so the cap applies to the
  // joined output of all frames, not to each frame.
  const Case cases[] = {
      {"exactly the cap, size in the header", zeros_frame(cap, true), true},
      {"exactly the cap, no size in the header", zeros_frame(cap, false), true},
      {"one byte past the cap", zeros_frame(cap + 1, false), false},
      {"two frames each under the cap, together past it",
       concat(zeros_frame(cap / 2 + 1, true), zeros_frame(cap / 2 + 1, false)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto payload = structured_payload_json_from_row(
        kResultRow.with("structured_payload_json", blob(c.payload)).row());
    // A payload that inflates must be exactly the cap in length; one that fails must fail with
    // Kind::Io and the cap message, like any corrupt payload.
    if (payload) {
      EXPECT_TRUE(c.inflates) << "inflated a payload past the cap";
      EXPECT_EQ(payload->value_or("").size(), kMaxInflatedPayloadBytes);
    } else {
      EXPECT_FALSE(c.inflates) << payload.error().message();
      EXPECT_EQ(payload.error().kind(), Kind::Io);
      EXPECT_EQ(payload.error().message(),
                "failed to access app infrastructure files: inflated payload exceeds 67108864 "
                "bytes");
    }
  }
}

TEST(ProcessingResultDraft, SettersReplaceOnlyTheirOwnField) {
  ProcessingResultDraft draft;
  draft.structured_payload_json = "{}";
  const ProcessingResultDraft updated =
      draft.with_result_text("first").with_processor_version("v1").with_result_text("second");
  EXPECT_EQ(updated.result_text, "second");
  EXPECT_EQ(updated.processor_version, "v1");
  EXPECT_EQ(updated.structured_payload_json, "{}");
  // A default draft equals one with all three fields set to std::nullopt.
  EXPECT_EQ(ProcessingResultDraft{},
            (ProcessingResultDraft{std::nullopt, std::nullopt, std::nullopt}));

  // The factories produce the subject_type texts stored in rows, such as kResultRow's "frame".
  EXPECT_EQ(ProcessingSubject::audio_segment(7), (ProcessingSubject{"audio_segment", 7}));
  EXPECT_EQ(ProcessingSubject::frame(3), (ProcessingSubject{"frame", 3}));
}

}  // namespace
}  // namespace zarvo
