// Temporary directories and small file helpers for tests.
#include "support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zarvo::testing {

// mkdtemp fills in the trailing XXXXXX in place, so the pattern is copied into a writable,
// NUL-terminated buffer. path_ takes the name it created, and a failure throws rather than leaving
// path_ empty.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

// Owner permissions are added to the top directory first, so a test that took them away does not
// stop remove_all. Both calls report into an error code rather than throwing, since this runs in a
// destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Checked after writing, so a file that could not be opened and a write that failed both throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  // lstat reads a link itself. The 07777 mask keeps the permission, setuid, setgid and sticky bits
  // and drops the file-type bits.
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace zarvo::testing
