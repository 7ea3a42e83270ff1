// Component-wise path views: trailing "/" and ".", repeated separators, roots and "..".
#include "capture_screen/unix_path.h"

#include <gtest/gtest.h>

namespace zarvo::unix_path {
namespace {

// file_name is the last component after trailing "/" and "." components are dropped, and ".." has
// none. parent is the text before that component without its separator. It is "" for one relative
// component and "/" for a rooted one. The root and the empty path have no parent.
TEST(UnixPath, FileNameAndParentFollowComponentsNotCharacters) {
  using Opt = std::optional<std::string_view>;
  struct Case {
    const char* path;
    Opt file_name;
    Opt parent;
  };
  const Case cases[] = {
      {"/cap/a.png", "a.png", "/cap"},
      {"a/b/", "b", "a"},
      {"a/b/.", "b", "a"},
      {"a/./b", "b", "a"},
      {"a//b//", "b", "a"},
      {"a/b/..", std::nullopt, "a/b"},
      {"..", std::nullopt, ""},
      {"../a", "a", ".."},
      {"a", "a", ""},
      {".", std::nullopt, ""},
      {"./a", "a", "."},
      {"/a", "a", "/"},
      {"//a", "a", "/"},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {".hidden", ".hidden", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name(c.path), c.file_name) << c.path;
    EXPECT_EQ(parent(c.path), c.parent) << c.path;
  }
}

// A "/" is added only between a non-empty base and the name, and only when the base does not
// already end in one.
TEST(UnixPath, JoinAddsOneSeparatorOnlyWhereNeeded) {
  EXPECT_EQ(join("", "x.mov"), "x.mov");
  EXPECT_EQ(join("/", "x.mov"), "/x.mov");
  EXPECT_EQ(join("/cap", "x.mov"), "/cap/x.mov");
  EXPECT_EQ(join("/cap/", "frames"), "/cap/frames");
  EXPECT_EQ(join("/cap/.", "frames"), "/cap/./frames");
}

}  // namespace
}  // namespace zarvo::unix_path
