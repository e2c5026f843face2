/*
 * Looks for the record that a stopped run of this log left, and settles it before the caller goes
 * on. RecoverStoppedRun reads and decodes the record, compares it with the names derived from the
 * log, then looks at OldFile, and only after that calls UndoRun, so a refusal on the way leaves
 * the disk as it was. A result of nullopt lets the caller continue, because there was no record or
 * it has been dealt with; kRecordExitCode stops it, with the reason already written to the
 * diagnostics.
 */
#include "driver/recovery.h"

#include <algorithm>
#include <vector>

#include "driver/put_back.h"
#include "platform/error_map.h"
#include "rules/dos_errors.h"
#include "rules/output_names.h"
#include "rules/run_record.h"
#include "rules/upper_case.h"

namespace dupsweep {
namespace {

// Reads a whole small file; the host error, 0 on success.
int ReadSmallFile(FileSystem& fs, const std::string& name, std::string* bytes,
                  std::uint64_t* size) {
  FileSystem::Handle handle;
  if (const int err = fs.Open(name, FileSystem::Access::kReadOnly, &handle); err != 0) return err;
  int err = 0;
  try {
    err = fs.Size(handle, size);
    // With a null `bytes` the file is only measured, which is how OldFile is checked below without
    // reading it.
    if (err == 0 && bytes != nullptr) {
      // `*size` gets the full length, but at most kRunRecordReadLimit bytes are read, so a huge
      // file under the record's name does not fill the memory.
      bytes->resize(static_cast<std::size_t>(std::min<std::uint64_t>(*size, kRunRecordReadLimit)));
      std::size_t done = 0;
      err = fs.ReadAt(handle, 0, bytes->data(), bytes->size(), &done);
      bytes->resize(done);
    }
  } catch (...) {
    fs.Close(handle);  // memory ran out
    throw;
  }
  const int close_err = fs.Close(handle);
  // An error from measuring or reading wins over one from closing, but a failed close alone still
  // counts as a failure.
  return err != 0 ? err : close_err;
}

}  // namespace

std::optional<int> RecoverStoppedRun(Platform& platform, const std::string& log_file) {
  FileSystem& fs = platform.files;
  Diagnostics& out = platform.diagnostics;
  const std::string record = DeriveOutputNames(log_file).run_record;
  if (!fs.ExistsExactly(record)) return std::nullopt;

  std::string bytes;
  std::uint64_t size = 0;
  if (const int err = ReadSmallFile(fs, record, &bytes, &size); err != 0) {
    // A link that leads nowhere holds no record: there is none.
    if (DosErrorFromHost(err) == dos_error::kFileNotFound) return std::nullopt;
    out.Line(record + " cannot be read (error " + std::to_string(DosErrorFromHost(err)) +
             "); DupSweep keeps the record of a run under this name: move it away, then run "
             "again");
    return kRecordExitCode;
  }
  const DecodedRunRecord decoded = DecodeRunRecord(bytes);
  if (decoded.kind == DecodedRunRecord::Kind::kForeign) {
    out.Line(record +
             " is not a record of DupSweep, which keeps the record of a run under "
             "this name: nothing was changed; move the file away, then run again");
    return kRecordExitCode;
  }
  // A record cut short was being written when its run was killed, before
  // that run moved the log: it stands for the log named here.
  const bool cut_short = decoded.kind == DecodedRunRecord::Kind::kCutShort;
  // The size of 0 is only a filler: a cut-short record returns before the size comparison further
  // down.
  const RunRecordFacts facts =
      cut_short ? RunRecordFacts{log_file, 0, DeriveOutputNames(log_file).old_file} : decoded.facts;
  // The names are derived again from the log that the record names, and must lead back to this
  // same record and to the OldFile it gives. Otherwise nothing it says is acted on.
  const OutputNames names = DeriveOutputNames(UpperCase(facts.log_file));
  const bool consistent = (cut_short || decoded.kind == DecodedRunRecord::Kind::kValid) &&
                          names.run_record == record && names.old_file == facts.old_file;
  auto mismatch = [&](const std::string& why) {
    out.Line(record + " records a run that did not finish, but " + why +
             ": nothing was changed; check the log and its outputs by hand (dupsweep --check), "
             "then delete " +
             record + " and run again");
    return kRecordExitCode;
  };
  if (!consistent) return mismatch("it is damaged or was written for another folder");
  // Without an OldFile, the file under the log's name may be the log itself. That name is among
  // the outputs listed further down, so here UndoRun gets an empty list.
  if (!fs.ExistsExactly(facts.old_file)) {
    // The run was stopped before it moved the log, or was put back since.
    if (const auto failure = UndoRun(fs, {}, facts, false, record)) {
      out.Line(*failure + "; delete " + record + " by hand, then run again");
      return kRecordExitCode;
    }
    out.Line("deleted " + record + ", left by a run that had not moved " + facts.log_file +
             " aside");
    return std::nullopt;
  }
  // The record is written before a stale OldFile is deleted, so this OldFile may come from an
  // earlier run; renaming it back could put old records in the log's place.
  if (cut_short) return mismatch("it was cut short, and " + facts.old_file + " is there");
  std::uint64_t old_size = 0;
  const int err = ReadSmallFile(fs, facts.old_file, nullptr, &old_size);
  // OldFile passes for the moved log only at exactly the recorded size: with 5000 bytes recorded
  // and 5200 found, the run stops before any output is deleted.
  if (err != 0 || old_size != facts.log_size) {
    return mismatch(facts.old_file +
                    (err != 0 ? " cannot be measured"
                              : " is not the size the record gives (" + std::to_string(old_size) +
                                    " bytes, not " + std::to_string(facts.log_size) + ")"));
  }
  // The new log is deleted under its upper-cased name, while the old one gets back the spelling
  // kept in the record: for "scan.log", SCAN.LOG goes and "scan.log" returns.
  const std::vector<std::string> outputs{UpperCase(facts.log_file), names.tree_file,
                                         names.dup_file};
  if (const auto failure = UndoRun(fs, outputs, facts, true, record)) {
    out.Line("a run of " + facts.log_file + " was killed before it finished, and putting the " +
             "disk back failed (" + *failure + "): the log is safe in " + facts.old_file +
             "; run again, or by hand delete the outputs, rename " + facts.old_file + " to " +
             facts.log_file + " and delete " + record);
    return kRecordExitCode;
  }
  out.Line("a run of " + facts.log_file + " was killed before it finished; its outputs are " +
           "deleted and " + facts.log_file + " is back under its own name");
  return std::nullopt;
}

}  // namespace dupsweep
