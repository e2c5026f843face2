// The check of a converted set: sets that conversions made pass with the
// conversion's counts and worst case; each single corruption is caught and
// named; missing and unreadable files are told apart; no file ever changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/check_set.h"
#include "check/place_mail.h"
#include "driver/conversion.h"
#include "driver/dispatch_mode.h"
#include "failure_and_snapshot.h"
#include "fake_platform.h"
#include "faulty_file_system.h"
#include "host_error.h"
#include "host_file_system.h"
#include "log_builder.h"
#include "memory_scratch.h"
#include "platform/held_file.h"
#include "platform/interrupts.h"
#include "rules/output_names.h"
#include "temp_dir.h"

namespace dupsweep {
namespace {

using Verdict = CheckResult::Verdict;
using testing::LogOfKeys;
using testing::RecordForKey;
using Files = std::map<std::string, std::string>;

constexpr std::size_t kRecord = 70;
constexpr std::size_t kNode = 16;

// Keys 50, 30, 70, 60, 20 and 65 are new (records 1 to 6 of the tree);
// 65 lies deepest, at depth 4, and its repeat costs the worst case.
const std::vector<std::uint32_t> kKeys = {0x50, 0x30, 0x70, 0x30, 0x60,
                                          0x50, 0x20, 0x65, 0x30, 0x65};

class CheckSet : public ::testing::Test {
 protected:
  CheckSet() : chdir_(dir_.path()) {}

  // Converts the log as SCAN.LOG with the program itself and returns the
  // worst case that the run reported.
  std::uint64_t Convert(const std::string& log) {
    testing::WriteFile(dir_ / "SCAN.LOG", log);
    testing::FakeServices fakes("y");
    Platform platform = fakes.On(fs_);
    EXPECT_EQ(RunConversion("SCAN.LOG", platform), 0);
    std::smatch worst;
    EXPECT_TRUE(
        std::regex_search(fakes.console.output, worst, std::regex("Worst case:  ([0-9]+) ")))
        << fakes.console.output;
    return worst.empty() ? 0 : std::stoull(worst[1]);
  }

  // Checks the set and expects every file to be as it was.
  CheckResult Check(FileSystem& fs) {
    const Files before = testing::Snapshot(dir_.path());
    const CheckResult result = CheckConvertedSet(fs, interrupts_, "SCAN.LOG");
    EXPECT_EQ(testing::Snapshot(dir_.path()), before) << "the check changed the set";
    return result;
  }
  CheckResult Check() { return Check(fs_); }

  void Put(const Files& files) {
    for (const auto& [name, bytes] : files) testing::WriteFile(dir_ / name, bytes);
  }

  // Kills a conversion of the worked example once the log lies under its
  // old name and the outputs are made, its run record left beside them.
  void LeaveAKilledRun() {
    const std::string log = LogOfKeys(kKeys);
    for (long call = 1;; ++call) {
      ASSERT_LT(call, 200) << "no call of the run left the log moved aside";
      for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        std::filesystem::remove(entry.path());
      }
      testing::WriteFile(dir_ / "SCAN.LOG", log);
      testing::FaultyFileSystem faulty(fs_);
      faulty.VanishAtCall(call);
      testing::FakeServices fakes("y");
      Platform platform = fakes.On(faulty);
      ASSERT_THROW(RunConversion("SCAN.LOG", platform), testing::FaultyFileSystem::Vanished);
      if (!std::filesystem::exists(dir_ / "SCAN.DUP")) continue;
      ASSERT_TRUE(std::filesystem::exists(dir_ / record_name_));
      return;
    }
  }
  const std::string record_name_ = DeriveOutputNames("SCAN.LOG").run_record;

