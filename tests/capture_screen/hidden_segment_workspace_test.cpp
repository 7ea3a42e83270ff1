// Which frame files lie in a hidden segment workspace, the workspace's derived paths, and the
// equivalence scope they give a frame.
#include "capture_screen/hidden_segment_workspace.h"

#include <gtest/gtest.h>

#include "capture_screen/frame_equivalence_scope.h"

namespace zarvo {
namespace {

// The only frame field the test gives CapturedFrameEquivalenceScope::from_frame is the file path,
// so every scope checked below comes from that text alone.
struct FrameWithPath {
  std::string file_path;
};

// Each frame file is checked twice: for its workspace paths, and for the scope it gives a frame.
// In every case the scope is present exactly when the workspace is, and its text is the frames
// directory with one trailing "/".
TEST(HiddenSegmentWorkspace, FrameFilesGiveTheirWorkspaceAndScope) {
  struct Case {
    const char* frame_file;
    std::optional<HiddenSegmentWorkspacePaths> workspace;
    std::optional<std::string> scope;
  };
  // The movie path sits beside the hidden directory, named without the leading dot plus ".mov".
  // For example, "/cap/.2024-seg-1-segment-3" gives "/cap/2024-seg-1-segment-3.mov". A path is
  // refused when the directory name lacks the dot or "-segment-", when it holds non-UTF-8 bytes,
  // when "frames" differs in case, or when the file is not directly inside frames.
  const Case cases[] = {
      {"/cap/.2024-seg-1-segment-3/frames/0001.png",
       HiddenSegmentWorkspacePaths{"/cap/.2024-seg-1-segment-3",
                                   "/cap/.2024-seg-1-segment-3/frames",
                                   "/cap/2024-seg-1-segment-3.mov"},
       "/cap/.2024-seg-1-segment-3/frames/"},
      {".x-segment-1/frames/a.png",
       HiddenSegmentWorkspacePaths{".x-segment-1", ".x-segment-1/frames", "x-segment-1.mov"},
       ".x-segment-1/frames/"},
      {"./.x-segment-1/frames/a.png",
       HiddenSegmentWorkspacePaths{"./.x-segment-1", "./.x-segment-1/frames", "./x-segment-1.mov"},
       "./.x-segment-1/frames/"},
      {"/.x-segment-1/frames/a.png",
       HiddenSegmentWorkspacePaths{"/.x-segment-1", "/.x-segment-1/frames", "/x-segment-1.mov"},
       "/.x-segment-1/frames/"},
      // Repeated separators and "." pieces name the same directories; inner ones are kept as text.
      {"/cap//.x-segment-1//frames//./a.png",
       HiddenSegmentWorkspacePaths{"/cap//.x-segment-1", "/cap//.x-segment-1/frames",
                                   "/cap/x-segment-1.mov"},
       "/cap//.x-segment-1/frames/"},
      // Bytes that are not UTF-8 outside the workspace name become U+FFFD.
      {"/c\xFFp/.x-segment-1/frames/a.png",
       HiddenSegmentWorkspacePaths{"/c\xEF\xBF\xBDp/.x-segment-1",
                                   "/c\xEF\xBF\xBDp/.x-segment-1/frames",
                                   "/c\xEF\xBF\xBDp/x-segment-1.mov"},
       "/c\xEF\xBF\xBDp/.x-segment-1/frames/"},
      {"/cap/.abc/frames/0001.png", std::nullopt, std::nullopt},
      {"/cap/x-segment-1/frames/0001.png", std::nullopt, std::nullopt},
      {"/cap/.x-segment-1/Frames/0001.png", std::nullopt, std::nullopt},
      {"/cap/.x-segment-1/frames/sub/0001.png", std::nullopt, std::nullopt},
      {"/cap/.x-segment-1/frames/sub/../0001.png", std::nullopt, std::nullopt},
      {"/cap/.x-segment-\xFF/frames/0001.png", std::nullopt, std::nullopt},
      {"frames/a.png", std::nullopt, std::nullopt},
      {"/frames/a.png", std::nullopt, std::nullopt},
      {"a.png", std::nullopt, std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HiddenSegmentWorkspacePaths::from_frame_artifact_path(c.frame_file), c.workspace)
        << c.frame_file;
    // The scope is read from the same path through a frame object, not through
    // HiddenSegmentWorkspacePaths.
    const auto scope = CapturedFrameEquivalenceScope::from_frame(FrameWithPath{c.frame_file});
    // The scope is mapped to an optional string, so a missing scope compares equal to a missing
    // expectation.
    EXPECT_EQ(scope ? std::optional<std::string>(scope->text) : std::nullopt, c.scope)
        << c.frame_file;
  }
}

// from_workspace_dir keeps the given directory text as written. The frames path joins onto that
// text with a single separator. The movie path is built from the directory's parent and name, so
// trailing "/" and "." never reach it.
TEST(HiddenSegmentWorkspace, WorkspaceDirectoriesKeepTheirTextButNotTheirTrailingParts) {
  struct Case {
    const char* dir;
    std::optional<HiddenSegmentWorkspacePaths> workspace;
  };
  // A path ending in ".." has no file name, so it is refused. "-Segment-" is refused because the
  // match is case-sensitive. "/" and "." are refused because neither has a name to search.
  const Case cases[] = {
      {"/cap/.x-segment-1/",
       HiddenSegmentWorkspacePaths{"/cap/.x-segment-1/", "/cap/.x-segment-1/frames",
                                   "/cap/x-segment-1.mov"}},
      {"/cap/.x-segment-1/.",
       HiddenSegmentWorkspacePaths{"/cap/.x-segment-1/.", "/cap/.x-segment-1/./frames",
                                   "/cap/x-segment-1.mov"}},
      // The name is searched whole, so the pattern may start right after the dot.
      {"/cap/.-segment-", HiddenSegmentWorkspacePaths{"/cap/.-segment-", "/cap/.-segment-/frames",
                                                      "/cap/-segment-.mov"}},
      {"/cap/.x-segment-1/..", std::nullopt},
      {"/cap/.x-Segment-1", std::nullopt},
      {"/", std::nullopt},
      {".", std::nullopt},
  };
  for (const auto& c : cases) {
    // Equality covers all three derived paths at once, so a difference in any one of them fails
    // the case.
    EXPECT_EQ(HiddenSegmentWorkspacePaths::from_workspace_dir(c.dir), c.workspace) << c.dir;
  }
}

}  // namespace
}  // namespace zarvo
