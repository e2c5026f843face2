#pragma once

#include <string_view>

#include "platform/file_system.h"

namespace dupsweep {

// Whether a directory entry matches the name ("?" and "*" allowed in its last
// component). Any failure of the look-up counts as absent; nothing changes on
// disk.
bool FileExists(FileSystem& fs, std::string_view name);

}  // namespace dupsweep
