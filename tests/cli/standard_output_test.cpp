// The buffer under standard output keeps the reason of the first write that failed, also when
// that write came after others had taken part of the text, and writes nothing after it; a
// non-blocking descriptor that takes nothing for a while is waited for, not failed.
#include "cli/standard_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <thread>

#include "cli/program_runs.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

// `size` bytes of counted words, so that a piece lost, doubled or out of place shows.
std::string numbered_text(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += std::to_string(i) + ' ';
  text.resize(size);
  return text;
}

// Everything `fd` (non-blocking) holds now.
std::string read_held(int fd) {
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  return text;
}

TEST(StandardOutput, AWriteThatFailsPartwayKeepsItsReasonAndNothingIsWrittenAfterIt) {
  // A non-blocking pipe whose reader takes the first bytes and then closes it, while the writer
  // waits for room: the text is cut short by EPIPE.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const std::string text = numbered_text(1 << 20);
  DescriptorBuffer buffer(ends[1]);
  std::ostream out(&buffer);
  constexpr std::size_t kTaken = 1000;
  std::string taken(kTaken, '\0');
  std::thread reader([&] {
    std::size_t done = 0;
    for (ssize_t n; done < kTaken && (n = ::read(ends[0], &taken[done], kTaken - done)) > 0;) {
      done += static_cast<std::size_t>(n);
    }
    taken.resize(done);
    ::close(ends[0]);
  });
  // The write that finds no reader raises SIGPIPE; blocked on the writing thread, it stays
  // pending there and goes with the thread.
  std::thread writer([&] {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    out << "{" << text;
    out.flush();
  });
  writer.join();
  reader.join();
  EXPECT_FALSE(out.good());
  EXPECT_EQ(buffer.first_error(), EPIPE);
  EXPECT_EQ(taken, "{" + text.substr(0, kTaken - 1));

  // With a reader on the descriptor again, a later write still writes nothing and the first
  // reason stays.
  int fresh[2];
  ASSERT_EQ(::pipe2(fresh, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_EQ(::dup3(fresh[1], ends[1], O_CLOEXEC), ends[1]);
  ::close(fresh[1]);
  out.clear();
  out << "}";
  out.flush();
  EXPECT_EQ(read_held(fresh[0]), "");
  EXPECT_EQ(buffer.first_error(), EPIPE);
  ::close(fresh[0]);
  ::close(ends[1]);
}

TEST(StandardOutput, ANonBlockingPipeReadLateGetsTheWholeTextAndNoError) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  // Kept by the test to see the pipe full; the reader meets the end once the writer has closed
  // its own.
  const int watched = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 0);
  ASSERT_GE(watched, 0);
  const std::string text = numbered_text(1 << 20);
  int error = -1;
  std::thread writer([&] {
    DescriptorBuffer buffer(ends[1]);
    std::ostream out(&buffer);
    out << "{" << text << "}";
    out.flush();
    error = buffer.first_error();
    ::close(ends[1]);
  });
  // Nothing is read until the pipe is full, so the writer has met a pipe that takes nothing more.
  const bool full = testing::wait_until_pipe_full(watched);
  ::close(watched);
  const std::string got = testing::read_all(ends[0]);
  writer.join();
  ::close(ends[0]);
  EXPECT_TRUE(full);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(got.size(), text.size() + 2);
  EXPECT_TRUE(got == "{" + text + "}");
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
