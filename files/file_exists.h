// Looking up names on disk: whether an entry matches, and how it is spelled there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace dupsweep {

// Whether a directory entry matches the name ("?" and "*" allowed in its last
// component). Any failure of the look-up counts as absent; nothing changes on
// disk.
inline bool FileExists(FileSystem& fs, std::string_view name) {
  return fs.Exists(name);
}

// The log's name three ways, all found from the name as the user typed it,
// whose folders are looked up once, from their typed spelling: of folders
// whose names differ only in case, the one spelled as typed wins, else the
// only one there is (as the file system finds them); where several are
// and none is spelled as typed, the name leads nowhere (`twins` says so).
// A folder spelled in capitals beside the one typed takes no part.
struct LogName {
  // Upper-cased, as every message on the screen shows it.
  std::string shown;
  // The folders as they stand on disk and the entry upper-cased: the name
  // every other name of the run derives from (its outputs, its record, its
  // temporary files), so that all of them lie in the very folder typed.
  // Upper-cased, it is `shown`.
  std::string working;
  // In that folder, the entry the name leads to, spelled as the folder holds
  // it (of entries that differ only in case the one spelled as typed, else
  // the only one), by which the log is opened and moved, and under which the
  // new log is created; `working` when it leads to no entry or holds a
  // wildcard.
  std::string on_disk;
  // Where a folder or the entry of the name as typed is spelled as nothing
  // there and matches several entries whatever their case, which no run
  // may choose between: the name leads to no log.
  std::optional<FileSystem::CaseTwins> twins;
};
LogName FindLogName(FileSystem& fs, std::string_view typed);

// In the folder of `working` (as FindLogName found it), the entry that the
// typed name leads to, spelled as that folder holds it; `working` when there
// is none, or the entry holds a wildcard: the `on_disk` of FindLogName, looked
// up again once the disk may have changed, in the same folder.
std::string EntryOnDisk(FileSystem& fs, const std::string& working, std::string_view typed);

// The log's entry looked up again in its folder, once the disk may have
// changed (putting a killed run back gives the log its name again): its
// `on_disk` and `twins`.
void FindEntryAgain(FileSystem& fs, LogName& log, std::string_view typed);

// Why a name with such twins leads to no log, and what to type instead, for
// the diagnostics.
std::string CaseTwinsText(const FileSystem::CaseTwins& twins);

}  // namespace dupsweep
