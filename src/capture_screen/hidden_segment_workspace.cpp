// Recognising hidden segment workspaces by name, and deriving their frames and video paths.
#include "capture_screen/hidden_segment_workspace.h"

#include "capture_screen/unix_path.h"
#include "text/utf8_decode.h"
#include "text/utf8_validity.h"

namespace zarvo {

std::optional<HiddenSegmentWorkspacePaths> HiddenSegmentWorkspacePaths::from_workspace_dir(
    std::string_view workspace_dir) {
  const std::optional<std::string_view> name = unix_path::file_name(workspace_dir);
  // A name that is not valid UTF-8 is never a workspace. Bytes elsewhere in the path may still be
  // invalid, and they become U+FFFD in the returned paths.
  if (!name || name->empty() || text::find_utf8_fault(*name)) return std::nullopt;
  // ".rec-segment-7" is accepted. "rec-segment-7" without its dot, or ".rec" without "-segment-",
  // is not.
  if (!name->starts_with('.') || name->find("-segment-") == std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<std::string_view> parent = unix_path::parent(workspace_dir);
  if (!parent) return std::nullopt;
  // Only the leading dot is dropped, so "/cap/.rec-segment-7" gives a video path of
  // "/cap/rec-segment-7.mov" beside the workspace.
  const std::string_view stem = name->substr(1);
  std::string video_name(stem);
  video_name += ".mov";
  return HiddenSegmentWorkspacePaths{
      text::to_utf8_lossy(workspace_dir),
      text::to_utf8_lossy(unix_path::join(workspace_dir, "frames")),
      text::to_utf8_lossy(unix_path::join(*parent, video_name)),
  };
}

std::optional<HiddenSegmentWorkspacePaths> HiddenSegmentWorkspacePaths::from_frame_artifact_path(
    std::string_view artifact_path) {
  const std::optional<std::string_view> frames_dir = unix_path::parent(artifact_path);
  // The file's own directory must be named exactly "frames". "/cap/.x-segment-1/frames/0001.png"
  // resolves to the workspace "/cap/.x-segment-1", but a file in a subdirectory of frames does not
  // resolve.
  if (!frames_dir || unix_path::file_name(*frames_dir) != "frames") return std::nullopt;
  const std::optional<std::string_view> workspace_dir = unix_path::parent(*frames_dir);
  if (!workspace_dir) return std::nullopt;
  return from_workspace_dir(*workspace_dir);
}

}  // namespace zarvo
