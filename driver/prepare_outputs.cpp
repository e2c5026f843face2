// Before the pass: the move recorded, the log moved aside and checked, stale outputs removed.
#include "driver/prepare_outputs.h"

#include "driver/sites.h"
#include "driver/survey.h"
#include "files/fatal_error.h"
#include "files/file_exists.h"
#include "platform/error_map.h"
#include "rules/upper_case.h"
#include "screen/console_ops.h"

namespace dupsweep {
namespace {

// The name as the screen shows every name of the run: upper-cased.
void Announce(Console& console, std::string_view label, const std::string& name) {
  PrintText(console, label);
  PrintText(console, UpperCase(name));
  PrintLineEnd(console);
}

// Fails at `site` unless the entry `name` is the file open as `held`; with
// `gone_is_later`, no entry at all is left for the next step to find.
void ExpectEntryIs(FileSystem& fs, const std::string& name, const FileSystem::FileId& held,
                   Site site, bool gone_is_later = false) {
  FileSystem::FileId entry;
  if (const int err = fs.IdentifyEntry(name, &entry); err != 0) {
    if (gone_is_later && DosErrorFromHost(err) == DosError::kFileNotFound) return;
    FailHost(err, site);
  }
  if (!entry.SameFile(held)) Fail(DosError::kFileNotFound, site);
}

}  // namespace

PreparedRun PrepareOutputs(Platform& platform, RecordFiles& files, const std::string& log_file,
                           const std::string& log_on_disk, int log, PutBack& put_back) {
  FileSystem& fs = platform.files;
  PreparedRun run{DeriveOutputNames(log_file), log};
  const OutputNames& names = run.names;
  // The record holds plain entry names; a later run compares them within
  // the folders that its own command line leads to.
  const std::string& log_spelled = log_on_disk;
  const FileSystem::FileId held = files.Identify(log, Site::kCheckLog);
  // A log deleted meanwhile is the rename's failure to report, as always.
  ExpectEntryIs(fs, log_spelled, held, Site::kCheckLog, true);
  put_back.WriteRecord(names.run_record, log_spelled, names.old_file, held);
  // After the record: a second run that reached this point at the same time
  // has its record refused before it deletes anything.
  if (FileExists(fs, names.old_file)) files.Delete(names.old_file, Site::kDeleteOld);
  files.Rename(log_spelled, names.old_file, Site::kRenameLog);
  put_back.LogRenamed(held);
  // What the pass converts is what the log holds now, read through the
  // handle held since the survey.
  const FileSystem::FileId moved = files.Identify(log, Site::kOpenOld);
  ExpectEntryIs(fs, names.old_file, moved, Site::kOpenOld);
  run.old_size = moved.size;
  run.line_count = RecordCount(moved.size, Site::kOpenOld);
  put_back.LogMoved(moved);
  if (FileExists(fs, names.tree_file)) files.Delete(names.tree_file, Site::kDeleteTree);
  if (FileExists(fs, names.dup_file)) files.Delete(names.dup_file, Site::kDeleteDup);

  Console& console = platform.console;
  PrintLineEnd(console);
  Announce(console, "New LOG file: ", log_file);
  Announce(console, "    TRE file: ", names.tree_file);
  Announce(console, "    DUP file: ", names.dup_file);
  PrintLineEnd(console);
  return run;
}

}  // namespace dupsweep
