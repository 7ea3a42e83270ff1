// The processing result row reader and the decoding of the stored structured payload.
#include "app_infra/records/processing_result.h"

#include "app_infra/records/column_read.h"
#include "app_infra/records/zstd_inflate.h"
#include "text/utf8_validity.h"

namespace zarvo {

using records::read_column;

// The processor column is read first because it decides how structured_payload_json is read: as
// plain text for most processors, or as compressed bytes for "ocr". A failure to read processor is
// returned before the payload column is touched.
AppResult<std::optional<std::string>> structured_payload_json_from_row(const sql::Row& row) {
  auto processor = read_column<std::string>(row, "processor");
  if (!processor) return processor.error();
  // The comparison is exact and case-sensitive, so "OCR" or "ocr " take the plain-text path.
  if (*processor != "ocr")
    return read_column<std::optional<std::string>>(row, "structured_payload_json");

  auto compressed = read_column<std::optional<sql::Blob>>(row, "structured_payload_json");
  if (!compressed) return compressed.error();
  // A NULL column gives no payload, and the inflater is never called.
  if (!*compressed) return std::optional<std::string>();
  // An empty blob inflates to an empty text, which still goes through the UTF-8 check and can
  // become a present but empty payload rather than none.
  auto inflated = inflate_zstd_stream(**compressed);
  if (!inflated) return inflated.error();
  if (const auto fault = text::find_utf8_fault(*inflated)) {
    return AppInfraError::Ocr("structured payload utf8 decode: " + fault->to_string());
  }
  return std::optional<std::string>(std::move(*inflated));
}

AppResult<ProcessingResult> map_processing_result(const sql::Row& row) {
  ProcessingResult result;
  records::ColumnReader columns(row);
  columns.read(result.id, "id");
  columns.read(result.job_id, "job_id");
  columns.read(result.subject_type, "subject_type");
  columns.read(result.subject_id, "subject_id");
  columns.read(result.processor, "processor");
  columns.read(result.result_text, "result_text");
  // The payload is decoded only when the columns before it were read.
  if (columns.ok()) {
    columns.take(result.structured_payload_json, structured_payload_json_from_row(row));
  }
  // After a payload failure these reads are skipped, so finish reports the payload's Io or Ocr
  // error.
  columns.read(result.processor_version, "processor_version");
  columns.read(result.redaction_detector_version, "redaction_detector_version");
  columns.read(result.redaction_checked_at, "redaction_checked_at");
  columns.read(result.created_at, "created_at");
  return columns.finish(std::move(result));
}

}  // namespace zarvo
