// The desktop opener: a child process with a fixed argument vector and redirected streams.
#include "platform/url_opener.h"

#include <unistd.h>

#include <system_error>

namespace zarvo::platform {

namespace {

// What execvp searches when PATH is not set.
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

bool is_executable_file(const std::filesystem::path& candidate) {
  std::error_code error;
  return std::filesystem::is_regular_file(candidate, error) &&
         ::access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_on_search_path(std::string_view name,
                                                         std::string_view search_path) {
  std::size_t begin = 0;
  while (begin <= search_path.size()) {
    std::size_t end = search_path.find(':', begin);
    if (end == std::string_view::npos) end = search_path.size();
    const std::string_view directory = search_path.substr(begin, end - begin);
    const std::filesystem::path folder = directory.empty() ? "." : std::filesystem::path(directory);
    std::filesystem::path candidate = folder / std::filesystem::path(name);
    if (is_executable_file(candidate)) return candidate;
    begin = end + 1;
  }
  return std::nullopt;
}

UrlOpener UrlOpener::desktop(std::optional<std::string_view> search_path) {
  auto found = find_on_search_path(kDesktopOpenerProgram, search_path.value_or(kDefaultSearchPath));
  return UrlOpener(found ? std::move(*found) : std::filesystem::path(kDesktopOpenerProgram));
}

boost::system::result<ChildProcessOutput, ChildProcessError> UrlOpener::open(
    const std::string& url) const {
  // A bare name is one the search path did not resolve; spawned as it is, it would be taken from
  // the current directory.
  if (!program_.has_parent_path()) {
    return ChildProcessError{std::make_error_code(std::errc::no_such_file_or_directory), ""};
  }
  ChildProcessRequest request;
  request.program = program_;
  request.arguments = {url};
  request.standard_input = std::nullopt;  // /dev/null
  request.standard_output_to_standard_error = true;
  request.capture_standard_error = false;
  return run_child_process(request);
}

}  // namespace zarvo::platform
