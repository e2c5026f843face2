#pragma once

namespace dupsweep {

// Where the program learns that it has been asked to stop.
class InterruptSource {
 public:
  virtual ~InterruptSource() = default;
  // The number of a signal that arrived and has not been acted on, or 0.
  virtual int Pending() const = 0;
};

}  // namespace dupsweep
