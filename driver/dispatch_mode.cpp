// The modes of the program dispatched, the help text, and --check.
#include "driver/dispatch_mode.h"

#include <new>

#include "check/check_set.h"
#include "driver/command_tail.h"
#include "driver/conversion.h"
#include "driver/dry_run.h"
#include "driver/exit_codes.h"
#include "driver/options.h"
#include "driver/start_up.h"
#include "driver/undo.h"
#include "files/file_exists.h"
#include "platform/interrupts.h"
#include "platform/memory_limits.h"
#include "rules/memory_size.h"

namespace dupsweep {

// Turns the command line into one run of the program and its exit code. A bad command line, the
// help and the version are answered at once, before the memory limits are read. Checking, undoing,
// a dry run and a conversion share a second step: the limits are read, the heaps are bounded, and
// the memory budget and thread count are worked out from the options or those limits. The mode's
// own function then does the work, and its result is returned unchanged as the exit code.
const char* const kHelpText =
    "Usage: dupsweep [-y] [--] LOGFILE\n"
    "       dupsweep -n [--] LOGFILE\n"
    "       dupsweep --check [--] LOGFILE\n"
    "       dupsweep --undo [-y] [--] LOGFILE\n"
    "       dupsweep -h | -V\n"
    "\n"
    "Converts a PicScan 4.0 log: the first line of every signature stays in the\n"
    "log, and every later line with a signature already seen moves to BASE.DUP.\n"
    "It asks before it changes anything; --check verifies a converted set and\n"
    "changes nothing; --undo puts a consistent converted set back.\n"
    "\n"
    "Options:\n"
    "  -y, --yes       answer y at the prompt without asking\n"
    "  -n, --dry-run   say what a run would do, and change nothing\n"
    "      --check     verify the set of files that converting LOGFILE made\n"
    "      --undo      put a converted set back: when --check finds it consistent\n"
    "                  and BASE.OLD is there, delete LOGFILE, BASE.TRE and\n"
    "                  BASE.DUP and rename BASE.OLD to LOGFILE (asks first)\n"
    "      --memory SIZE  memory for the index (K, M, G); beyond it the index is\n"
    "                  worked out in slices through temporary files beside the\n"
    "                  log (default: half of the memory the program may use)\n"
    "      --threads N  threads for the pass (default: the processors the\n"
    "                  program may run on)\n"
    "  -h, --help      print this help\n"
    "  -V, --version   print the version\n"
    "  --              end the options: a later word starting with '-' is a name\n"
    "\n"
    "Files of a run (BASE is the log's name up to its first period):\n"
    "  LOGFILE   the new log: the first line of every signature\n"
    "  BASE.OLD  the log as it was, renamed\n"
    "  BASE.DUP  the repeated lines, in their order in the log\n"
    "  BASE.TRE  the index: one 16-byte node per signature\n"
    "\n"
    "Exit codes: 0 done, declined or a dry run, 1 no such log (or one its run\n"
    "would overwrite), 2 a file operation failed, 255 no log named or a bad\n"
    "option, 128+N stopped by signal N. With --check: 0 consistent,\n"
    "1 inconsistent, 2 a file missing or unreadable. With --undo: 0 put back or\n"
    "declined, 1 not consistent or no BASE.OLD, 2 unreadable or a failure.\n"
    "\n"
#ifdef _WIN32
    // The ZIP holds no manual page: the manual comes as text beside the
    // program.
    "More in the manual: dupsweep.txt, beside dupsweep.exe\n";
#else
    "More in the manual: man dupsweep\n";
#endif

namespace {

// Flushes after each line, so no answer is still waiting in the console when the caller returns
// its exit code.
void WriteLine(Console& console, std::string_view text) {
  console.Write(text);
  console.LineEnd();
  console.Flush();
}

// Returns the exit code as well as writing the complaint, so a caller can report and leave in one
// statement.
int CommandLineError(Diagnostics& errors, const std::string& complaint) {
  errors.Line(complaint + " (see 'dupsweep --help')");
  return kUsageExitCode;
}

// The memory budget that `--memory` gives, or else the default share.
std::uint64_t MemoryBudget(const Invocation& invocation, const MemoryLimits& limits) {
  // Zero stands for "no --memory given"; only then do the machine's limits decide the budget.
  if (invocation.memory != 0) return invocation.memory;
  return DefaultMemoryBudget(limits.physical, limits.group_limit, limits.address_limit);
}

// The threads that `--threads` asks for, or else as many as the conversion
// takes by default.
unsigned Threads(const Invocation& invocation, std::uint64_t address_limit) {
  // Zero again means the option was not given. The address limit goes into the default along with
  // the processor count, because each thread's stack takes address space too.
  if (invocation.threads != 0) return invocation.threads;
  return DefaultThreads(AvailableProcessors(), address_limit);
}

// Maps the verdict on a converted set to an exit code. Consistent and inconsistent are both
// answers and go to the console; whatever keeps the check from reaching an answer goes to the
// diagnostics. Exceptions other than a stop or exhausted memory pass on to the caller.
int RunCheck(std::string_view command_tail, Platform& platform, std::uint64_t memory,
             unsigned threads) {
  Diagnostics& errors = platform.diagnostics;
  const std::string_view name = WithoutLeadingBlanks(command_tail);
  // A tail of blanks alone counts as no name: three blanks leave an empty view and end here. A tab
  // is not dropped, so it would be taken as a name.
  if (name.empty()) return CommandLineError(errors, "--check needs the name of a log file");
  try {
    const LogName log = FindLogName(platform.files, name);
    // Ends the check before the set is read, and as unreadable rather than inconsistent, since
    // nothing has been compared yet.
    if (log.twins) {
      errors.Line("cannot check: " + CaseTwinsText(*log.twins));
      return kCheckUnreadable;
    }
    const CheckResult result = CheckConvertedSet(platform.files, platform.interrupts, log.working,
                                                 log.on_disk, CheckOrder::kUsual, memory, threads);
    switch (result.verdict) {
      case CheckResult::Verdict::kConsistent:
        WriteLine(platform.console, CheckResultLine(result));
        return kCheckConsistent;
      case CheckResult::Verdict::kInconsistent:
        WriteLine(platform.console, CheckResultLine(result));
        return kCheckInconsistent;
      // Leaves the switch for the complaint below, which only this verdict reaches because the
      // other two return.
      case CheckResult::Verdict::kUnreadable:
        break;
    }
    errors.Line("cannot check: " + result.problem);
    return kCheckUnreadable;
  } catch (const Interrupted& interrupted) {
    // A stop prints nothing here; the signal shows only in the exit code, which the help gives as
    // 128+N, so signal 2 ends as 130.
    return kSignalExitBase + interrupted.signal;
  } catch (const std::bad_alloc&) {
    // The nodes are held in memory, as a conversion holds its keys.
    errors.Line("cannot check: not enough memory for the index");
    return kCheckUnreadable;
  }
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, Platform& platform) {
  const Invocation invocation = ParseArguments(args);
  switch (invocation.mode) {
    case Invocation::Mode::kBadCommandLine:
      return CommandLineError(platform.diagnostics, invocation.complaint);
    case Invocation::Mode::kHelp:
      // Cuts the text at each newline and drops the line with its newline; an empty line has its
      // end at 0 and loses one character. The text must end in a newline: without one, find gives
      // npos, end + 1 wraps to 0 and the loop would never finish.
      for (std::string_view text = kHelpText; !text.empty();) {
        const std::size_t end = text.find('\n');
        WriteLine(platform.console, text.substr(0, end));
        text.remove_prefix(end + 1);
      }
      return kDoneExitCode;
    case Invocation::Mode::kVersion:
      WriteLine(platform.console, "DupSweep 1.2");
      return kDoneExitCode;
    case Invocation::Mode::kCheck:
    case Invocation::Mode::kUndo:
    case Invocation::Mode::kDryRun:
    case Invocation::Mode::kConvert:
      break;
  }
  const MemoryLimits limits = ReadMemoryLimits();
  // Done before any mode starts its work, so the bound is set before a conversion creates its team
  // of threads.
  KeepHeapsWithin(limits.address_limit);
  const std::uint64_t memory = MemoryBudget(invocation, limits);
  const unsigned threads = Threads(invocation, limits.address_limit);
  switch (invocation.mode) {
    case Invocation::Mode::kCheck:
      return RunCheck(invocation.command_tail, platform, memory, threads);
    case Invocation::Mode::kUndo:
      return RunUndo(invocation.command_tail, platform, invocation.yes, memory, threads);
    // Takes no thread count, as its repeats are counted on the calling thread, and no --yes, as it
    // changes nothing.
    case Invocation::Mode::kDryRun:
      return RunDryRun(invocation.command_tail, platform, memory);
    case Invocation::Mode::kConvert:
    // Sharing the conversion's branch with default lets every path through the function end in a
    // return.
    default:  // the other modes have returned above
      return RunConversion(invocation.command_tail, platform, kDefaultIndexEngine,
                           RunChoices{.yes = invocation.yes, .memory = memory, .threads = threads});
  }
}

}  // namespace dupsweep
