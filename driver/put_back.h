#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/file_system.h"
#include "rules/run_record.h"

namespace dupsweep {

// Takes a stopped run's outputs away and gives the log its own name back:
// deletes each output that exists under exactly its name, renames OldFile
// back to the log's name when `rename_back`, then deletes the run record when
// it is there. Each step looks before it acts, so the whole can be done again
// after it was cut short. Returns what failed, for the user; nullopt when all
// is done.
std::optional<std::string> UndoRun(FileSystem& fs, const std::vector<std::string>& outputs,
                                   const RunRecordFacts& facts, bool rename_back,
                                   const std::string& run_record);

// How the disk is put back when a run ends before it is done. From the moment
// the log is moved aside until the pass has closed its files the run keeps a
// record of itself on disk; a run that fails or is stopped in between takes
// its outputs away and gives the log its name back, and one killed outright
// is put back by the next run from the record.
class PutBack {
 public:
  explicit PutBack(FileSystem& fs) : fs_(fs) {}

  // Writes the run record, exclusively, and makes it and its folder entry
  // durable before the log is moved. Failure is fatal; a record created in
  // part is taken away by Undo.
  void WriteRecord(const std::string& run_record, const RunRecordFacts& facts);
  // The log now lies under OldFile.
  void LogMoved() { moved_ = true; }
  // The pass has closed its files: deleting the record makes the run stand.
  // Failure is fatal, and the run is then put back like any other.
  void Commit();
  // The run ends before it is done: takes the outputs it created away, gives
  // the log its name back and deletes the record, saying on `out` what was
  // done or what the user is to do.
  void Undo(const std::vector<std::string>& created, Diagnostics& out);

 private:
  FileSystem& fs_;
  std::string run_record_;
  RunRecordFacts facts_;
  bool record_created_ = false;
  bool moved_ = false;
};

}  // namespace dupsweep
