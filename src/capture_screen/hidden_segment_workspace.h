// HiddenSegmentWorkspacePaths: the directory into which the desktop app writes the frames of one
// capture segment (".<stem>" containing "-segment-"), its "frames" directory and the segment's
// video "<stem>.mov" beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

struct HiddenSegmentWorkspacePaths {
  // Paths as text: bytes that are not UTF-8 read as U+FFFD.
  std::string workspace_dir;
  std::string frames_dir;
  std::string video_path;

  // The workspace named by `workspace_dir`, or none when its last component is not a hidden
  // segment workspace name (or the directory has no parent).
  static std::optional<HiddenSegmentWorkspacePaths> from_workspace_dir(
      std::string_view workspace_dir);
  // The workspace of a file that lies directly in a workspace's "frames" directory.
  static std::optional<HiddenSegmentWorkspacePaths> from_frame_artifact_path(
      std::string_view artifact_path);

  bool operator==(const HiddenSegmentWorkspacePaths&) const = default;
};

}  // namespace zarvo
