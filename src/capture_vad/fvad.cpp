// The WebRTC voice-activity detector as the system's audio-processing library exports it. The
// library ships no header for it, so its C interface is declared here and nowhere else.
#include "capture_vad/fvad.h"

extern "C" {
WebRtcVadInst* WebRtcVad_Create();
int WebRtcVad_Init(WebRtcVadInst* handle);
int WebRtcVad_set_mode(WebRtcVadInst* handle, int mode);
int WebRtcVad_Process(WebRtcVadInst* handle, int fs, const std::int16_t* audio_frame,
                      std::size_t frame_length);
int WebRtcVad_ValidRateAndFrameLength(int rate, std::size_t frame_length);
void WebRtcVad_Free(WebRtcVadInst* handle);
}

namespace zarvo {

std::unique_ptr<Fvad> Fvad::create() {
  WebRtcVadInst* handle = WebRtcVad_Create();
  if (handle == nullptr) return nullptr;
  if (WebRtcVad_Init(handle) != 0) {
    WebRtcVad_Free(handle);
    return nullptr;
  }
  return std::unique_ptr<Fvad>(new Fvad(handle));
}

Fvad::~Fvad() { WebRtcVad_Free(handle_); }

int Fvad::set_mode(int mode) {
  if (mode < 0 || mode > 3) return -1;
  return WebRtcVad_set_mode(handle_, mode) == 0 ? 0 : -1;
}

int Fvad::set_sample_rate(int sample_rate) {
  switch (sample_rate) {
    case 8000:
    case 16000:
    case 32000:
    case 48000:
      sample_rate_ = sample_rate;
      return 0;
    default:
      return -1;
  }
}

int Fvad::process(const std::int16_t* frame, std::size_t length) {
  if (frame == nullptr || WebRtcVad_ValidRateAndFrameLength(sample_rate_, length) != 0) return -1;
  const int decision = WebRtcVad_Process(handle_, sample_rate_, frame, length);
  if (decision < 0) return -1;
  return decision > 0 ? 1 : 0;
}

}  // namespace zarvo
