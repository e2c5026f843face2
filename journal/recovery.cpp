// Recovering a run killed outright, from the record it left.
#include "journal/recovery.h"

#include <algorithm>
#include <vector>

#include "files/file_exists.h"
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
  kNone,      // nothing
  kMade,      // the very file the record says the run made there, or the
              // empty one it made just before it was killed
  kOther,     // not the file the record says the run made there: never the
              // run's to delete
  kUnproven,  // an empty file the record has no line for: maybe the run's,
              // made just before it was killed, but nothing shows it; left
              // alone
};

struct StandingOutput {
  std::string name;
  Standing standing = Standing::kNone;
  FileSystem::FileId id;
};

// Whether the file under `name`, `entry` as its name leads to it, is one the
// killed run created just before it was killed, once the record had named it
// (`announced`) and before it could write down who it is: an ordinary empty
// file, no link, the user's own and writable by no one else (so that nothing
// anyone else put there is taken), made no earlier than the record
// `record` where the system keeps birth times.
bool MadeJustBeforeTheKill(FileSystem& fs, const std::string& name, const FileSystem::FileId& entry,
                           const FileSystem::FileId& record) {
  if (!entry.regular || entry.link || entry.size != 0) return false;
  HeldFile file(fs);
  FileSystem::FileId opened;
  const bool looked =
      file.OpenExactly(name, &entry) == 0 && fs.Identify(file.handle(), &opened) == 0;
  static_cast<void>(file.Close());
  return looked && opened.regular && opened.SameFile(entry) && opened.size == 0 &&
         opened.owned_by_runner && !opened.writable_by_others &&
         (opened.born_ns == 0 || record.born_ns == 0 || opened.born_ns >= record.born_ns);
}

// With `made_as`, the file is the run's only when it is the one the record
// says the run made under that entry (a file moved since).
StandingOutput LookAtOutput(FileSystem& fs, const RunRecordFacts& facts,
                            const FileSystem::FileId& record, const std::string& name,
                            bool announced, std::string_view made_as = {}) {
  StandingOutput output{name, Standing::kNone, {}};
  if (!fs.ExistsExactly(name)) return output;
  const MadeFile* made = facts.Made(made_as.empty() ? SplitFolder(name).entry : made_as);
  const int err = fs.IdentifyEntry(name, &output.id);
  if (err != 0 && DosErrorFromHost(err) == DosError::kFileNotFound) return output;
  if (made == nullptr) {
    // The run writes to a file only once its line is in the record: what
    // holds anything, or is no ordinary file, is not the run's.
    const bool empty = err == 0 && output.id.regular && !output.id.link && output.id.size == 0;
    output.standing = !empty ? Standing::kOther
                      : announced && MadeJustBeforeTheKill(fs, name, output.id, record)
                          ? Standing::kMade
                          : Standing::kUnproven;
    return output;
  }
  FileSystem::FileId recorded;
  recorded.device = made->device;
  recorded.inode = made->inode;
  recorded.born_ns = made->born_ns;
  const bool same = err == 0 && output.id.regular && output.id.SameFile(recorded);
  output.standing = same ? Standing::kMade : Standing::kOther;
  return output;
}

// Where putting a killed run's set back moves its new log before it looks at
// it the last time and deletes it: a name of the run's own, the record's
// with "-NEW" for "-RUN", which nothing else writes to. A scanner that
// appends to the log by name meanwhile writes to a file under the log's
// name, never to the one looked at and deleted.
std::string SetAsideName(const OutputNames& names) {
  const std::string& record = names.run_record;
  return record.substr(0, record.size() - 4) + "-NEW";
}

// Whether the record names `entry` as an output the run was about to make.
bool Announced(const RunRecordFacts& facts, const std::string& name) {
  const std::string_view entry = SplitFolder(name).entry;
  return std::find(facts.making.begin(), facts.making.end(), entry) != facts.making.end();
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
  if (const int err = file.OpenExactly(output.name, &output.id); err != 0) {
    // A link or another file put there since the look is not the run's.
    if (IsLinkOrReplaced(err)) output.standing = Standing::kOther;
    return IsLinkOrReplaced(err) ? 0 : err;
  }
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
  std::vector<FileByHand> files;
  for (const StandingOutput& output : outputs) {
    if (output.standing == Standing::kMade) files.push_back({output.name});
    if (output.standing == Standing::kOther) {
      files.push_back({output.name, FileByHand::Step::kMoveNotMade});
    }
    if (output.standing == Standing::kUnproven) {
      files.push_back({output.name, FileByHand::Step::kMoveUnproven});
    }
  }
  return StepsByHand(files, old_file, log_file, record);
}

// A list of names as a sentence says it: "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return text;
}

// Whether the record can be taken for one of the user's own runs.
enum class Trust { kOwn, kOthers };

// What to do by hand with a record the run cannot act on: which files to
// look at, how to put the set back without destroying any file (those under
// the outputs' names are moved to other names, never deleted: the log's
// name may hold the log), and that deleting the record is the user's
// decision. Never "delete the record": a run after that would take the new
// log, made in part, for the log, and delete OldFile.
std::string LookByHand(FileSystem& fs, const std::string& record, const OutputNames& names,
                       const std::string& log_shown, Trust trust) {
  const std::string& old_file = names.old_file;
  if (!fs.ExistsExactly(old_file)) {
    const bool log_there = fs.ExistsExactly(log_shown);
    return old_file + " is not there, so no log lies aside" +
           (log_there ? ": the log is " + log_shown : "") + "; deleting " + record +
           " is your decision once you have looked" + (log_there ? " at it" : " for the log");
  }
  std::vector<std::string> present;
  for (const std::string& name : {log_shown, names.tree_file, names.dup_file}) {
    if (fs.ExistsExactly(name)) present.push_back(name);
  }
  const std::string made_of_it = present.empty() ? ""
                                                 : "; " + Listed(present) +
                                                       (present.size() == 1 ? " is" : " are") +
                                                       " then what it made of it";
  if (trust == Trust::kOthers) {
    return "someone else may have put it there, and the files beside it too: look at " + old_file +
           " and " + log_shown + " yourself before you rename or delete anything (" + old_file +
           " is the log if a run of yours moved it aside" + made_of_it +
           "); a run of yours as another user is put back by running DupSweep again as that "
           "user; deleting " +
           record + " is your decision once you know that no run of yours left it";
  }
  return old_file + " may be the only copy of the log (if that run had moved it aside" +
         made_of_it + "), so delete nothing until you know which file is the log; to put the " +
         "set back by hand, " +
         (present.empty()
              ? ""
              : "move " + Listed(present) +
                    (present.size() == 1 ? " to another name" : " to other names") + ", then ") +
         "rename " + old_file + " to " + log_shown + "; deleting " + record +
         " is then your decision";
}

// The log's name as its folder (that of `log_file`) spells it, for the
// advice; as typed when it leads to no entry.
std::string ShownLogName(FileSystem& fs, const std::string& log_file,
                         const std::string& log_typed) {
  std::string shown = EntryOnDisk(fs, log_file, log_typed);
  return fs.ExistsExactly(shown) ? shown : log_typed;
}

