// Writing standard output straight to its descriptor. The C library's stream, under std::cout by
// default, drops what it held when a write fails and leaves the error number to whatever runs next,
// so a flush at the end could tell that a write failed but not why.
#include "cli/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace zarvo {

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd) {
  setp(held_.data(), held_.data() + held_.size());
}

bool DescriptorBuffer::write_all(const char* data, std::size_t size) {
  if (error_ != 0) return false;
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that takes nothing and names no error would be tried forever.
      error_ = written < 0 ? errno : EIO;
      return false;
    }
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
