// Reads a byte stream (the MCP server's standard input) as lines, without ever holding more than
// one bounded line: a line longer than the limit is skipped to its end and reported as too long.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>
#include <cstddef>
#include <optional>
#include <string>

namespace zarvo::mcp {

// The longest input line that is read: 16 MiB, without its line break.
inline constexpr std::size_t kMaxInputLineBytes = std::size_t{16} << 20;

struct InputLine {
  std::string text;       // without the line break; empty when too long
  bool too_long = false;  // the line passed the limit and its bytes were skipped
};

class LineReader {
 public:
  // Reads `input` (descriptor_stream.h), which the reader closes. The descriptor is switched to
  // non-blocking mode while it is read and back when it is closed.
  explicit LineReader(boost::asio::posix::stream_descriptor input,
                      std::size_t max_line_bytes = kMaxInputLineBytes);

  // The next line; nothing at the end of the input. Text after the last line break counts as a
  // last line. A read failure is its error code (operation_aborted after cancel()).
  boost::asio::awaitable<boost::system::result<std::optional<InputLine>>> next_line();

  // Ends a pending read with operation_aborted; later reads fail the same way.
  void cancel();

 private:
  // Takes the first complete line out of the buffer, if there is one.
  std::optional<InputLine> take_line();

  boost::asio::posix::stream_descriptor input_;
  std::size_t max_line_bytes_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line break
  bool skipping_ = false;    // inside a line that passed the limit
  bool ended_ = false;
  bool cancelled_ = false;
};

}  // namespace zarvo::mcp
