#include "driver/fatal_report.h"

#include <string>

#include "driver/sites.h"
#include "platform/error_map.h"
#include "rules/dos_errors.h"
#include "rules/output_names.h"

namespace dupsweep {
namespace {

// The file each place works on.
enum class Role { kNone, kLog, kOld, kTree, kDup, kRecord };

struct Operation {
  int site;
  const char* verb;
  Role file;
};

constexpr Operation kOperations[] = {
    {site::kMeasureOpen, "open", Role::kLog},
    {site::kMeasureSize, "measure", Role::kLog},
    {site::kLookAtLog, "read", Role::kLog},
    {site::kDeleteOld, "delete", Role::kOld},
    {site::kRenameLog, "rename", Role::kLog},
    {site::kDeleteTree, "delete", Role::kTree},
    {site::kDeleteDup, "delete", Role::kDup},
    {site::kCreateRecord, "create", Role::kRecord},
    {site::kWriteRecord, "write", Role::kRecord},
    {site::kSyncRecord, "write to disk", Role::kRecord},
    {site::kCheckLog, "check", Role::kLog},
    {site::kRecordMoved, "write", Role::kRecord},
    {site::kOpenOld, "open", Role::kOld},
    {site::kOpenTree, "create", Role::kTree},
    {site::kReadRoot, "read", Role::kTree},
    {site::kOpenNew, "create", Role::kLog},
    {site::kOpenDup, "create", Role::kDup},
    {site::kInitIndex, "write", Role::kTree},
    {site::kReadLog, "read", Role::kOld},
    {site::kReadNode, "read", Role::kTree},
    {site::kWriteParent, "write", Role::kTree},
    {site::kWriteNode, "write", Role::kTree},
    {site::kWriteNew, "write", Role::kLog},
    {site::kWriteDup, "write", Role::kDup},
    {site::kCloseOld, "close", Role::kOld},
    {site::kCloseNew, "close", Role::kLog},
    {site::kCloseTree, "close", Role::kTree},
    {site::kCloseDup, "close", Role::kDup},
    {site::kDeleteRecord, "delete", Role::kRecord},
    {site::kRecordTemporary, "write", Role::kRecord},
    {site::kRecordOutput, "write", Role::kRecord},
    {site::kSyncRecordOutput, "write to disk", Role::kRecord},
};

// The temporary files of an index over its memory budget have numbers of
// their own, which the error does not carry.
const char* ScratchVerb(int place) {
  switch (place) {
    case site::kCreateScratch:
      return "create";
    case site::kWriteScratch:
      return "write";
    case site::kReadScratch:
      return "read";
    case site::kTruncateScratch:
      return "cut back";
    case site::kDeleteScratch:
      return "delete";
    default:
      return nullptr;
  }
}

std::string NameOf(Role role, const std::string& log_file) {
  const OutputNames names = DeriveOutputNames(log_file);
  switch (role) {
    case Role::kLog:
      return log_file;
    case Role::kOld:
      return names.old_file;
    case Role::kTree:
      return names.tree_file;
    case Role::kDup:
      return names.dup_file;
    case Role::kRecord:
      return names.run_record;
    case Role::kNone:
      break;
  }
  return {};
}

// The system's reason, or the program's own where the system gave none.
std::string Reason(const FatalError& error) {
  if (error.host_error != 0) return HostErrorText(error.host_error);
  switch (error.number) {
    case dos_error::kFileNotFound:  // found, but another file than the one held open
      return "it is no longer the file that was measured";
    case dos_error::kDiskFull:
      return "the disk is full (a write was cut short)";
    case dos_error::kEndOfFile:
      return "it ended before the records it held when it was moved aside";
    case dos_error::kBadRecordNumber:
      return error.site == site::kMeasureSize ? "it has more than 4294967295 records"
                                              : "record number out of range";
    case dos_error::kBadFileName:
      return "the name has a wildcard";
    case dos_error::kInvalidArgument:
      return "the name is empty";
    case dos_error::kOutOfMemory:
      return "not enough memory";
    default:
      return "error " + std::to_string(error.number);
  }
}

}  // namespace

void ReportFatalError(Console& console, const FatalError& error) {
  console.LineEnd();
  console.Write("Error " + std::to_string(error.number));
  if (error.site != 0) console.Write(" at pgm-ctr: " + std::to_string(error.site));
  console.Flush();
}

std::string FailureCause(const FatalError& error, const std::string& log_file, FileSystem& fs) {
  if (error.site == site::kOutOfMemory) return "ran out of memory";
  if (const char* verb = ScratchVerb(error.site); verb != nullptr && !log_file.empty()) {
    const OutputNames names = DeriveOutputNames(log_file);
    const std::string base = names.old_file.substr(0, names.old_file.size() - 4);
    return std::string("cannot ") + verb + " a temporary file " + base +
           "-DUPSWEEP-n.TMP: " + Reason(error);
  }
  for (const Operation& operation : kOperations) {
    if (operation.site != error.site || log_file.empty()) continue;
    // Each file as the folder spells it; one that is not there (yet) under
    // the name the program gave it.
    const std::string name = NameOf(operation.file, log_file);
    std::string what = std::string(operation.verb) + " " + fs.Resolve(name);
    if (operation.site == site::kRenameLog) {
      what += " to " + fs.Resolve(NameOf(Role::kOld, log_file));
    }
    // Only ordinary files are deleted: a folder of the name is "not found".
    const bool no_file = std::string_view(operation.verb) == "delete" &&
                         error.number == dos_error::kFileNotFound && fs.Exists(name);
    return "cannot " + what + ": " + (no_file ? "it is no ordinary file" : Reason(error));
  }
  return "a file operation failed: " + Reason(error);
}

}  // namespace dupsweep
