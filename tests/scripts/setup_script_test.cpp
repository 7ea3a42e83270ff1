// scripts/setup run from a copy of the tree against fake apt-get, apt-cache, dpkg-query, node and
// npm, with nothing else of the machine's on its PATH but the few tools it runs: what it says,
// whether it succeeds, and what it asks apt to install. No test installs anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "support/executable_script.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_executable_script;
using testing::write_file;

constexpr const char* kDebianMaintainer =
    "Debian Javascript Maintainers <pkg-javascript-devel@lists.alioth.debian.org>";
constexpr const char* kOldDebianNodejs = "12.22.12~dfsg-1~deb11u4";
constexpr const char* kDebianNodejs = "18.20.4+dfsg-1~deb12u1";

// The machine's tools that the script itself runs besides the fakes.
constexpr const char* kTools[] = {"bash", "cmp", "cp", "dirname", "grep", "id", "readlink", "sed"};

struct Case {
  const char* name;
  // The node on the PATH and the version it prints; none when empty.
  std::string node_version;
  bool npm_on_path = false;
  // What dpkg recorded of the nodejs package ("status|version|maintainers|provides"); none when
  // empty. Whether dpkg names it as the owner of the node on the PATH.
  std::string nodejs_record;
  bool node_from_nodejs = false;
  // What apt would install as nodejs, and by whom.
  std::string candidate;
  std::string candidate_maintainer;
  // A build package that is not installed, if any.
  std::string missing;
  // Expected.
  int status = 0;
  std::string error;  // standard error, whole when `error_is_whole`, else a part of it
  bool error_is_whole = false;
  std::string installed;  // the packages that apt-get was asked to install, one a line
};

// Names the case in a failure's report.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SetupScript : public ::testing::TestWithParam<Case> {};

// A line of shell that sets `name` to `value`, which holds no single quote.
std::string shell_value(const char* name, const std::string& value) {
  return std::string(name) + "='" + value + "'\n";
}

// Links each of kTools into `bin`, from the first of the usual folders that has it.
void link_tools(const std::filesystem::path& bin) {
  for (const char* tool : kTools) {
    for (const char* folder : {"/usr/bin", "/bin"}) {
      const std::filesystem::path found = std::filesystem::path(folder) / tool;
      if (std::filesystem::exists(found)) {
        std::filesystem::create_symlink(found, bin / tool);
        break;
      }
    }
  }
}

TEST_P(SetupScript, SaysAndInstallsOnlyWhatItDecided) {
  const Case& c = GetParam();
  TempDir dir;
  const auto tree = dir / "tree";
  const auto fake = dir / "fake";            // apt, dpkg and what is on the PATH at the start
  const auto installed = dir / "installed";  // on the PATH: what the fake apt-get installs
  const auto packages = dir / "packages";    // what it installs from
  const auto tools = dir / "tools";
  for (const auto& folder :
       {tree / "scripts", tree / "node_modules", fake, installed, packages, tools}) {
    std::filesystem::create_directories(folder);
  }
  std::filesystem::copy_file(std::filesystem::path(ZARVO_SOURCE_DIR) / "scripts" / "setup",
                             tree / "scripts" / "setup");
  write_file(tree / "package-lock.json", "{}\n");
  // node_modules matches the lock file, so that npm ci is not run.
  write_file(tree / "node_modules" / ".zarvo-lock-stamp", "{}\n");
  link_tools(tools);

  const auto apt_log = dir / "apt-get.log";
  write_executable_script(fake / "sudo", "exec \"$@\"\n");
  // Logs each package it is asked to install, and puts the programs of nodejs and npm on the PATH.
  write_executable_script(fake / "apt-get", shell_value("log", apt_log.string()) +
                                                shell_value("from", packages.string()) +
                                                shell_value("to", installed.string()) + R"(
[ "$1" = install ] || exit 0
for p in "$@"; do
  case $p in install | -*) ;; *) echo "$p" >>"$log";; esac
  case $p in nodejs) cp "$from/node" "$to";; npm) cp "$from/npm" "$to";; esac
done
)");
  write_executable_script(fake / "apt-cache", shell_value("candidate", c.candidate) +
                                                  shell_value("by", c.candidate_maintainer) + R"(
case $1 in
  policy) printf 'nodejs:\n  Installed: (none)\n  Candidate: %s\n' "$candidate";;
  show) printf 'Package: nodejs\nVersion: %s\nMaintainer: %s\n' "$candidate" "$by";;