// What the record found under `names.run_record` is, and what a run of this
// very log is to do with it, found without changing anything; with `held`
// the record open (once it could be opened) and, when `lock`, locked for as
// long as the run looks and acts.
struct Finding {
  enum class Act {
    kNone,        // no record after all: a link that leads nowhere
    kInProgress,  // a live run holds it; `why`, whose it is when not one's own
    kRefuse,      // nothing is to be done: `why` (after the record's name), `advice`
    kForget,      // only the record is to go, then `said`
    kPutBack,     // the killed run's disk is to be put back by `plan`
  };
  Act act = Act::kNone;
  std::string why;
  std::string advice;
  std::string said;
  FileSystem::FileId record_id;
  PutBackPlan plan;
  // Files under the names of outputs or temporary files that the killed
  // run did not make, or that could not be shown to be its own (`unproven`);
  // the first `outputs_left` are under the outputs' names.
  struct Left {
    std::string name;
    bool unproven = false;
  };
  std::vector<Left> left;
  std::size_t outputs_left = 0;
  std::string log_spelled;
  // With kRefuse: what stands under the record's name holds no record (a
  // link, a folder, a FIFO), so no run was killed there.
  bool no_record = false;
  // The new log the killed run made, under the log's name or already set
  // aside under `aside`: deleted apart from the plan's outputs, once it is
  // seen under `aside` to hold nothing but what that run wrote.
  std::optional<StandingOutput> new_log;
  std::string aside;

  // What is said of a record that a live run holds.
  std::string InProgress(const std::string& log_file, const std::string& record) const {
    return "a run of " + log_file + " is in progress (it holds " + record +
           (why.empty() ? "" : ", which " + why) + ")";
  }
};

// A file under a record's name, looked at as a record is read, the same for
// every name a record was kept under: opened for reading only (a link that
// leads nowhere is no file), with `lock` locked, its name leading to the
// very file read, its bytes decoded, and whose it is.
struct RecordLook {
  enum class Kind {
    kNone,         // nothing there
    kLink,         // a link, wherever it leads (nowhere too): never opened; `id` as
                   // the look saw it
    kNotAFile,     // a folder, a FIFO, a device: never opened; `id` as the look saw it
    kUnopened,     // cannot be opened: `host_error`, `id` as the look saw it
    kUnlocked,     // cannot be locked: `host_error`
    kUnseen,       // cannot be looked at: `host_error`
    kHeld,         // a live run holds it locked: `id`
    kNotOrdinary,  // a link, or replaced while it was read
    kUnread,       // cannot be read: `host_error`
    kRead,         // `decoded`, from the file `id`
  };
  Kind kind = Kind::kNone;
  int host_error = 0;
  FileSystem::FileId id;
  DecodedRunRecord decoded;
  std::string bytes;  // what was read, when `decoded` is of an older layout

  // Only a record of one's own is acted on: another user could have
  // planted it, and the files it leads to, and could hold it locked to pass
  // for a live run.
  bool Own() const { return id.owned_by_runner && !id.writable_by_others; }
  // Why it is not, when it is not.
  std::string NotOwn() const {
    return std::string(id.owned_by_runner ? "can be written by other users"
                                          : "belongs to another user") +
           ", so it is not taken for a record of your own run";
  }
};

RecordLook LookAtRecordFile(FileSystem& fs, const std::string& record, HeldFile& held, bool lock) {
  RecordLook look;
  using Kind = RecordLook::Kind;
  const auto failed = [&](Kind kind, int err) {
    look.kind = kind;
    look.host_error = err;
    return look;
  };
  // A link is never opened, nor what it leads to locked: anyone who may
  // write to the folder can plant one, to a file some program holds locked
  // (a daemon's lock file), which would then pass for a live run for ever.
  // One that leads nowhere holds no record either, but the run could not
  // create its own under that name.
  FileSystem::FileId entry_id;
  const bool looked = fs.IdentifyEntry(record, &entry_id) == 0;
  look.id = entry_id;  // whose it is, as far as the look tells, until it is open
  if (looked && entry_id.link) return failed(Kind::kLink, 0);
  if (looked && !entry_id.regular) return failed(Kind::kNotAFile, 0);
  // Only the very file looked at is opened: a link swapped in since (its
  // planter owns his entry, so a sticky folder lets him rename over it) is
  // refused before anything it leads to is opened, locked or read.
  if (const int err = held.OpenExactly(record, looked ? &entry_id : nullptr); err != 0) {
    if (DosErrorFromHost(err) == DosError::kFileNotFound) return RecordLook{};
    if (IsLinkOrReplaced(err)) return failed(Kind::kNotOrdinary, 0);
    return failed(Kind::kUnopened, err);
  }
  bool taken = !lock;
  if (lock) {
    if (const int err = fs.TryLock(held.handle(), &taken); err != 0) {
      // Whose it is still decides the advice: steps only for one's own.
      static_cast<void>(fs.Identify(held.handle(), &look.id));
      return failed(Kind::kUnlocked, err);
    }
  }
  if (const int err = fs.Identify(held.handle(), &look.id); err != 0) {
    return failed(Kind::kUnseen, err);
  }
  // The name must be the file read: not a link, not swapped meanwhile; a
  // link put there since the look above is no live run either.
  if (fs.IdentifyEntry(record, &entry_id) != 0 || !entry_id.regular ||
      !entry_id.SameFile(look.id)) {
    return failed(Kind::kNotOrdinary, 0);
  }
  if (!taken) return failed(Kind::kHeld, 0);
  std::string bytes;
  if (const int err = ReadSmall(fs, held.handle(), look.id.size, &bytes); err != 0) {
    return failed(Kind::kUnread, err);
  }
  look.decoded = DecodeRunRecord(bytes);
  if (look.decoded.kind == DecodedRunRecord::Kind::kOlder) look.bytes = std::move(bytes);
  look.kind = Kind::kRead;
  return look;
}

// The record's facts as they stand on the disk now. A disk can come back
// under another device number (a reboot numbers a USB disk, a loop, md or dm
// device anew): when the record held as `record_id` is still the very file
// it wrote down it was (its entry, its number and, where known, its birth),
// but on another device, the files it names on its old device are looked
// for on that one. Nothing else is eased: each is still compared by number,
// birth, size and time. A device number is no secret, so this gives no one
// who could write such a record anything he could not write in it anyway.
RunRecordFacts FactsOnThisDisk(const RunRecordFacts& facts, const std::string& record,
                               const FileSystem::FileId& record_id) {
  if (!facts.itself || facts.itself->entry != SplitFolder(record).entry ||
      facts.itself->device == record_id.device) {
    return facts;
  }
  FileSystem::FileId written = record_id;
  written.inode = facts.itself->inode;
  written.born_ns = facts.itself->born_ns;
  if (!written.SameFile(record_id)) return facts;
  return OnDevice(facts, facts.itself->device, record_id.device);
}

// What to do with what stands under a record's name and cannot be a record
// (`entry` as it was looked at): the user moves his own away (`move`); in a
// shared folder that keeps others' files from being moved (a sticky one)
// only their owner, or the folder's, can clear the name. Where a look by
// name cannot tell the owner (Windows), both.
std::string NoRecordAdvice(const FileSystem::FileId& entry, const std::string& move) {
  const std::string others =
      "you may not be allowed to move it: ask that user or the folder's owner to move it away, "
      "then run again";
  if (!entry.owner_known) {
    return "whose it is cannot be told without opening it: if it is yours, " + move +
           ", then run again; if it is another user's, " + others;
  }
  if (entry.owned_by_runner) return move + ", then run again";
  return "it belongs to another user, so " + others;
}

// What stands under a record's name, as a look by name saw it (`entry`),
// that holds no record and that no run made: why a run stops on it (after
// the name) and what to do. It is never opened, nor followed. A link of the
// user's own that leads to a file (`leads_somewhere`) may stand for the
// record of a killed run of his, moved or copied as a link by some tool,
// beside the only copy of the log: moved away, the next run would take the
// new log, made in part, for the log. So that file is to be put in its
// place; only a link that is no record's is moved away.
struct NoRecord {
  std::string why;
  std::string advice;
};
std::optional<NoRecord> NoRecordThere(const FileSystem::FileId& entry, bool leads_somewhere) {
  const std::string keeps = "DupSweep keeps the record of a run under this name";
  if (entry.link) {
    return NoRecord{
        "is a link (DupSweep never makes one, and does not follow it); " + keeps,
        NoRecordAdvice(entry, leads_somewhere ? "what it leads to may be the record of a run of "
                                                "yours: put that very file in the link's place if "
                                                "it is, or move the link away if it is not (move "
                                                "or delete nothing else)"
                                              : "move it away")};
  }
  if (!entry.regular) {
    return NoRecord{
        "cannot be read, as it is no ordinary file (a folder, a FIFO, a device or the like); " +
            keeps,
        NoRecordAdvice(entry, "move it away")};
  }
  return std::nullopt;
}

