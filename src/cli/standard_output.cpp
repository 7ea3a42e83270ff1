// Writing standard output straight to its descriptor. The C library's stream, under std::cout by
// default, drops what it held when a write fails and leaves the error number to whatever runs next,
// so a flush at the end could tell that a write failed but not why.
#include "cli/standard_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace zarvo {

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd) {
  setp(held_.data(), held_.data() + held_.size());
}

namespace {

// What waiting for a descriptor to take more found.
enum class Room { Writable, Broken, Failed };

// Waits until `fd` can be written, as a non-blocking descriptor whose reader is slow needs: a
// pipe or terminal shared with the caller may have been left non-blocking by someone else. A
// descriptor that reports an error or a hang-up instead is Broken, and the next write names the
// error. Failed leaves the poll's own error in errno.
Room wait_for_room(int fd) {
  for (;;) {
    pollfd watched{fd, POLLOUT, 0};
    if (::poll(&watched, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return Room::Failed;
    }
    if ((watched.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Room::Broken;
    if ((watched.revents & POLLOUT) != 0) return Room::Writable;
  }
}

}  // namespace

bool DescriptorBuffer::write_all(const char* data, std::size_t size) {
  if (error_ != 0) return false;
  // Set once the descriptor has reported an error or a hang-up: a write after it that still would
  // block, and takes nothing, fails with its EAGAIN rather than wait again.
  bool broken = false;
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      broken = false;
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !broken) {
      const Room room = wait_for_room(fd_);
      if (room == Room::Broken) broken = true;
      if (room != Room::Failed) continue;
    }
    // A write that takes nothing and names no error would be tried forever.
    error_ = written < 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool DescriptorBuffer::write_out(const char* data, std::size_t size) {
  const bool held_written = write_all(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(held_.data(), held_.data() + held_.size());
  return held_written && write_all(data, size);
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  if (!write_out(nullptr, 0)) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize DescriptorBuffer::xsputn(const char* data, std::streamsize size) {
  if (size <= epptr() - pptr()) {
    std::memcpy(pptr(), data, static_cast<std::size_t>(size));
    pbump(static_cast<int>(size));
    return size;
  }
  return write_out(data, static_cast<std::size_t>(size)) ? size : 0;
}

int DescriptorBuffer::sync() { return write_out(nullptr, 0) ? 0 : -1; }

StandardOutput::StandardOutput() : buffer_(STDOUT_FILENO), previous_(std::cout.rdbuf(&buffer_)) {}

StandardOutput::~StandardOutput() {
  buffer_.pubsync();
  std::cout.rdbuf(previous_);
}

int StandardOutput::flush() {
  buffer_.pubsync();
  return buffer_.first_error();
}

}  // namespace zarvo