  testing::TempDir dir_;
  testing::ScopedChdir chdir_;
  HostFileSystem fs_;
  testing::FakeInterrupts interrupts_;
};

TEST_F(CheckSet, SetsThatConversionsMadePassWithTheirCountsAndWorstCase) {
  std::vector<std::uint32_t> ascending, scattered;
  for (std::uint32_t i = 0; i < 300; ++i) ascending.push_back(i);
  for (std::uint32_t i = 0; i < 5000; ++i) scattered.push_back((i * 7919u) % 1500u);
  struct Case {
    std::string label;
    std::string log;
    std::uint64_t unique, dupes;
  };
  const std::vector<Case> cases = {
      {"worked example", LogOfKeys(kKeys), 6, 4},
      {"empty log", "", 0, 0},
      {"shorter than a record", std::string(69, 'x'), 0, 0},
      {"one key only", LogOfKeys({7, 7, 7, 7}), 1, 3},
      {"a chain", LogOfKeys(ascending), 300, 0},
      {"many repeats, a partial record at the end", LogOfKeys(scattered) + "tail", 1500, 3500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove(entry.path());
    }
    const std::uint64_t worst = Convert(c.log);
    CheckResult result = Check();
    EXPECT_EQ(result.verdict, Verdict::kConsistent) << result.problem;
    EXPECT_EQ(result.log_records, c.unique);
    EXPECT_EQ(result.dup_records, c.dupes);
    EXPECT_EQ(result.nodes, c.unique);
    EXPECT_EQ(result.worst_case, worst);
    EXPECT_TRUE(result.old_checked);

    // Without the old log the rest is checked and the worst case is the same.
    std::filesystem::remove(dir_ / "SCAN.OLD");
    result = Check();
    EXPECT_EQ(result.verdict, Verdict::kConsistent) << result.problem;
    EXPECT_FALSE(result.old_checked);
    EXPECT_EQ(result.worst_case, worst);
  }
}

TEST_F(CheckSet, TheOkLineGivesTheCountsAndTheWorstCase) {
  Convert(LogOfKeys(kKeys));
  EXPECT_EQ(CheckResultLine(Check()),
            "OK: 6 records, 4 dupes, 6 nodes, SCAN.OLD matches; worst case: 4 disk accesses.");
  std::filesystem::remove(dir_ / "SCAN.OLD");
  EXPECT_EQ(CheckResultLine(Check()),
            "OK: 6 records, 4 dupes, 6 nodes, no SCAN.OLD; worst case: 4 disk accesses.");
}

// Field f (0 Key, 1 LineNo, 2 Left, 3 Right) of index record n.
void SetField(std::string& tree, std::size_t n, std::size_t f, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    tree[(n - 1) * kNode + f * 4 + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}
constexpr std::size_t kKey = 0, kLineNo = 1, kLeft = 2, kRight = 3;

std::string Cut(const std::string& bytes, std::size_t count) {
  return bytes.substr(0, bytes.size() - count);
}

// The ways a set of kKeys can be spoiled, each with the problem named.
struct Corruption {
  std::string label;
  std::function<void(Files&)> corrupt;
  std::string problem;
};
std::vector<Corruption> Corruptions() {
  return {
      {"flipped links",
       [](Files& f) {
         SetField(f["SCAN.TRE"], 1, kLeft, 3);
         SetField(f["SCAN.TRE"], 1, kRight, 2);
       },
       "SCAN.TRE record 1: key 00000050 out of search-tree order, after 00000070 of record 3"},
      {"link past the last node", [](Files& f) { SetField(f["SCAN.TRE"], 5, kLeft, 7); },
       "SCAN.TRE record 5: Left link 7, not 0 or a record from 2 to 6"},
      {"link to the root", [](Files& f) { SetField(f["SCAN.TRE"], 4, kLeft, 1); },
       "SCAN.TRE record 4: Left link 1, not 0 or a record from 2 to 6"},
      {"link to an earlier record", [](Files& f) { SetField(f["SCAN.TRE"], 3, kRight, 2); },
       "SCAN.TRE record 3: Right link 2 names a record that does not come after it"},
      {"a node with two parents", [](Files& f) { SetField(f["SCAN.TRE"], 5, kRight, 6); },
       "SCAN.TRE record 6: the child of both record 4 and record 5"},
      {"a node with no parent", [](Files& f) { SetField(f["SCAN.TRE"], 4, kRight, 0); },
       "SCAN.TRE record 6: the child of no node"},
      {"wrong LineNo", [](Files& f) { SetField(f["SCAN.TRE"], 4, kLineNo, 3); },
       "SCAN.TRE record 4: LineNo 3, not 4"},
      {"a key that is not the new log's", [](Files& f) { SetField(f["SCAN.TRE"], 5, kKey, 0x21); },
       "SCAN.TRE record 5: key 00000021, but record 5 of SCAN.LOG has key 00000020"},
      {"a key twice",
       [](Files& f) {
         SetField(f["SCAN.TRE"], 6, kKey, 0x60);
         f["SCAN.LOG"].replace(5 * kRecord, kRecord, RecordForKey(0x60, 8));
       },
       "SCAN.TRE record 6: key 00000060 occurs twice, also in record 4"},
      {"truncated index", [](Files& f) { f["SCAN.TRE"] = Cut(f["SCAN.TRE"], kNode); },
       "SCAN.TRE: 5 records for the 6 records of SCAN.LOG, not 6"},
      {"index cut inside a node", [](Files& f) { f["SCAN.TRE"] = Cut(f["SCAN.TRE"], 3); },
       "SCAN.TRE: 93 bytes, not a whole number of 16-byte records"},
      {"new log without its last record",
       [](Files& f) { f["SCAN.LOG"] = Cut(f["SCAN.LOG"], kRecord); },
       "SCAN.TRE: 6 records for the 5 records of SCAN.LOG, not 5"},
      {"new log cut inside a record", [](Files& f) { f["SCAN.LOG"] = Cut(f["SCAN.LOG"], 1); },
       "SCAN.LOG: 419 bytes, not a whole number of 70-byte records"},
      {"missing duplicate", [](Files& f) { f["SCAN.DUP"] = Cut(f["SCAN.DUP"], kRecord); },
       "SCAN.OLD record 10: repeat of key 00000065, but SCAN.DUP has no record left"},
      {"extra duplicate", [](Files& f) { f["SCAN.DUP"] += f["SCAN.DUP"].substr(0, kRecord); },
       "SCAN.DUP record 5: left over: SCAN.OLD has no record for it"},
      {"extra duplicate of a key not in the index",
       [](Files& f) { f["SCAN.DUP"] += RecordForKey(0x99, 11); },
       "SCAN.DUP record 5: key 00000099 is not in SCAN.TRE"},
      {"reordered duplicates",
       [](Files& f) {
         std::string& dup = f["SCAN.DUP"];
         dup = dup.substr(kRecord, kRecord) + dup.substr(0, kRecord) + dup.substr(2 * kRecord);
       },
       "SCAN.OLD record 4: repeat of key 00000030, but record 1 of SCAN.DUP differs"},
      {"old log that does not match", [](Files& f) { f["SCAN.OLD"][2 * kRecord + 5] = '#'; },
       "SCAN.OLD record 3: first record of key 00000070, but record 3 of SCAN.LOG differs"},
      {"old log with one record more", [](Files& f) { f["SCAN.OLD"] += RecordForKey(0x50, 11); },
       "SCAN.OLD record 11: repeat of key 00000050, but SCAN.DUP has no record left"},
      {"old log with one record less",
       [](Files& f) { f["SCAN.OLD"] = Cut(f["SCAN.OLD"], kRecord); },
       "SCAN.DUP record 4: left over: SCAN.OLD has no record for it"},
  };
}

TEST_F(CheckSet, EverySingleCorruptionIsCaughtAndNamed) {
  const std::vector<Corruption> cases = Corruptions();
  Convert(LogOfKeys(kKeys));
  const Files converted = testing::Snapshot(dir_.path());
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.label);
    Files files = converted;
    c.corrupt(files);
    Put(files);
    const CheckResult result = Check();
    EXPECT_EQ(result.verdict, Verdict::kInconsistent);
    EXPECT_EQ(result.problem, c.problem);
    EXPECT_EQ(CheckResultLine(result), "Inconsistent: " + c.problem);
    Put(converted);
  }
  EXPECT_EQ(Check().verdict, Verdict::kConsistent);
}

