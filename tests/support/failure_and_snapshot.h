// Test helpers: the failure an action ends in, and the contents of a directory.
#pragma once

// Small helpers shared by the test suites: the failure an action ends in, and
// the contents of a directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "files/fatal_error.h"
#include "temp_dir.h"

namespace dupsweep::testing {

// The entries of a directory, by name, with what each holds.
using Entries = std::map<std::string, std::string>;

// The error number and site that the action fails with; {0, 0} when it does
// not fail.
template <typename Action>
std::pair<int, int> FailureOf(Action&& action) {
  try {
    action();
  } catch (const FatalError& error) {
    return {static_cast<int>(error.number), static_cast<int>(error.site)};
  }
  return {0, 0};
}

// Every entry below a directory: a file with its bytes, a directory as "/",
// a symbolic link as where it leads (it may lead nowhere).
inline Entries Snapshot(const std::filesystem::path& dir) {
  Entries entries;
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

// Two snapshots (entry names with their contents) are the same. A
// difference is told by name: an entry missing or extra, or one whose
// contents differ, with both sizes and the first byte that differs; never
// the contents themselves, which for a large log would cost a failing test
// far more memory and output than the files it compares.
inline ::testing::AssertionResult SameEntries(const Entries& got, const Entries& want) {
  std::string differences;
  for (const auto& [name, bytes] : want) {
    const auto it = got.find(name);
    if (it == got.end()) {
      differences += "\n  missing: " + name;
      continue;
    }
    if (it->second == bytes) continue;
    std::size_t at = 0;
    while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at]) ++at;
    differences += "\n  " + name + ": " + std::to_string(it->second.size()) + " bytes where " +
                   std::to_string(bytes.size()) + " were expected, first difference at byte " +
                   std::to_string(at);
  }
  for (const auto& [name, bytes] : got) {
    if (want.count(name) == 0) {
      differences += "\n  extra: " + name + " (" + std::to_string(bytes.size()) + " bytes)";
    }
  }
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the entries differ:" << differences;
}

}  // namespace dupsweep::testing
