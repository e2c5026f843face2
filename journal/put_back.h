// Putting a stopped run's disk back, and the record a run keeps of itself
// for that while the log lies aside: written, synced, added to and deleted
// here alone.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/fatal_error.h"
#include "files/record_files.h"
#include "platform/diagnostics.h"
#include "platform/file_system.h"
#include "platform/held_file.h"
#include "rules/run_record.h"

namespace dupsweep {

// The places in the program that the record's own operations are reported
// at when they fail.
struct RecordSites {
  Site create;       // creating it
  Site write;        // writing its first lines
  Site sync;         // making them and its folder entry durable
  Site moved;        // adding the moved log's line
  Site temporary;    // adding a temporary file's line
  Site output;       // adding an output's line
  Site sync_output;  // making that durable
  Site remove;       // deleting it, and closing it then: the run stands
};

// Who a file is, as the record writes it down.
RecordedFile Recorded(const FileSystem::FileId& id);
// A file the run created, as the record writes down that it made it: its
// entry in its folder and who it is.
MadeFile Made(const std::string& name, const FileSystem::FileId& id);

// A file under one of a stopped run's names, as the steps that put its set
// back by hand treat it: only a file shown to be the run's own is deleted;
// any other is moved to another name, never deleted, as it may be a log of
// its own (a fresh one a scanner put under the log's name, say).
struct FileByHand {
  enum class Step {
    kDelete,        // the run made it
    kMoveNotMade,   // the run did not make it
    kMoveUnproven,  // it could not be shown to be the run's
  };
  std::string name;
  Step step = Step::kDelete;
};
// The steps as a sentence: one for each file, in turn, then "rename
// `old_file` to `log_file`, then delete `record`".
std::string StepsByHand(const std::vector<FileByHand>& files, const std::string& old_file,
                        const std::string& log_file, const std::string& record);

// Who the folder is that the folder part of `name` leads to (the current
// folder when it has none), as the host tells it apart from every other.
int IdentifyFolderOf(FileSystem& fs, std::string_view name, FileSystem::FileId* id);
// The log's folder as a record writes it down: who it is and the way to it
// from the folder of `run_record`; the host error when who it is cannot be
// told.
int LogFolder(FileSystem& fs, const std::string& run_record, const std::string& log_file,
              RecordedFolder* folder);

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
  std::string undeleted = {};  // the output whose deletion failed, when that was the step
  bool renaming = false;       // the step that failed renamed OldFile back
  int host_error = 0;          // why the deletion or the rename failed, when that was the step
};

// An output that putting back could not delete, and why (the host error).
struct Undeleted {
  std::string name;
  int host_error = 0;
};

// Takes a stopped run's outputs away and gives the log its own name back:
// deletes each output that exists under exactly its name, then renames
// OldFile back. Each step looks before it acts, so the whole can be done
// again after it was cut short. Returns what failed; nullopt when all is
// done. The run record is its owner's business. With `undeleted`, an output
// that cannot be deleted (a read-only one, say) does not keep the log from
// its name: it is left, added there, and the rest is done; only one under
// the log's own name stops it.
std::optional<PutBackFailure> PutSetBack(FileSystem& fs, const PutBackPlan& plan,
                                         std::vector<Undeleted>* undeleted = nullptr);

// How the disk is put back when a run ends before it is done. From the moment
// before the stale OldFile is deleted and the log is moved aside until the
// pass has closed its files, the run keeps a record of itself on disk, open
// and locked: no other run acts on it while this one lives. A run that fails
// or is stopped in between takes its outputs away and gives the log its name
// back; one killed outright is put back by the next run from the record
// (RecoverStoppedRun).
class PutBack {
 public:
  PutBack(FileSystem& fs, const RecordSites& sites) : fs_(fs), sites_(sites), record_(fs) {}
  PutBack(const PutBack&) = delete;
  PutBack& operator=(const PutBack&) = delete;

  // Creates the run record exclusively and locked, writes it and makes it
  // and its folder entry durable; `log_file` is the name the log gets back,
  // `old_file` where it is moved, `log` who the log is (and `moved`, who it
  // is under OldFile, when it lies there already); `outputs`, files of the
  // set that the next run is to delete should this one be killed. Failure is
  // fatal; a record created in part is taken away by Undo.
  void WriteRecord(const std::string& run_record, const std::string& log_file,
                   const std::string& old_file, const FileSystem::FileId& log,
                   const std::optional<FileSystem::FileId>& moved = std::nullopt,
                   const std::vector<CreatedFile>& outputs = {});
  // The log, the file `log`, has been renamed to OldFile: from now on
  // putting back renames it back, while OldFile is still that file.
  void LogRenamed(const FileSystem::FileId& log);
  // The log under OldFile is `log`, as measured on the handle held since the
  // survey: adds that to the record. Failure is fatal.
  void LogMoved(const FileSystem::FileId& log);
  // The pass made the temporary file `entry` beside the log: adds it to the
  // record, for the next run to delete should this one be killed. Failure is
  // fatal.
  void TemporaryMade(const std::string& entry);
  // That temporary file is made, and is `id`: adds who it is, so that the
  // next run deletes that file under its name and no other. Not made
  // durable, as its data is not either. Failure is fatal.
  void TemporaryIdentified(const std::string& entry, const FileSystem::FileId& id);
  // The run is about to create the output `name`: adds its name to the
  // record, so that the next run, should this one be killed before the
  // output's line below is written, knows the empty file it finds there for
  // this run's own. Not made durable, as a temporary file's name is not.
  // Failure is fatal.
  void OutputComing(const std::string& name);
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
  // Where the record stands; each step checks that it comes in its turn.
  enum class State {
    kNone,     // not created: nothing to put back
    kHeld,     // on disk, open and locked
    kDeleted,  // deleted by Commit, which then failed: the run is put back yet
    kStands,   // deleted and closed: the run stands
    kUndone,   // the run was put back
  };
  // Fails as a fault of the program unless the record is in one of `states`.
  void Expect(std::initializer_list<State> states) const;
  // Adds a line to the record, reporting a failure at `site`.
  void AddLine(const std::string& line, Site site);
  // Deletes the record while its name still leads to the file held.
  int RemoveRecord();

  FileSystem& fs_;
  RecordSites sites_;
  State state_ = State::kNone;
  std::string run_record_;
  std::string log_file_;
  std::string old_file_;
  std::size_t record_size_ = 0;
  HeldFile record_;
  std::optional<FileSystem::FileId> record_id_;  // unknown when asking failed
  std::optional<FileSystem::FileId> moved_;
};

}  // namespace dupsweep