// What to do with a file under a record's name that the user may not read
// (`entry` as it was looked at). The user's own may be the only record of a
// killed run of his, beside the only copy of the log: it is never to be
// moved away, only made readable, so that a run can look at it. Another
// user's is that user's business.
std::string UnreadableAdvice(const FileSystem::FileId& entry) {
  const std::string own =
      "it may be the record of a run of yours: make it readable to you (move or delete nothing), "
      "then run again";
  const std::string others = "ask that user or the folder's owner to move it away, then run again";
  if (!entry.owner_known) {
    return "whose it is cannot be told without opening it: if it is yours, " + own +
           "; if it is another user's, " + others;
  }
  if (entry.owned_by_runner) return "it is your own, and " + own;
  return "it belongs to another user, so you may not be allowed to move it: " + others;
}

// The advice for a record of another log's run, `other` as it is named in
// the sentence and `run_on` what to run DupSweep on: nothing is to be
// touched, as that run puts its set back.
std::string LeaveForThatRun(const OutputNames& names, const std::string& other,
                            const std::string& run_on) {
  return names.old_file + ", " + names.tree_file + " and " + names.dup_file +
         " may be that run's (" + names.old_file + " the only copy of " + other +
         "): running DupSweep on " + run_on + " puts them back; rename or delete none of them, " +
         "nor " + names.run_record + ", until then";
}

// Whether the record's log was in this run's log's folder.
struct FolderMatch {
  enum class Kind {
    kSame,     // the record says so
    kOther,    // the record names another folder, or this one cannot be told
    kUnknown,  // the record does not say (an older version wrote it)
  };
  Kind kind = Kind::kUnknown;
  std::string other_log;  // the other folder's log, when the record's way leads to it
};
FolderMatch MatchFolder(FileSystem& fs, const RunRecordFacts& facts, const OutputNames& names,
                        const std::string& log_file) {
  if (!facts.folder) return {};
  const RecordedFolder& recorded = *facts.folder;
  FileSystem::FileId written;
  written.device = recorded.device;
  written.inode = recorded.inode;
  written.born_ns = recorded.born_ns;
  FileSystem::FileId here;
  if (IdentifyFolderOf(fs, log_file, &here) == 0 && here.SameFile(written)) {
    return {FolderMatch::Kind::kSame, {}};
  }
  // The way the record gives is named only when it leads to that very
  // folder: the log there is then the one its run was of.
  const std::string other =
      std::string(SplitFolder(names.run_record).folder) + recorded.way + facts.log_entry;
  FileSystem::FileId there;
  const bool leads = IdentifyFolderOf(fs, other, &there) == 0 && there.SameFile(written);
  return {FolderMatch::Kind::kOther, leads ? other : std::string()};
}

