// The numbered places in the program that call a file operation.
#pragma once

#include "files/fatal_error.h"
#include "journal/put_back.h"

namespace dupsweep {

// The places in the program that call a file operation. A failure is
// reported with the place's number after " at pgm-ctr:"; the numbers are
// fixed, so a report means the same place from run to run. The layers below
// carry a Site without knowing these names.
enum class Site : int {
  // No place: the report shows the number alone.
  kNone = 0,
  // Measuring the log.
  kMeasureOpen = 11,
  kMeasureSize = 12,
  // Its first records, looked at before the prompt.
  kLookAtLog = 14,
  // Preparing the outputs.
  kDeleteOld = 21,
  kRenameLog = 22,
  kDeleteTree = 23,
  kDeleteDup = 24,
  // The record of the run, written before the log is moved aside.
  kCreateRecord = 25,
  kWriteRecord = 26,
  kSyncRecord = 27,
  // The log, just before its rename: still the file that was measured.
  kCheckLog = 28,
  // Who the log is after its rename, added to the record.
  kRecordMoved = 29,
  // The conversion pass.
  // The old log, measured and checked after its rename on the handle held
  // since it was measured.
  kOpenOld = 31,
  kOpenTree = 32,
  kReadRoot = 33,
  kOpenNew = 34,
  kOpenDup = 35,
  kInitIndex = 36,
  kReadLog = 41,
  kReadNode = 42,
  kWriteParent = 43,
  kWriteNode = 44,
  kWriteNew = 45,
  kWriteDup = 46,
  kCloseOld = 51,
  kCloseNew = 52,
  kCloseTree = 53,
  kCloseDup = 54,
  // The record deleted once the pass has closed its files: the run stands.
  kDeleteRecord = 55,
  // Temporary files of an index too large for its memory budget.
  kCreateScratch = 71,
  kWriteScratch = 72,
  kReadScratch = 73,
  kTruncateScratch = 74,
  kDeleteScratch = 75,
  // A temporary file added to the run record, so that a run killed meanwhile
  // has it deleted by the next.
  kRecordTemporary = 76,
  // Who an output is, added to the run record and made durable as soon as it
  // is created, before anything is written to it: a run killed afterwards has
  // exactly that file deleted by the next, and nothing else under its name.
  kRecordOutput = 77,
  kSyncRecordOutput = 78,
  // Memory ran out, wherever in the run.
  kOutOfMemory = 60,
};

// The run record's own operations, as the journal reports them.
inline constexpr RecordSites kRecordSites{
    Site::kCreateRecord,    Site::kWriteRecord,  Site::kSyncRecord,       Site::kRecordMoved,
    Site::kRecordTemporary, Site::kRecordOutput, Site::kSyncRecordOutput, Site::kDeleteRecord};

}  // namespace dupsweep
