#include "driver/put_back.h"

#include "driver/sites.h"
#include "files/fatal_error.h"
#include "platform/error_map.h"

namespace dupsweep {
namespace {

std::string Failed(const std::string& what, int host_error) {
  return what + " failed with error " + std::to_string(DosErrorFromHost(host_error));
}

}  // namespace

std::optional<std::string> UndoRun(FileSystem& fs, const std::vector<std::string>& outputs,
                                   const RunRecordFacts& facts, bool rename_back,
                                   const std::string& run_record) {
  for (const std::string& output : outputs) {
    if (!fs.ExistsExactly(output)) continue;
    if (const int err = fs.Remove(output); err != 0) return Failed("deleting " + output, err);
  }
  if (rename_back && fs.ExistsExactly(facts.old_file)) {
    if (const int err = fs.Rename(facts.old_file, facts.log_file); err != 0) {
      return Failed("renaming " + facts.old_file + " to " + facts.log_file, err);
    }
  }
  if (fs.ExistsExactly(run_record)) {
    if (const int err = fs.Remove(run_record); err != 0) {
      return Failed("deleting " + run_record, err);
    }
  }
  return std::nullopt;
}

void PutBack::WriteRecord(const std::string& run_record, const RunRecordFacts& facts) {
  run_record_ = run_record;
  facts_ = facts;
  FileSystem::Handle handle;
  if (const int err = fs_.CreateNew(run_record, &handle, FileSystem::kOwnerOnly); err != 0) {
    Fail(DosErrorFromHost(err), site::kCreateRecord);
  }
  record_created_ = true;
  int err = 0;
  int site = site::kWriteRecord;
  try {
    const std::string bytes = EncodeRunRecord(facts);
    std::size_t done = 0;
    err = fs_.WriteAt(handle, 0, bytes.data(), bytes.size(), &done);
    // A write cut short is a full disk, whatever the system calls it.
    if (err == 0 && done != bytes.size()) Fail(dos_error::kDiskFull, site::kWriteRecord);
    if (err == 0) {
      err = fs_.Sync(handle);
      site = site::kSyncRecord;
    }
  } catch (...) {
    fs_.Close(handle);  // memory ran out
    throw;
  }
  const int close_err = fs_.Close(handle);
  if (err == 0) err = close_err;
  if (err == 0) err = fs_.SyncFolder(run_record);
  if (err != 0) Fail(DosErrorFromHost(err), site);
}

void PutBack::Commit() {
  if (!record_created_) return;
  if (const int err = fs_.Remove(run_record_); err != 0) {
    Fail(DosErrorFromHost(err), site::kDeleteRecord);
  }
  record_created_ = false;
  moved_ = false;
}

void PutBack::Undo(const std::vector<std::string>& created, Diagnostics& out) {
  if (!record_created_) return;  // nothing moved, nothing created
  const std::optional<std::string> failure =
      UndoRun(fs_, moved_ ? created : std::vector<std::string>{}, facts_, moved_, run_record_);
  record_created_ = false;
  if (!moved_) {
    if (failure) out.Line(*failure + "; delete " + run_record_ + " before the next run");
    return;
  }
  if (!failure) {
    out.Line("the run did not finish; " + facts_.log_file + " is back under its own name");
  } else if (fs_.ExistsExactly(facts_.old_file)) {
    out.Line("the run did not finish and the disk could not be put back (" + *failure +
             "): the log is safe in " + facts_.old_file + "; run DupSweep on " + facts_.log_file +
             " again to put it back, or by hand delete the outputs, rename " + facts_.old_file +
             " to " + facts_.log_file + " and delete " + run_record_);
  } else {
    out.Line("the run did not finish; " + facts_.log_file + " is back under its own name, but " +
             *failure + "; delete " + run_record_ + " by hand");
  }
}

}  // namespace dupsweep
