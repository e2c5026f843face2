// Recovering a run killed outright, from the record it left.
#include "journal/recovery.h"

#include <algorithm>
#include <vector>

#include "journal/made_content.h"
#include "journal/put_back.h"
#include "logrec/log_record.h"
#include "platform/error_map.h"
#include "platform/held_file.h"
#include "rules/dos_errors.h"
#include "rules/output_names.h"
#include "rules/run_record.h"
#include "rules/upper_case.h"

namespace dupsweep {
namespace {

// Reads what the open file holds, up to the record's limit; the host error.
int ReadSmall(FileSystem& fs, FileSystem::Handle handle, std::uint64_t size, std::string* bytes) {
  bytes->resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kRunRecordReadLimit)));
  std::size_t held = 0;
  while (held < bytes->size()) {
    std::size_t done = 0;
    if (const int err = fs.ReadAt(handle, held, bytes->data() + held, bytes->size() - held, &done);
        err != 0) {
      bytes->resize(held);
      return err;
    }
    if (done == 0) break;  // shorter than it was
    held += done;
  }
  bytes->resize(held);
  return 0;
}

// What stands under an output's name when a killed run's record is acted on.
enum class Standing {
  kNone,   // nothing
  kMade,   // the very file the record says the run made there
  kOther,  // anything else: never the run's to delete
};

struct StandingOutput {
  std::string name;
  Standing standing = Standing::kNone;
  FileSystem::FileId id;
};

StandingOutput LookAtOutput(FileSystem& fs, const RunRecordFacts& facts, const std::string& name) {
  StandingOutput output{name, Standing::kNone, {}};
  if (!fs.ExistsExactly(name)) return output;
  const MadeFile* made = facts.Made(SplitFolder(name).entry);
  const int err = fs.IdentifyEntry(name, &output.id);
  if (err != 0 && DosErrorFromHost(err) == DosError::kFileNotFound) return output;
  FileSystem::FileId recorded;
  if (made != nullptr) {
    recorded.device = made->device;
    recorded.inode = made->inode;
    recorded.born_ns = made->born_ns;
  }
  const bool same =
      err == 0 && made != nullptr && output.id.regular && output.id.SameFile(recorded);
  output.standing = same ? Standing::kMade : Standing::kOther;
  return output;
}

// What an output is made of, as the run writes it.
enum class Content { kRecords, kIndex };

// Whether a file that is who the record says the run made also holds only
// what the run could have written to it, read from `log` (OldFile, open,
// `log_id`): the same file number may be another file where birth times are
// unknown, and the very file made may have been written to by name since the
// kill. A file that holds anything else is left. Returns the host error when
// it could not be read; 0 when `output` stands as it should.
int LookInside(FileSystem& fs, StandingOutput& output, Content content, FileSystem::Handle log,
               const FileSystem::FileId& log_id) {
  if (output.standing != Standing::kMade) return 0;
  HeldFile file(fs);
  if (const int err = file.Open(output.name, FileSystem::Access::kReadOnly); err != 0) return err;
  FileSystem::FileId opened;
  MadeContent seen{MadeContent::Verdict::kUnreadable, fs.Identify(file.handle(), &opened)};
  if (seen.host_error != 0) {
  } else if (!opened.regular || !opened.SameFile(output.id)) {
    seen.verdict = MadeContent::Verdict::kCannot;  // replaced since it was looked at
  } else if (content == Content::kRecords) {
    seen = CopiedFromLog(fs, file.handle(), opened.size, log, log_id.size);
  } else {
    seen = IndexOfLog(fs, file.handle(), opened.size, log_id.size / LogRecord::kLength);
  }
  // Closed here, not on the way out: what fails then is not heard of.
  static_cast<void>(file.Close());
  if (seen.verdict == MadeContent::Verdict::kUnreadable) return seen.host_error;
  if (seen.verdict == MadeContent::Verdict::kCannot) output.standing = Standing::kOther;
  return 0;
}

