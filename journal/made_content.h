// Whether a file under an output's name holds only what the killed run that
// made it could have written there: who a file is (device, number, birth
// time) tells a reused number from the file the run made only where the
// system keeps birth times, and says nothing of what was written to the
// file by name after the kill.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace dupsweep {

struct MadeContent {
  enum class Verdict {
    kCouldBe,     // nothing in it that the run could not have written
    kCannot,      // something in it did not come from the run
    kUnreadable,  // it, or the log, could not be read
  };
  Verdict verdict = Verdict::kCannot;
  int host_error = 0;  // what stopped the reading, for kUnreadable
};

// A file the run copies records of 70 bytes to from the log (the new log,
// the repeats), both open: its whole records must be, in order, some of the
// log's records, and the piece after its last whole record, if any, the start
// of one that comes after them. Streams both once, in blocks.
MadeContent CopiedFromLog(FileSystem& fs, FileSystem::Handle file, std::uint64_t file_size,
                          FileSystem::Handle log, std::uint64_t log_size);

// The index, open: each whole node of 16 bytes is either all zero (not yet
// written) or node n's, with LineNo n and links of 0 or a record the log can
// have (`log_records` at most); the piece after the last whole node may be
// the start of one.
MadeContent IndexOfLog(FileSystem& fs, FileSystem::Handle tree, std::uint64_t tree_size,
                       std::uint64_t log_records);

}  // namespace dupsweep
