// ProcessingResult: one stored output of a content processor about a frame or an audio segment,
// and its reader. The text-recognition ("ocr") payload is stored zstd-compressed and is inflated
// on read, so the record always holds the JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app_infra/app_infra_error.h"
#include "sql/row.h"

namespace zarvo {

struct ProcessingResult {
  std::int64_t id = 0;  // a larger id is a newer result
  std::int64_t job_id = 0;
  std::string subject_type;
  std::int64_t subject_id = 0;
  std::string processor;
  std::optional<std::string> result_text;
  std::optional<std::string> structured_payload_json;
  std::optional<std::string> processor_version;
  std::optional<std::string> redaction_detector_version;
  std::optional<std::string> redaction_checked_at;
  std::string created_at;

  bool operator==(const ProcessingResult&) const = default;
};

// The structured payload of a processing_results row. For processor "ocr" (exactly) the column
// holds zstd-compressed bytes: a corrupt stream fails with Io, inflated bytes that are not UTF-8
// fail with Ocr. For any other processor the column is read as text, unchanged.
AppResult<std::optional<std::string>> structured_payload_json_from_row(const sql::Row& row);

AppResult<ProcessingResult> map_processing_result(const sql::Row& row);

}  // namespace zarvo
