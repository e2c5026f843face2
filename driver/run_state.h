#pragma once

#include <cstdint>
#include <string>

namespace dupsweep {

// The state of one run, shared by the driver's steps and the report.
struct RunState {
  std::string LogFile;  // the log's name; after the rename, the new log's
  std::string OldFile;
  std::string TreeFile;
  std::string DupFile;

  std::uint64_t LogSize = 0;      // the log's bytes when it was measured
  std::uint32_t LineCount = 0;    // whole records in the log
  std::uint32_t UniqueCount = 0;  // records written to the new log
  std::uint32_t DupeCount = 0;    // records written to the duplicates file
  // Largest Accesses of the pass. Held in 32 bits: a chain of more than 65535
  // keys must not wrap to a small number.
  std::uint32_t WorstCase = 0;
  std::string StartTime;
};

}  // namespace dupsweep
