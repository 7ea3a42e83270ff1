// VadAdapter: a frame-by-frame voice-activity detector, and PcmFrame, the frame it judges.
#pragma once

#include <boost/system/result.hpp>
#include <cstdint>
#include <span>

#include "capture_vad/microphone_vad_error.h"

namespace zarvo {

struct PcmFrame {
  std::span<const std::int16_t> samples;
  std::uint32_t sample_rate = 0;  // Hz
};

class VadAdapter {
 public:
  virtual ~VadAdapter() = default;

  // Whether the frame holds voice. A detector's state may carry over from frame to frame.
  virtual boost::system::result<bool, MicrophoneVadError> process_pcm_frame(PcmFrame frame) = 0;
};

}  // namespace zarvo