// How to put a killed run's set back by hand, as steps that never destroy
// a file the run did not make: those are moved away, not deleted.
std::string ByHand(const std::vector<StandingOutput>& outputs, const std::string& old_file,
                   const std::string& log_file, const std::string& record) {
  std::vector<std::string> steps;
  for (const StandingOutput& output : outputs) {
    if (output.standing == Standing::kMade) steps.push_back("delete " + output.name);
    if (output.standing == Standing::kOther) {
      steps.push_back("move " + output.name + " to another name (that run did not make it)");
    }
  }
  steps.push_back("rename " + old_file + " to " + log_file);
  std::string text;
  for (const std::string& step : steps) text += step + ", ";
  return text + "then delete " + record;
}

// Looks at the record found under `names.run_record` and acts on it if it
// is a killed run's of this very log, with `held` the record open (once it
// could be opened) and locked as long as the run looks and acts.
Recovery ActOnRecord(Platform& platform, const std::string& log_file, const OutputNames& names,
                     HeldFile& held) {
  FileSystem& fs = platform.files;
  Diagnostics& out = platform.diagnostics;
  const std::string& record = names.run_record;

  // What to say when the record cannot be acted on. The advice never has the
  // user delete the record while OldFile may hold the only copy of the log:
  // a run after that would take the partial new log for the log.
  const std::string check_first =
      ": nothing was changed; " + names.old_file + " may hold the only copy of the log, so check " +
      "it and " + log_file + " by hand (dupsweep --check " + log_file +
      " tells whether the set is whole) before you delete or rename anything";
  auto refuse = [&](const std::string& why) {
    out.Line(record + " " + why + check_first);
    return Recovery::kStop;
  };

  if (const int err = held.Open(record, FileSystem::Access::kReadOnly); err != 0) {
    // A link that leads nowhere holds no record: there is none.
    if (DosErrorFromHost(err) == DosError::kFileNotFound) return Recovery::kGoOn;
    out.Line(record + " cannot be read (" + ErrorNumberText(err) +
             "); DupSweep keeps the record of a run under this name: nothing was changed");
    return Recovery::kStop;
  }
  bool taken = false;
  if (const int err = fs.TryLock(held.handle(), &taken); err != 0) {
    return refuse("cannot be locked (" + ErrorNumberText(err) + ")");
  }
  // Only a record of one's own: another user could have planted it, and the
  // files it leads to, and could hold it locked to pass for a live run.
  const auto not_own = [&](const FileSystem::FileId& id) -> std::optional<Recovery> {
    if (id.owned_by_runner && !id.writable_by_others) return std::nullopt;
    return refuse(std::string(id.owned_by_runner ? "can be written by other users"
                                                 : "belongs to another user") +
                  ", so it is not taken for a record of your own run");
  };
  FileSystem::FileId record_id, entry_id;
  if (const int err = fs.Identify(held.handle(), &record_id); err != 0) {
    return refuse("cannot be looked at (" + ErrorNumberText(err) + ")");
  }
  if (!taken) {
    if (const auto refused = not_own(record_id)) return *refused;
    out.Line("a run of " + log_file + " is in progress (it holds " + record +
             "): nothing was changed; run again once it has finished");
    return Recovery::kStop;
  }
  // The name must be the file read: not a link, not swapped meanwhile.
  if (fs.IdentifyEntry(record, &entry_id) != 0 || !entry_id.regular ||
      !entry_id.SameFile(record_id)) {
    return refuse("is not an ordinary file of its own (a link, or replaced while it was read)");
  }
  std::string bytes;
  if (const int err = ReadSmall(fs, held.handle(), record_id.size, &bytes); err != 0) {
    out.Line(record + " cannot be read (" + ErrorNumberText(err) +
             "); DupSweep keeps the record of a run under this name: nothing was changed");
    return Recovery::kStop;
  }
  const DecodedRunRecord decoded = DecodeRunRecord(bytes);
  if (decoded.kind == DecodedRunRecord::Kind::kForeign) {
    out.Line(record +
             " is not a record of DupSweep, which keeps the record of a run under "
             "this name: nothing was changed; move the file away, then run again");
    return Recovery::kStop;
  }
  if (const auto refused = not_own(record_id)) return *refused;
  const auto forget_record = [&](const std::string& said) {
    if (const int err = fs.RemoveExactly(record, &record_id); err != 0) {
      out.Line(said + ", but deleting " + record + " failed with " + ErrorNumberText(err) +
               "; delete it by hand, then run again");
      return Recovery::kStop;
    }
    out.Line(said);
    return Recovery::kGoOn;
  };
  const bool moved = fs.ExistsExactly(names.old_file);
  if (decoded.kind == DecodedRunRecord::Kind::kCutShort) {
    // Written in one go before the log is moved: its run was killed before.
    if (moved)
      return refuse("records a run that did not finish, but it was cut short, and " +
                    names.old_file + " is there");
    return forget_record("deleted " + record + ", left by a run that had not moved " + log_file +
                         " aside");
  }
  if (decoded.kind == DecodedRunRecord::Kind::kOlder) {
    if (!moved) {
      return forget_record("deleted " + record + ", left by a run that had not moved " + log_file +
                           " aside");
    }
    return refuse(
        "was written by an older DupSweep, which did not write down which file it "
        "moved aside");
  }
  if (decoded.kind == DecodedRunRecord::Kind::kDamaged) {
    return refuse("records a run that did not finish, but it is damaged");
  }
  // The names must be exactly those this run derives, entries of the
  // folders its own command line leads to.
  const RunRecordFacts& facts = decoded.facts;
  const FolderAndEntry log_name = SplitFolder(log_file);
  if (!IsPlainEntryName(facts.log_entry) || !IsPlainEntryName(facts.old_entry) ||
      UpperCase(facts.log_entry) != log_name.entry ||
      facts.old_entry != SplitFolder(names.old_file).entry) {
    return refuse("records a run that did not finish, but of another log");
  }
  const std::string log_spelled = std::string(log_name.folder) + facts.log_entry;
  if (!moved) {
    // The run was stopped before it moved the log, or was put back since.
    return forget_record("deleted " + record + ", left by a run that had not moved " + log_spelled +
                         " aside");
  }
  FileSystem::FileId old_id;
  if (const int err = fs.IdentifyEntry(names.old_file, &old_id); err != 0) {
    return refuse("records a run that did not finish, but " + names.old_file +
                  " cannot be looked at (" + ErrorNumberText(err) + ")");
  }
  const RecordedFile& last = facts.moved ? *facts.moved : facts.log;
  const bool same_file =
      old_id.regular && old_id.device == last.device && old_id.inode == last.inode;
  if (!same_file && !facts.moved) {
    // Written, but the log was never moved: the run was killed (or the power
    // failed, the deletion and the rename not yet durable) before the stale
    // OldFile of an earlier run was deleted. The log still stands under its
    // name, the OldFile there is not the run's, and the run made nothing:
    // a file is made only once the log's move is written down.
    FileSystem::FileId log_id;
    if (fs.IdentifyEntry(log_spelled, &log_id) == 0 && log_id.regular &&
        log_id.device == facts.log.device && log_id.inode == facts.log.inode) {
      return forget_record("deleted " + record + ", left by a run that had not moved " +
                           log_spelled + " aside; " + names.old_file +
                           " was there before that run, and is not its log");
    }
  }
  if (!same_file) {
    return refuse("records a run that did not finish, but " + names.old_file +
                  " is not the file that run moved aside");
  }
  // What stands under each output's name: only the very file the killed
  // run wrote down as made there is its own; anything else is left alone.
  std::vector<StandingOutput> outputs = {LookAtOutput(fs, facts, log_spelled),
                                         LookAtOutput(fs, facts, names.tree_file),
                                         LookAtOutput(fs, facts, names.dup_file)};
  // And what each holds, against the log it was made from.
  HeldFile old_log(fs);
  FileSystem::FileId old_open;
  int read_err = old_log.Open(names.old_file, FileSystem::Access::kReadOnly);
  if (read_err == 0) read_err = fs.Identify(old_log.handle(), &old_open);
  const bool old_same = read_err != 0 || (old_open.regular && old_open.SameFile(old_id));
  const Content contents[] = {Content::kRecords, Content::kIndex, Content::kRecords};
  for (std::size_t i = 0; i < outputs.size() && read_err == 0 && old_same; ++i) {
    read_err = LookInside(fs, outputs[i], contents[i], old_log.handle(), old_open);
  }
  static_cast<void>(old_log.Close());
  if (!old_same) {
    return refuse("records a run that did not finish, but " + names.old_file +
                  " is not the file that run moved aside");
  }
  if (read_err != 0) {
    return refuse("records a run that did not finish, but its files cannot be read (" +
                  ErrorNumberText(read_err) + ")");
  }
  const StandingOutput& new_log = outputs[0];
  if (old_id.size != last.size || old_id.mtime_ns != last.mtime_ns) {
    // The log itself, changed since it was moved: the set can be put back by
    // hand, but not by a program that cannot tell what changed.
    // What differs: the size when it does, else the modification time.
    const std::string change =
        old_id.size != last.size
            ? std::to_string(old_id.size) + " bytes, not " + std::to_string(last.size)
            : "the same " + std::to_string(old_id.size) +
                  " bytes, but its modification time is not the one recorded";
    out.Line(record + " records a run that did not finish, and " + names.old_file +
             " is the log it moved aside, but the log has changed since (" + change +
             "): nothing was changed; to put the set back by hand, " +
             ByHand(outputs, names.old_file, log_spelled, record));
    return Recovery::kStop;
  }
  if (new_log.standing == Standing::kOther) {
    // Renaming the log back would need that name; the file there may be a
    // log of its own, which only the user can tell.
    out.Line(record + " records a run that did not finish, and " + names.old_file +
             " is the log it moved aside, but " + log_spelled +
             " is not the new log that run made: nothing was changed; to put the set back, " +
             ByHand(outputs, names.old_file, log_spelled, record) + "; or move " + log_spelled +
             " away and run again");
    return Recovery::kStop;
  }
  PutBackPlan plan{{}, names.old_file, log_spelled, old_id};
  std::vector<std::string> left;
  for (const StandingOutput& output : outputs) {
    if (output.standing == Standing::kMade) plan.outputs.push_back({output.name, output.id});
    if (output.standing == Standing::kOther) left.push_back(output.name);
  }
  // An output's name that holds a file of someone else's: the conversion
  // would delete it as a stale output, so the run goes no further.
  const std::size_t outputs_left = left.size();
  // The temporary files the run listed: only names it could have made, that
  // is the base, "-DUPSWEEP-", a number and ".TMP", in the same folder.
  const FolderAndEntry old_name = SplitFolder(names.old_file);
  const std::string prefix =
      std::string(old_name.entry.substr(0, old_name.entry.size() - 4)) + "-DUPSWEEP-";
  for (const std::string& entry : facts.temporaries) {
    const std::string_view number =
        std::string_view(entry).substr(std::min(entry.size(), prefix.size()));
    const bool ours = entry.starts_with(prefix) && number.size() > 4 && number.ends_with(".TMP") &&
                      number.substr(0, number.size() - 4).find_first_not_of("0123456789") ==
                          std::string_view::npos;
    if (!ours || !IsPlainEntryName(entry)) continue;
    // Deleted, as the outputs are, only while it is the file the record
    // says the run made there.
    const StandingOutput temporary = LookAtOutput(fs, facts, std::string(old_name.folder) + entry);
    if (temporary.standing == Standing::kMade) {
      plan.outputs.push_back({temporary.name, temporary.id});
    }
    if (temporary.standing == Standing::kOther) left.push_back(temporary.name);
  }
  if (const auto failure = PutSetBack(fs, plan); failure && !failure->log_safe) {
    return refuse("records a run that did not finish, and putting its disk back stopped (" +
                  failure->what + ")");
  } else if (failure) {
    // Every step looks before it acts: running again finishes the job, and
    // leaves whatever the killed run did not make where it is.
    out.Line("a run of " + log_spelled + " was killed before it finished, and putting the disk " +
             "back failed (" + failure->what + "): the log is safe in " + names.old_file +
             "; run again to finish putting it back");
    return Recovery::kStop;
  }
  std::string said = "a run of " + log_spelled +
                     " was killed before it finished; its outputs are deleted and " + log_spelled +
                     " is back under its own name";
  if (!left.empty()) {
    said += "; ";
    for (std::size_t i = 0; i < left.size(); ++i) {
      said += (i == 0 ? "" : i + 1 == left.size() ? " and " : ", ") + left[i];
    }
    said += left.size() == 1 ? " is not a file that run made, and was left as it is"
                             : " are not files that run made, and were left as they are";
  }
  if (outputs_left != 0) {
    said += outputs_left == 1 ? "; converting would delete it, so nothing more was done: move it "
                                "away, then run again"
                              : "; converting would delete them, so nothing more was done: move "
                                "them away, then run again";
  }
  const Recovery outcome = forget_record(said);
  return outputs_left != 0 ? Recovery::kStop : outcome;
}