Finding LookAtRecord(FileSystem& fs, const std::string& log_file, const std::string& log_typed,
                     const OutputNames& names, HeldFile& held, bool lock) {
  const std::string& record = names.run_record;
  Finding found;
  // The log's name as its folder spells it, for the advice, until the
  // record says how the killed run spelled it.
  std::string log_shown = ShownLogName(fs, log_file, log_typed);
  const auto refuse = [&](std::string why, Trust trust = Trust::kOwn) {
    found.act = Finding::Act::kRefuse;
    found.why = std::move(why);
    found.advice = LookByHand(fs, record, names, log_shown, trust);
    return found;
  };
  const auto refuse_plainly = [&](std::string why, std::string advice = {}) {
    found.act = Finding::Act::kRefuse;
    found.why = std::move(why);
    found.advice = std::move(advice);
    return found;
  };

  const RecordLook look = LookAtRecordFile(fs, record, held, lock);
  using Kind = RecordLook::Kind;
  switch (look.kind) {
    case Kind::kNone:
      return found;
    case Kind::kLink:
    case Kind::kNotAFile: {
      const std::optional<NoRecord> none =
          NoRecordThere(look.id, look.kind == Kind::kLink && fs.Exists(record));
      found.no_record = true;
      return refuse_plainly(none->why, none->advice);
    }
    case Kind::kUnopened:
    case Kind::kUnread:
      return refuse_plainly(
          "cannot be read (" + ErrorNumberText(look.host_error) +
              "); DupSweep keeps the record of a run under this name",
          IsAccessRefusal(look.host_error) ? UnreadableAdvice(look.id) : std::string());
    case Kind::kUnlocked:
      return refuse("cannot be locked (" + ErrorNumberText(look.host_error) + ")",
                    look.Own() ? Trust::kOwn : Trust::kOthers);
    case Kind::kUnseen:
      return refuse("cannot be looked at (" + ErrorNumberText(look.host_error) + ")",
                    Trust::kOthers);
    case Kind::kHeld:
      // A process holds it, whoever's file it is: another user's live run is
      // under way as much as one's own, and advice to delete its record
      // would have the next run take that run's new log for the log.
      found.act = Finding::Act::kInProgress;
      if (!look.Own()) {
        found.why =
            look.id.owned_by_runner ? "other users can write to" : "belongs to another user";
      }
      return found;
    case Kind::kNotOrdinary:
      return refuse("is not an ordinary file of its own (a link, or replaced while it was read)",
                    Trust::kOthers);
    case Kind::kRead:
      break;
  }
  found.record_id = look.id;
  const DecodedRunRecord& decoded = look.decoded;
  if (decoded.kind == DecodedRunRecord::Kind::kForeign) {
    // In a shared folder that keeps others' files from being moved (a
    // sticky one) only their owner, or the folder's, can clear the name.
    return refuse_plainly(
        "is not a record of DupSweep, which keeps the record of a run under this name",
        NoRecordAdvice(look.id, "move the file away"));
  }
  const bool cut_short = decoded.kind == DecodedRunRecord::Kind::kCutShort;
  if (cut_short && !look.id.owned_by_runner && !look.id.writable_by_others) {
    // Another user's is never acted on; cut short, it is no record of a run
    // that moved anything, that user's or anyone's, so it names no file
    // here as a log that lies aside.
    return refuse_plainly(look.NotOwn() +
                              ", and it was cut short while its first lines were written, so the "
                              "run that wrote it, if any did, moved nothing",
                          "delete it, or have that user or the folder's owner delete it if you "
                          "may not, then run again");
  }
  if (!look.Own()) return refuse(look.NotOwn(), Trust::kOthers);
  const auto forget = [&](const std::string& said) {
    found.act = Finding::Act::kForget;
    found.said = said;
    return found;
  };
  const bool moved = fs.ExistsExactly(names.old_file);
  if (cut_short) {
    // Its first lines are written in one go, then made durable with its
    // folder's entry, before the run deletes or moves anything: cut short
    // inside them, the record is that of a run that changed nothing, and an
    // OldFile beside it is not its log, whatever it holds.
    return forget(
        "left by a run that had not moved " + log_file + " aside" +
        (moved ? "; " + names.old_file + " was there before that run, and is not its log" : ""));
  }
  if (decoded.kind == DecodedRunRecord::Kind::kOlder) {
    if (!moved) {
      return forget("left by a run that had not moved " + log_file + " aside");
    }
    return refuse(
        "was written by an older DupSweep, which did not write down which file it "
        "moved aside");
  }
  if (decoded.kind == DecodedRunRecord::Kind::kDamaged) {
    return refuse("records a run that did not finish, but it is damaged");
  }
  // The names must be exactly those this run derives, entries of the
  // folders its own command line leads to (with the control bytes typed
  // there, if any: a log may be named so).
  const RunRecordFacts facts = FactsOnThisDisk(decoded.facts, record, look.id);
  const FolderAndEntry log_name = SplitFolder(log_file);
  const std::string_view old_entry = SplitFolder(names.old_file).entry;
  if (!IsPlainEntryName(facts.log_entry, log_name.entry) ||
      !IsPlainEntryName(facts.old_entry, old_entry) ||
      UpperCase(facts.log_entry) != log_name.entry || facts.old_entry != old_entry) {
    // Two logs of one base share these names: the record and the set beside
    // it may be the other log's, put back by a run of that log. Steps that
    // put them under this log's name would give it the other's original.
    const std::string why = "records a run that did not finish, but of another log";
    if (IsPlainEntryName(facts.log_entry) && facts.old_entry == old_entry &&
        DeriveOutputNames(UpperCase(facts.log_entry)).old_file == facts.old_entry) {
      const std::string other = std::string(log_name.folder) + facts.log_entry;
      return refuse_plainly(why + ", " + other, LeaveForThatRun(names, other, other));
    }
    return refuse_plainly(
        why, "it does not name this log's files as they stand here: look at " + names.old_file +
                 " and " + log_shown + " yourself before you rename or delete anything; deleting " +
                 record + " is your decision once you know that no run of " + "yours left it");
  }
  const std::string log_spelled = std::string(log_name.folder) + facts.log_entry;
  found.log_spelled = log_spelled;
  log_shown = log_spelled;
  if (!moved) {
    // The run was stopped before it moved the log, or was put back since.
    return forget("left by a run that had not moved " + log_spelled + " aside");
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
      return forget("left by a run that had not moved " + log_spelled + " aside; " +
                    names.old_file + " was there before that run, and is not its log");
    }
  }
  if (!same_file) {
    return refuse("records a run that did not finish, but " + names.old_file +
                  " is not the file that run moved aside");
  }
  // Two logs of one name in two folders whose names give the same base share
  // these names: only the folder the record says its log was in tells whose
  // it is. A record of another folder's log is put back by a run of that log.
  const FolderMatch folder = MatchFolder(fs, facts, names, log_file);
  if (folder.kind == FolderMatch::Kind::kOther) {
    const std::string other = folder.other_log.empty() ? "" : ", " + folder.other_log;
    return refuse_plainly(
        "records a run that did not finish, but of a log in another folder" + other,
        LeaveForThatRun(names,
                        folder.other_log.empty()
                            ? "its log, " + facts.log_entry + " in another folder"
                            : folder.other_log,
                        folder.other_log.empty() ? "that log" : folder.other_log));
  }
  // What stands under each output's name: only the very file the killed
  // run wrote down as made there is its own; anything else is left alone.
  // An empty file under the log's own name, without its made line, may as
  // well be a fresh log that the user's scanner started since the kill and
  // holds open: deleted, what it wrote next would go into a file of no name.
  // So there only the made line shows the run's own new log.
  std::vector<StandingOutput> outputs;
  for (const std::string* name : {&log_spelled, &names.tree_file, &names.dup_file}) {
    const bool announced = name != &log_spelled && Announced(facts, *name);
    outputs.push_back(LookAtOutput(fs, facts, found.record_id, *name, announced));
  }
  // Where putting back moves the new log before its last look and its
  // deletion: an earlier rerun, killed in between, may have left it there.
  found.aside = SetAsideName(names);
  outputs.push_back(LookAtOutput(fs, facts, found.record_id, found.aside, false, facts.log_entry));
  // And what each holds, against the log it was made from.
  HeldFile old_log(fs);
  FileSystem::FileId old_open;
  int read_err = old_log.OpenExactly(names.old_file, &old_id);
  if (read_err == 0) read_err = fs.Identify(old_log.handle(), &old_open);
  const bool old_same = !IsLinkOrReplaced(read_err) &&
                        (read_err != 0 || (old_open.regular && old_open.SameFile(old_id)));
  const Content contents[] = {Content::kRecords, Content::kIndex, Content::kRecords,
                              Content::kRecords};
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
  const StandingOutput aside = outputs.back();
  // A file under that name that is not the new log that run made is none
  // of its business: left out of the steps, unless it is in the way. That
  // log written to since is in them, to be moved away and kept.
  const MadeFile* made_log = facts.Made(facts.log_entry);
  const bool aside_made = made_log != nullptr && aside.id.device == made_log->device &&
                          aside.id.inode == made_log->inode;
  if (aside.standing == Standing::kNone || (aside.standing != Standing::kMade && !aside_made)) {
    outputs.pop_back();
  }
  if (folder.kind == FolderMatch::Kind::kUnknown && new_log.standing != Standing::kMade &&
      aside.standing != Standing::kMade) {
    // A record that does not say where its log was may be that of a log of
    // the same name in another folder whose name gives the same base: only
    // the new log that run made, under this log's name, shows it was this
    // log's. Without it, putting back could give this log the other's
    // original, and leave that run's new log, made in part, under the other
    // log's name.
    return refuse_plainly(
        "records a run that did not finish, but it does not say which folder its log was in "
        "(a DupSweep that did not write that down made it), and nothing here shows that it "
        "was " +
            log_spelled,
        "if that run was of a log of the same name in another folder (one whose name, too, "
        "gives " +
            names.old_file + "), running DupSweep on that log puts its set back, so rename or " +
            "delete none of these files, nor " + record + ", until then; if it was of " +
            log_spelled + ", to put the set back by hand, " +
            ByHand(outputs, names.old_file, log_spelled, record));
  }
  if (old_id.size != last.size || old_id.mtime_ns != last.mtime_ns) {
    // The log itself, changed since it was moved: the set can be put back by
    // hand, but not by a program that cannot tell what changed.
    // What differs: the size when it does, else the modification time.
    const std::string change =
        old_id.size != last.size
            ? std::to_string(old_id.size) + " bytes, not " + std::to_string(last.size)
            : "the same " + std::to_string(old_id.size) +
                  " bytes, but its modification time is not the one recorded";
    return refuse_plainly(
        "records a run that did not finish, and " + names.old_file +
            " is the log it moved aside, but the log has changed since (" + change + ")",
        "to put the set back by hand, " + ByHand(outputs, names.old_file, log_spelled, record));
  }
  if (new_log.standing == Standing::kOther || new_log.standing == Standing::kUnproven) {
    // Renaming the log back would need that name; the file there may be a
    // log of its own, which only the user can tell.
    return refuse_plainly(
        "records a run that did not finish, and " + names.old_file +
            " is the log it moved aside, but " + log_spelled +
            (new_log.standing == Standing::kOther ? " is not the new log that run made"
                                                  : " could not be shown to be the new log that "
                                                    "run made (" +
                                                        record + " has no line for it)"),
        "to put the set back, " + ByHand(outputs, names.old_file, log_spelled, record) +
            "; or move " + log_spelled + " away and run again");
  }
  if (new_log.standing == Standing::kMade && aside.standing != Standing::kNone) {
    return refuse_plainly(
        "records a run that did not finish, and " + names.old_file +
            " is the log it moved aside, but " + found.aside +
            ", where the new log that run made is moved to be looked at once more before it is "
            "deleted, is taken by a file that is not that log",
        "move " + found.aside + " to another name, then run again");
  }
  found.plan = PutBackPlan{{}, names.old_file, log_spelled, old_id};
  const auto leave = [&found](const StandingOutput& output) {
    if (output.standing == Standing::kOther) found.left.push_back({output.name, false});
    if (output.standing == Standing::kUnproven) found.left.push_back({output.name, true});
  };
  for (const StandingOutput& output : outputs) {
    // The new log goes apart, after a last look.
    if (output.standing == Standing::kMade &&
        (&output == &outputs[0] || output.name == found.aside)) {
      found.new_log = output;
      continue;
    }
    if (output.standing == Standing::kMade) found.plan.outputs.push_back({output.name, output.id});
    leave(output);
  }
  // An output's name that holds a file of someone else's: the conversion
  // would delete it as a stale output, so the run goes no further.
  found.outputs_left = found.left.size();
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
    if (!ours || !IsPlainEntryName(entry, prefix + std::string(number))) continue;
    // Deleted, as the outputs are, only while it is the file the record
    // says the run made there.
    // Its line comes before it is made, as an output's does.
    const StandingOutput temporary =
        LookAtOutput(fs, facts, found.record_id, std::string(old_name.folder) + entry, true);
    if (temporary.standing == Standing::kMade) {
      found.plan.outputs.push_back({temporary.name, temporary.id});
    }
    leave(temporary);
  }
  found.act = Finding::Act::kPutBack;
  return found;
}