// A set made by hand: the new log holds the nodes' keys in node order, the
// index the nodes with their links, the old log the new log's records, and
// there are no duplicates. Links may be anything.
struct HandNode {
  std::uint32_t key, left, right;
};
Files HandMadeSet(const std::vector<HandNode>& nodes) {
  Files files;
  std::string& log = files["SCAN.LOG"];
  std::string& tree = files["SCAN.TRE"];
  for (std::size_t n = 1; n <= nodes.size(); ++n) {
    const HandNode& node = nodes[n - 1];
    log += RecordForKey(node.key, static_cast<int>(n));
    tree += std::string(kNode, '\0');
    SetField(tree, n, kKey, node.key);
    SetField(tree, n, kLineNo, static_cast<std::uint32_t>(n));
    SetField(tree, n, kLeft, node.left);
    SetField(tree, n, kRight, node.right);
  }
  files["SCAN.OLD"] = log;
  files["SCAN.DUP"] = "";
  return files;
}

struct HandMadeCase {
  std::string label;
  std::vector<HandNode> nodes;
  std::string problem;  // empty: consistent
};
std::vector<HandMadeCase> WholeTreeFaults() {
  constexpr std::uint32_t kTop = 0xFFFFFFFF;
  return {
      {"a tree made right", {{0x50, 2, 3}, {0x30, 0, 4}, {0x70, 0, 0}, {0x40, 0, 0}}, ""},
      {"the ends of the key range, rightly placed", {{0x50, 2, 3}, {0, 0, 0}, {kTop, 0, 0}}, ""},
      {"above the root in its left subtree, four levels down",
       {{0x50, 2, 0}, {0x20, 0, 3}, {0x30, 0, 4}, {0x40, 0, 5}, {0x55, 0, 0}},
       "SCAN.TRE record 1: key 00000050 out of search-tree order, after 00000055 of record 5"},
      {"below an ancestor two levels up, on the right",
       {{0x50, 0, 2}, {0x70, 3, 0}, {0x60, 4, 0}, {0x45, 0, 0}},
       "SCAN.TRE record 4: key 00000045 out of search-tree order, after 00000050 of record 1"},
      {"the root's key again, deep down",
       {{0x50, 2, 0}, {0x20, 0, 3}, {0x30, 0, 4}, {0x50, 0, 0}},
       "SCAN.TRE record 1: key 00000050 occurs twice, also in record 4"},
      {"a child left of key 0",
       {{0, 2, 0}, {5, 0, 0}},
       "SCAN.TRE record 1: key 00000000 out of search-tree order, after 00000005 of record 2"},
      {"a child right of key FFFFFFFF",
       {{kTop, 0, 2}, {5, 0, 0}},
       "SCAN.TRE record 2: key 00000005 out of search-tree order, after FFFFFFFF of record 1"},
      {"key 0 below key 0",
       {{0x50, 2, 0}, {0, 3, 0}, {0, 0, 0}},
       "SCAN.TRE record 2: key 00000000 occurs twice, also in record 3"},
      {"a link back to a node's parent, a circle",
       {{0x50, 2, 0}, {0x30, 0, 3}, {0x40, 2, 0}},
       "SCAN.TRE record 3: Left link 2 names a record that does not come after it"},
      {"a circle that leaves the links as many as the nodes below the root",
       {{0x50, 0, 3}, {0, 0, 0}, {0x70, 2, 4}, {0x80, 0, 0}},
       "SCAN.TRE record 3: Left link 2 names a record that does not come after it"},
      {"a node that links to itself",
       {{0x50, 2, 0}, {0x30, 2, 0}},
       "SCAN.TRE record 2: Left link 2 names a record that does not come after it"},
      {"two parents for one node, keys within the later parent's bounds",
       {{0x50, 2, 3}, {0x30, 0, 3}, {0x40, 0, 0}},
       "SCAN.TRE record 3: the child of both record 1 and record 2"},
      {"two parents for one node and none for another, the links as many as they should be",
       {{0x50, 2, 3}, {0x30, 0, 3}, {0x40, 0, 0}, {0, 0, 0}},
       "SCAN.TRE record 3: the child of both record 1 and record 2"},
  };
}

// Trees whose every node looks right on its own and next to its parent, but
// not as a whole: a key outside the bounds of an ancestor far up, links that
// point back or round in a circle, a node that two parents name while
// another has none, keys at the ends of the key range with a child beyond
// them. Each is named as the walk of the tree in order finds it.
TEST_F(CheckSet, FaultsThatOnlyTheWholeTreeShowsAreCaught) {
  const std::vector<HandMadeCase> cases = WholeTreeFaults();
  for (const HandMadeCase& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove(entry.path());
    }
    Put(HandMadeSet(c.nodes));
    for (const bool with_old : {true, false}) {
      if (!with_old) std::filesystem::remove(dir_ / "SCAN.OLD");
      const CheckResult result = Check();
      if (c.problem.empty()) {
        EXPECT_EQ(result.verdict, Verdict::kConsistent) << result.problem;
      } else {
        EXPECT_EQ(result.verdict, Verdict::kInconsistent);
        EXPECT_EQ(result.problem, c.problem);
      }
    }
  }
}

