// Putting a stopped run's disk back, and the run record's writes.
#include "journal/put_back.h"

#include <stdexcept>

#include "files/fatal_error.h"
#include "files/record_file.h"
#include "platform/error_map.h"

namespace dupsweep {
namespace {

std::string Failed(const std::string& what, int host_error) {
  return what + " failed with " + ErrorNumberText(host_error);
}

// What stands under the names of the outputs `created` and the log's own,
// `log_file`, once putting back stopped: the files the run created and
// that are still those very files are its own; whatever else is there
// (under the log's name, a fresh log put there during the run) is not.
std::vector<FileByHand> StandingAfterStop(FileSystem& fs, const std::vector<CreatedFile>& created,
                                          const std::string& log_file) {
  using Step = FileByHand::Step;
  std::vector<FileByHand> files;
  bool log_created = false;
  for (const CreatedFile& output : created) {
    log_created = log_created || output.name == log_file;
    if (!fs.ExistsExactly(output.name)) continue;
    FileSystem::FileId now;
    const int err = fs.IdentifyEntry(output.name, &now);
    if (err != 0 && DosErrorFromHost(err) == DosError::kFileNotFound) continue;
    const bool made = err == 0 && output.id && now.regular && !now.link && now.SameFile(*output.id);
    files.push_back({output.name, made        ? Step::kDelete
                                  : output.id ? Step::kMoveNotMade
                                              : Step::kMoveUnproven});
  }
  if (!log_created && fs.ExistsExactly(log_file)) {
    files.insert(files.begin(), {log_file, Step::kMoveNotMade});
  }
  return files;
}

}  // namespace

std::string StepsByHand(const std::vector<FileByHand>& files, const std::string& old_file,
                        const std::string& log_file, const std::string& record) {
  std::string text;
  for (const FileByHand& file : files) {
    switch (file.step) {
      case FileByHand::Step::kDelete:
        text += "delete " + file.name + ", ";
        break;
      case FileByHand::Step::kMoveNotMade:
        text += "move " + file.name + " to another name (that run did not make it), ";
        break;
      case FileByHand::Step::kMoveUnproven:
        text += "move " + file.name + " to another name (it could not be shown to be that run's), ";
        break;
    }
  }
  return text + "rename " + old_file + " to " + log_file + ", then delete " + record;
}

int IdentifyFolderOf(FileSystem& fs, std::string_view name, FileSystem::FileId* id) {
  const std::string_view folder = SplitFolder(name).folder;
  if (folder.empty()) return fs.IdentifyEntry(".", id);
  // "FOLDER/." is the folder the name leads to, through a link too. A name
  // with the long-path prefix ("\\?\C:\...") is taken as it stands, "."
  // and all, so there the folder is named without its last separator,
  // unless that is all of a root ("\\?\C:\").
  if (folder.starts_with("\\\\?\\")) {
    const std::string_view cut = folder.substr(0, folder.size() - 1);
    if (!cut.empty() && cut.back() != ':' && cut.back() != '\\') {
      return fs.IdentifyEntry(cut, id);
    }
    return fs.IdentifyEntry(folder, id);
  }
  return fs.IdentifyEntry(std::string(folder) + ".", id);
}

int LogFolder(FileSystem& fs, const std::string& run_record, const std::string& log_file,
              RecordedFolder* folder) {
  FileSystem::FileId id;
  if (const int err = IdentifyFolderOf(fs, log_file, &id); err != 0) return err;
  const std::string_view from = SplitFolder(run_record).folder;
  const std::string_view to = SplitFolder(log_file).folder;
  // The log's folder is where the record's is, or below it: the outputs'
  // names are cut from the log's own.
  const std::string way(to.starts_with(from) ? to.substr(from.size()) : to);
  *folder = RecordedFolder{id.device, id.inode, id.born_ns, way};
  return 0;
}

RecordedFile Recorded(const FileSystem::FileId& id) {
  return {id.device, id.inode, id.size, id.mtime_ns};
}

MadeFile Made(const std::string& name, const FileSystem::FileId& id) {
  return {std::string(SplitFolder(name).entry), id.device, id.inode, id.born_ns};
}

std::optional<PutBackFailure> PutSetBack(FileSystem& fs, const PutBackPlan& plan,
                                         std::vector<Undeleted>* undeleted) {
  for (const CreatedFile& output : plan.outputs) {
    if (!fs.ExistsExactly(output.name)) continue;
    const FileSystem::FileId* expected = output.id ? &*output.id : nullptr;
    if (const int err = fs.RemoveExactly(output.name, expected); err != 0) {
      if (DosErrorFromHost(err) == DosError::kFileExists) {
        return PutBackFailure{output.name +
                              " is no longer the file this run created, and was "
                              "left as it is"};
      }
      if (undeleted != nullptr && output.name != plan.log_file) {
        undeleted->push_back({output.name, err});
        continue;
      }
      return PutBackFailure{Failed("deleting " + output.name, err), true, output.name, false, err};
    }
  }
  if (plan.log && fs.ExistsExactly(plan.old_file)) {
    FileSystem::FileId now;
    if (const int err = fs.IdentifyEntry(plan.old_file, &now); err != 0) {
      return PutBackFailure{Failed("looking at " + plan.old_file, err)};
    }
    if (!now.SameFile(*plan.log)) {
      return PutBackFailure{plan.old_file +
                                " is no longer the log that was moved aside, and was "
                                "left as it is",
                            false};
    }
    if (const int err = fs.Rename(plan.old_file, plan.log_file); err != 0) {
      return PutBackFailure{
          Failed("renaming " + plan.old_file + " to " + plan.log_file, err), true, {}, true, err};
    }
  }
  return std::nullopt;
}

void PutBack::Expect(std::initializer_list<State> states) const {
  for (const State state : states) {
    if (state_ == state) return;
  }
  throw std::logic_error("the run record's steps came out of order");
}

int PutBack::RemoveRecord() {
  return fs_.RemoveExactly(run_record_, record_id_ ? &*record_id_ : nullptr);
}

void PutBack::WriteRecord(const std::string& run_record, const std::string& log_file,
                          const std::string& old_file, const FileSystem::FileId& log,
                          const std::optional<FileSystem::FileId>& moved,
                          const std::vector<CreatedFile>& outputs) {
  Expect({State::kNone});
  run_record_ = run_record;
  log_file_ = log_file;
  old_file_ = old_file;
  RunRecordFacts facts{std::string(SplitFolder(log_file).entry),
                       std::string(SplitFolder(old_file).entry), Recorded(log), std::nullopt};
  if (moved) facts.moved = Recorded(*moved);
  for (const CreatedFile& output : outputs) {
    if (output.id) facts.made.push_back(Made(output.name, *output.id));
  }
  if (const int err = record_.CreateLocked(run_record); err != 0) {
    FailHost(err, sites_.create);
  }
  state_ = State::kHeld;
  FileSystem::FileId id;
  int err = fs_.Identify(record_.handle(), &id);
  if (err == 0) record_id_ = id;
  Site site = sites_.create;
  if (err == 0) {
    // Who the record is, taken with the log's identity: should the disk
    // come back under another device number, the record tells it.
    facts.itself = Made(run_record, id);
    // And where the log is, which the names alone do not tell: a record
    // without it would not be acted on where the run made no new log.
    RecordedFolder folder;
    err = LogFolder(fs_, run_record, log_file, &folder);
    if (err == 0) facts.folder = folder;
  }
  if (err == 0) {
    site = sites_.write;
    const std::string bytes = EncodeRunRecord(facts);
    std::size_t done = 0;
    err = fs_.WriteAt(record_.handle(), 0, bytes.data(), bytes.size(), &done);
    // A write cut short is a full disk, whatever the system calls it.
    if (err == 0 && done != bytes.size()) Fail(DosError::kDiskFull, sites_.write);
    record_size_ = bytes.size();
  }
  if (err == 0) {
    site = sites_.sync;
    err = fs_.Sync(record_.handle());
  }
  // The record stays open, and locked, until it is deleted.
  if (err == 0) err = fs_.SyncFolder(run_record);
  if (err != 0) FailHost(err, site);
}

void PutBack::LogRenamed(const FileSystem::FileId& log) {
  Expect({State::kHeld});
  moved_ = log;
}

void PutBack::AddLine(const std::string& line, Site site) {
  Expect({State::kHeld});
  // No longer than the next run reads: such a run has too many files.
  if (record_size_ + line.size() > kRunRecordReadLimit) Fail(DosError::kTooManyFiles, site);
  std::size_t done = 0;
  const int err = fs_.WriteAt(record_.handle(), record_size_, line.data(), line.size(), &done);
  if (err != 0) FailHost(err, site);
  if (done != line.size()) Fail(DosError::kDiskFull, site);
  record_size_ += line.size();
}

void PutBack::LogMoved(const FileSystem::FileId& log) {
  // Not synced: a kill leaves what was written to the system; after a power
  // loss the record's first identity is the log's, which the rename kept.
  AddLine(EncodeMovedLine(Recorded(log)), sites_.moved);
}

void PutBack::TemporaryMade(const std::string& entry) {
  // Not synced either: a kill leaves what was written to the system.
  AddLine(EncodeTemporaryLine(entry), sites_.temporary);
}

void PutBack::TemporaryIdentified(const std::string& entry, const FileSystem::FileId& id) {
  AddLine(EncodeMadeLine(Made(entry, id)), sites_.temporary);
}

void PutBack::OutputComing(const std::string& name) {
  AddLine(EncodeMakingLine(SplitFolder(name).entry), sites_.output);
}

void PutBack::OutputMade(const CreatedFile& output) {
  // Without who it is, the file is left out: the next run then leaves
  // whatever stands under its name alone.
  if (!output.id) return;
  AddLine(EncodeMadeLine(Made(output.name, *output.id)), sites_.output);
  if (const int err = fs_.Sync(record_.handle()); err != 0) FailHost(err, sites_.sync_output);
}

void PutBack::Commit() {
  Expect({State::kHeld});
  if (const int err = RemoveRecord(); err != 0) FailHost(err, sites_.remove);
  state_ = State::kDeleted;
  if (const int err = record_.Close(); err != 0) FailHost(err, sites_.remove);
  state_ = State::kStands;
  moved_.reset();
}

bool PutBack::Undo(const std::vector<CreatedFile>& created, Diagnostics& out,
                   std::string_view cause) {
  // Nothing moved, nothing created; or the run stands.
  if (state_ == State::kNone || state_ == State::kStands) return false;
  Expect({State::kHeld, State::kDeleted});
  const std::optional<PutBackFailure> failure =
      moved_ ? PutSetBack(fs_, {created, old_file_, log_file_, moved_}) : std::nullopt;
  std::string record_failure;
  if (!failure && state_ == State::kHeld) {
    if (const int err = RemoveRecord(); err != 0) {
      record_failure = Failed("deleting " + run_record_, err);
    }
  }
  static_cast<void>(record_.Close());
  state_ = State::kUndone;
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
    out.Line(
        why + " and the disk could not be put back (" + failure->what + "): the log is safe in " +
        old_file_ + "; run DupSweep on " + log_file_ +
        " again to put it back, or, to put the set back by hand, " +
        StepsByHand(StandingAfterStop(fs_, created, log_file_), old_file_, log_file_, run_record_));
  } else {
    out.Line(why + " and the disk could not be put back (" + failure->what +
             "): something replaced the log during the run, so nothing more was changed; find "
             "the log before you delete or rename anything, and keep " +
             run_record_);
  }
  return true;
}

}  // namespace dupsweep
