// One instance of the WebRTC voice-activity detector, with the calls of libfvad: create, set the
// aggressiveness mode and the sample rate, and judge one frame of 16-bit PCM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The detector's own state, opaque outside fvad.cpp.
struct WebRtcVadInst;

namespace zarvo {

class Fvad {
 public:
  // A fresh instance in mode 0 at 8000 Hz, or nullptr when the detector could not be created.
  static std::unique_ptr<Fvad> create();

  Fvad(const Fvad&) = delete;
  Fvad& operator=(const Fvad&) = delete;
  ~Fvad();

  // Mode 0 (least aggressive) to 3; 0 on success, -1 for any other mode.
  int set_mode(int mode);
  // 8000, 16000, 32000 or 48000 Hz; 0 on success, -1 for any other rate.
  int set_sample_rate(int sample_rate);
  // 1 when the frame holds voice, 0 when not, -1 when the frame is not 10, 20 or 30 ms long at
  // the sample rate set, or the detector failed.
  int process(const std::int16_t* frame, std::size_t length);

 private:
  explicit Fvad(WebRtcVadInst* handle) : handle_(handle) {}

  WebRtcVadInst* handle_;
  int sample_rate_ = 8000;
};

}  // namespace zarvo