// Keys of many shapes, `count` of each: ascending, descending, a few keys
// only, and keys spread over the range followed by as many repeats of them
// (also of the deepest).
using KeyLogs = std::vector<std::pair<std::string, std::vector<std::uint32_t>>>;
KeyLogs LogsOfManyShapes(std::mt19937& random, std::uint32_t count) {
  std::vector<std::uint32_t> ascending, descending, few, spread;
  for (std::uint32_t i = 0; i < count; ++i) {
    ascending.push_back(i);
    descending.push_back(1000 - i);
    few.push_back(random() % 7);
    spread.push_back(static_cast<std::uint32_t>(random()));
  }
  for (std::uint32_t i = 0; i < count; ++i) spread.push_back(spread[random() % spread.size()]);
  return {{"ascending", ascending},
          {"descending", descending},
          {"few keys", few},
          {"spread, with repeats", spread}};
}

// Sets that conversions made from logs of many shapes pass with the
// conversion's worst case, and with the old log there, any one byte changed
// anywhere in any of the four files makes the set inconsistent; without it,
// any byte changed in the index does.
TEST_F(CheckSet, ConvertedSetsPassAndEveryChangedByteIsCaught) {
  std::mt19937 random(20261224);
  std::vector<std::uint32_t> edges;
  for (std::uint32_t i = 0; i < 400; ++i) {
    edges.push_back(std::vector<std::uint32_t>{0, 0xFFFFFFFF, 1, 0xFFFFFFFE, 0x80000000}[i % 5] ^
                    (i / 5 % 3));
  }
  KeyLogs logs = LogsOfManyShapes(random, 400);
  logs.emplace_back("keys at the ends of the range", edges);
  for (const auto& [label, keys] : logs) {
    SCOPED_TRACE(label);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove(entry.path());
    }
    const std::uint64_t worst = Convert(LogOfKeys(keys));
    const Files converted = testing::Snapshot(dir_.path());
    CheckResult result = Check();
    ASSERT_EQ(result.verdict, Verdict::kConsistent) << result.problem;
    EXPECT_EQ(result.worst_case, worst);
    for (const char* name : {"SCAN.LOG", "SCAN.TRE", "SCAN.DUP", "SCAN.OLD"}) {
      const std::string& bytes = converted.at(name);
      for (int trial = 0; trial < 20 && !bytes.empty(); ++trial) {
        Files files = converted;
        const std::size_t at = random() % bytes.size();
        files[name][at] = static_cast<char>(files[name][at] ^ (1 + random() % 255));
        Put(files);
        result = Check();
        EXPECT_EQ(result.verdict, Verdict::kInconsistent) << name << " byte " << at;
        if (std::string(name) == "SCAN.TRE") {
          std::filesystem::remove(dir_ / "SCAN.OLD");
          result = Check();
          EXPECT_EQ(result.verdict, Verdict::kInconsistent) << name << " byte " << at;
        }
      }
      Put(converted);
    }
    // Without the old log, a duplicate of a key that is not in the index.
    std::uint32_t absent = 0x12345678;
    while (std::find(keys.begin(), keys.end(), absent) != keys.end()) ++absent;
    const std::string& dup = converted.at("SCAN.DUP");
    for (std::size_t at = 0; at < dup.size(); at += dup.size() / 3 / kRecord * kRecord + kRecord) {
      Files files = converted;
      files["SCAN.DUP"].replace(at, kRecord, RecordForKey(absent));
      Put(files);
      std::filesystem::remove(dir_ / "SCAN.OLD");
      result = Check();
      EXPECT_EQ(result.verdict, Verdict::kInconsistent) << "duplicate " << at / kRecord + 1;
    }
    Put(converted);
  }
}

// Files that spoil the set of an empty log, each with the problem named.
std::vector<std::pair<Files, std::string>> EmptySetFaults() {
  return {
      {{{"SCAN.TRE", std::string(15, '\0') + "\x01"}},
       "SCAN.TRE record 1: not the empty root (16 zero bytes) of an empty SCAN.LOG"},
      {{{"SCAN.TRE", ""}}, "SCAN.TRE: 0 records for the 0 records of SCAN.LOG, not 1"},
      {{{"SCAN.DUP", RecordForKey(0)}}, "SCAN.DUP record 1: key 00000000 is not in SCAN.TRE"},
  };
}

TEST_F(CheckSet, AnEmptySetNeedsTheEmptyRootAndNoDuplicates) {
  Convert("");
  const Files converted = testing::Snapshot(dir_.path());
  const std::vector<std::pair<Files, std::string>> cases = EmptySetFaults();
  for (const auto& [corrupt, problem] : cases) {
    SCOPED_TRACE(problem);
    Put(corrupt);
    const CheckResult result = Check();
    EXPECT_EQ(result.verdict, Verdict::kInconsistent);
    EXPECT_EQ(result.problem, problem);
    Put(converted);
  }
}