// What is said once a killed run's disk is put back (`record` its record), with `undeleted` the
// files that run made which could not be deleted.
std::string PutBackSaid(const Finding& found, const std::string& record,
                        const std::vector<Undeleted>& undeleted) {
  const std::string& log = found.log_spelled;
  std::string said = "a run of " + log + " was killed before it finished; ";
  std::vector<std::string> kept;
  for (const Undeleted& file : undeleted) {
    kept.push_back(file.name + " (" + ErrorNumberText(file.host_error) + ")");
  }
  if (undeleted.empty()) {
    said += "its outputs are deleted and " + log + " is back under its own name";
  } else {
    said += log + " is back under its own name, but " + Listed(kept) +
            (kept.size() == 1 ? ", which it made, could not be deleted, and was left"
                              : ", which it made, could not be deleted, and were left");
  }
  std::vector<std::string> not_made, unproven, unproven_temporaries;
  for (std::size_t i = 0; i < found.left.size(); ++i) {
    const Finding::Left& file = found.left[i];
    (!file.unproven           ? not_made
     : i < found.outputs_left ? unproven
                              : unproven_temporaries)
        .push_back(file.name);
  }
  unproven.insert(unproven.end(), unproven_temporaries.begin(), unproven_temporaries.end());
  if (!not_made.empty()) {
    said += "; " + Listed(not_made) +
            (not_made.size() == 1 ? " is not a file that run made, and was left as it is"
                                  : " are not files that run made, and were left as they are");
  }
  if (!unproven.empty()) {
    // Maybe made by the run just before it was killed, maybe not: the user
    // can tell, and a temporary file under the run's names is nobody else's
    // business but stops nothing.
    said += "; " + Listed(unproven) +
            (unproven.size() == 1 ? " could not be shown to be a file that run made (" + record +
                                        " has no line for it), and was left as it is"
                                  : " could not be shown to be files that run made (" + record +
                                        " has no line for them), and were left as they are");
    if (!unproven_temporaries.empty()) {
      said += "; delete " + Listed(unproven_temporaries) +
              (unproven_temporaries.size() == 1 ? " yourself unless it holds something you need"
                                                : " yourself unless they hold something you need");
    }
  }
  if (!undeleted.empty()) {
    // A conversion would stop on it as a stale output it cannot delete.
    std::vector<std::string> names;
    for (const Undeleted& file : undeleted) names.push_back(file.name);
    std::vector<std::string> outputs;
    for (std::size_t i = 0; i < found.outputs_left; ++i) outputs.push_back(found.left[i].name);
    said += "; nothing more was done: " +
            (outputs.empty() ? ""
                             : "move " + Listed(outputs) + " away (converting would delete " +
                                   (outputs.size() == 1 ? "it), " : "them), ")) +
            "delete " + Listed(names) + " by hand, then run again";
  } else if (found.outputs_left != 0) {
    said += found.outputs_left == 1
                ? "; converting would delete it, so nothing more was done: move it away, then "
                  "run again"
                : "; converting would delete them, so nothing more was done: move them away, "
                  "then run again";
  }
  return said;
}

// Why `name` could not be `done` ("deleted", "renamed") when doing it again
// would fail the same way, and what the user is to change first; nullopt
// when another attempt may pass.
struct Stop {
  std::string cause;
  std::string remedy;
};
std::optional<Stop> LastingStop(int host_error, const std::string& name, const std::string& done) {
  switch (LastingRefusalOf(host_error)) {
    case LastingRefusal::kPassing:
      return std::nullopt;
    case LastingRefusal::kFolderPermissions:
      return Stop{"the folder " + name + " is in does not let it be " + done +
                      " (the folder cannot be written to)",
                  "make that folder writable (as its owner)"};
    case LastingRefusal::kNotPermitted:
#ifdef _WIN32
      return Stop{"the system does not permit " + name + " to be " + done +
                      " (the permissions of " + name + " or of its folder do not let you)",
                  "have them changed (by their owner, or an administrator)"};
#else
      return Stop{"the system does not permit " + name + " to be " + done + " (" + name +
                      " or its folder may be immutable or append-only, or the folder sticky "
                      "and another user's)",
                  "remove what stops it"};
#endif
    case LastingRefusal::kReadOnlyDisk:
#ifdef _WIN32
      return Stop{"the disk " + name + " is on is write-protected", "remove its write protection"};
#else
      return Stop{"the disk " + name + " is on is mounted for reading only",
                  "mount it for writing"};
#endif
  }
  return std::nullopt;
}

// Whether the file under `name` is read-only by its own mode: the program
// deletes no such file, but the user can.
bool ReadOnlyFile(FileSystem& fs, const std::string& name) {
  HeldFile file(fs);
  std::uint32_t bits = 0;
  const bool known = file.OpenExactly(name) == 0 && fs.Permissions(file.handle(), &bits) == 0;
  static_cast<void>(file.Close());
  return known && (bits & 0200) == 0;
}

// Deletes the record held open as `found.record_id` and says `said`; when
// it cannot, says `failed` instead (what is true without the deletion),
// what stopped it and what to do. The next run deletes it once nothing stops
// that; a cause that would stop that run the same way (the folder's
// permissions, a disk mounted for reading only) is named with what to change,
// since deleting it by hand meets it too. A read-only record the user may
// delete by hand.
Recovery DeleteRecord(Platform& platform, const std::string& record, const Finding& found,
                      const std::string& said, const std::string& failed) {
  if (const int err = platform.files.RemoveExactly(record, &found.record_id); err != 0) {
    const std::string deleting =
        failed + "deleting " + record + " failed with " + ErrorNumberText(err);
    const std::optional<Stop> stop =
        ReadOnlyFile(platform.files, record) ? std::nullopt : LastingStop(err, record, "deleted");
    platform.diagnostics.Line(stop ? deleting + ": " + stop->cause + ": " + stop->remedy +
                                         ", then run again"
                                   : deleting + "; delete it by hand, then run again");
    return Recovery::kStop;
  }
  platform.diagnostics.Line(said);
  return Recovery::kGoOn;
}

// Deletes the record of a run that changed nothing (`found.said` says
// whose it was); never "deleted" when it is still there.
Recovery ForgetRecord(Platform& platform, const std::string& record, const Finding& found) {
  return DeleteRecord(platform, record, found, "deleted " + record + ", " + found.said,
                      record + " was " + found.said + "; ");
}

