// Looking up names on disk: whether an entry matches, and how it is spelled there.
#pragma once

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

// The entry that a name as the user typed it leads to, spelled as its
// folder spells it: the folders on the way found as the upper-cased name
// finds them, and of entries that differ only in case the one spelled as
// typed, else the one in capitals, else the first in byte order. The
// upper-cased name when it leads to no entry or holds a wildcard.
std::string NameOnDisk(FileSystem& fs, std::string_view typed);

}  // namespace dupsweep
