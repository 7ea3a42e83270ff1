// The buffer under standard output keeps the reason of the first write that failed, also when
// that write came after others had taken part of the text, and writes nothing after it.
#include "cli/standard_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "support/temp_dir.h"

namespace zarvo {
namespace {

// Everything `fd` (non-blocking) holds now.
std::string read_held(int fd) {
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  return text;
}

TEST(StandardOutput, AWriteThatFailsPartwayKeepsItsReasonAndNothingIsWrittenAfterIt) {
  // A pipe that nobody reads while the text is written: it takes what fits, and the next write
  // fails with EAGAIN, as the write end does not wait.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string text(1 << 20, 'a');
  DescriptorBuffer buffer(ends[1]);
  std::ostream out(&buffer);
  out << "{" << text;
  out.flush();
  EXPECT_FALSE(out.good());
  EXPECT_EQ(buffer.first_error(), EAGAIN);
  const std::string taken = read_held(ends[0]);
  EXPECT_GT(taken.size(), 1u);
  EXPECT_LT(taken.size(), text.size());
  EXPECT_EQ(taken, "{" + text.substr(0, taken.size() - 1));

  // With room in the pipe again, a later write still writes nothing and the first reason stays.
  out.clear();
  out << "}";
  out.flush();
  EXPECT_EQ(read_held(ends[0]), "");
  EXPECT_EQ(buffer.first_error(), EAGAIN);
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(StandardOutput, TextIsWrittenWholeInItsOrderWithNoErrorLeft) {
  const testing::TempDir dir;
  const int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  DescriptorBuffer buffer(fd);
  std::ostream out(&buffer);
  // Pieces that are held, one larger than what is held, and single characters past it.
  const std::string large(10000, 'b');
  const std::string characters(9000, 'c');
  out << "head " << 42 << ' ' << large << '\n';
  for (const char c : characters) out << c;
  out << "tail";
  out.flush();
  EXPECT_TRUE(out.good());
  EXPECT_EQ(buffer.first_error(), 0);
  ::close(fd);
  EXPECT_EQ(testing::read_file(dir / "out"), "head 42 " + large + "\n" + characters + "tail");
}

}  // namespace
}  // namespace zarvo
