#include "files/file_exists.h"

namespace dupsweep {

bool FileExists(FileSystem& fs, std::string_view name) {
  return fs.Exists(name);
}

}  // namespace dupsweep
