// The failure report: "Error n at pgm-ctr: site", and the line on what failed and why.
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
  Site site;
  const char* verb;
  Role file;
};

constexpr Operation kOperations[] = {
    {Site::kMeasureOpen, "open", Role::kLog},
    {Site::kMeasureSize, "measure", Role::kLog},
    {Site::kLookAtLog, "read", Role::kLog},
    {Site::kDeleteOld, "delete", Role::kOld},
    {Site::kRenameLog, "rename", Role::kLog},
    {Site::kDeleteTree, "delete", Role::kTree},
    {Site::kDeleteDup, "delete", Role::kDup},
    {Site::kCreateRecord, "create", Role::kRecord},
    {Site::kWriteRecord, "write", Role::kRecord},
    {Site::kSyncRecord, "write to disk", Role::kRecord},
    {Site::kCheckLog, "check", Role::kLog},
    {Site::kRecordMoved, "write", Role::kRecord},
    {Site::kOpenOld, "open", Role::kOld},
    {Site::kOpenTree, "create", Role::kTree},
    {Site::kReadRoot, "read", Role::kTree},
    {Site::kOpenNew, "create", Role::kLog},
    {Site::kOpenDup, "create", Role::kDup},
    {Site::kInitIndex, "write", Role::kTree},
    {Site::kReadLog, "read", Role::kOld},
    {Site::kReadNode, "read", Role::kTree},
    {Site::kWriteParent, "write", Role::kTree},
    {Site::kWriteNode, "write", Role::kTree},
    {Site::kWriteNew, "write", Role::kLog},
    {Site::kWriteDup, "write", Role::kDup},
    {Site::kCloseOld, "close", Role::kOld},
    {Site::kCloseNew, "close", Role::kLog},
    {Site::kCloseTree, "close", Role::kTree},
    {Site::kCloseDup, "close", Role::kDup},
    {Site::kDeleteRecord, "delete", Role::kRecord},
    {Site::kRecordTemporary, "write", Role::kRecord},
    {Site::kRecordOutput, "write", Role::kRecord},
    {Site::kSyncRecordOutput, "write to disk", Role::kRecord},
};

// The temporary files of an index over its memory budget have numbers of
// their own, which the error does not carry.
const char* ScratchVerb(Site place) {
  switch (place) {
    case Site::kCreateScratch:
      return "create";
    case Site::kWriteScratch:
      return "write";
    case Site::kReadScratch:
      return "read";
    case Site::kTruncateScratch:
      return "cut back";
    case Site::kDeleteScratch:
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
    case DosError::kFileNotFound:  // found, but another file than the one held open
      return "it is no longer the file that was measured";
    case DosError::kDiskFull:
      return "the disk is full (a write was cut short)";
    case DosError::kEndOfFile:
      return "it ended before the records it held when it was moved aside";
    case DosError::kBadRecordNumber:
      return error.site == Site::kMeasureSize ? "it has more than 4294967295 records"
                                              : "record number out of range";
    case DosError::kBadFileName:
      return "the name has a wildcard";
    case DosError::kInvalidArgument:
      return "the name is empty";
    case DosError::kOutOfMemory:
      return "not enough memory";
    default:
      return "error " + std::to_string(static_cast<int>(error.number));
  }
}

}  // namespace

void ReportFatalError(Console& console, const FatalError& error) {
  console.LineEnd();
  console.Write("Error " + std::to_string(static_cast<int>(error.number)));
  if (error.site != Site::kNone) {
    console.Write(" at pgm-ctr: " + std::to_string(static_cast<int>(error.site)));
  }
  console.Flush();
}

std::string FailureCause(const FatalError& error, const std::string& log_file, FileSystem& fs) {
  if (error.site == Site::kOutOfMemory) return "ran out of memory";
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
    if (operation.site == Site::kRenameLog) {
      what += " to " + fs.Resolve(NameOf(Role::kOld, log_file));
    }
    // Only ordinary files are deleted: a folder of the name is "not found".
    const bool no_file = std::string_view(operation.verb) == "delete" &&
                         error.number == DosError::kFileNotFound && fs.Exists(name);
    if (no_file) return "cannot " + what + ": it is no ordinary file";
#ifndef _WIN32
    // Only a regular file is opened as the log, and the system's reason for
    // the refusal of anything else would be "permission denied". (A folder
    // is "is a directory"; Windows, which says "access denied" for a folder,
    // keeps no FIFO or device in a folder.) A link is refused as the log
    // whatever it leads to: its run would rename the link.
    FileSystem::FileId entry;
    if (operation.site == Site::kMeasureOpen && IsAccessRefusal(error.host_error) &&
        fs.IdentifyEntry(fs.Resolve(name), &entry) == 0 && !entry.regular) {
      return "cannot " + what +
             (entry.link ? ": it is a link, and a log is converted only under its own name, "
                           "never through a link (what it leads to is not a regular file, or "
                           "cannot be read)"
                         : ": it is not a regular file (a FIFO, a device or a socket)");
    }
#endif
    return "cannot " + what + ": " + Reason(error);
  }
  return "a file operation failed: " + Reason(error);
}

}  // namespace dupsweep
