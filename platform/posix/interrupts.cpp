// The stop signals caught and remembered on POSIX; SIGPIPE and SIGXFSZ ignored.
#include "platform/posix/interrupts.h"

#include <csignal>
#include <initializer_list>

namespace dupsweep {
namespace {

volatile std::sig_atomic_t pending_signal = 0;

extern "C" void RememberSignal(int signal_number) {
  if (pending_signal == 0) pending_signal = signal_number;
}

}  // namespace

PosixInterrupts::PosixInterrupts() {
  struct sigaction action {};
  action.sa_handler = RememberSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns at once
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit is a full disk to this program: the write fails, the
  // failure is reported and the disk put back, instead of a silent death.
  std::signal(SIGXFSZ, SIG_IGN);
}

int PosixInterrupts::Pending() const {
  return pending_signal;
}

}  // namespace dupsweep
