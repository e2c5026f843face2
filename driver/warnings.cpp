// The warnings before the prompt: stale outputs, a short base name, odd records, free space.
#include "driver/warnings.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "driver/sites.h"
#include "files/file_exists.h"
#include "index/index_node.h"
#include "index/sliced_index.h"
#include "logrec/log_record.h"
#include "rules/output_names.h"

namespace dupsweep {
namespace {

void Warn(Platform& platform, const std::string& text) {
  platform.diagnostics.Line("warning: " + text);
}

// Only a count of exactly 1 takes the singular, so 0 gives "0 bytes".
std::string Bytes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// On Windows the colon counts too, because a drive prefix ends a folder part without a slash: in
// "C:.LOG" the last separator is at 1 and the period at 2, which WarnOfBaseName takes as an empty
// base name.
bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

// The name as a full path, for a warning; the name itself if the system
// cannot tell the current folder.
std::string FullPath(const std::string& name) {
  try {
    // Going through u8string makes the bytes count as UTF-8 on every system; a plain std::string
    // would be read in the system's narrow encoding on Windows.
    const std::filesystem::path path(std::u8string(name.begin(), name.end()));
    const std::u8string full = std::filesystem::absolute(path).lexically_normal().u8string();
    return std::string(full.begin(), full.end());
  } catch (...) {
    return name;
  }
}

// The name as a word of a command line that a user can paste into a shell.
std::string CommandWord(const std::string& name) {
  // A leading dash would make the name look like an option, so "-- " goes before it, outside any
  // quotes added below.
  std::string word = name.starts_with('-') ? "-- " : "";
#ifdef _WIN32
  if (name.find_first_of(" &()^;,=") == std::string::npos) return word + name;
  return word + "\"" + name + "\"";
#else
  // An empty name is not plain: it comes out as '' and so still stands as a word of its own.
  const bool plain = !name.empty() && name.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789%+,-./:=@_") == std::string::npos;
  if (plain) return word + name;
  word += '\'';
  // Nothing can be escaped inside single quotes, so each quote in the name closes the string, adds
  // an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : name) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + '\'';
#endif
}

void WarnOfStaleOutputs(Platform& platform, const std::string& log_on_disk,
                        const OutputNames& names, const StaleOutputs& stale) {
  FileSystem& fs = platform.files;
  // The name and id members are references, so nothing is copied, and the address test in the loop
  // can tell which output is at hand. With a copied name that test would never hold.
  const struct {
    const std::string& name;
    bool there;
    const std::optional<FileSystem::FileId>& id;
  } outputs[] = {{names.old_file, stale.old_there, stale.old_file},
                 {names.dup_file, stale.dup_there, stale.dup_file}};
  for (const auto& [name, there, id] : outputs) {
    if (!there) continue;
    // A folder is no stale output: the run stops there, and says why.
    if (id && !id->regular) continue;
    // Without an id the size is unknown and left out, but the file is still announced.
    std::string text = fs.Resolve(name) + (id ? " (" + Bytes(id->size) + ")" : "") +
                       ", left by an earlier run, will be deleted";
    if (&name == &names.old_file && stale.old_of_consistent_set) {
      text += "; it is the original of a consistent converted set: dupsweep --undo " +
              CommandWord(log_on_disk) + " would bring it back";
    }
    Warn(platform, text);
  }
}

void WarnOfBaseName(Platform& platform, const std::string& log_file, const OutputNames& names) {
  // The first period of the whole name counts, folders included. In "my.dir/LOG" it is at 2,
  // before the separator at 6, so the base name is cut inside the folder's name; in "dir/.LOG" it
  // comes right after the separator at 3, so the base name is empty.
  const std::size_t period = log_file.find('.');
  std::size_t last_separator = std::string::npos;
  for (std::size_t i = 0; i < log_file.size(); ++i) {
    if (IsSeparator(log_file[i])) last_separator = i;
  }
  const bool empty = BaseName(log_file).empty() ||
                     (last_separator != std::string::npos && period == last_separator + 1);
  // Both npos tests matter: npos is the largest value, so without the one on the separator
  // "PIC.LOG", which has no folder, would count as cut.
  const bool cut =
      period != std::string::npos && last_separator != std::string::npos && period < last_separator;
  if (!empty && !cut) return;
  const std::string log = platform.files.Resolve(log_file);
  Warn(platform, "the base name of " + log + (empty ? " is empty" : " ends in a folder's name") +
                     ", so the outputs go to " + FullPath(names.old_file) + ", " +
                     FullPath(names.tree_file) + " and " + FullPath(names.dup_file));
}

// Plain comparisons take any byte of a damaged record, where std::isxdigit is undefined for a
// negative char.
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void WarnOfForeignRecords(Platform& platform, RecordFiles& files, const std::string& log_file,
                          const LogMeasure& log) {
  const std::uint32_t count = std::min(log.LineCount, kRecordsLookedAt);
  bool warned = false;
  for (std::uint32_t first = 1; first <= count && !warned;) {
    // ViewHeld gives whole records only; View would fill a short one with zeros, which would then
    // be reported as odd. It may return fewer than asked, so the loop goes on from there: after
    // 400 of 1000, first is 401 and 600 are asked for.
    const RecordView view = files.ViewHeld(log.File, first, count - first + 1, Site::kLookAtLog);
    // An empty view would leave `first` where it is, and the loop would never end.
    if (view.count == 0) break;
    for (std::uint32_t i = 0; i < view.count && !warned; ++i) {
      const char* record = view.data + std::size_t{i} * LogRecord::kLength;
      const std::string_view line_end(record + LogRecord::kLength - 2, 2);
      const std::string_view signature(record + offsetof(LogRecord, Signature),
                                       LogRecord::kSignatureLength);
      std::string what;
      // The line end is tested first, so a record that fails both tests is reported for its line
      // end alone.
      if (line_end != "\r\n") {
        what = "does not end in CR LF";
      } else if (!std::all_of(signature.begin(), signature.end(), IsHexDigit)) {
        what = "has no hexadecimal number in its signature columns 61 to 68";
      }
      if (!what.empty()) {
        Warn(platform, platform.files.Resolve(log_file) +
                           " does not look like a PicScan log: its record " +
                           std::to_string(first + i) + " " + what);
        warned = true;
      }
    }
    first += view.count;
  }
  // The log may still change before the pass: it reads it afresh.
  files.Forget(log.File, Site::kLookAtLog);
}

}  // namespace

void WarnBeforeRun(Platform& platform, RecordFiles& files, const std::string& log_file,
                   const std::string& log_on_disk, const LogMeasure& log,
                   const StaleOutputs& stale) {
  const OutputNames names = DeriveOutputNames(log_file);
  WarnOfStaleOutputs(platform, log_on_disk, names, stale);
  WarnOfBaseName(platform, log_file, names);
  WarnOfForeignRecords(platform, files, log_file, log);
  if (const std::uint64_t rest = log.LogSize % LogRecord::kLength; rest != 0) {
    Warn(platform, "the last " + Bytes(rest) + " of " + platform.files.Resolve(log_file) +
                       " are no whole record: they are not converted and stay in " +
                       names.old_file + " only");
  }
}

std::uint64_t SpaceNeeded(std::uint32_t records, bool sliced) {
  // Widened before multiplying: at 36 bytes each, 120 million records come to 4,320,000,000 bytes,
  // more than 32 bits hold.
  const std::uint64_t n = records;
  return n * LogRecord::kLength + n * IndexNode::kLength + (sliced ? n * 36 : 0);
}

void WarnOfFreeSpace(Platform& platform, const std::string& log_file, const LogMeasure& log,
                     std::uint64_t memory_budget) {
  const std::optional<std::uint64_t> free = platform.files.FreeSpace(log_file);
  if (!free) return;
  // Temporary files count only when the hashed index does not fit the memory budget for this many
  // records.
  const bool sliced = !SlicedIndex::HashedIndexFits(memory_budget, log.LineCount);
  const std::uint64_t need = SpaceNeeded(log.LineCount, sliced);
  if (*free >= need) return;
  Warn(platform, "the folder of " + platform.files.Resolve(log_file) + " has " + Bytes(*free) +
                     " free, and the run may need up to " + Bytes(need) + " (its outputs" +
                     (sliced ? " and temporary files" : "") +
                     "): should the disk fill up, the run stops and puts the log back");
}

}  // namespace dupsweep
