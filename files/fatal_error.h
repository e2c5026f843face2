// A failed file operation, as thrown by the record-file layer.
#pragma once

#include "rules/dos_errors.h"

namespace dupsweep {

// The place in the program that called a file operation. The driver names
// the places (driver/sites.h); the layers below only carry them.
enum class Site : int;

// A failed file operation: the error number to report, the place in the
// program that called the operation, and the host's own error when the host
// refused it (0 when the program found the fault itself, as with a write cut
// short), so that the user can be told the system's reason. Thrown by the
// record-file layer; the program's top level closes the files and reports it.
struct FatalError {
  DosError number;
  Site site;
  int host_error = 0;
};

[[noreturn]] void Fail(DosError number, Site site, int host_error = 0);

// Reports a host error as the program's error number, at `site`.
[[noreturn]] void FailHost(int host_error, Site site);

}  // namespace dupsweep