TEST_F(CheckSet, AMissingOrUnreadableFileIsToldApartAndNothingIsCreated) {
  Convert(LogOfKeys(kKeys));
  const Files converted = testing::Snapshot(dir_.path());
  struct Case {
    std::string label;
    std::function<void()> spoil;
    std::string problem;
  };
  std::vector<Case> cases = {
      {"no new log", [&] { std::filesystem::remove(dir_ / "SCAN.LOG"); }, "SCAN.LOG doesn't exist"},
      {"no index", [&] { std::filesystem::remove(dir_ / "SCAN.TRE"); }, "SCAN.TRE doesn't exist"},
      {"no duplicates file", [&] { std::filesystem::remove(dir_ / "SCAN.DUP"); },
       "SCAN.DUP doesn't exist"},
      {"a directory for the old log",
       [&] {
         std::filesystem::remove(dir_ / "SCAN.OLD");
         std::filesystem::create_directory(dir_ / "SCAN.OLD");
       },
       "SCAN.OLD cannot be read (error 75)"},
  };
  // A link under a name the program derived is never followed, even to the
  // very file that belongs there: no conversion makes one.
  std::vector<Case> links;
  for (const char* name : {"SCAN.OLD", "SCAN.TRE", "SCAN.DUP"}) {
    links.push_back({std::string("a link for ") + name,
                     [this, name] {
                       std::filesystem::rename(dir_ / name, dir_ / "AWAY");
                       std::filesystem::create_symlink("AWAY", dir_ / name);
                     },
                     std::string(name) + " is a link, which no conversion makes: it was not "
                                         "followed"});
  }
  for (const Case& c : testing::CanMakeSymlinks() ? links : std::vector<Case>{}) {
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.spoil();
    const CheckResult result = Check();
    EXPECT_EQ(result.verdict, Verdict::kUnreadable);
    EXPECT_EQ(result.problem, c.problem);
    EXPECT_EQ(CheckResultLine(result), "");
    std::filesystem::remove(dir_ / "SCAN.OLD");
    std::filesystem::remove(dir_ / "AWAY");
    for (const char* name : {"SCAN.TRE", "SCAN.DUP"}) {
      if (std::filesystem::is_symlink(dir_ / name)) std::filesystem::remove(dir_ / name);
    }
    Put(converted);
  }

  // A read that fails is reported with the file it read, whichever read of
  // the check it is, and every file opened is closed again.
  std::set<std::string> named;
  for (long call = 1;; ++call) {
    ASSERT_LT(call, 100) << "the check reads without end";
    testing::FaultyFileSystem faulty(fs_);
    faulty.FailCall(testing::FaultyFileSystem::Op::kRead, call,
                    DUPSWEEP_HOST_ERROR(EIO, ERROR_IO_DEVICE));
    const CheckResult result = Check(faulty);
    EXPECT_TRUE(faulty.OpenHandles().empty());
    if (result.verdict == Verdict::kConsistent) break;
    EXPECT_EQ(result.verdict, Verdict::kUnreadable);
    std::smatch file;
    ASSERT_TRUE(
        std::regex_match(result.problem, file,
                         std::regex("(SCAN\\.(LOG|TRE|DUP|OLD)) cannot be read \\(error 57\\)")))
        << "read " << call << ": " << result.problem;
    named.insert(file[1]);
  }
  EXPECT_EQ(named, (std::set<std::string>{"SCAN.LOG", "SCAN.TRE", "SCAN.DUP", "SCAN.OLD"}));
}

// A run killed outright leaves its record beside a half-made set: the
// check says so, and that running the conversion again puts the log back.
TEST_F(CheckSet, ASetLeftByAKilledRunIsToldAsSuch) {
  ASSERT_NO_FATAL_FAILURE(LeaveAKilledRun());
  const CheckResult result = Check();
  EXPECT_EQ(result.verdict, Verdict::kUnreadable);
  EXPECT_EQ(result.problem, record_name_ +
                                " is there: a run of SCAN.LOG was killed before it finished (or "
                                "is still under way); running the conversion of SCAN.LOG again "
                                "puts the log back");
}

// A run under way holds its record locked while it writes it: the check
// takes that lock too, without waiting, and reads no record that a live run
// holds (whole, or cut where a write is under way), so it says that a run is
// in progress and changes nothing. Once the lock is let go, the record is
// read as a killed run's.
TEST_F(CheckSet, ARecordThatALiveRunHoldsIsNotRead) {
  ASSERT_NO_FATAL_FAILURE(LeaveAKilledRun());
  const std::string whole = testing::ReadFile(dir_ / record_name_);
  const std::string in_progress = "a run of SCAN.LOG is in progress (it holds " + record_name_ +
                                  "): check the set once it has finished";
  for (const std::size_t kept : {whole.size(), whole.size() / 2, std::size_t{0}}) {
    SCOPED_TRACE("record cut to " + std::to_string(kept) + " bytes");
    testing::WriteFile(dir_ / record_name_, whole.substr(0, kept));
    HeldFile live(fs_);
    ASSERT_EQ(live.Open(record_name_, FileSystem::Access::kReadWrite), 0);
    bool taken = false;
    ASSERT_EQ(fs_.TryLock(live.handle(), &taken), 0);
    ASSERT_TRUE(taken);
    const CheckResult result = Check();
    EXPECT_EQ(result.verdict, Verdict::kUnreadable);
    EXPECT_EQ(result.problem, in_progress);
    // The lock the check took went with its handle: the run still holds its own.
    HeldFile other(fs_);
    ASSERT_EQ(other.Open(record_name_, FileSystem::Access::kReadOnly), 0);
    ASSERT_EQ(fs_.TryLock(other.handle(), &taken), 0);
    EXPECT_FALSE(taken);
  }
  testing::WriteFile(dir_ / record_name_, whole);
  const CheckResult released = Check();
  EXPECT_EQ(released.verdict, Verdict::kUnreadable);
  EXPECT_NE(released.problem.find("was killed before it finished"), std::string::npos)
      << released.problem;
}