// What the user is to do once putting a killed run's disk back failed at
// `failure` with the log safe under `old_file`. Every step looks before it
// acts, so running again finishes the job when what failed may pass; when
// it would be refused the same way, the user is told what stops it, and how
// to finish by hand. The new log that cannot be deleted is the run's, made of
// OldFile's records: read-only, the user can delete it by hand.
std::string AfterFailedPutBack(FileSystem& fs, const PutBackFailure& failure,
                               const std::string& log, const std::string& old_file,
                               const std::string& record) {
  const bool new_log = failure.undeleted == log;
  const std::string made = log + " is the new log that run made of its records";
  if (new_log && ReadOnlyFile(fs, log)) return made + ": delete it by hand, then run again";
  const std::optional<Stop> stop =
      LastingStop(failure.host_error, new_log ? log : old_file, new_log ? "deleted" : "renamed");
  if (!stop || (!new_log && !failure.renaming)) {
    return new_log ? made + ": delete it by hand, then run again"
                   : "run again to finish putting it back";
  }
  if (new_log) return made + ", but " + stop->cause + ": " + stop->remedy + ", then run again";
  return stop->cause +
         ", and running again is refused the same way until that changes: " + stop->remedy +
         ", then run again, or rename " + old_file + " to " + log + " by hand and delete " + record;
}

// How deleting the killed run's new log ended.
struct NewLogDeleted {
  enum class Kind {
    kDeleted,
    kFailed,     // `failure`: the log is safe, and a rerun goes on from there
    kWrittenTo,  // it held more than that run wrote: kept under `kept_as`
  };
  Kind kind = Kind::kDeleted;
  PutBackFailure failure;
  std::string kept_as;
};

// Deletes the new log `new_log` (who it is as the look found it) that a
// killed run made of OldFile, `old_file` (`old_id`): first moved from the
// log's name `log_file` to `aside` (where an earlier rerun may have left
// it), then looked at there through the file opened, and deleted only when
// it still holds nothing but records of OldFile, in order, and no more than
// it did just before. What a scanner appends by name meanwhile goes to a
// file under the log's name. One that holds more is put back under the
// log's name, or kept under `aside` when that is taken, and nothing more is
// done. A kill at any step leaves it under one of the two names, as the
// very file the record says the run made, for the next run to find.
NewLogDeleted DeleteNewLog(FileSystem& fs, const StandingOutput& new_log, const std::string& aside,
                           const std::string& log_file, const std::string& old_file,
                           const FileSystem::FileId& old_id) {
  using Kind = NewLogDeleted::Kind;
  const auto failed = [&](const std::string& what, int err, const std::string& undeleted) {
    return NewLogDeleted{
        Kind::kFailed,
        {what + " failed with " + ErrorNumberText(err), true, undeleted, false, err},
        {}};
  };
  const std::string deleting = "deleting " + log_file;
  if (new_log.name != aside) {
    if (const int err = fs.Rename(new_log.name, aside); err != 0) {
      return failed(deleting, err, log_file);
    }
  }
  // Back under the log's name when it is not deleted after all, as the
  // failure says where it is.
  const auto put_back = [&](Kind kind, const std::string& what, int err) {
    if (const int back = fs.Rename(aside, log_file); back != 0) {
      if (kind == Kind::kWrittenTo) return NewLogDeleted{kind, {}, aside};
      return failed(deleting + " (it is " + aside + " now, as renaming it back failed with " +
                        ErrorNumberText(back) + ")",
                    err, aside);
    }
    if (kind == Kind::kWrittenTo) return NewLogDeleted{kind, {}, log_file};
    return failed(what, err, log_file);
  };
  HeldFile file(fs);
  HeldFile old_log(fs);
  FileSystem::FileId opened;
  FileSystem::FileId old_open;
  int err = file.OpenExactly(aside, &new_log.id);
  if (err == 0) err = fs.Identify(file.handle(), &opened);
  if (err == 0) err = old_log.OpenExactly(old_file, &old_id);
  if (err == 0) err = fs.Identify(old_log.handle(), &old_open);
  if (err != 0) {
    static_cast<void>(file.Close());
    // Another file under that name since is not the run's new log.
    return IsLinkOrReplaced(err) ? NewLogDeleted{Kind::kWrittenTo, {}, aside}
                                 : put_back(Kind::kFailed, deleting, err);
  }
  MadeContent seen = CopiedFromLog(fs, file.handle(), opened.size, old_log.handle(), old_open.size);
  std::uint64_t size_now = 0;
  if (seen.verdict == MadeContent::Verdict::kCouldBe) {
    if (const int size_err = fs.Size(file.handle(), &size_now); size_err != 0) {
      seen = {MadeContent::Verdict::kUnreadable, size_err};
    }
  }
  static_cast<void>(old_log.Close());
  static_cast<void>(file.Close());
  if (seen.verdict == MadeContent::Verdict::kUnreadable) {
    return put_back(Kind::kFailed, deleting, seen.host_error);
  }
  if (seen.verdict == MadeContent::Verdict::kCannot || size_now != opened.size ||
      !opened.SameFile(new_log.id)) {
    return put_back(Kind::kWrittenTo, {}, 0);
  }
  if (const int remove_err = fs.RemoveExactly(aside, &new_log.id); remove_err != 0) {
    return put_back(Kind::kFailed, deleting, remove_err);
  }
  return {};
}

