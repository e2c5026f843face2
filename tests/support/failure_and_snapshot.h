#pragma once

// Small helpers shared by the test suites: the failure an action ends in, and
// the contents of a directory.

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "files/fatal_error.h"
#include "temp_dir.h"

namespace dupsweep::testing {

// The error number and site that the action fails with; {0, 0} when it does
// not fail.
template <typename Action>
std::pair<int, int> FailureOf(Action&& action) {
  try {
    action();
  } catch (const FatalError& error) {
    return {error.number, error.site};
  }
  return {0, 0};
}

// Every entry below a directory: a file with its bytes, a directory as "/",
// a symbolic link as where it leads (it may lead nowhere).
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = Utf8Name(std::filesystem::relative(entry.path(), dir));
    if (entry.is_symlink()) {
      entries[name] = "link -> " + Utf8Name(std::filesystem::read_symlink(entry.path()));
    } else {
      entries[name] = entry.is_directory() ? "/" : ReadFile(entry.path());
    }
  }
  return entries;
}

}  // namespace dupsweep::testing
