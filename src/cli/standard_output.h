// Standard output as the program writes it: every byte goes through std::cout, and the first write
// that fails leaves its error number behind, so the one line that reports the failure at the end
// names its reason however much later that comes and whatever ran in between.
#pragma once

#include <array>
#include <streambuf>

namespace zarvo {

// A stream buffer that writes to a descriptor and keeps the error number of the first write that
// failed. From then on it writes nothing, and the stream it serves goes bad. A descriptor in
// non-blocking mode that cannot take more yet (EAGAIN) is waited for until it can: that is a slow
// reader, not a failure.
class DescriptorBuffer final : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd);
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

  // The error number of the first write that failed, 0 while none has.
  int first_error() const { return error_; }

 private:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

  // Writes out the held bytes, then `size` bytes at `data`; whether every byte was written.
  bool write_out(const char* data, std::size_t size);
  bool write_all(const char* data, std::size_t size);

  int fd_;
  int error_ = 0;
  std::array<char, 8192> held_;
};

// While one lives, std::cout writes to descriptor 1 through a DescriptorBuffer; when it goes,
// what is held is written out and std::cout gets its own buffer back.
class StandardOutput {
 public:
  StandardOutput();
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;
  ~StandardOutput();

  // Writes out what std::cout holds; the error number of the first write to standard output that
  // failed, 0 when every one succeeded.
  int flush();

 private:
  DescriptorBuffer buffer_;
  std::streambuf* previous_;
};

}  // namespace zarvo
