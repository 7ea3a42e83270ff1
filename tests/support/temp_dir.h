// A fresh directory for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace zarvo::testing {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating or replacing the file.
void write_file(const std::filesystem::path& path, const std::string& content);
// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// The permission bits of `path` itself (a link's own, not its target's); 0 when its status cannot
// be read.
unsigned mode_of(const std::filesystem::path& path);

}  // namespace zarvo::testing
