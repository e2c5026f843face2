// How a run that threw ends: a failure reported, a stop tidied up, each with its exit code.
#pragma once

#include <new>

#include "driver/exit_codes.h"
#include "driver/sites.h"
#include "files/fatal_error.h"
#include "platform/interrupts.h"
#include "rules/dos_errors.h"

namespace dupsweep {

// The end of a run that threw, called from its `catch (...)`: a failed
// operation, or memory that ran out (error 8 at its site), goes to `fail`,
// which reports it and returns the exit code; a stop asked for goes to
// `stopped`, which tidies up, and the exit code is 128 + the signal. Any
// other exception goes on up, as if the run had not caught it.
template <typename Fail, typename Stopped>
int ExitOfThrownRun(Fail&& fail, Stopped&& stopped) {
  try {
    throw;
  } catch (const FatalError& error) {
    return fail(error);
  } catch (const std::bad_alloc&) {
    return fail(FatalError{DosError::kOutOfMemory, Site::kOutOfMemory});
  } catch (const Interrupted& interrupted) {
    stopped();
    return kSignalExitBase + interrupted.signal;
  }
}

}  // namespace dupsweep
