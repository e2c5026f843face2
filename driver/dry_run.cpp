// -n, --dry-run: the survey and what a run would do, with the index file discarded.
#include "driver/dry_run.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <variant>

#include "driver/exit_codes.h"
#include "driver/fatal_report.h"
#include "driver/run_report.h"
#include "driver/sites.h"
#include "driver/start_up.h"
#include "driver/survey.h"
#include "driver/thrown_run.h"
#include "files/fatal_error.h"
#include "files/file_exists.h"
#include "files/record_files.h"
#include "index/duplicate_index.h"
#include "logrec/log_record.h"
#include "platform/interrupts.h"
#include "rules/dos_errors.h"
#include "rules/output_names.h"
#include "rules/upper_case.h"
#include "screen/console_ops.h"

namespace dupsweep {
namespace {

// Where the index of a dry run writes its file: nowhere. Every write is
// taken whole and dropped, every read finds the file empty. The hashed
// engine writes its file once, front to back, and reads back only the empty
// root, so it needs no more than this.
class DiscardFileSystem final : public FileSystem {
 public:
  bool Exists(std::string_view) override { return false; }
  int Open(std::string_view, Access, Handle* out) override { return CreateNew({}, out, 0); }
  int OpenExactly(std::string_view, const FileId*, Handle* out) override {
    return CreateNew({}, out, 0);
  }
  int Size(Handle, std::uint64_t* size) override {
    *size = 0;
    return 0;
  }
  int ReadAt(Handle, std::uint64_t, void*, std::size_t, std::size_t* done) override {
    *done = 0;
    return 0;
  }
  int WriteAt(Handle, std::uint64_t, const void*, std::size_t len, std::size_t* done) override {
    *done = len;
    return 0;
  }
  int Permissions(Handle, std::uint32_t* bits) override {
    *bits = kOwnerOnly;
    return 0;
  }
  int Truncate(Handle, std::uint64_t) override { return 0; }
  int Close(Handle) override { return 0; }
  int CreateNew(std::string_view, Handle* out, std::uint32_t) override {
    *out = Handle::OfNumber(next_id_++);
    return 0;
  }
  int Sync(Handle) override { return 0; }
  int SyncFolder(std::string_view) override { return 0; }
  int Remove(std::string_view) override { return ENOENT; }
  int Rename(std::string_view, std::string_view) override { return ENOENT; }
  bool ExistsExactly(std::string_view) override { return false; }
  std::string Resolve(std::string_view name) override { return std::string(name); }
  bool SameFile(std::string_view, std::string_view) override { return false; }
  int Identify(Handle h, FileId* id) override {
    *id = FileId{};
    id->inode = h.number();
    id->regular = true;
    return 0;
  }
  int IdentifyEntry(std::string_view, FileId*) override { return ENOENT; }
  int RemoveExactly(std::string_view, const FileId*) override { return ENOENT; }
  int CreateLocked(std::string_view name, Handle* out) override {
    return CreateNew(name, out, 0600);
  }
  int TryLock(Handle, bool* taken) override {
    *taken = true;
    return 0;
  }

 private:
  std::uint32_t next_id_ = 1;
};

constexpr IndexSites kIndexSites{Site::kOpenTree, Site::kReadRoot,    Site::kInitIndex,
                                 Site::kReadNode, Site::kWriteParent, Site::kWriteNode,
                                 Site::kCloseTree};

struct DryCounts {
  std::uint32_t DupeCount = 0;
  std::uint32_t WorstCase = 0;
};

// The pass without its outputs: every key of the log's whole records goes
// into an index whose file is discarded.
// The log is read through the handle the survey opened.
DryCounts CountRepeats(Platform& platform, RecordFiles& files, int log, const OutputNames& names,
                       std::uint32_t line_count) {
  DiscardFileSystem nowhere;
  RecordFiles index_files(nowhere);
  const std::unique_ptr<DuplicateIndex> index =
      DuplicateIndex::Open(IndexEngine::kHashed, index_files, names.tree_file, kIndexSites);
  index->InitIndex();
  index->Expect(line_count);
  DryCounts counts;
  std::uint32_t unique = 0;
  for (std::uint64_t line = 1; line <= line_count;) {
    const RecordView block =
        files.ViewHeld(log, static_cast<std::uint32_t>(line),
                       static_cast<std::uint32_t>(line_count - line + 1), Site::kReadLog);
    // A log cut short since the survey: no records are made up for it.
    if (block.count == 0) Fail(DosError::kEndOfFile, Site::kReadLog);
    for (std::uint32_t i = 0; i < block.count; ++i, ++line) {
      StopIfInterrupted(platform.interrupts);
      const std::uint32_t key = KeyOfRecord(block.data + std::size_t{i} * LogRecord::kLength);
      if (index->InsertKey(key, unique + 1) != 0) {
        ++counts.DupeCount;
      } else {
        ++unique;
      }
    }
  }
  files.Close(log, Site::kCloseOld);
  counts.WorstCase = index->Close().WorstCase;
  return counts;
}

// The size of the file under `name`, or why there is none to tell.
std::string SizeText(FileSystem& fs, const std::string& name) {
  FileSystem::Handle handle;
  if (fs.Open(name, FileSystem::Access::kReadOnly, &handle) != 0) return "not a file";
  std::uint64_t size = 0;
  const int err = fs.Size(handle, &size);
  (void)fs.Close(handle);  // only looked at
  if (err != 0) return "size unknown";
  return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

void Line(Console& console, std::string_view text) {
  PrintText(console, text);
  PrintLineEnd(console);
}

}  // namespace

int RunDryRun(std::string_view command_tail, Platform& platform, std::uint64_t memory_budget) {
  Console& console = platform.console;
  RecordFiles files(platform.files);
  std::string log_file;  // once start-up has named it
  const auto fail = [&](const FatalError& error) {
    files.CloseAll();
    ReportFatalError(console, error);
    platform.diagnostics.Line(FailureCause(error, log_file, platform.files) +
                              "; nothing was changed");
    return kFatalExitCode;
  };
  try {
    const std::variant<SurveyedLog, int> start = StartAndSurvey(
        platform, files, command_tail, log_file, memory_budget, StoppedRun::kLeaveAlone);
    if (const int* exit_code = std::get_if<int>(&start)) return *exit_code;
    const LogMeasure& log = std::get<SurveyedLog>(start).measure;
    const OutputNames names = DeriveOutputNames(log_file);

    PrintLineEnd(console);
    Line(console, "Dry run: nothing is changed. A run would write");
    // On the screen every name is upper-cased, as a run shows it.
    Line(console, "New LOG file: " + UpperCase(log_file));
    Line(console, "    TRE file: " + UpperCase(names.tree_file));
    Line(console, "    DUP file: " + UpperCase(names.dup_file));
    Line(console, "and keep the log as it is now in " + UpperCase(names.old_file) + ".");
    bool stale = false;
    for (const std::string& output : {names.old_file, names.tree_file, names.dup_file}) {
      if (!FileExists(platform.files, output)) continue;
      if (!stale) Line(console, "It would first delete");
      stale = true;
      Line(console, "    " + UpperCase(output) + " (" + SizeText(platform.files, output) + ")");
    }
    console.Flush();

    const DryCounts counts = CountRepeats(platform, files, log.File, names, log.LineCount);
    PrintCounts(console, counts.DupeCount, counts.WorstCase, /*show_no_dupes=*/true);
    console.Flush();
    return kDoneExitCode;
  } catch (...) {
    return ExitOfThrownRun(fail, [&] {
      files.CloseAll();
      if (console.Column() != 0) console.LineEnd();
      console.Flush();
    });
  }
}

}  // namespace dupsweep
