// The stale outputs a run would delete, looked up by name, and a stale
// OldFile that holds records no other file holds.
#include "driver/stale_outputs.h"

#include <cstdint>

#include "files/file_exists.h"
#include "index/index_node.h"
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

std::string Records(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " record" : " records");
}

std::string Last(std::uint64_t count) {
  return count == 1 ? "its last record" : "its last " + std::to_string(count) + " records";
}

}  // namespace

StaleOutputs LookAtStaleOutputs(FileSystem& fs, const OutputNames& names) {
  StaleOutputs stale;
  stale.old_there = FileExists(fs, names.old_file);
  if (stale.old_there) stale.old_file = LookUp(fs, names.old_file);
  stale.dup_there = FileExists(fs, names.dup_file);
  if (stale.dup_there) stale.dup_file = LookUp(fs, names.dup_file);
  if (Ordinary(stale.old_file) && Ordinary(stale.dup_file) && FileExists(fs, names.tree_file)) {
    stale.tree_file = LookUp(fs, names.tree_file);
  }
  return stale;
}

std::optional<std::string> OldFileHoldsRecordsOfItsOwn(FileSystem& fs, const StaleOutputs& stale,
                                                       const std::string& log_shown,
                                                       const OutputNames& names) {
  if (!Ordinary(stale.old_file) || !Ordinary(stale.tree_file) || !Ordinary(stale.dup_file)) {
    return std::nullopt;
  }
  const std::uint64_t accounted =
      stale.tree_file->size / IndexNode::kLength + stale.dup_file->size / LogRecord::kLength;
  const std::uint64_t held = stale.old_file->size / LogRecord::kLength;
  if (held <= accounted) return std::nullopt;
  const std::string old_shown = fs.Resolve(names.old_file);
  const std::uint64_t extra = held - accounted;
  return old_shown + " holds " + Records(extra) + " more than " + fs.Resolve(names.tree_file) +
         " and " + fs.Resolve(names.dup_file) +
         " account for: they were written to it after the run that made those moved it aside, "
         "and no other file holds them; nothing was changed, since a run would delete " +
         old_shown + ": move it to another name, or add " + Last(extra) + " to " + log_shown +
         ", then run again";
}

}  // namespace dupsweep
