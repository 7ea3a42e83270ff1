// Inflating a zstd-compressed payload stored in the capture index.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "app_infra/app_infra_error.h"

namespace zarvo {

// Decompresses every frame of `compressed` with the streaming decoder, so frames written without
// a content size (as a compressing pipe writes them) inflate too. An empty input holds no frame and
// inflates to nothing. A corrupt or truncated stream fails with AppInfraError::Io carrying the
// decoder's message.
AppResult<std::string> inflate_zstd_stream(std::span<const std::uint8_t> compressed);

}  // namespace zarvo