TEST_F(CheckSet, ASignalStopsTheCheckAndClosesItsFiles) {
  Convert(LogOfKeys(kKeys));
  testing::FaultyFileSystem counted(fs_);
  interrupts_.signal = 2;
  EXPECT_THROW(Check(counted), Interrupted);
  EXPECT_TRUE(counted.OpenHandles().empty());
}

// What `dupsweep --check` says of the set: its exit status, its standard
// output and its lines on standard error.
struct Said {
  int status = 0;
  std::string out;
  std::vector<std::string> err;
  bool operator==(const Said&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Said& said) {
  os << "exit " << said.status << ", out '" << said.out << "', err";
  for (const std::string& line : said.err) os << " '" << line << "'";
  return os;
}

// The check over its memory budget, with temporary files, against the check
// in memory as the reference: the same set, spoiled in each of the ways the
// tests above spoil it, and unspoiled, gives the same standard output,
// standard error and exit status under budgets that force the check to work
// in slices (one byte: windows of a few dozen nodes, many temporary files),
// and the set and its folder are left as they were.
class CheckInSlices : public CheckSet {
 protected:
  Said CheckCommand(const std::vector<std::string>& options, const char* mode = "--check") {
    std::vector<std::string> args = {mode};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("SCAN.LOG");
    testing::FakeServices fakes;
    Platform platform = fakes.On(fs_);
    const Files before = testing::Snapshot(dir_.path());
    Said said{RunProgram(args, platform), fakes.console.output, fakes.diagnostics.lines};
    EXPECT_EQ(testing::Snapshot(dir_.path()), before) << "the check changed the folder";
    return said;
  }
  // Checks the set as it lies, and without its old log when asked, with one
  // thread and with teams of threads that share the work unevenly and
  // evenly. With `every_way`, under a middling budget as well and through
  // --undo too; otherwise once under the smallest.
  void ExpectTheSame(const std::string& label, bool also_without_old, bool every_way = true) {
    for (const bool with_old : {true, false}) {
      if (!with_old) {
        if (!also_without_old || !std::filesystem::exists(dir_ / "SCAN.OLD")) return;
        std::filesystem::remove(dir_ / "SCAN.OLD");
      }
      SCOPED_TRACE(label + (with_old ? "" : ", without SCAN.OLD"));
      const Said in_memory = CheckCommand({"--threads", "1"});
      for (const char* threads : {"3", "4"}) {
        EXPECT_EQ(CheckCommand({"--threads", threads}), in_memory) << "--threads " << threads;
      }
      for (const char* budget : {"1b", "40K"}) {
        if (!every_way && budget != std::string("1b")) continue;
        EXPECT_EQ(CheckCommand({"--memory", budget, "--threads", "4"}), in_memory)
            << "--memory " << budget;
        if (every_way) {
          EXPECT_EQ(CheckCommand({"--memory", budget, "--threads", "1"}), in_memory)
              << "--memory " << budget << " --threads 1";
        }
      }
      // --undo checks the set first, within the same budget, and refuses a
      // set that is not consistent, changing nothing.
      if (every_way && in_memory.status != 0) {
        EXPECT_EQ(CheckCommand({"--yes", "--memory", "1b"}, "--undo"),
                  CheckCommand({"--yes"}, "--undo"));
      }
      ++compared_;
      // The smallest budget takes the path in slices once the sizes agree;
      // without a budget the check stays in memory.
      if (every_way) {
        sliced_ +=
            CheckConvertedSet(fs_, interrupts_, "SCAN.LOG", {}, CheckOrder::kUsual, 1).in_slices;
        EXPECT_FALSE(CheckConvertedSet(fs_, interrupts_, "SCAN.LOG").in_slices);
      }
    }
  }
  void Clear() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove(entry.path());
    }
  }
  int compared_ = 0;
  int sliced_ = 0;
};

TEST_F(CheckInSlices, EverySpoiledSetIsToldAsInMemory) {
  Convert(LogOfKeys(kKeys));
  const Files converted = testing::Snapshot(dir_.path());
  ExpectTheSame("as converted", true);
  for (const Corruption& c : Corruptions()) {
    Files files = converted;
    c.corrupt(files);
    Clear();
    Put(files);
    ExpectTheSame(c.label, true);
  }
  for (const HandMadeCase& c : WholeTreeFaults()) {
    Clear();
    Put(HandMadeSet(c.nodes));
    ExpectTheSame(c.label, true);
  }
  Clear();
  Convert("");
  const Files empty = testing::Snapshot(dir_.path());
  for (const auto& [corrupt, problem] : EmptySetFaults()) {
    Put(corrupt);
    ExpectTheSame(problem, false);
    Clear();
    Put(empty);
  }
  EXPECT_GT(compared_, 60);
  EXPECT_GT(sliced_, 50);
}

