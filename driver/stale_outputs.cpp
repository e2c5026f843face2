// The stale outputs a run would delete, looked up by name, and a stale
// OldFile that holds records no other file holds.
#include "driver/stale_outputs.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "check/check_set.h"
#include "check/set_files.h"
#include "driver/sites.h"
#include "files/file_exists.h"
#include "logrec/log_record.h"

namespace dupsweep {
namespace {

// Who the entry under `name` is, looked up without opening it.
std::optional<FileSystem::FileId> LookUp(FileSystem& fs, const std::string& name) {
  FileSystem::FileId id;
  if (fs.IdentifyEntry(fs.Resolve(name), &id) != 0) return std::nullopt;
  return id;
}

bool Ordinary(const std::optional<FileSystem::FileId>& id) {
  return id && id->regular && !id->link;
}

std::string Last(std::uint64_t count) {
  return count == 1 ? "its last record" : "its last " + std::to_string(count) + " records";
}

// Whether the stale OldFile is the original of a set that --check finds
// consistent. The full read is made only of a set whose files are all there
// and whose sizes add up.
bool OriginalOfAConsistentSet(Platform& platform, const std::string& log_file,
                              const std::string& log_on_disk, const OutputNames& names,
                              std::uint64_t memory_budget) {
  FileSystem& fs = platform.files;
  if (!FileExists(fs, names.tree_file) || !FileExists(fs, names.dup_file)) return false;
  try {
    const CheckResult result = CheckConvertedSet(fs, platform.interrupts, log_file, log_on_disk,
                                                 CheckOrder::kSizesFirst, memory_budget);
    return result.verdict == CheckResult::Verdict::kConsistent && result.old_checked;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The log's whole records at its measuring, first to last, read through the
// handle it was measured through, a block at a time; fewer when it became
// shorter since.
class LogRecords {
 public:
  LogRecords(RecordFiles& files, const LogMeasure& log)
      : files_(files), file_(log.File), count_(log.LineCount) {}

  // The next record, or nullptr after the last one.
  const char* Next() {
    if (next_ == count_) return nullptr;
    if (at_ == view_.count) {
      view_ = files_.ViewHeld(file_, next_ + 1, count_ - next_, Site::kLookAtLog);
      at_ = 0;
      if (view_.count == 0) {
        count_ = next_;
        return nullptr;
      }
    }
    ++next_;
    return view_.data + std::size_t{at_++} * LogRecord::kLength;
  }

 private:
  RecordFiles& files_;
  int file_;
  std::uint32_t count_;
  RecordView view_;
  std::uint32_t at_ = 0;  // in the view
  std::uint32_t next_ = 0;
};

// How many of OldFile's whole records, from its first on, are in turn the
// log's next record or DupFile's next one (`repeats`, when there is one), and
// whether both were read through by then. The log's is taken first: of a set
// that a conversion made, a record equal to both is the first meeting of its
// signature, which comes before any repeat of it. Memory: a block of each.
struct Held {
  std::uint64_t records = 0;
  bool theirs_all_met = false;
};
Held HeldFromTheStart(RecordStream& olds, LogRecords& firsts, RecordStream* repeats) {
  const char* first = firsts.Next();
  const char* repeat = repeats != nullptr ? repeats->Next() : nullptr;
  while (const char* record = olds.Peek()) {
    if (first != nullptr && std::memcmp(record, first, LogRecord::kLength) == 0) {
      first = firsts.Next();
    } else if (repeat != nullptr && std::memcmp(record, repeat, LogRecord::kLength) == 0) {
      repeat = repeats->Next();
    } else {
      break;
    }
    olds.Next();
  }
  return {olds.number(), first == nullptr && repeat == nullptr};
}

}  // namespace

StaleOutputs LookAtStaleOutputs(Platform& platform, const std::string& log_file,
                                const std::string& log_on_disk, const OutputNames& names,
                                std::uint64_t memory_budget) {
  FileSystem& fs = platform.files;
  StaleOutputs stale;
  stale.old_there = FileExists(fs, names.old_file);
  if (stale.old_there) stale.old_file = LookUp(fs, names.old_file);
  stale.dup_there = FileExists(fs, names.dup_file);
  if (stale.dup_there) stale.dup_file = LookUp(fs, names.dup_file);
  stale.old_of_consistent_set =
      Ordinary(stale.old_file) &&
      OriginalOfAConsistentSet(platform, log_file, log_on_disk, names, memory_budget);
  return stale;
}

std::optional<std::string> OldFileHoldsRecordsOfItsOwn(Platform& platform, RecordFiles& files,
                                                       const StaleOutputs& stale,
                                                       const LogMeasure& log,
                                                       const std::string& log_shown,
                                                       const OutputNames& names) {
  // A link is deleted without what it leads to; a folder stops the run later.
  // One that could not be looked up is read all the same.
  const auto may_read = [](bool there, const std::optional<FileSystem::FileId>& id) {
    return there && (!id || Ordinary(id));
  };
  if (!may_read(stale.old_there, stale.old_file)) return std::nullopt;
  FileSystem& fs = platform.files;
  const std::string old_shown = fs.Resolve(names.old_file);
  const std::string dup_shown = fs.Resolve(names.dup_file);
  const bool dup_read = may_read(stale.dup_there, stale.dup_file);
  const std::string in_neither =
      dup_read
          ? "in neither " + log_shown + " nor " + dup_shown
          : "not in " + log_shown + " (" + dup_shown +
                (stale.dup_there ? " is no ordinary file, and was not read)" : " is not there)");
  const std::string stop =
      "; nothing was changed, since a run would delete " + old_shown + ": move it to another name";
  const std::string again = ", then run again";
  const auto cannot_tell = [&](const std::string& problem) {
    return problem + ", so it cannot be told whether every record of " + old_shown + " is in " +
           log_shown + " or " + dup_shown + stop + again;
  };
  // Of a consistent set, as it was looked up.
  const std::uint64_t looked_up = stale.old_of_consistent_set ? stale.old_file->size : 0;
  std::uint64_t whole = looked_up / LogRecord::kLength;
  std::uint64_t rest = looked_up % LogRecord::kLength;
  Held held{whole, true};
  try {
    if (!stale.old_of_consistent_set) {
      SetFile old(fs, old_shown, Named::kByProgram, names.old_file);
      whole = old.size() / LogRecord::kLength;
      rest = old.size() % LogRecord::kLength;
      std::optional<SetFile> dup;
      if (dup_read) dup.emplace(fs, dup_shown, Named::kByProgram, names.dup_file);
      RecordStream olds(old, LogRecord::kLength, whole, platform.interrupts);
      LogRecords firsts(files, log);
      std::optional<RecordStream> repeats;
      if (dup) {
        repeats.emplace(*dup, LogRecord::kLength, dup->size() / LogRecord::kLength,
                        platform.interrupts);
      }
      held = HeldFromTheStart(olds, firsts, repeats ? &*repeats : nullptr);
      // The run reads the log afresh.
      files.Forget(log.File, Site::kLookAtLog);
    }
  } catch (const Unreadable& unreadable) {
    return cannot_tell(unreadable.problem);
  } catch (const Inconsistent& inconsistent) {
    return cannot_tell(inconsistent.problem);
  }
  const std::string bytes = std::to_string(rest) + (rest == 1 ? " byte" : " bytes");
  if (held.records == whole) {
    if (rest == 0) return std::nullopt;
    return old_shown + " ends in " + bytes +
           " after its last whole record, which no conversion reads and no other file holds" +
           stop + again;
  }
  if (!held.theirs_all_met) {
    return "record " + std::to_string(held.records + 1) + " of " + old_shown +
           (held.records + 1 == whole ? ", its last, is " : ", and maybe others after it, are ") +
           in_neither + stop + again;
  }
  const std::uint64_t extra = whole - held.records;
  const bool one = extra == 1 && rest == 0;
  return old_shown + " ends in " + Counted(extra, "record") + (rest == 0 ? "" : " and " + bytes) +
         (one ? " that is " : " that are ") + in_neither +
         " (a scanner that kept the log open may have written " + (one ? "it" : "them") +
         " after a run moved it aside)" + stop +
         (rest == 0 ? ", or add " + Last(extra) + " to " + log_shown : "") + again;
}

}  // namespace dupsweep
