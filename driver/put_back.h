#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/record_files.h"
#include "platform/diagnostics.h"
#include "platform/file_system.h"
#include "rules/run_record.h"

namespace dupsweep {

// What putting a stopped run's disk back acts on; every name is one that the
// run derived from its own command line, never one read from a file.
struct PutBackPlan {
  // Deleted each by exactly its name, never a pattern, and only while the
  // name still leads to that file when who it is is known.
  std::vector<CreatedFile> outputs;
  std::string old_file;  // where the log lies
  std::string log_file;  // the name it gets back, as its folder spelled it
  // Who the log is: OldFile is renamed back only while it is still that
  // file. Without it nothing is renamed.
  std::optional<FileSystem::FileId> log;
};

// What stopped putting back: said for the user; and whether the log still
// lies safe under OldFile, or OldFile is no longer the log at all.
struct PutBackFailure {
  std::string what;
  bool log_safe = true;
};

// Takes a stopped run's outputs away and gives the log its own name back:
// deletes each output that exists under exactly its name, then renames
// OldFile back. Each step looks before it acts, so the whole can be done
// again after it was cut short. Returns what failed; nullopt when all is
// done. The run record is its owner's business.
std::optional<PutBackFailure> PutSetBack(FileSystem& fs, const PutBackPlan& plan);

// How the disk is put back when a run ends before it is done. From the moment
// before the stale OldFile is deleted and the log is moved aside until the
// pass has closed its files, the run keeps a record of itself on disk, open
// and locked: no other run acts on it while this one lives. A run that fails
// or is stopped in between takes its outputs away and gives the log its name
// back; one killed outright is put back by the next run from the record
// (RecoverStoppedRun).
class PutBack {
 public:
  explicit PutBack(FileSystem& fs) : fs_(fs) {}
  ~PutBack();
  PutBack(const PutBack&) = delete;
  PutBack& operator=(const PutBack&) = delete;

  // Creates the run record exclusively and locked, writes it and makes it
  // and its folder entry durable; `log_file` is the name the log gets back,
  // `old_file` where it is moved. Failure is fatal; a record created in part
  // is taken away by Undo.
  void WriteRecord(const std::string& run_record, const std::string& log_file,
                   const std::string& old_file, const RunRecordFacts& facts);
  // The log, the file `log`, has been renamed to OldFile: from now on
  // putting back renames it back, while OldFile is still that file.
  void LogRenamed(const FileSystem::FileId& log) { moved_ = log; }
  // The log under OldFile is `log`, as measured on the handle held since the
  // survey: adds that to the record. Failure is fatal.
  void LogMoved(const FileSystem::FileId& log);
  // The pass made the temporary file `entry` beside the log: adds it to the
  // record, for the next run to delete should this one be killed. Failure is
  // fatal.
  void TemporaryMade(const std::string& entry);
  // The run created the output `output`: adds who it is to the record and
  // makes that durable, before anything is written to it, so that the next
  // run, should this one be killed, deletes that file and no other put
  // under its name. Failure is fatal.
  void OutputMade(const CreatedFile& output);
  // The pass has closed its files: deleting the record makes the run stand.
  // Failure is fatal, and the run is then put back like any other.
  void Commit();
  // The run ends before it is done: takes the outputs it created away (each
  // only while it is still the file created), gives the log its name back
  // (only while OldFile is still the log) and deletes the record, saying on
  // `out`, after `cause`, what was done or what the user is to do. Returns
  // whether it said anything: it does not when the log had not been moved
  // and the record went away as it should.
  bool Undo(const std::vector<CreatedFile>& created, Diagnostics& out,
            std::string_view cause = "the run did not finish");

 private:
  void CloseRecord();
  // Adds a line to the record, reporting a failure at `site`.
  void AddLine(const std::string& line, int site);
  // Deletes the record while its name still leads to the file held.
  int RemoveRecord();

  FileSystem& fs_;
  std::string run_record_;
  std::string log_file_;
  std::string old_file_;
  std::size_t record_size_ = 0;
  FileSystem::Handle record_;
  FileSystem::FileId record_id_;
  bool record_known_ = false;  // record_id_ taken
  bool record_open_ = false;
  bool record_deleted_ = false;
  std::optional<FileSystem::FileId> moved_;
};

}  // namespace dupsweep