// Logs of many shapes, one of them with thousands of keys, so that the
// windows and the slices are many: every byte changed at random, links sent
// elsewhere, and keys swapped between two nodes in the index and the new
// log alike (a tree out of order far from its root).
#ifdef _WIN32
constexpr int kByteTrials = 3;
#else
constexpr int kByteTrials = 6;
#endif
TEST_F(CheckInSlices, ChangedSetsOfManyShapesAreToldAsInMemory) {
  std::mt19937 random(20261225);
  KeyLogs logs = LogsOfManyShapes(random, 300);
#ifndef _WIN32
  // More than 64 windows of the smallest budget: ranges of windows split.
  // (Under Wine, where every file made costs far more, PlaceMail's own test
  // shows that.)
  std::vector<std::uint32_t> large;
  for (std::uint32_t i = 0; i < 3200; ++i) large.push_back(random() % 5000);
  logs.emplace_back("thousands of keys", large);
#endif
  for (const auto& [label, keys] : logs) {
    Clear();
    Convert(LogOfKeys(keys));
    const Files converted = testing::Snapshot(dir_.path());
    ExpectTheSame(label, true);
    const std::size_t nodes = converted.at("SCAN.TRE").size() / kNode;
    for (const char* name : {"SCAN.LOG", "SCAN.TRE", "SCAN.DUP", "SCAN.OLD"}) {
      const std::string& bytes = converted.at(name);
      // Fewer of the large set's, each of which takes many temporary files.
      for (int trial = 0; trial < (nodes > 1000 ? 2 : kByteTrials) && !bytes.empty(); ++trial) {
        Files files = converted;
        const std::size_t at = random() % bytes.size();
        files[name][at] = static_cast<char>(files[name][at] ^ (1 + random() % 255));
        Clear();
        Put(files);
        ExpectTheSame(label + ", " + name + " byte " + std::to_string(at), true, false);
      }
    }
    for (int trial = 0; trial < (nodes > 1000 ? 3 : 6); ++trial) {
      Files files = converted;
      const std::size_t n = 1 + random() % nodes;
      const auto link = static_cast<std::uint32_t>(random() % (nodes + 2));
      SetField(files["SCAN.TRE"], n, trial % 2 == 0 ? kLeft : kRight, link);
      Clear();
      Put(files);
      ExpectTheSame(label + ", link of " + std::to_string(n) + " to " + std::to_string(link), true,
                    false);
    }
    for (int trial = 0; trial < (nodes > 1000 ? 2 : 4) && nodes > 1; ++trial) {
      Files files = converted;
      const std::size_t a = 1 + random() % nodes, b = 1 + random() % nodes;
      if (a == b) continue;
      std::string& tree = files["SCAN.TRE"];
      std::string& log = files["SCAN.LOG"];
      std::swap_ranges(tree.begin() + static_cast<std::ptrdiff_t>((a - 1) * kNode),
                       tree.begin() + static_cast<std::ptrdiff_t>((a - 1) * kNode + 4),
                       tree.begin() + static_cast<std::ptrdiff_t>((b - 1) * kNode));
      std::swap_ranges(log.begin() + static_cast<std::ptrdiff_t>((a - 1) * kRecord),
                       log.begin() + static_cast<std::ptrdiff_t>(a * kRecord),
                       log.begin() + static_cast<std::ptrdiff_t>((b - 1) * kRecord));
      Clear();
      Put(files);
      ExpectTheSame(
          label + ", keys of " + std::to_string(a) + " and " + std::to_string(b) + " swapped",
          true);
    }
  }
}

// Logs whose repeats are byte for byte the record they repeat, as when one
// line is scanned twice: a record of the old log may then equal both the
// next record of the new log and the next duplicate, and the check tells
// which it is as the check in memory does; so too when two records of the
// old log, or of the new log and the duplicates, trade places.
TEST_F(CheckInSlices, RepeatsThatEqualTheirFirstRecordAreToldAsInMemory) {
  std::mt19937 random(20261226);
  for (const auto& [label, keys] : LogsOfManyShapes(random, 120)) {
    std::string log;
    for (const std::uint32_t key : keys) log += RecordForKey(key);
    Clear();
    Convert(log);
    const Files converted = testing::Snapshot(dir_.path());
    ExpectTheSame(label, true);
    for (int trial = 0; trial < 6; ++trial) {
      Files files = converted;
      const char* name = trial % 2 == 0 ? "SCAN.OLD" : "SCAN.LOG";
      std::string& bytes = files[name];
      std::string& other = trial % 2 == 0 ? bytes : files["SCAN.DUP"];
      if (bytes.empty() || other.empty()) continue;
      const std::size_t a = random() % (bytes.size() / kRecord);
      const std::size_t b = random() % (other.size() / kRecord);
      std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(a * kRecord),
                       bytes.begin() + static_cast<std::ptrdiff_t>((a + 1) * kRecord),
                       other.begin() + static_cast<std::ptrdiff_t>(b * kRecord));
      Clear();
      Put(files);
      ExpectTheSame(label + ", " + name + " record " + std::to_string(a + 1) + " swapped with " +
                        std::to_string(b + 1),
                    true, false);
    }
  }
}

#ifdef __linux__
// The threads of this process.
std::size_t ThreadsOfTheProcess() {
  std::size_t threads = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    static_cast<void>(task);
    ++threads;
  }
  return threads;
}

// Counts the threads of the process whenever the program looks for a stop,
// as its own thread does between its reads while its team works.
class ThreadCounter final : public Interrupts {
 public:
  int Pending() const override {
    most = std::max(most, ThreadsOfTheProcess());
    return 0;
  }
  mutable std::size_t most = 0;
};

