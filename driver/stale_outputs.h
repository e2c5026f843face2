// The stale outputs a run would delete, looked up by name, and a stale
// OldFile that holds records no other file holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/survey.h"
#include "files/record_files.h"
#include "platform/platform.h"
#include "rules/output_names.h"

namespace dupsweep {

// Who each stale output is, when one is there under its name and could be
// looked up (a folder too: it is no stale output, and the run stops there),
// and whether OldFile, an ordinary file, is the original of a converted set
// that --check finds consistent (that --undo would bring back).
struct StaleOutputs {
  std::optional<FileSystem::FileId> old_file, dup_file;
  bool old_there = false, dup_there = false;  // an entry, looked up or not
  bool old_of_consistent_set = false;
};
// Only reads: the set is checked as --check checks it (the new log opened as
// `log_on_disk`), within `memory_budget` bytes (0: no limit), and only when
// its files are all there and their sizes add up. A set that cannot be read,
// temporary files that fail, or memory that runs out while it is read, count
// as no consistent set.
StaleOutputs LookAtStaleOutputs(Platform& platform, const std::string& log_file,
                                const std::string& log_on_disk, const OutputNames& names,
                                std::uint64_t memory_budget);

// A run deletes a stale OldFile before it moves the log aside, and with it
// every record it holds that no file the run keeps holds too. Of the original
// of the set whose new log is the log, every whole record is, in turn, the
// log's next record (a signature met for the first time) or DupFile's next
// one (a repeat), which the set's consistent check, or else a walk through
// the three files side by side, shows; a file of the set deleted or changed
// since takes nothing away from that walk but what it held. Anything else it
// holds would be lost: records written to it after the run that made the set
// moved it aside (a scanner that kept the log open goes on appending to the
// file it holds), repeats whose DupFile is gone, the records of another log,
// bytes after its last whole record. Then says why the run stops, what to do
// and how to keep every byte; nothing when OldFile is no ordinary file, or
// loses nothing. Reads the log through its open handle, the others only as
// the ordinary file of exactly their names, a few blocks at a time. Throws
// Interrupted when a signal asks the program to stop.
std::optional<std::string> OldFileHoldsRecordsOfItsOwn(Platform& platform, RecordFiles& files,
                                                       const StaleOutputs& stale,
                                                       const LogMeasure& log,
                                                       const std::string& log_shown,
                                                       const OutputNames& names);

}  // namespace dupsweep
