// The equivalence scope of a frame, from the workspace that holds its image file.
#include "capture_screen/frame_equivalence_scope.h"

#include "capture_screen/hidden_segment_workspace.h"

namespace zarvo {

std::optional<CapturedFrameEquivalenceScope> CapturedFrameEquivalenceScope::from_frame_file_path(
    std::string_view file_path) {
  auto workspace = HiddenSegmentWorkspacePaths::from_frame_artifact_path(file_path);
  if (!workspace) return std::nullopt;
  return CapturedFrameEquivalenceScope{std::move(workspace->frames_dir) + "/"};
}

}  // namespace zarvo
