#pragma once

#include "journal/put_back.h"

namespace dupsweep {

// The places in the program that call a file operation. A failure is
// reported with the place's number after " at pgm-ctr:"; the numbers are
// fixed, so a report means the same place from run to run.
namespace site {
// Measuring the log.
inline constexpr int kMeasureOpen = 11;
inline constexpr int kMeasureSize = 12;
// Its first records, looked at before the prompt.
inline constexpr int kLookAtLog = 14;
// Preparing the outputs.
inline constexpr int kDeleteOld = 21;
inline constexpr int kRenameLog = 22;
inline constexpr int kDeleteTree = 23;
inline constexpr int kDeleteDup = 24;
// The record of the run, written before the log is moved aside.
inline constexpr int kCreateRecord = 25;
inline constexpr int kWriteRecord = 26;
inline constexpr int kSyncRecord = 27;
// The log, just before its rename: still the file that was measured.
inline constexpr int kCheckLog = 28;
// Who the log is after its rename, added to the record.
inline constexpr int kRecordMoved = 29;
// The conversion pass.
// The old log, measured and checked after its rename on the handle held
// since it was measured.
inline constexpr int kOpenOld = 31;
inline constexpr int kOpenTree = 32;
inline constexpr int kReadRoot = 33;
inline constexpr int kOpenNew = 34;
inline constexpr int kOpenDup = 35;
inline constexpr int kInitIndex = 36;
inline constexpr int kReadLog = 41;
inline constexpr int kReadNode = 42;
inline constexpr int kWriteParent = 43;
inline constexpr int kWriteNode = 44;
inline constexpr int kWriteNew = 45;
inline constexpr int kWriteDup = 46;
inline constexpr int kCloseOld = 51;
inline constexpr int kCloseNew = 52;
inline constexpr int kCloseTree = 53;
inline constexpr int kCloseDup = 54;
// The record deleted once the pass has closed its files: the run stands.
inline constexpr int kDeleteRecord = 55;
// Temporary files of an index too large for its memory budget.
inline constexpr int kCreateScratch = 71;
inline constexpr int kWriteScratch = 72;
inline constexpr int kReadScratch = 73;
inline constexpr int kTruncateScratch = 74;
inline constexpr int kDeleteScratch = 75;
// A temporary file added to the run record, so that a run killed meanwhile
// has it deleted by the next.
inline constexpr int kRecordTemporary = 76;
// Who an output is, added to the run record and made durable as soon as it
// is created, before anything is written to it: a run killed afterwards has
// exactly that file deleted by the next, and nothing else under its name.
inline constexpr int kRecordOutput = 77;
inline constexpr int kSyncRecordOutput = 78;
// Memory ran out, wherever in the run.
inline constexpr int kOutOfMemory = 60;
}  // namespace site

// The run record's own operations, as the journal reports them.
inline constexpr RecordSites kRecordSites{
    site::kCreateRecord,    site::kWriteRecord,  site::kSyncRecord,       site::kRecordMoved,
    site::kRecordTemporary, site::kRecordOutput, site::kSyncRecordOutput, site::kDeleteRecord};

}  // namespace dupsweep
