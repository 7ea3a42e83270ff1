// CapturedFrameEquivalenceScope: the frames directory (with a final "/") of the capture workspace
// a frame was written into. Only frames of one scope may be taken for the same screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

struct CapturedFrameEquivalenceScope {
  std::string text;

  // The scope of the frame image at `file_path`, or none when it lies in no hidden segment
  // workspace.
  static std::optional<CapturedFrameEquivalenceScope> from_frame_file_path(
      std::string_view file_path);

  // The scope of any frame record that carries its image path as `file_path`.
  template <class FrameRecord>
  requires requires(const FrameRecord& frame) { std::string_view(frame.file_path); }
  static std::optional<CapturedFrameEquivalenceScope> from_frame(const FrameRecord& frame) {
    return from_frame_file_path(frame.file_path);
  }

  bool operator==(const CapturedFrameEquivalenceScope&) const = default;
};

}  // namespace zarvo
