#pragma once

namespace dupsweep {

// A signal asked the program to stop; the top level puts the files and the
// terminal in order and ends with 128 + the signal number.
struct Interrupted {
  int signal;
};

}  // namespace dupsweep
