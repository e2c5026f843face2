// The stale outputs a run would delete, looked up by name, and a stale
// OldFile that holds records no other file holds.
#pragma once

#include <optional>
#include <string>

#include "platform/file_system.h"
#include "rules/output_names.h"

namespace dupsweep {

// Who each stale output is, when one is there under its name and could be
// looked up (a folder too: it is no stale output, and the run stops there).
// TreeFile is looked up only beside an ordinary OldFile and DupFile.
struct StaleOutputs {
  std::optional<FileSystem::FileId> old_file, tree_file, dup_file;
  bool old_there = false, dup_there = false;  // an entry, looked up or not
};
StaleOutputs LookAtStaleOutputs(FileSystem& fs, const OutputNames& names);

// A run deletes a stale OldFile before it moves the log aside. That file is
// the original of the set its IndexFile and DupFile were made from, which
// between them account for every record of it: one node for each record the
// new log kept, one record for each repeat. Records written to it after that
// run moved it aside (a scanner that kept the log open goes on appending to
// the file it holds) are in no other file, and deleting it would lose them.
// When all three are ordinary files and OldFile holds more whole records than
// the other two account for, says why the run stops and what to do; nothing
// otherwise.
std::optional<std::string> OldFileHoldsRecordsOfItsOwn(FileSystem& fs, const StaleOutputs& stale,
                                                       const std::string& log_shown,
                                                       const OutputNames& names);

}  // namespace dupsweep
