// Which of the standard streams were closed when the process started. Each closed one is held
// from then on by /dev/null, so that no file the program opens ever takes its number and receives
// what was meant for the stream.
#pragma once

namespace zarvo {

struct ClosedStandardStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Descriptors 0, 1 and 2 as the process found them. Before any other code of the program runs
// (while the program loads, ahead of every other initializer), each one that was closed is opened
// on /dev/null the other way round: standard input for writing only, standard output and error for
// reading only. A read or write on it still fails with EBADF, as on a closed descriptor, so every
// use of a closed stream keeps its outcome ("failed to write standard output: Bad file
// descriptor"); only its number is taken.
ClosedStandardStreams closed_standard_streams();

}  // namespace zarvo