// The names a run typed as the log's entry alone, from inside its folder,
// derives: those of its base in that folder. A name typed with a period in
// a folder's part ("./scan.log") derives others, whose base is cut there.
OutputNames NamesBesideTheLog(const std::string& log_file) {
  const FolderAndEntry split = SplitFolder(log_file);
  OutputNames names = DeriveOutputNames(split.entry);
  for (std::string* name :
       {&names.old_file, &names.tree_file, &names.dup_file, &names.run_record}) {
    name->insert(0, split.folder);
  }
  return names;
}

}  // namespace

Recovery RecoverStoppedRun(Platform& platform, const std::string& log_file) {
  // The record of a run of this log typed another way ("scan.log" for
  // "./scan.log") lies beside the log: it is looked for there when this
  // run's own names hold none.
  OutputNames names = DeriveOutputNames(log_file);
  if (const OutputNames beside = NamesBesideTheLog(log_file);
      !platform.files.ExistsExactly(names.run_record) &&
      platform.files.ExistsExactly(beside.run_record)) {
    names = beside;
  }
  // Versions before layout 2 kept their record under BASE-DUPSWEEP.RUN. One
  // left beside OldFile may mean a run killed before this version was
  // installed, with the only copy of the log under OldFile: going on would
  // take the partial new log for the log.
  const std::string older_record = BaseName(log_file) + "-DUPSWEEP.RUN";
  if (platform.files.ExistsExactly(older_record) && platform.files.ExistsExactly(names.old_file)) {
    platform.diagnostics.Line(
        older_record +
        " was left by an older DupSweep, whose run may have been killed: nothing "
        "was changed; " +
        names.old_file + " may hold the only copy of the log, so check it and " + log_file +
        " by hand (dupsweep --check " + log_file +
        " tells whether the set is whole) before you delete or rename anything");
    return Recovery::kStop;
  }
  if (!platform.files.ExistsExactly(names.run_record)) return Recovery::kGoOn;
  // The record, open and locked while the run looks at it and acts on it.
  HeldFile held(platform.files);
  const Recovery outcome = ActOnRecord(platform, log_file, names, held);
  static_cast<void>(held.Close());  // the lock goes with it
  return outcome;
}

}  // namespace dupsweep