esac
)");
  // -S PATH names the package that owns PATH; -W -f=FORMAT PACKAGE tells its state.
  write_executable_script(fake / "dpkg-query",
                          shell_value("owns_node", c.node_from_nodejs ? "yes" : "") +
                              shell_value("record", c.nodejs_record) +
                              shell_value("missing", c.missing) + R"(
if [ "$1" = -S ]; then
  [ -n "$owns_node" ] && echo "nodejs: $2"
  exit
fi
case $3 in
  nodejs) [ -n "$record" ] && echo "$record";;
  "$missing") exit 1;;
  *) printf 'install ok installed';;
esac
)");
  write_executable_script(packages / "node", "echo v18.20.4\n");
  write_executable_script(packages / "npm", "exit 0\n");
  if (!c.node_version.empty()) {
    write_executable_script(fake / "node", "echo " + c.node_version + "\n");
  }
  if (c.npm_on_path) write_executable_script(fake / "npm", "exit 0\n");

  const std::vector<std::string> environment = {
      "PATH=" + fake.string() + ":" + installed.string() + ":" + tools.string(),
      "HOME=" + dir.path().string(), "LC_ALL=C"};
  auto run = platform::run_child_process({.program = tree / "scripts" / "setup"}, environment);
  ASSERT_TRUE(run) << run.error().code.message();
  EXPECT_EQ(run->exit_code, c.status) << run->standard_error;
  EXPECT_EQ(run->standard_output, "");
  if (c.error_is_whole) {
    EXPECT_EQ(run->standard_error, c.error);
  } else {
    EXPECT_NE(run->standard_error.find(c.error), std::string::npos) << run->standard_error;
    EXPECT_EQ(run->standard_error.find("installing"), std::string::npos) << run->standard_error;
  }
  EXPECT_EQ(read_file(apt_log), c.installed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupScript,
    ::testing::Values(
        Case{.name = "AllInstalledStaysQuiet",
             .node_version = "v20.11.1",
             .npm_on_path = true,
             .error_is_whole = true},
        Case{.name = "InstallsDebiansNodejsAndNpmWhenNoneIsThere",
             .candidate = kDebianNodejs,
             .candidate_maintainer = kDebianMaintainer,
             .error = "setup: installing nodejs npm\n",
             .error_is_whole = true,
             .installed = "nodejs\nnpm\n"},
        Case{.name = "InstallsOnlyNpmBesideDebiansInstalledNodejs",
             .node_version = "v18.20.4",
             .nodejs_record = std::string("installed|") + kDebianNodejs + "|" + kDebianMaintainer +
                              " |",
             .node_from_nodejs = true,
             .error = "setup: installing npm\n",
             .error_is_whole = true,
             .installed = "npm\n"},
        Case{.name = "RefusesAnOldCandidateBeforeInstallingAnything",
             .candidate = kOldDebianNodejs,
             .candidate_maintainer = kDebianMaintainer,
             .missing = "espeak-ng",
             .status = 1,
             .error = "the nodejs package that apt would install is 12.22.12~dfsg-1~deb11u4, and "
                      "the tests need Node.js 18 or newer: nothing was installed"},
        Case{.name = "RefusesAnotherMakersCandidateBeforeInstallingAnything",
             .candidate = "20.11.1-1nodesource1",
             .candidate_maintainer = "NodeSource Support <support@nodesource.com>",
             .status = 1,
             .error = "(20.11.1-1nodesource1, by NodeSource Support <support@nodesource.com>) is "
                      "not Debian's, which Debian's npm package goes with: nothing was installed"},
        Case{.name = "RefusesAnOldInstalledNodejsBeforeInstallingNpmBesideIt",
             .nodejs_record = std::string("installed|") + kOldDebianNodejs + "|" +
                              kDebianMaintainer + " |",
             .candidate = kOldDebianNodejs,
             .candidate_maintainer = kDebianMaintainer,
             .missing = "espeak-ng",
             .status = 1,
             .error = "npm is not on the PATH, and the installed nodejs package is "
                      "12.22.12~dfsg-1~deb11u4; the tests need Node.js 18 or newer: nothing was "
                      "installed"},
        Case{.name = "RefusesAnInstalledNodejsWhoseNodeIsNotOnThePathBeforeInstallingNpm",
             .nodejs_record = std::string("installed|") + kDebianNodejs + "|" + kDebianMaintainer +
                              " |",
             .candidate = kDebianNodejs,
             .candidate_maintainer = kDebianMaintainer,
             .status = 1,
             .error = "npm is not on the PATH, and the installed nodejs package "
                      "(18.20.4+dfsg-1~deb12u1) has no node on the PATH: nothing was installed"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarvo
