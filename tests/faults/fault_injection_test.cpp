// Every file operation of a whole run, made to fail in turn: for each
// operation and each k up to the number of calls a clean run makes, call k
// fails with a host error, or runs out of memory. Each time the run must
// report the error number and the place of that call, end with exit code 2,
// put the disk back (the log's bytes under its own name only, no output and
// no run record left, stale outputs deleted before the failure still gone,
// nothing else changed), say in one line on the diagnostics what failed, on
// which file, for what reason, and what became of the log, and leave no file
// open.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "conversion_model.h"
#include "driver/conversion.h"
#include "driver/sites.h"
#include "failure_and_snapshot.h"
#include "fake_platform.h"
#include "faulty_file_system.h"
#include "platform/posix/file_system.h"
#include "temp_dir.h"

namespace dupsweep {
namespace {

using testing::FaultyFileSystem;
using Op = FaultyFileSystem::Op;

constexpr Op kAllOps[] = {Op::kOpen,   Op::kSize,   Op::kRead,   Op::kWrite, Op::kClose,
                          Op::kRemove, Op::kRename, Op::kCreate, Op::kSync};

const std::string kRunRecord = "SCAN-RUN";

const char* OpName(Op op) {
  switch (op) {
    case Op::kOpen:
      return "open";
    case Op::kSize:
      return "size";
    case Op::kRead:
      return "read";
    case Op::kWrite:
      return "write";
    case Op::kClose:
      return "close";
    case Op::kRemove:
      return "remove";
    case Op::kRename:
      return "rename";
    case Op::kCreate:
      return "create";
    case Op::kSync:
      return "sync";
  }
  return "?";
}

using Call = FaultyFileSystem::Call;
constexpr std::size_t kByName = FaultyFileSystem::kByName;
// The place of a look that only a warning needs: no site of the program.
constexpr Site kWarningLook{-1};
// The check of the stale outputs' set, made before the prompt for a hint in
// the warning on SCAN.OLD: its files opened, measured, read and closed.
// Only reads: a failure there only takes the hint away.
constexpr Site kHintLook{-2};
// The walk through a stale SCAN.OLD and SCAN.DUP, after the hint's check
// (which it follows when that finds no consistent set), that tells whether
// the log and SCAN.DUP hold every record of SCAN.OLD: those two opened,
// measured, read and closed. A failure there but in a close, which loses
// nothing, leaves that untold: the run stops before the prompt, and says so.
constexpr Site kStaleWalk{-3};

std::size_t IndexOfFirst(const std::vector<Call>& calls, Op op, const std::string& name) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].op == op && calls[i].name == name) return i;
  }
  return calls.size();
}

// The place in the program from which each call of a clean run was made, as
// the program is laid out: the log measured, the outputs prepared with the
// run record written before the rename, the four files of the pass opened,
// the records read and written, the files closed, the record deleted. A
// block written out reports the place of the latest write held back in it:
// for the hashed index file, written when the pass ends, that is the node
// write.
std::vector<Site> SitesOf(const std::vector<Call>& calls, bool literal) {
  std::vector<Site> sites(calls.size(), Site::kNone);
  int tree_reads = 0;
  int tree_writes = 0;
  int record_writes = 0;
  int record_syncs = 0;
  int log_looks = 0;
  const std::size_t measured = IndexOfFirst(calls, Op::kOpen, "SCAN.LOG");
  const std::size_t recorded = IndexOfFirst(calls, Op::kCreate, kRunRecord);
  bool hint_started = false;
  int hint_open = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    const bool by_name = c.op == Op::kOpen || c.op == Op::kCreate || c.op == Op::kRemove ||
                         c.op == Op::kRename || c.open == kByName ||
                         (c.op == Op::kSync && c.name == kRunRecord && c.open == 0);
    const Site opened_at = by_name ? Site::kNone : sites[c.open];
    // Every file opened after the log's measurement and before the record
    // is one of the set checked for the hint, which opens the log first,
    // until all those are closed, and so is every call on it; the files
    // opened after that are the walk's.
    if (c.op == Op::kOpen && i > measured && i < recorded) {
      if (c.name == "SCAN.LOG") hint_started = true;
      const bool hint = hint_started && (hint_open > 0 || c.name == "SCAN.LOG");
      hint_open += hint ? 1 : 0;
      sites[i] = hint ? kHintLook : kStaleWalk;
      continue;
    }
    if (opened_at == kHintLook || opened_at == kStaleWalk) {
      if (c.op == Op::kClose && opened_at == kHintLook) --hint_open;
      sites[i] = opened_at;
      continue;
    }
    Site site = Site::kNone;
    // A temporary file of the sliced index.
    const bool scratch = c.name.starts_with("SCAN-DUPSWEEP-") && c.name.ends_with(".TMP");
    switch (c.op) {
      case Op::kOpen:
        if (c.name == "SCAN.LOG") site = Site::kMeasureOpen;
        break;
      case Op::kCreate:
        if (c.name == kRunRecord) site = Site::kCreateRecord;
        if (c.name == "SCAN.TRE") site = Site::kOpenTree;
        if (c.name == "SCAN.LOG") site = Site::kOpenNew;
        if (c.name == "SCAN.DUP") site = Site::kOpenDup;
        if (scratch) site = Site::kCreateScratch;
        break;
      case Op::kSync:
        // The record and then its folder before the rename; the record again
        // each time an output is written down in it.
        site = record_syncs++ < 2 ? Site::kSyncRecord : Site::kSyncRecordOutput;
        break;
      case Op::kSize:
        if (c.open == kByName && IndexOfFirst(calls, Op::kCreate, kRunRecord) > i &&
            (c.name == "SCAN.OLD" || c.name == "SCAN.DUP")) {
          site = kWarningLook;  // a stale output's size, for the warning before the prompt
        } else if (c.open == kByName) {
          // The log's name checked before the rename, the old log's after;
          // the log's folder looked at for the record.
          site = c.name == "SCAN.LOG"   ? Site::kCheckLog
                 : c.name == "SCAN.OLD" ? Site::kOpenOld
                 : c.name == "."        ? Site::kCreateRecord
                                        : Site::kNone;
        } else if (opened_at == Site::kMeasureOpen) {
          // The log's handle, held all through the run: measured for the
          // survey (its size, then its permission bits), checked before and
          // after the rename, measured once more when the pass ends.
          constexpr Site kLooks[] = {Site::kMeasureSize, Site::kMeasureSize, Site::kCheckLog,
                                     Site::kOpenOld, Site::kCloseOld};
          site = log_looks < 5 ? kLooks[log_looks] : Site::kNone;
          ++log_looks;
        } else {
          site = opened_at;  // who a new file is, taken once it is created
        }
        break;
      case Op::kRead:
        // The log is looked at before the prompt (read through beside a
        // stale SCAN.OLD, then its first block), and the pass reads it
        // afresh.
        if (opened_at == Site::kMeasureOpen)
          site = i < recorded ? Site::kLookAtLog : Site::kReadLog;
        if (opened_at == Site::kOpenTree) {
          site = tree_reads++ == 0 ? Site::kReadRoot : Site::kReadNode;
        }
        if (opened_at == Site::kCreateScratch) site = Site::kReadScratch;
        break;
      case Op::kWrite:
        if (opened_at == Site::kCreateRecord) {
          // The record, the moved log, then each output's name just before
          // it is created and who it is once created (right after the look
          // at who it is), and each temporary file just before it is made.
          const bool after_output = i > 0 && calls[i - 1].op == Op::kSize &&
                                    calls[i - 1].open != kByName &&
                                    calls[calls[i - 1].open].op == Op::kCreate &&
                                    !calls[calls[i - 1].open].name.ends_with(".TMP");
          const bool before_output = i + 1 < calls.size() && calls[i + 1].op == Op::kCreate &&
                                     !calls[i + 1].name.ends_with(".TMP");
          site = record_writes == 0              ? Site::kWriteRecord
                 : record_writes == 1            ? Site::kRecordMoved
                 : after_output || before_output ? Site::kRecordOutput
                                                 : Site::kRecordTemporary;
          ++record_writes;
        }
        if (opened_at == Site::kOpenNew) site = Site::kWriteNew;
        if (opened_at == Site::kOpenDup) site = Site::kWriteDup;
        if (opened_at == Site::kCreateScratch) site = Site::kWriteScratch;
        if (opened_at == Site::kOpenTree) {
          // On disk: the empty root, then per new key its parent and
          // itself. Hashed: the whole tree when the pass ends.
          ++tree_writes;
          site = !literal               ? Site::kWriteNode
                 : tree_writes == 1     ? Site::kInitIndex
                 : tree_writes % 2 == 0 ? Site::kWriteParent
                                        : Site::kWriteNode;
        }
        break;
      case Op::kClose:
        site = opened_at == Site::kMeasureOpen     ? Site::kCloseOld
               : opened_at == Site::kCreateRecord  ? Site::kDeleteRecord
               : opened_at == Site::kOpenNew       ? Site::kCloseNew
               : opened_at == Site::kOpenTree      ? Site::kCloseTree
               : opened_at == Site::kOpenDup       ? Site::kCloseDup
               : opened_at == Site::kCreateScratch ? Site::kDeleteScratch
                                                   : Site::kNone;
        break;
      case Op::kRemove:
        if (c.name == "SCAN.OLD") site = Site::kDeleteOld;
        if (c.name == "SCAN.TRE") site = Site::kDeleteTree;
        if (c.name == "SCAN.DUP") site = Site::kDeleteDup;
        if (c.name == kRunRecord) site = Site::kDeleteRecord;
        if (scratch) site = Site::kDeleteScratch;
        break;
      case Op::kRename:
        if (c.name == "SCAN.LOG>SCAN.OLD") site = Site::kRenameLog;
        break;
    }
    EXPECT_NE(site, Site::kNone) << "call " << i << " (" << OpName(c.op) << " " << c.name
                                 << ") is made from no known place";
    sites[i] = site;
  }
  return sites;
}

struct HostError {
  const char* name;
  int host;
  int number;  // the error number the program reports for it
};
void PrintTo(const HostError& e, std::ostream* os) {
  *os << e.name;
}

// The host errors injected, with the numbers the program's error table gives,
// and memory running out inside a call.
const HostError kHostErrors[] = {
    {"EIO", EIO, 57},       {"ENOSPC", ENOSPC, 61},
    {"EACCES", EACCES, 75}, {"EMFILE", EMFILE, 67},
    {"EROFS", EROFS, 70},   {"OutOfMemory", FaultyFileSystem::kOutOfMemory, 7},
};

struct Scenario {
  const char* name;
  std::uint32_t records;
  std::uint32_t distinct;
  bool stale;    // outputs of an earlier run lie beside the log
  bool literal;  // the index engine that walks the tree on disk
  // Bytes for the index: 0 for no limit; a few kilobytes make it work in
  // slices through temporary files.
  std::uint64_t memory = 0;
  // Threads that may work out the index.
  unsigned threads = 1;
  // The log is the new log of an earlier conversion, and the stale outputs
  // are the rest of that set, whole: the warning on SCAN.OLD says that
  // --undo would bring it back, once the set is checked.
  bool converted_before = false;
};
void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

using Files = std::map<std::string, std::string>;

// An older set that a run may delete: the one record of its original is
// its duplicates' too.
const std::string kOlderRecord = std::string(60, 'o') + "0000000A\r\n";
const Files kStaleOutputs = {
    {"SCAN.OLD", kOlderRecord},
    {"SCAN.TRE", std::string(20, '\x7F')},
    {"SCAN.DUP", kOlderRecord},
};

// What the warning on SCAN.OLD adds for a set that --undo would put back.
const std::string kUndoHint =
    "; it is the original of a consistent converted set: dupsweep --undo SCAN.LOG would bring it "
    "back";

struct RunResult {
  int exit_code = -1;
  std::string console;
  std::vector<std::string> diagnostics;
  bool injected = false;
  std::set<FileSystem::Handle> open_handles;
  std::map<std::string, std::string> files;
  std::vector<Call> calls;
  std::array<long, FaultyFileSystem::kOps> counts{};
};

struct Injection {
  Op op = Op::kOpen;
  long k = 0;  // 0: none
  int host = 0;
};

// Where the folder of each run is made. A scenario runs the conversion once
// per call of a clean run, thousands of times, and on a disk every folder
// made and deleted, every file created and deleted and every sync waits for
// the journal: milliseconds each, most of a scenario's time on a busy
// machine, and none of it part of what is checked. A memory file system
// takes the same calls through the same POSIX layer (the same opens, locks,
// renames, deletes and syncs) without that wait. Without a usable one, the
// usual temporary folder.
const std::filesystem::path& RunsFolder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path memory = "/dev/shm";
    std::error_code error;
    // Room for the largest scenario's files, several tests at once.
    constexpr std::uintmax_t kRoom = std::uintmax_t{512} << 20;
    if (std::filesystem::is_directory(memory, error) &&
        std::filesystem::space(memory, error).available >= kRoom) {
      try {
        const testing::TempDir probe(memory);
        return memory;
      } catch (const std::exception&) {
      }
    }
    return std::filesystem::temp_directory_path();
  }();
  return folder;
}

RunResult RunOnce(const Scenario& scenario, const std::string& log, const Files& stale,
                  const Injection& injection) {
  testing::TempDir dir(RunsFolder());
  RunResult result;
  {
    testing::ScopedChdir cd(dir.path());
    testing::WriteFile("SCAN.LOG", log);
    for (const auto& [name, bytes] : stale) testing::WriteFile(name, bytes);
    PosixFileSystem posix;
    FaultyFileSystem faulty(posix);
    faulty.RecordCalls();
    if (injection.k > 0) faulty.FailCall(injection.op, injection.k, injection.host);
    testing::FakeServices fakes("y");
    Platform platform = fakes.On(faulty);
    result.exit_code = RunConversion(
        "scan.log", platform, scenario.literal ? IndexEngine::kLiteral : IndexEngine::kHashed,
        RunChoices{.memory = scenario.memory, .threads = scenario.threads});
    result.console = fakes.console.output;
    result.diagnostics = fakes.diagnostics.lines;
    result.injected = faulty.Injected();
    result.open_handles = faulty.OpenHandles();
    result.calls = faulty.RecordedCalls();
    for (const Op op : kAllOps) result.counts[static_cast<std::size_t>(op)] = faulty.Calls(op);
  }
  result.files = testing::Snapshot(dir.path());
  return result;
}

// What a run with one injected failure must end with, worked out from the
// calls of a clean run.
struct Outcome {
  bool fails = true;  // false: the run goes on and ends as a clean one
  // Stopped before the prompt with this on the diagnostics instead of a
  // failure report (with `fails`).
  std::string refusal;
  int number = 0;
  Site site = Site::kNone;
  // The calls of the clean run before this index completed; the one at it,
  // if any, failed.
  std::size_t until = 0;
  int host = 0;  // the host error of the call that failed
};

// What the diagnostics say failed, for the call made at each place.
const std::map<Site, std::string> kWhatFailed = {
    {Site::kMeasureOpen, "open SCAN.LOG"},
    {Site::kMeasureSize, "measure SCAN.LOG"},
    {Site::kLookAtLog, "read SCAN.LOG"},
    {Site::kDeleteOld, "delete SCAN.OLD"},
    {Site::kRenameLog, "rename SCAN.LOG to SCAN.OLD"},
    {Site::kDeleteTree, "delete SCAN.TRE"},
    {Site::kDeleteDup, "delete SCAN.DUP"},
    {Site::kCreateRecord, "create " + kRunRecord},
    {Site::kWriteRecord, "write " + kRunRecord},
    {Site::kSyncRecord, "write to disk " + kRunRecord},
    {Site::kCheckLog, "check SCAN.LOG"},
    {Site::kRecordMoved, "write " + kRunRecord},
    {Site::kOpenOld, "open SCAN.OLD"},
    {Site::kOpenTree, "create SCAN.TRE"},
    {Site::kReadRoot, "read SCAN.TRE"},
    {Site::kOpenNew, "create SCAN.LOG"},
    {Site::kOpenDup, "create SCAN.DUP"},
    {Site::kInitIndex, "write SCAN.TRE"},
    {Site::kReadLog, "read SCAN.OLD"},
    {Site::kReadNode, "read SCAN.TRE"},
    {Site::kWriteParent, "write SCAN.TRE"},
    {Site::kWriteNode, "write SCAN.TRE"},
    {Site::kWriteNew, "write SCAN.LOG"},
    {Site::kWriteDup, "write SCAN.DUP"},
    {Site::kCloseOld, "close SCAN.OLD"},
    {Site::kCloseNew, "close SCAN.LOG"},
    {Site::kCloseTree, "close SCAN.TRE"},
    {Site::kCloseDup, "close SCAN.DUP"},
    {Site::kDeleteRecord, "delete " + kRunRecord},
    {Site::kRecordTemporary, "write " + kRunRecord},
    {Site::kRecordOutput, "write " + kRunRecord},
    {Site::kSyncRecordOutput, "write to disk " + kRunRecord},
    {Site::kCreateScratch, "create a temporary file SCAN-DUPSWEEP-n.TMP"},
    {Site::kWriteScratch, "write a temporary file SCAN-DUPSWEEP-n.TMP"},
    {Site::kReadScratch, "read a temporary file SCAN-DUPSWEEP-n.TMP"},
    {Site::kDeleteScratch, "delete a temporary file SCAN-DUPSWEEP-n.TMP"},
};

Outcome Expect(const std::vector<Call>& calls, const std::vector<Site>& sites, Op op, long k,
               const HostError& error) {
  std::size_t index = 0;
  for (long seen = 0; index < calls.size(); ++index) {
    if (calls[index].op == op && ++seen == k) break;
  }
  // The hint's check only reads: whatever fails in it, memory too, only
  // takes the hint away.
  if (sites[index] == kHintLook) return {false, "", 0, Site::kNone, index, error.host};
  if (error.host == FaultyFileSystem::kOutOfMemory) {
    // A close that runs out of memory loses nothing.
    if (sites[index] == kStaleWalk && calls[index].op == Op::kClose) {
      return {false, "", 0, Site::kNone, index, 0};
    }
    return {true, "", error.number, Site::kOutOfMemory, index, 0};
  }
  // A stale output's size, looked up for its warning, is only left out.
  if (sites[index] == kWarningLook) return {false, "", 0, Site::kNone, index, error.host};
  if (sites[index] == kStaleWalk) {
    if (calls[index].op == Op::kClose) return {false, "", 0, Site::kNone, index, error.host};
    const std::string& file =
        calls[index].op == Op::kOpen ? calls[index].name : calls[calls[index].open].name;
    return {true,
            file + " cannot be read (error " + std::to_string(error.number) +
                "), so it cannot be told whether every record of SCAN.OLD is in SCAN.LOG or "
                "SCAN.DUP; nothing was changed, since a run would delete SCAN.OLD: move it to "
                "another name, then run again",
            0,
            Site::kNone,
            index,
            error.host};
  }
  // A run opens every file it opens for reading only: a refusal has nothing
  // to fall back on, and fails like any other error.
  return {true, "", error.number, sites[index], index, error.host};
}

// What each name holds once the calls before `until` were made and the disk
// was put back: "log" or "stale". The outputs and the run record are taken
// away again and the log gets its name back; stale outputs deleted before
// stay deleted.
std::map<std::string, std::string> ExpectedEntries(const Files& stale,
                                                   const std::vector<Call>& calls,
                                                   std::size_t until) {
  std::map<std::string, std::string> entries{{"SCAN.LOG", "log"}};
  for (const auto& [name, bytes] : stale) entries[name] = "stale";
  for (std::size_t i = 0; i < until; ++i) {
    const Call& c = calls[i];
    if (c.op == Op::kOpen || c.op == Op::kCreate) entries.try_emplace(c.name, "output");
    if (c.op == Op::kRemove) entries.erase(c.name);
    if (c.op == Op::kRename) {
      const auto arrow = c.name.find('>');
      entries[c.name.substr(arrow + 1)] = entries[c.name.substr(0, arrow)];
      entries.erase(c.name.substr(0, arrow));
    }
  }
  std::erase_if(entries, [](const auto& entry) { return entry.second == "output"; });
  if (entries.count("SCAN.OLD") != 0 && entries.at("SCAN.OLD") == "log") {
    entries.erase("SCAN.OLD");
    entries["SCAN.LOG"] = "log";
  }
  return entries;
}

class FaultInjection : public ::testing::TestWithParam<std::tuple<Scenario, HostError>> {
 protected:
  void SetUp() override {
    scenario_ = std::get<0>(GetParam());
    log_ = faults::MakeLog(scenario_.records, scenario_.distinct, scenario_.records);
    if (scenario_.converted_before) {
      const faults::Conversion before = faults::Convert(log_);
      stale_ = {{"SCAN.OLD", log_}, {"SCAN.TRE", before.tree}, {"SCAN.DUP", before.dups}};
      log_ = before.new_log;
    } else if (scenario_.stale) {
      stale_ = kStaleOutputs;
    }
    const faults::Conversion expected = faults::Convert(log_);
    clean_ = RunOnce(scenario_, log_, stale_, Injection{});
    ASSERT_EQ(clean_.exit_code, 0) << clean_.console;
    // The model and the clean run agree, so prefixes of either mean the same.
    ASSERT_TRUE(faults::SameBytes(clean_.files.at("SCAN.OLD"), log_));
    ASSERT_TRUE(faults::SameBytes(clean_.files.at("SCAN.LOG"), expected.new_log));
    ASSERT_TRUE(faults::SameBytes(clean_.files.at("SCAN.DUP"), expected.dups));
    ASSERT_TRUE(faults::SameBytes(clean_.files.at("SCAN.TRE"), expected.tree));
    ASSERT_EQ(clean_.files.count(kRunRecord), 0u) << "the run record outlives a finished run";
    // Only the warnings of the stale outputs a run deletes, with their
    // sizes, and the hint for a whole set.
    std::vector<std::string> warnings;
    for (const std::string name : {"SCAN.OLD", "SCAN.DUP"}) {
      if (stale_.count(name) == 0) continue;
      warnings.push_back("warning: " + name + " (" + std::to_string(stale_.at(name).size()) +
                         " bytes), left by an earlier run, will be deleted" +
                         (scenario_.converted_before && name == "SCAN.OLD" ? kUndoHint : ""));
    }
    ASSERT_EQ(clean_.diagnostics, warnings);
    if (scenario_.memory != 0) {
      const auto scratch_files = std::count_if(
          clean_.calls.begin(), clean_.calls.end(),
          [](const Call& c) { return c.op == Op::kCreate && c.name.ends_with(".TMP"); });
      ASSERT_GT(scratch_files, 5) << "the index did not work in slices";
    }
    sites_ = SitesOf(clean_.calls, scenario_.literal);
    for (const Op op : kAllOps) {
      ASSERT_EQ(clean_.counts[static_cast<std::size_t>(op)],
                std::count_if(clean_.calls.begin(), clean_.calls.end(),
                              [op](const Call& c) { return c.op == op; }));
    }
  }

  void Check(Op op, long k, const HostError& error) const;

  Scenario scenario_{};
  std::string log_;
  Files stale_;  // the stale outputs put beside the log
  RunResult clean_;
  std::vector<Site> sites_;
};

void FaultInjection::Check(Op op, long k, const HostError& error) const {
  const std::vector<Call>& calls = clean_.calls;
  const Outcome outcome = Expect(calls, sites_, op, k, error);
  const RunResult run = RunOnce(scenario_, log_, stale_, Injection{op, k, error.host});

  EXPECT_TRUE(run.injected);
  EXPECT_TRUE(run.open_handles.empty()) << run.open_handles.size() << " file(s) left open";
  // The warnings printed before the call that failed: all of them once
  // every stale output was looked up, the set checked for the hint (where
  // nothing fails a run) and walked through. A stale output whose size could
  // not be looked up is named without it, and without the hint; a failure in
  // the check takes the hint away, but for a failed close of a file it has
  // read.
  std::size_t last_look = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (sites_[i] == kWarningLook || sites_[i] == kHintLook || sites_[i] == kStaleWalk) {
      last_look = i;
    }
  }
  const bool hint_lost =
      !outcome.fails && sites_[outcome.until] == kHintLook &&
      (calls[outcome.until].op != Op::kClose || outcome.host == FaultyFileSystem::kOutOfMemory);
  std::vector<std::string> warnings;
  for (const std::string& line : clean_.diagnostics) {
    const std::string name = line.substr(std::string("warning: ").size(), 8);
    std::size_t look = 0;
    while (look < calls.size() && !(sites_[look] == kWarningLook && calls[look].name == name)) {
      ++look;
    }
    const std::string without_hint = line.substr(0, line.find(kUndoHint));
    if (look == outcome.until && !outcome.fails) {
      warnings.push_back("warning: " + name + without_hint.substr(line.find(", left by")));
    } else if (last_look < outcome.until || !outcome.fails) {
      warnings.push_back(hint_lost ? without_hint : line);
    }
  }
  if (!outcome.fails) {
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.console, clean_.console);
    EXPECT_EQ(run.diagnostics, warnings);
    return;
  }
  EXPECT_EQ(run.exit_code, 2);
  if (!outcome.refusal.empty()) {
    // Refused after the survey line, before the prompt: nothing changed.
    EXPECT_EQ(run.console, clean_.console.substr(0, clean_.console.find("Do you want")));
    EXPECT_EQ(run.diagnostics, std::vector<std::string>{outcome.refusal});
    EXPECT_EQ(run.files.size(), 1 + stale_.size());
    EXPECT_TRUE(faults::SameBytes(run.files.at("SCAN.LOG"), log_));
    for (const auto& [name, bytes] : stale_) {
      EXPECT_TRUE(run.files.count(name) != 0 && faults::SameBytes(run.files.at(name), bytes))
          << name;
    }
    return;
  }
  EXPECT_TRUE(faults::EndsWithReport(run.console, outcome.number, static_cast<int>(outcome.site)));

  // Every name holds what the completed steps left there once the disk is
  // put back, and nothing else lies in the directory.
  const std::map<std::string, std::string> entries = ExpectedEntries(stale_, calls, outcome.until);
  std::vector<std::string> want, got;
  for (const auto& [name, what] : entries) want.push_back(name);
  for (const auto& [name, bytes] : run.files) got.push_back(name);
  EXPECT_EQ(got, want);
  for (const auto& [name, what] : entries) {
    const auto it = run.files.find(name);
    if (it == run.files.end()) continue;
    EXPECT_TRUE(faults::SameBytes(it->second, what == "log" ? log_ : stale_.at(name)))
        << name << " must hold the " << what;
  }

  // One line: the call that failed, on which file and why; then that the
  // log is back once it was moved, else what was deleted before, if
  // anything.
  std::string cause = "ran out of memory";
  if (outcome.host != 0) {
    ASSERT_EQ(kWhatFailed.count(outcome.site), 1u) << "site " << static_cast<int>(outcome.site);
    cause = "cannot " + kWhatFailed.at(outcome.site) + ": " + std::strerror(outcome.host);
  }
  const bool moved = outcome.until > IndexOfFirst(calls, Op::kRename, "SCAN.LOG>SCAN.OLD");
  std::string deleted;
  for (std::size_t i = 0; i < outcome.until; ++i) {
    if (calls[i].op == Op::kRemove) deleted += " " + calls[i].name;
  }
  const std::string fate = moved ? "SCAN.LOG is back under its own name"
                           : deleted.empty()
                               ? "nothing was changed"
                               : "SCAN.LOG keeps its own name, but" + deleted + " was deleted";
  warnings.push_back(cause + "; " + fate);
  EXPECT_EQ(run.diagnostics, warnings);
}

TEST_P(FaultInjection, EveryCallOfEveryOperationFailsAndTheDiskIsPutBack) {
  const HostError error = std::get<1>(GetParam());
  if (scenario_.stale) {
    for (const Op op : kAllOps) {
      EXPECT_GT(clean_.counts[static_cast<std::size_t>(op)], 0) << OpName(op) << " is never called";
    }
  }
  long runs = 0;
  for (const Op op : kAllOps) {
    for (long k = 1; k <= clean_.counts[static_cast<std::size_t>(op)]; ++k) {
      SCOPED_TRACE(std::string(OpName(op)) + " call " + std::to_string(k) + " fails with " +
                   error.name);
      Check(op, k, error);
      ++runs;
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("injected_runs", std::to_string(runs));
  std::printf("%ld runs, each with one injected failure\n", runs);
}

// The record is durable before the log moves: its data synced through its
// own handle and its folder entry synced, both before the rename, and the
// record is still open (and so locked) then.
TEST(RunRecordOrder, TheRecordAndItsFolderAreSyncedBeforeTheLogIsRenamed) {
  const std::string log = faults::MakeLog(40, 25, 40);
  const RunResult run = RunOnce({"Small", 40, 25, false, false}, log, {}, Injection{});
  ASSERT_EQ(run.exit_code, 0);
  const std::vector<Call>& calls = run.calls;
  const std::size_t created = IndexOfFirst(calls, Op::kCreate, kRunRecord);
  const std::size_t renamed = IndexOfFirst(calls, Op::kRename, "SCAN.LOG>SCAN.OLD");
  ASSERT_LT(created, calls.size());
  ASSERT_LT(renamed, calls.size());
  std::size_t data_synced = calls.size(), folder_synced = calls.size(), closed = calls.size();
  for (std::size_t i = created + 1; i < calls.size(); ++i) {
    const Call& c = calls[i];
    const bool on_record = c.open == created;
    if (c.op == Op::kSync && on_record && data_synced == calls.size()) data_synced = i;
    if (c.op == Op::kSync && !on_record && c.open != kByName && c.name == kRunRecord &&
        folder_synced == calls.size()) {
      folder_synced = i;
    }
    if (c.op == Op::kClose && on_record) closed = i;
  }
  EXPECT_LT(data_synced, renamed) << "the record's data synced before the rename";
  EXPECT_LT(folder_synced, renamed) << "the record's folder synced before the rename";
  EXPECT_LT(data_synced, folder_synced);
  EXPECT_GT(closed, renamed) << "the record stays open, and locked, past the rename";
}

const Scenario kScenarios[] = {
    {"Small", 40, 25, false, false},
    {"SmallStale", 40, 25, true, false},
    {"SmallOnDisk", 40, 25, false, true},
    {"SmallOnDiskStale", 40, 25, true, true},
    // Enough records that each output and the log span several blocks.
    {"SeveralBlocksStale", 40000, 30000, true, false},
    // An index over its budget: slices, pieces and their temporary files.
    {"SlicedStale", 300, 200, true, false, 2048},
    // ... with a team that decides several slices at once.
    {"SlicedThreadsStale", 150, 100, true, false, 2048, 3},
    // A team of threads works out the index: a stale set, and a log of
    // several of the blocks it reads at once (three of 2 MiB).
    {"ThreadsStale", 40, 25, true, false, 0, 3},
    {"ThreadsSeveralBlocks", 65000, 43000, false, false, 0, 4},
    // Run again over the set it made: the whole set is read for the hint,
    // with each engine. The check reads each file of the set a block of
    // 1 MiB at a time and keeps its nodes in blocks of 2 MiB, so no small
    // set spans two of either: 40 records cover every call of the check and
    // of the engine that walks the tree on disk, as they do for Small and
    // SmallOnDisk (400, as this was first made, gave 2,074 calls to fail in
    // turn instead of a few hundred, and the same calls, only more often).
    {"ConvertedBefore", 40, 25, true, false, 0, 1, true},
    {"ConvertedBeforeOnDisk", 40, 25, true, true, 0, 1, true},
};

INSTANTIATE_TEST_SUITE_P(Runs, FaultInjection,
                         ::testing::Combine(::testing::ValuesIn(kScenarios),
                                            ::testing::ValuesIn(kHostErrors)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace dupsweep