// --check and --undo share their work among the team that a conversion of
// the same log takes for the same --threads, in memory and in slices; with
// one thread, none.
TEST_F(CheckInSlices, CheckAndUndoTakeTheTeamOfAConversion) {
  std::vector<std::uint32_t> keys;
  for (std::uint32_t i = 0; i < 3000; ++i) keys.push_back(i * 2654435761u % 2500);
  const std::string log = LogOfKeys(keys);
  // The threads beside the program's own while it ran.
  const auto team_of = [&](const std::vector<std::string>& args, int status) {
    testing::FakeServices fakes("y");
    ThreadCounter counter;
    Platform platform{fakes.console, fakes.keyboard, fakes.clock, fs_, counter, fakes.diagnostics};
    const std::size_t before = ThreadsOfTheProcess();
    EXPECT_EQ(RunProgram(args, platform), status) << fakes.console.output;
    return counter.most - std::min(counter.most, before);
  };
  for (const char* budget : {"1G", "1b"}) {
    for (const char* threads : {"1", "2", "3", "4", "6"}) {
      SCOPED_TRACE(std::string("--memory ") + budget + " --threads " + threads);
      Clear();
      testing::WriteFile(dir_ / "SCAN.LOG", log);
      const std::vector<std::string> options = {"--memory", budget, "--threads", threads};
      const auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin() + 1, options.begin(), options.end());
        return args;
      };
      const std::size_t conversion = team_of(with({"-y", "SCAN.LOG"}), 0);
      EXPECT_EQ(conversion > 0, threads != std::string("1")) << conversion;
      EXPECT_EQ(team_of(with({"--check", "SCAN.LOG"}), 0), conversion) << "--check";
      EXPECT_EQ(team_of(with({"--undo", "-y", "SCAN.LOG"}), 0), conversion) << "--undo";
      EXPECT_TRUE(std::filesystem::exists(dir_ / "SCAN.LOG"));
      EXPECT_FALSE(std::filesystem::exists(dir_ / "SCAN.OLD"));
    }
  }
}
#endif

// A failure of a temporary file (made, written or read) ends the check
// with exit status 2 and the reason, and leaves the folder as it was.
TEST_F(CheckInSlices, AFailingTemporaryFileIsReportedAndLeavesNothing) {
  std::vector<std::uint32_t> keys;
  for (std::uint32_t i = 0; i < 300; ++i) keys.push_back(i * 2654435761u % 120);
  Convert(LogOfKeys(keys));
  const Files converted = testing::Snapshot(dir_.path());
  using Op = testing::FaultyFileSystem::Op;
  int failed = 0;
  for (const Op op : {Op::kCreate, Op::kWrite, Op::kRead}) {
    for (long k = 1;; ++k) {
      testing::FaultyFileSystem faulty(fs_);
      faulty.FailCall(op, k, ENOSPC);
      const CheckResult result =
          CheckConvertedSet(faulty, interrupts_, "SCAN.LOG", {}, CheckOrder::kUsual, 1);
      EXPECT_EQ(testing::Snapshot(dir_.path()), converted);
      EXPECT_TRUE(faulty.OpenHandles().empty());
      if (!faulty.Injected()) {
        EXPECT_EQ(result.verdict, Verdict::kConsistent) << result.problem;
        break;
      }
      ++failed;
      EXPECT_EQ(result.verdict, Verdict::kUnreadable);
      EXPECT_TRUE(std::regex_match(
          result.problem,
          std::regex("the temporary files of the check beside SCAN.LOG failed \\(error [0-9]+\\)|"
                     "SCAN\\.(LOG|TRE|DUP|OLD) cannot be read \\(error [0-9]+\\)")))
          << result.problem;
    }
  }
  EXPECT_GT(failed, 20);
}

// The values sent to each place are all merged into it by the time it is
// handed over, whichever way the places go and however far ahead the values
// are sent, and the temporary files are read and written front to back (as
// MemoryScratch holds them to), and are all deleted in the end.
TEST(PlaceMail, EveryPlaceGetsWhatWasSentToItWindowAfterWindow) {
  constexpr std::uint64_t kPlaces = 5000;
  for (const bool backwards : {false, true}) {
    for (const std::size_t budget : {std::size_t{1024}, std::size_t{1} << 20}) {
      SCOPED_TRACE(::testing::Message()
                   << (backwards ? "backwards" : "forwards") << ", budget " << budget);
      testing::MemoryScratch scratch;
      std::mt19937 random(7);
      // Each place sends to a few later ones (in the order they come);
      // some values are sent before the first place is handed over.
      std::vector<std::uint64_t> want(kPlaces + 1, 0);
      const auto add = [](std::uint64_t& slot, std::uint64_t value) { slot += value; };
      {
        PlaceMail<std::uint64_t, decltype(add)> mail(scratch, kPlaces, budget, backwards, add);
        const auto later = [&](std::uint64_t order) {
          const std::uint64_t at = order + 1 + random() % (kPlaces - order);
          return backwards ? kPlaces + 1 - at : at;
        };
        for (int i = 0; i < 100; ++i) {
          const std::uint64_t to = later(0);
          mail.Send(to, 1000 + i);
          want[to] += 1000 + i;
        }
        std::uint64_t place = 0, got = 0, order = 0;
        while (mail.Next(&place, &got)) {
          ++order;
          ASSERT_EQ(place, backwards ? kPlaces + 1 - order : order);
          EXPECT_EQ(got, want[place]) << "place " << place;
          for (int i = 0; i < 3 && order < kPlaces; ++i) {
            const std::uint64_t to = later(order);
            mail.Send(to, place * 7 + i);
            want[to] += place * 7 + i;
          }
        }
        EXPECT_EQ(order, kPlaces);
        EXPECT_THROW(mail.Send(1, 1), std::logic_error);
        if (budget == 1024) {
          EXPECT_GT(mail.windows(), 64u);
          EXPECT_GT(scratch.created(), 64u);
          EXPECT_LE(scratch.most_alive(), 130u);
        } else {
          EXPECT_EQ(mail.windows(), 1u);
          EXPECT_EQ(scratch.created(), 0u);
        }
      }
      EXPECT_EQ(scratch.alive(), 0u);
    }
  }
}

}  // namespace
}  // namespace dupsweep