// Acts on what was found of the record under `names.run_record`, held open
// and locked.
Recovery ActOnRecord(Platform& platform, const std::string& log_file, const std::string& log_typed,
                     const OutputNames& names, HeldFile& held) {
  FileSystem& fs = platform.files;
  Diagnostics& out = platform.diagnostics;
  const std::string& record = names.run_record;
  Finding found = LookAtRecord(fs, log_file, log_typed, names, held, true);
  const auto refused = [&](const Finding& finding) {
    out.Line(record + " " + finding.why + ": nothing was changed" +
             (finding.advice.empty() ? "" : "; " + finding.advice));
    return Recovery::kStop;
  };
  switch (found.act) {
    case Finding::Act::kNone:
      return Recovery::kGoOn;
    case Finding::Act::kInProgress:
      out.Line(found.InProgress(log_file, record) +
               ": nothing was changed; run again once it has finished");
      return Recovery::kStop;
    case Finding::Act::kRefuse:
      return refused(found);
    case Finding::Act::kForget:
      return ForgetRecord(platform, record, found);
    case Finding::Act::kPutBack:
      break;
  }
  const auto failed_put_back = [&](const PutBackFailure& failure) {
    out.Line("a run of " + found.log_spelled + " was killed before it finished, and putting the " +
             "disk back failed (" + failure.what + "): the log is safe in " + names.old_file +
             "; " + AfterFailedPutBack(fs, failure, found.log_spelled, names.old_file, record));
    return Recovery::kStop;
  };
  if (found.new_log) {
    const NewLogDeleted gone = DeleteNewLog(fs, *found.new_log, found.aside, found.log_spelled,
                                            names.old_file, *found.plan.log);
    if (gone.kind == NewLogDeleted::Kind::kFailed) return failed_put_back(gone.failure);
    if (gone.kind == NewLogDeleted::Kind::kWrittenTo) {
      out.Line("a run of " + found.log_spelled +
               " was killed before it finished, and putting the disk back stopped: the new log "
               "that run made was written to after it was looked at, so it was kept as " +
               gone.kept_as + " and nothing more was changed; the log is safe in " +
               names.old_file + "; running DupSweep on " + found.log_spelled +
               " again says how to put the set back by hand and keep what was written to it");
      return Recovery::kStop;
    }
  }
  // An output it cannot delete does not keep the log from its name: it is
  // left and named, and the run stops.
  std::vector<Undeleted> undeleted;
  if (const auto failure = PutSetBack(fs, found.plan, &undeleted); failure && !failure->log_safe) {
    found.why = "records a run that did not finish, and putting its disk back stopped (" +
                failure->what + ")";
    found.advice = LookByHand(fs, record, names, found.log_spelled, Trust::kOwn);
    return refused(found);
  } else if (failure) {
    return failed_put_back(*failure);
  }
  const std::string said = PutBackSaid(found, record, undeleted);
  const Recovery outcome = DeleteRecord(platform, record, found, said, said + ", but ");
  return found.outputs_left != 0 || !undeleted.empty() ? Recovery::kStop : outcome;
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

// Who the file under `name` is, when it is an ordinary file of the user's
// own, not a link: asked of the file opened, which alone tells its owner on
// every system; nullopt when it is anything else.
std::optional<FileSystem::FileId> UsersOwnFile(FileSystem& fs, const std::string& name) {
  FileSystem::FileId entry;
  FileSystem::FileId opened;
  if (fs.IdentifyEntry(name, &entry) != 0 || !entry.regular) return std::nullopt;
  HeldFile file(fs);
  if (file.OpenExactly(name, &entry) != 0) return std::nullopt;
  const bool own = fs.Identify(file.handle(), &opened) == 0 && opened.regular &&
                   opened.SameFile(entry) && opened.owned_by_runner;
  static_cast<void>(file.Close());
  if (!own) return std::nullopt;
  return opened;
}

// What a run of the log is to do about the file under the name that
// versions before layout 2 kept their record under, found without changing
// anything: go on as it would without it (kNone), go on once it has said in
// a line that the file was left as it is (kLeave), or stop and say what to
// do by hand (kStop).
struct OlderRecord {
  enum class Act { kNone, kLeave, kStop };
  Act act = Act::kNone;
  std::string name;    // BASE-DUPSWEEP.RUN
  std::string why;     // said after the name
  std::string advice;  // with kStop
};

// Versions before layout 2 kept their record under BASE-DUPSWEEP.RUN,
// beside the log, made 0600 and written whole ("DupSweep run record 1", the
// log's name and size, OldFile's name) and synced with its folder before the
// log was moved. Such a record of the user's own beside OldFile may mean a
// run killed before this version was installed, with the only copy of the
// log under OldFile: going on would take the partial new log for the log, so
// the run stops, and says how to put the set back by hand. A file there that
// no such run can have left is no reason to stop for good (another user may
// have put it there, in a folder where the user cannot delete it): it is
// left as it is, said in one line, and the run goes on, as it would without
// it, warning of the stale OldFile before the prompt. The same look serves
// the conversion, the undo and the check.
OlderRecord LookAtOlderRecord(FileSystem& fs, const std::string& log_file,
                              const std::string& log_typed, const OutputNames& names) {
  // The base as DeriveOutputNames makes it: its entry in capitals.
  const std::string own_old = DeriveOutputNames(log_file).old_file;
  OlderRecord older{
      OlderRecord::Act::kNone, own_old.substr(0, own_old.size() - 4) + "-DUPSWEEP.RUN", {}, {}};
  const std::string& record = older.name;
  if (!fs.ExistsExactly(record) || !fs.ExistsExactly(names.old_file)) return older;
  const std::string log_shown = ShownLogName(fs, log_file, log_typed);
  const auto stop = [&](std::string why, std::string advice) {
    older.act = OlderRecord::Act::kStop;
    older.why = std::move(why);
    older.advice = std::move(advice);
    return older;
  };
  const auto stop_by_hand = [&](std::string why, Trust trust) {
    return stop(std::move(why), LookByHand(fs, record, names, log_shown, trust));
  };
  const auto left = [&](std::string why) {
    older.act = OlderRecord::Act::kLeave;
    older.why = std::move(why);
    return older;
  };
  HeldFile held(fs);
  RecordLook look = LookAtRecordFile(fs, record, held, false);
  static_cast<void>(held.Close());
  using Kind = RecordLook::Kind;
  // There a link that leads nowhere is no file, and one that leads to a
  // file is no record of an older run, which made none.
  if (look.kind == Kind::kLink) look.kind = fs.Exists(record) ? Kind::kNotOrdinary : Kind::kNone;
  if (look.kind == Kind::kNone) return older;
  if (look.kind == Kind::kRead && look.decoded.kind == DecodedRunRecord::Kind::kForeign) {
    return left("is not a record of DupSweep");
  }
  if (look.kind != Kind::kRead && look.kind != Kind::kNotOrdinary) {
    // Not read: judged by its entry, as far as a look by name tells whose
    // it is. Only a file the user may not read is taken for another
    // user's; any other failure stops the run, with steps only for one's own.
    FileSystem::FileId entry;
    const int err = fs.IdentifyEntry(record, &entry);
    if (err == 0 && (entry.link || !entry.regular)) look.kind = Kind::kNotOrdinary;
    look.id = entry;
    const bool denied =
        look.kind == Kind::kUnopened && DosErrorFromHost(look.host_error) == DosError::kAccessError;
    if (look.kind != Kind::kNotOrdinary && (err != 0 || !denied || entry.owned_by_runner)) {
      return stop_by_hand("cannot be read (" + ErrorNumberText(err != 0 ? err : look.host_error) +
                              "), and an older DupSweep kept the record of a run under this name",
                          err == 0 && look.Own() ? Trust::kOwn : Trust::kOthers);
    }
  }
  if (look.kind == Kind::kNotOrdinary) {
    return left(
        "is not an ordinary file of its own (a link, or replaced while it was read), so no "
        "older DupSweep left it there");
  }
  if (look.id.owned_by_runner) {
    if (!look.Own()) return stop_by_hand(look.NotOwn(), Trust::kOthers);
    return stop_by_hand("was left by an older DupSweep, whose run may have been killed",
                        Trust::kOwn);
  }
  // Another user's: no run of the user's made it. Only a run of that user's
  // could have, which moved aside a log it could rename (the user's, which
  // kept its owner) and made its new log under the log's name; with OldFile
  // and the log both the user's own files, it made no new log there. It may
  // still have been killed before it made one, with the user's scanner
  // starting a fresh log of the user's own since: then OldFile is the only
  // copy of the log, which a conversion would delete as stale.
  const std::optional<FileSystem::FileId> old_id = UsersOwnFile(fs, names.old_file);
  if (!old_id || !UsersOwnFile(fs, log_shown)) return stop_by_hand(look.NotOwn(), Trust::kOthers);
  const std::string_view old_entry = SplitFolder(names.old_file).entry;
  const std::string no_run = "belongs to another user, and " + names.old_file + " and " +
                             log_shown +
                             " are your own files, so it is the record of no run of yours or "
                             "theirs";
  // The log that run moved aside, as this run names it.
  std::string moved_log = log_shown;
  std::string why;
  if (look.kind == Kind::kRead) {
    // Those versions wrote the record whole before the move, 0600: one cut
    // short, damaged, open to others' writing, naming another OldFile, or
    // giving more bytes than OldFile holds (the log moved aside only grows)
    // is no record of a run that moved this OldFile aside.
    const std::optional<OlderRunRecordFacts> facts = DecodeOlderRunRecord(look.bytes);
    if (!facts || look.id.writable_by_others || SplitFolder(facts->old_file).entry != old_entry ||
        old_id->size < facts->log_size) {
      return left(no_run);
    }
    const std::string_view entry = SplitFolder(facts->log_file).entry;
    if (IsPlainEntryName(entry) && UpperCase(entry) != SplitFolder(log_file).entry) {
      moved_log = std::string(SplitFolder(names.old_file).folder) + std::string(entry);
    }
    why =
        "belongs to another user and is the whole record of a run of an older DupSweep of that "
        "user's, which moved " +
        moved_log + " aside to " + names.old_file + " when it held " +
        std::to_string(facts->log_size) + " bytes (" + names.old_file + " holds " +
        std::to_string(old_id->size) + ")";
  } else {
    // Not to be read by the user, as those versions made their record
    // (0600): only its size and mode tell whether it may be one.
    if (look.id.writable_by_others || look.id.size < ShortestOlderRunRecord(old_entry) ||
        look.id.size > kRunRecordReadLimit) {
      return left(no_run);
    }
    // Where a look by name cannot tell the owner (Windows), it is not said.
    why = (look.id.owner_known ? "belongs to another user and cannot be read ("
                               : "cannot be read (") +
          ErrorNumberText(look.host_error) +
          (look.id.owner_known ? "), so it may be the record of a run of an older DupSweep of "
                                 "that user's"
                               : "), and whose it is cannot be told without opening it, so it "
                                 "may be the record of a run of an older DupSweep of another "
                                 "user's") +
          ", which moved " + moved_log + " aside to " + names.old_file;
  }
  const bool this_log = moved_log == log_shown;
  const bool there = fs.ExistsExactly(moved_log);
  return stop(why,
              names.old_file + " may be the only copy of " + moved_log +
                  (this_log ? " (that run may have been killed before it made a new log, and " +
                                  log_shown + " been started afresh since)"
                            : "") +
                  ", so delete nothing until you know which file is the log; to put it back by "
                  "hand, " +
                  (there ? "move " + moved_log + " to another name, then " : "") + "rename " +
                  names.old_file + " to " + moved_log + "; if " + names.old_file +
                  " is not needed, move it to another name instead; then have " + record +
                  " deleted (by that user or the folder's owner, if you may not delete it), or a "
                  "run that finds it beside " +
                  names.old_file + " may stop the same way");
}

// Says what the file under the older record's name is to a run that acts:
// the reason it stops, or that the file was left as it is.
Recovery SayOlderRecord(Platform& platform, const OlderRecord& older) {
  switch (older.act) {
    case OlderRecord::Act::kNone:
      break;
    case OlderRecord::Act::kLeave:
      platform.diagnostics.Line(older.name + " " + older.why + ": it was left as it is");
      break;
    case OlderRecord::Act::kStop:
      platform.diagnostics.Line(older.name + " " + older.why + ": nothing was changed; " +
                                older.advice);
      return Recovery::kStop;
  }
  return Recovery::kGoOn;
}

// What --check says of a record that running the conversion again would
// change nothing about: why, and what to do by hand.
std::string WouldChangeNothing(const std::string& record, const std::string& log_file,
                               const std::string& why, const std::string& advice) {
  return record + " is there: a run of " + log_file +
         " was killed before it finished (or is still under way), and running the conversion "
         "of " +
         log_file + " again would change nothing, as " + record + " " + why +
         (advice.empty() ? "" : "; " + advice);
}

}  // namespace

