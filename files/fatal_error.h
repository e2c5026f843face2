#pragma once

namespace dupsweep {

// A failed file operation: the error number to report, the place in the
// program that called the operation, and the host's own error when the host
// refused it (0 when the program found the fault itself, as with a write cut
// short), so that the user can be told the system's reason. Thrown by the
// record-file layer; the program's top level closes the files and reports it.
struct FatalError {
  int number;
  int site;
  int host_error = 0;
};

[[noreturn]] void Fail(int number, int site, int host_error = 0);

}  // namespace dupsweep
