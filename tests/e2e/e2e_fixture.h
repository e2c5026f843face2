// The end-to-end fixture: a fresh folder per test, the program run in it, snapshots.
#pragma once

// A fresh working directory for each test, files put into it, the program run
// in it, and snapshots of the whole directory to tell what a run changed.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "expected_run.h"
#include "run_binary.h"
#include "temp_dir.h"

namespace dupsweep::e2e {

namespace fs = std::filesystem;
using testing::RunBinary;
using testing::RunResult;

// Every entry under a directory: files with their bytes and mode, directories
// and symbolic links by kind. Equal snapshots mean nothing was created,
// removed, renamed or changed.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot TakeSnapshot(const fs::path& root) {
  Snapshot snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = testing::Utf8Name(fs::relative(entry.path(), root));
    const std::string mode =
        std::to_string(static_cast<int>(fs::symlink_status(entry.path()).permissions()));
    if (entry.is_symlink()) {
      snapshot[name] = "link -> " + testing::Utf8Name(fs::read_symlink(entry.path()));
    } else if (entry.is_directory()) {
      snapshot[name + "/"] = "directory " + mode;
    } else {
      snapshot[name] = "file " + mode + ": " + testing::ReadFile(entry.path());
    }
  }
  return snapshot;
}

// The entry names of a snapshot, to compare against a list.
inline std::vector<std::string> Names(const Snapshot& snapshot) {
  std::vector<std::string> names;
  for (const auto& [name, content] : snapshot) names.push_back(name);
  return names;
}

// Checks a transcript line by line; the times line of the report is matched
// as a pattern.
inline void ExpectLines(const std::string& out, const std::vector<std::string>& expected) {
  const std::vector<std::string> lines = SplitLines(out);
  for (std::size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
    const std::string got = i < lines.size() ? lines[i] : "<missing>";
    const std::string want = i < expected.size() ? expected[i] : "<nothing>";
    if (want == kTimesPattern) {
      EXPECT_TRUE(std::regex_match(got, std::regex(want))) << "line " << i + 1 << ": " << got;
    } else {
      EXPECT_EQ(got, want) << "line " << i + 1;
    }
  }
}

class E2eTest : public ::testing::Test {
 protected:
  const fs::path& Dir() const { return dir_->path(); }
  // Starts over in a new empty directory, for the next case of a table.
  void Renew() { dir_ = std::make_unique<testing::TempDir>(); }

  fs::path Path(const std::string& name) const { return Dir() / testing::Utf8Path(name); }
  void Put(const std::string& name, const std::string& bytes) const {
    testing::WriteFile(Path(name), bytes);
  }
  std::string Get(const std::string& name) const { return testing::ReadFile(Path(name)); }
  Snapshot Snap() const { return TakeSnapshot(Dir()); }

  // Runs the program in the test's directory with the answer (or closed
  // standard input) and checks that it neither hung nor wrote to stderr
  // other than `err`.
  RunResult Run(const std::vector<std::string>& args,
                const std::optional<std::string>& input = std::string("y\n"),
                const std::string& err = "") const {
    RunResult result = RunBinary(args, Dir(), input);
    EXPECT_FALSE(result.timed_out) << "the program hung";
    EXPECT_EQ(result.signal, 0) << "the program was killed by a signal";
    EXPECT_EQ(result.err, err);
    return result;
  }

  std::unique_ptr<testing::TempDir> dir_ = std::make_unique<testing::TempDir>();
};

}  // namespace dupsweep::e2e
