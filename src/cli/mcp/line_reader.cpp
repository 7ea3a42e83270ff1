// Line reading over an asio descriptor. The buffer never grows past the limit plus one read: once
// a line passes the limit its bytes are dropped as they arrive, until its line break.
#include "cli/mcp/line_reader.h"

#include <array>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstring>
#include <utility>

namespace zarvo::mcp {

namespace {

// Each read asks for up to 64 KiB; a too-long line is found and dropped only between reads, so the
// buffer can briefly hold that much past the limit.
constexpr std::size_t kReadChunkBytes = 64 * 1024;

}  // namespace

LineReader::LineReader(boost::asio::posix::stream_descriptor input, std::size_t max_line_bytes)
    : input_(std::move(input)), max_line_bytes_(max_line_bytes) {}

// The flag is set as well as the descriptor cancelled, so next_line fails even when no read is
// pending or a whole line already waits in the buffer.
void LineReader::cancel() {
  cancelled_ = true;
  boost::system::error_code ignored;
  input_.cancel(ignored);
}

std::optional<InputLine> LineReader::take_line() {
  const char* start = buffer_.data() + scanned_;
  // The search starts at scanned_, so bytes already searched are not searched again: with 100
  // bytes searched and 50 more read, only the last 50 are.
  const void* found = std::memchr(start, '\n', buffer_.size() - scanned_);
  if (found == nullptr) {
    scanned_ = buffer_.size();
    // With no line break yet and more than the limit held (say a limit of 10 and 12 bytes), the
    // partial line is discarded, and skipping_ drops the rest of it up to its line break.
    if (skipping_ || buffer_.size() > max_line_bytes_) {
      skipping_ = true;
      buffer_.clear();
      scanned_ = 0;
    }
    return std::nullopt;
  }
  const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
  InputLine line;
  // A line of exactly the limit is kept; one whose start was already dropped is too long even if
  // its last part is short.
  if (skipping_ || end > max_line_bytes_) {
    line.too_long = true;
  } else {
    line.text.assign(buffer_, 0, end);
  }
  skipping_ = false;
  buffer_.erase(0, end + 1);
  scanned_ = 0;
  return line;
}

boost::asio::awaitable<boost::system::result<std::optional<InputLine>>> LineReader::next_line() {
  std::array<char, kReadChunkBytes> chunk;
  for (;;) {
    // Checked before the buffer is looked at, so lines already read are not handed out after
    // cancel().
    if (cancelled_) co_return boost::system::error_code(boost::asio::error::operation_aborted);
    if (auto line = take_line()) co_return std::optional<InputLine>(std::move(*line));
    // Complete lines are taken first; only then do the bytes after the last line break, or a line
    // still being skipped, become the last line.
    if (ended_) {
      if (buffer_.empty() && !skipping_) co_return std::optional<InputLine>();
      InputLine last;
      last.too_long = skipping_;
      if (!skipping_) last.text = std::move(buffer_);
      buffer_.clear();
      scanned_ = 0;
      skipping_ = false;
      co_return std::optional<InputLine>(std::move(last));
    }
    boost::system::error_code error;
    const std::size_t read = co_await input_.async_read_some(
        boost::asio::buffer(chunk), boost::asio::redirect_error(boost::asio::use_awaitable, error));
    // Bytes from the read are kept before the error is looked at, so none that arrived are lost.
    buffer_.append(chunk.data(), read);
    if (error == boost::asio::error::eof) {
      ended_ = true;
    } else if (error) {
      co_return error;
    }
  }
}

}  // namespace zarvo::mcp