OutputNames RecordNames(FileSystem& fs, const std::string& log_file) {
  // The record of a run of this log typed another way ("scan.log" for
  // "./scan.log") lies beside the log: it is looked for there when this
  // run's own names hold none.
  OutputNames names = DeriveOutputNames(log_file);
  if (const OutputNames beside = NamesBesideTheLog(log_file);
      !fs.ExistsExactly(names.run_record) && fs.ExistsExactly(beside.run_record)) {
    names = beside;
  }
  return names;
}

Recovery RecoverStoppedRun(Platform& platform, const std::string& log_file,
                           const std::string& log_typed) {
  const OutputNames names = RecordNames(platform.files, log_file);
  if (SayOlderRecord(platform, LookAtOlderRecord(platform.files, log_file, log_typed, names)) ==
      Recovery::kStop) {
    return Recovery::kStop;
  }
  if (!platform.files.ExistsExactly(names.run_record)) return Recovery::kGoOn;
  // The record, open and locked while the run looks at it and acts on it.
  HeldFile held(platform.files);
  const Recovery outcome = ActOnRecord(platform, log_file, log_typed, names, held);
  static_cast<void>(held.Close());  // the lock goes with it
  return outcome;
}

Recovery ForgetRunThatChangedNothing(Platform& platform, const std::string& log_file,
                                     const std::string& log_typed) {
  const OutputNames names = RecordNames(platform.files, log_file);
  // A conversion would stop on the older record before it looked at this
  // one: then nothing is deleted, and the check says why.
  const OlderRecord older = LookAtOlderRecord(platform.files, log_file, log_typed, names);
  if (older.act == OlderRecord::Act::kStop) return Recovery::kGoOn;
  static_cast<void>(SayOlderRecord(platform, older));
  if (!platform.files.ExistsExactly(names.run_record)) return Recovery::kGoOn;
  HeldFile held(platform.files);
  const Finding found = LookAtRecord(platform.files, log_file, log_typed, names, held, true);
  const Recovery outcome = found.act == Finding::Act::kForget
                               ? ForgetRecord(platform, names.run_record, found)
                               : Recovery::kGoOn;
  static_cast<void>(held.Close());  // the lock goes with it
  return outcome;
}

std::optional<std::string> RecordLeftBehind(FileSystem& fs, const std::string& log_file,
                                            const std::string& log_typed) {
  const OutputNames names = RecordNames(fs, log_file);
  // Looked at first, as a conversion looks at it; one it would only leave
  // as it is, it goes on without.
  if (const OlderRecord older = LookAtOlderRecord(fs, log_file, log_typed, names);
      older.act == OlderRecord::Act::kStop) {
    return WouldChangeNothing(older.name, log_file, older.why, older.advice);
  }
  if (!fs.ExistsExactly(names.run_record)) return std::nullopt;
  // Locked as a run locks it, without waiting: a live run holds the lock
  // from the moment it creates the record until it deletes it, and writes to
  // it meanwhile, so a record whose lock is taken is read whole.
  HeldFile held(fs);
  const Finding found = LookAtRecord(fs, log_file, log_typed, names, held, true);
  static_cast<void>(held.Close());  // the lock goes with it
  const std::string& record = names.run_record;
  const std::string there = record + " is there: a run of " + log_file +
                            " was killed before it finished (or is still under way)";
  switch (found.act) {
    case Finding::Act::kNone:
      return std::nullopt;
    case Finding::Act::kInProgress:
      return found.InProgress(log_file, record) + ": check the set once it has finished";
    case Finding::Act::kPutBack:
      return there + "; running the conversion of " + log_file + " again puts the log back";
    case Finding::Act::kForget:
      // Not "run the conversion": one that goes on deletes a stale OldFile,
      // the original that --undo would bring back.
      return there + ", before it moved the log aside, so it changed nothing; --undo of " +
             log_file + ", or a conversion of it, deletes " + record +
             " first, then does what it does without it";
    case Finding::Act::kRefuse:
      break;
  }
  if (found.no_record) {
    return record + " " + found.why + ": a conversion of " + log_file + " would stop there; " +
           found.advice;
  }
  return WouldChangeNothing(record, log_file, found.why, found.advice);
}

std::optional<std::string> NoRecordWouldStop(FileSystem& fs, const std::string& log_file) {
  const std::string record = RecordNames(fs, log_file).run_record;
  FileSystem::FileId entry;
  if (fs.IdentifyEntry(record, &entry) != 0) return std::nullopt;
  const std::optional<NoRecord> none = NoRecordThere(entry, entry.link && fs.Exists(record));
  if (!none) return std::nullopt;
  return record + " " + none->why + ": a run would stop there, and this one leaves it alone; " +
         none->advice;
}

std::optional<std::string> OlderRecordWouldStop(FileSystem& fs, const std::string& log_file,
                                                const std::string& log_typed) {
  const OlderRecord older = LookAtOlderRecord(fs, log_file, log_typed, RecordNames(fs, log_file));
  if (older.act != OlderRecord::Act::kStop) return std::nullopt;
  return older.name + " " + older.why;
}

}  // namespace dupsweep
