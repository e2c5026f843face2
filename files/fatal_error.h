#pragma once

namespace dupsweep {

// A failed file operation: the error number to report and the place in the
// program that called the operation. Thrown by the record-file layer; the
// program's top level closes the files and reports it.
struct FatalError {
  int number;
  int site;
};

[[noreturn]] void Fail(int number, int site);

}  // namespace dupsweep
