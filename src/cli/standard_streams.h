// Which of the standard streams were closed when the process started. Each closed one is held
// from then on by a descriptor that names the root directory only as a path, so that no file the
// program opens ever takes its number and receives what was meant for the stream.
#pragma once

#include <boost/system/result.hpp>

namespace zarvo {

struct ClosedStandardStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Descriptors 0, 1 and 2 as the process found them. Before any other code of the program runs
// (while the program loads, ahead of every other initializer), each one that was closed is held
// with hold_if_closed. When one cannot be held, the process ends at once with status 71 (EX_OSERR
// of sysexits.h) after "failed to hold closed standard output: <reason>" on standard error, if
// standard error is open.
ClosedStandardStreams closed_standard_streams();

// Whether `fd` was closed; a closed one is now held with the root directory opened as a path
// (O_PATH), which opens no device, so it can neither block, as a FIFO in place of /dev/null would,
// nor be missing. Every read and write on it fails with EBADF, as on a closed descriptor, so every
// use of a closed stream keeps its outcome ("failed to write standard output: Bad file
// descriptor"); only its number is taken. Like the stream it stands for, it is inherited by the
// programs this one starts, which thus find that number taken as well. The error when it cannot
// be held (too many open descriptors).
boost::system::result<bool> hold_if_closed(int fd);

}  // namespace zarvo
