// The check of a converted set (--check): what it finds, and the line it prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/interrupts.h"

namespace dupsweep {

// What a check of a converted set found. The set is the new log under the
// log's own name and the base name's ".TRE", ".DUP" and, when present,
// ".OLD"; nothing is ever written to any of them.
struct CheckResult {
  enum class Verdict {
    kConsistent,
    kInconsistent,  // `problem` names the file, the record and what is wrong
    kUnreadable,    // a file is missing or cannot be read; `problem` says which
  };
  Verdict verdict = Verdict::kConsistent;
  std::string problem;

  // Of a consistent set: the names, the counts, and the worst case that the
  // conversion reported.
  std::string log_file, dup_file, tree_file, old_file;
  std::uint64_t log_records = 0;
  std::uint64_t dup_records = 0;
  std::uint64_t nodes = 0;
  std::uint64_t worst_case = 0;
  bool old_checked = false;
  // Whether the check worked with temporary files, over its memory budget.
  bool in_slices = false;
};

// Checks the set that converting `log_file` made (the name a run works
// under: its entry upper-cased, its folders as they were found, in which the
// set is looked for; the messages show it upper-cased):
// sizes, every node's LineNo, key and links, the search-tree order, the
// duplicates' keys and, with the old log present, that it splits record by
// record into the new log and the duplicates file. The first inconsistency
// found is reported. The files are read as they stream: memory is a few words
// per node that the index file has shown to hold, never what the sizes claim. A set
// left by a run that was killed (its run record there) is unreadable, and the
// problem says what running the conversion again would do with the record.
// Throws Interrupted when a signal asks the program to stop.
// The new log is opened as `log_on_disk` when given: the name of its entry
// as its folder spells it, which a conversion created it under.
//
// With kSizesFirst, a set whose old log does not hold as many whole records
// as the new log and the duplicates together is found inconsistent before a
// record is read: the verdict is the same as a usual check's, only the
// problem named may be another, and a set without its old log is reported
// unreadable. A look that only wants to know whether the set is
// whole, before a run that would delete the old log, costs no full read of
// a set that cannot be.
enum class CheckOrder { kUsual, kSizesFirst };
//
// `memory_budget` (bytes; 0 for none) bounds the memory of the check, as
// `--memory` bounds a conversion's: a set whose check in memory would take
// more is checked with temporary files beside the log, which nothing
// outlives (no entry leads to them, or the system deletes them when the
// check ends, however it ends), with the same result.
//
// With `threads` above 1, a team of that many threads shares the work on what
// the reads of a consistent set bring (the files are read by the calling
// thread alone), with the same result; a system that starts no more threads
// leaves the work to the calling thread.
CheckResult CheckConvertedSet(FileSystem& fs, const Interrupts& interrupts,
                              std::string_view log_file, std::string_view log_on_disk = {},
                              CheckOrder order = CheckOrder::kUsual,
                              std::uint64_t memory_budget = 0, unsigned threads = 1);

// The line printed for a result: "OK" with the counts (records of the new
// log, duplicates, nodes) and the worst case, or the inconsistency;
// empty for an unreadable set, which is reported as an error instead.
std::string CheckResultLine(const CheckResult& result);

}  // namespace dupsweep
