// The stop signals caught and remembered on POSIX; SIGPIPE and SIGXFSZ ignored.
#pragma once

#include "platform/interrupts.h"

namespace dupsweep {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught and remembered, so the program can
// put its files and the terminal in order before it ends; SIGPIPE is ignored,
// so a closed screen does not cut a conversion short, and SIGXFSZ, so a write
// past the file-size limit fails like one to a full disk.
class PosixInterrupts final : public Interrupts {
 public:
  PosixInterrupts();
  int Pending() const override;
};

}  // namespace dupsweep
