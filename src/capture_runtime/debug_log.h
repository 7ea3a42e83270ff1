// The process-wide debug log: each note becomes a debug record of the logging facade and, when a
// log file is configured and enabled, a "[unix_ms] message" line appended to that file, which is
// rotated at 1 MiB into at most five numbered backups. The program configures no file.
#pragma once

#include <boost/system/result.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace zarvo::capture_runtime {

inline constexpr std::uint64_t kDebugLogRotateBytes = 1'048'576;
inline constexpr int kDebugLogBackups = 5;
inline constexpr std::string_view kDebugLogTarget = "capture_runtime::debug_log";

// Sets the runtime's file path and enabled flag. Nothing in the program calls this; tests do.
void configure_debug_log(std::optional<std::filesystem::path> path, bool enabled);

// Milliseconds since the Unix epoch now: 0 before the epoch, saturated at the u64 maximum.
std::uint64_t debug_log_unix_ms();

// Offers one finished line (without its line feed) to the configured file. Never fails: a file
// system failure is reported on standard error and the line is lost.
void append_log_line_to_configured_path(std::string_view line);

// An I/O error of kind invalid input: the log path names no file.
struct BackupPathError {
  std::string message;
};

// The path of rotated file n beside `path`: its file name with "." and n appended.
boost::system::result<std::filesystem::path, BackupPathError> backup_path(
    const std::filesystem::path& path, int n);

// Emits the message as a debug record and appends it, timestamped, to the configured file.
void write_debug_log(std::string_view message);

// Formats `format`, replacing each "{}" in turn by the next argument, and writes it as above.
template <class... Args>
void write_debug_log_fmt(std::string_view format, const Args&... args) {
  std::ostringstream out;
  auto put_next = [&](const auto& arg) {
    const auto at = format.find("{}");
    if (at == std::string_view::npos) return;
    out << format.substr(0, at) << arg;
    format.remove_prefix(at + 2);
  };
  (put_next(args), ...);
  out << format;
  write_debug_log(out.str());
}

}  // namespace zarvo::capture_runtime
