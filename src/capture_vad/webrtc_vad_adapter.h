// WebrtcVadAdapter: the VadAdapter over one WebRTC detector instance that it owns, or an
// unavailable adapter that holds the reason it could not be made.
#pragma once

#include <memory>
#include <string>

#include "capture_vad/fvad.h"
#include "capture_vad/vad_adapter.h"

namespace zarvo {

class WebrtcVadAdapter final : public VadAdapter {
 public:
  // A ready adapter over a fresh detector at the given rate and mode (0 to 3), or an unavailable
  // one, holding the reason, when the detector cannot be created or set up.
  static WebrtcVadAdapter create(int sample_rate, int mode);
  static WebrtcVadAdapter unavailable(std::string reason);

  bool ready() const { return detector_ != nullptr; }

  // Checks, in order: the rate is 8000, 16000, 32000 or 48000 Hz; the frame is 10, 20 or 30 ms
  // long at that rate; the adapter is ready. Then the detector judges the frame at its rate.
  boost::system::result<bool, MicrophoneVadError> process_pcm_frame(PcmFrame frame) override;

 private:
  WebrtcVadAdapter(std::unique_ptr<Fvad> detector, std::string reason)
      : detector_(std::move(detector)), reason_(std::move(reason)) {}

  std::unique_ptr<Fvad> detector_;
  std::string reason_;  // why the adapter is unavailable
};

}  // namespace zarvo
