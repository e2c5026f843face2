/*
 * Keeps a run's record on disk and reverses a run that does not finish, working from what this
 * object holds in memory. WriteRecord has to come first, since AddLine appends through the handle
 * and at the offset it leaves; the later lines tell of the moved log, the temporary files and the
 * outputs. Two pieces of state steer the end: `record_open_` says that the record is held,
 * `moved_` that the log lies under OldFile. Commit clears both, after which Undo does nothing.
 * Until then Undo calls PutSetBack if `moved_` is set, and deletes the record only after that
 * succeeded.
 */
#include "driver/put_back.h"

#include "driver/sites.h"
#include "files/fatal_error.h"
#include "files/record_file.h"
#include "platform/error_map.h"

namespace dupsweep {
namespace {

std::string Failed(const std::string& what, int host_error) {
  return what + " failed with error " + std::to_string(DosErrorFromHost(host_error));
}

}  // namespace

std::optional<PutBackFailure> PutSetBack(FileSystem& fs, const PutBackPlan& plan) {
  // The outputs go first because one of them can be the new log, standing under the very name that
  // the rename below needs free.
  for (const CreatedFile& output : plan.outputs) {
    if (!fs.ExistsExactly(output.name)) continue;
    const FileSystem::FileId* expected = output.id ? &*output.id : nullptr;
    if (const int err = fs.RemoveExactly(output.name, expected); err != 0) {
      // This error is taken to mean that the entry is not `expected`. The log has not been touched
      // yet, so `log_safe` keeps its default of true.
      if (DosErrorFromHost(err) == dos_error::kFileExists) {
        return PutBackFailure{output.name +
                              " is no longer the file this run created, and was "
                              "left as it is"};
      }
      return PutBackFailure{Failed("deleting " + output.name, err)};
    }
  }
  // A missing OldFile counts as success: an earlier attempt may have renamed it already.
  if (plan.log && fs.ExistsExactly(plan.old_file)) {
    FileSystem::FileId now;
    if (const int err = fs.IdentifyEntry(plan.old_file, &now); err != 0) {
      return PutBackFailure{Failed("looking at " + plan.old_file, err)};
    }
    if (!now.SameFile(*plan.log)) {
      // The one failure that sets `log_safe` to false, which makes Undo warn against renaming
      // instead of explaining how to do it. The outputs have been dealt with by now; only the
      // rename is withheld.
      return PutBackFailure{plan.old_file +
                                " is no longer the log that was moved aside, and was "
                                "left as it is",
                            false};
    }
    if (const int err = fs.Rename(plan.old_file, plan.log_file); err != 0) {
      return PutBackFailure{Failed("renaming " + plan.old_file + " to " + plan.log_file, err)};
    }
  }
  return std::nullopt;
}

// Closes the handle but leaves the record on disk, so a run that ends without Commit or Undo can
// still be put back by the next one.
PutBack::~PutBack() {
  CloseRecord();
}

void PutBack::CloseRecord() {
  // Commit, Undo and the destructor can follow one another; the flag, cleared before the close,
  // keeps the handle from being closed twice.
  if (!record_open_) return;
  record_open_ = false;
  fs_.Close(record_);
}

int PutBack::RemoveRecord() {
  // When Identify failed in WriteRecord there is no identity to compare, and the record is deleted
  // by its name alone.
  return fs_.RemoveExactly(run_record_, record_known_ ? &record_id_ : nullptr);
}

void PutBack::WriteRecord(const std::string& run_record, const std::string& log_file,
                          const std::string& old_file, const RunRecordFacts& facts) {
  run_record_ = run_record;
  log_file_ = log_file;
  old_file_ = old_file;
  if (const int err = fs_.CreateLocked(run_record, &record_); err != 0) {
    FailHost(err, site::kCreateRecord);
  }
  // Set only once the create has succeeded. If the create fails, Undo finds the flag false and
  // leaves whatever has that name alone; if a later step fails, Undo deletes the partial record.
  record_open_ = true;
  int err = fs_.Identify(record_, &record_id_);
  record_known_ = err == 0;
  // Each step runs only while `err` is 0, and `site` changes along with the steps, so the one
  // FailHost at the end names the right place. A failed folder sync is reported under kSyncRecord
  // too.
  int site = site::kCreateRecord;
  if (err == 0) {
    site = site::kWriteRecord;
    const std::string bytes = EncodeRunRecord(facts);
    std::size_t done = 0;
    err = fs_.WriteAt(record_, 0, bytes.data(), bytes.size(), &done);
    // A write cut short is a full disk, whatever the system calls it.
    if (err == 0 && done != bytes.size()) Fail(dos_error::kDiskFull, site::kWriteRecord);
    record_size_ = bytes.size();
  }
  if (err == 0) {
    site = site::kSyncRecord;
    err = fs_.Sync(record_);
  }
  // The record stays open, and locked, until it is deleted.
  if (err == 0) err = fs_.SyncFolder(run_record);
  if (err != 0) FailHost(err, site);
}

void PutBack::AddLine(const std::string& line, int site) {
  std::size_t done = 0;
  const int err = fs_.WriteAt(record_, record_size_, line.data(), line.size(), &done);
  if (err != 0) FailHost(err, site);
  if (done != line.size()) Fail(dos_error::kDiskFull, site);
  // Moved on only after a complete write, so lines follow each other without gaps: after a record
  // of 120 bytes, a line of 40 goes to offset 120 and the next one to 160.
  record_size_ += line.size();
}

void PutBack::LogMoved(const FileSystem::FileId& log) {
  // Not synced: a kill leaves what was written to the system; after a power
  // loss the record's first identity is the log's, which the rename kept.
  AddLine(EncodeMovedLine({log.device, log.inode, log.size, log.mtime_ns}), site::kRecordMoved);
}

void PutBack::TemporaryMade(const std::string& entry) {
  // Not synced either: a kill leaves what was written to the system.
  AddLine(EncodeTemporaryLine(entry), site::kRecordTemporary);
}

void PutBack::OutputMade(const CreatedFile& output) {
  // Without who it is, the file is left out: the next run then leaves
  // whatever stands under its name alone.
  if (!record_open_ || !output.id) return;
  const FileSystem::FileId& id = *output.id;
  AddLine(EncodeMadeLine(
              {std::string(SplitFolder(output.name).entry), id.device, id.inode, id.born_ns}),
          site::kRecordOutput);
  if (const int err = fs_.Sync(record_); err != 0) FailHost(err, site::kSyncRecordOutput);
}

void PutBack::Commit() {
  if (!record_open_) return;
  // Deleted before the handle is closed, so the lock is held until the name is gone.
  if (const int err = RemoveRecord(); err != 0) FailHost(err, site::kDeleteRecord);
  // Set before the close, which can still fail: `moved_` is then still there, so Undo puts the log
  // back but does not try to delete the record a second time.
  record_deleted_ = true;
  record_open_ = false;
  if (const int err = fs_.Close(record_); err != 0) {
    FailHost(err, site::kDeleteRecord);
  }
  moved_.reset();
}

bool PutBack::Undo(const std::vector<CreatedFile>& created, Diagnostics& out,
                   std::string_view cause) {
  if (!record_open_ && !moved_) return false;  // nothing moved, nothing created
  const std::optional<PutBackFailure> failure =
      moved_ ? PutSetBack(fs_, {created, old_file_, log_file_, moved_}) : std::nullopt;
  std::string record_failure;
  // If putting back failed, the record stays, because the next run needs it to try again.
  if (!failure && !record_deleted_) {
    if (const int err = RemoveRecord(); err != 0) {
      record_failure = Failed("deleting " + run_record_, err);
    }
  }
  CloseRecord();
  const std::string why(cause);
  if (!moved_) {
    if (!record_failure.empty()) {
      out.Line(why + "; " + record_failure + "; delete " + run_record_ + " before the next run");
    }
    return !record_failure.empty();
  }
  if (!failure && record_failure.empty()) {
    out.Line(why + "; " + log_file_ + " is back under its own name");
  } else if (!failure) {
    out.Line(why + "; " + log_file_ + " is back under its own name, but " + record_failure +
             "; delete " + run_record_ + " by hand");
  } else if (failure->log_safe) {
    out.Line(why + " and the disk could not be put back (" + failure->what +
             "): the log is safe in " + old_file_ + "; run DupSweep on " + log_file_ +
             " again to put it back, or by hand delete the outputs, rename " + old_file_ + " to " +
             log_file_ + " and delete " + run_record_);
  } else {
    out.Line(why + " and the disk could not be put back (" + failure->what +
             "): something replaced the log during the run, so nothing more was changed; find "
             "the log before you delete or rename anything, and keep " +
             run_record_);
  }
  return true;
}

}  // namespace dupsweep
