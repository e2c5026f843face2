// The interrupts interface: a stop asked for, and Interrupted thrown to obey it.
#pragma once

namespace dupsweep {

// Where the program learns that it has been asked to stop: a stop signal, or
// on Windows a console event that stands for one.
class Interrupts {
 public:
  virtual ~Interrupts() = default;
  // The number of a signal that arrived and has not been acted on, or 0.
  virtual int Pending() const = 0;
};

// A signal asked the program to stop; the top level puts the files and the
// terminal in order and ends with 128 + the signal number.
struct Interrupted {
  int signal;
};

inline void StopIfInterrupted(const Interrupts& interrupts) {
  if (const int signal = interrupts.Pending()) throw Interrupted{signal};
}

}  // namespace dupsweep
