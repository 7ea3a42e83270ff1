// Inflating a zstd-compressed payload stored in the capture index, with a cap on what one payload
// may inflate to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app_infra/app_infra_error.h"

namespace zarvo {

// The most bytes one stored payload may inflate to (64 MiB). A few kilobytes of crafted frames can
// describe far more, so the decoder stops there instead of growing until memory runs out.
inline constexpr std::size_t kMaxInflatedPayloadBytes = std::size_t{64} << 20;

// Decompresses every frame of `compressed` with the streaming decoder, so frames written without
// a content size (as a compressing pipe writes them) inflate too. An empty input holds no frame and
// inflates to nothing. A corrupt or truncated stream fails with AppInfraError::Io carrying the
// decoder's message; so does a stream whose frames together inflate past kMaxInflatedPayloadBytes.
AppResult<std::string> inflate_zstd_stream(std::span<const std::uint8_t> compressed);

}  // namespace zarvo
