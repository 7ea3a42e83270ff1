// zstd streaming decompression into a growing text, stopped at the inflated-size cap.
#include "app_infra/records/zstd_inflate.h"

#include <zstd.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace zarvo {

namespace {

AppInfraError decoder_error(std::string message) {
  return AppInfraError::Io(IoError{std::make_error_code(std::errc::io_error), std::move(message)});
}

}  // namespace

AppResult<std::string> inflate_zstd_stream(std::span<const std::uint8_t> compressed) {
  if (compressed.empty()) return std::string();
  const std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(),
                                                                     &ZSTD_freeDCtx);
  if (!context) return decoder_error("failed to create the zstd decoder");
  std::string out;
  std::vector<char> buffer(ZSTD_DStreamOutSize());
  ZSTD_inBuffer input{compressed.data(), compressed.size(), 0};
  std::size_t remaining = 0;  // 0 once the decoder stands at the end of a complete frame
  while (true) {
    ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
    remaining = ZSTD_decompressStream(context.get(), &output, &input);
    if (ZSTD_isError(remaining)) return decoder_error(ZSTD_getErrorName(remaining));
    if (output.pos > kMaxInflatedPayloadBytes - out.size()) {
      return decoder_error("inflated payload exceeds " + std::to_string(kMaxInflatedPayloadBytes) +
                           " bytes");
    }
    out.append(buffer.data(), output.pos);
    // With all input taken, the decoder is done once it has closed a frame (a frame that ends
    // exactly at the end of the buffer is one of these) or left room in the output: it then has
    // flushed all it can.
    if (input.pos == input.size && (remaining == 0 || output.pos < output.size)) break;
  }
  if (remaining != 0) return decoder_error("incomplete frame");
  return out;
}

}  // namespace zarvo
