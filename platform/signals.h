#pragma once

namespace dupsweep {

// Where the program learns that it has been asked to stop.
class InterruptSource {
 public:
  virtual ~InterruptSource() = default;
  // The number of a signal that arrived and has not been acted on, or 0.
  virtual int Pending() const = 0;
};

// SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught and remembered, so the program can
// put its files and the terminal in order before it ends; SIGPIPE is ignored,
// so a closed screen does not cut a conversion short, and SIGXFSZ, so a write
// past the file-size limit fails like one to a full disk.
class PosixSignals final : public InterruptSource {
 public:
  PosixSignals();
  int Pending() const override;
};

}  // namespace dupsweep
