#pragma once

#include "platform/signals.h"

namespace dupsweep {

// A signal asked the program to stop; the top level puts the files and the
// terminal in order and ends with 128 + the signal number.
struct Interrupted {
  int signal;
};

inline void StopIfInterrupted(const InterruptSource& interrupts) {
  if (const int signal = interrupts.Pending()) throw Interrupted{signal};
}

}  // namespace dupsweep
