// Holding a closed descriptor: its number is taken by a descriptor that every read and write
// refuses with EBADF, as the closed one did, and that the programs started from here inherit; an
// open descriptor is left as it is.
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace zarvo {
namespace {

// The lowest free descriptor number, free again on return.
int lowest_free_number() {
  const int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ::close(fd);
  return fd;
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(StandardStreams, AClosedDescriptorIsHeldByOneThatRefusesReadsAndWritesAsTheClosedOneDid) {
  struct Case {
    const char* name;
    int above_lowest_free;  // how far the descriptor lies above the lowest free number
  };
  const Case cases[] = {
      {"the lowest free number, where opening lands", 0},
      {"above a free number, where the held one is put in place", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int lowest = lowest_free_number();
    const int fd = lowest + c.above_lowest_free;
    ASSERT_FALSE(is_open(fd));

    const auto held = hold_if_closed(fd);
    ASSERT_TRUE(held.has_value()) << held.error().message();
    EXPECT_TRUE(*held);
    ASSERT_TRUE(is_open(fd));
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "a program started from here would find "
                                                       "the number free";
    char byte = 'x';
    errno = 0;
    EXPECT_EQ(::write(fd, &byte, 1), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(::read(fd, &byte, 1), -1);
    EXPECT_EQ(errno, EBADF);
    // Nothing else was left open on the way.
    if (c.above_lowest_free > 0) EXPECT_FALSE(is_open(lowest));
    ::close(fd);
  }
}

TEST(StandardStreams, AnOpenDescriptorIsLeftAsItIs) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const auto held = hold_if_closed(ends[1]);
  ASSERT_TRUE(held.has_value());
  EXPECT_FALSE(*held);
  EXPECT_EQ(::write(ends[1], "y", 1), 1);
  char byte = 0;
  EXPECT_EQ(::read(ends[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace zarvo
