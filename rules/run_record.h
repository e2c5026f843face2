// What a run writes down of itself before it moves the log aside, and its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dupsweep {

// Who a file is, as a record writes it down: the device and the file's
// number on it, its size and its modification time in nanoseconds. A rename
// changes none of them.
struct RecordedFile {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;

  bool operator==(const RecordedFile&) const = default;
};

// A file the run created beside the log, as a plain entry name, and who it
// is (device, file number and, where the system keeps it, when it was made,
// else 0), written down before anything is written to it: a later run
// deletes a file under that name only while it is still that very file.
struct MadeFile {
  std::string entry;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t born_ns = 0;

  bool operator==(const MadeFile&) const = default;
};

// The folder the log is in, as a record writes it down: who it is (device,
// number and, where the system keeps it, when it was made, else 0), and the
// way to it from the record's own folder as the run spelled it (empty for
// that folder itself). Two logs in two folders can share one record's name
// (scans.2024/scan.log and scans.2025/scan.log both keep theirs beside the
// folders, as SCANS-RUN): only who the folder is tells whose the record is.
// The way is only ever shown, and only once it is seen to lead to that very
// folder; never acted on.
struct RecordedFolder {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t born_ns = 0;
  std::string way;

  bool operator==(const RecordedFolder&) const = default;
};

// What a run writes down before it moves the log aside: the log's entry as
// its folder spells it and the entry it is moved to (plain names of entries
// in the folders the run's own command line leads to, never paths), and who
// the log is, measured on the file the run holds open; once it is moved, who
// it is again, measured the same way after the rename. A later run that
// finds the record, and under OldFile that same file unchanged, knows that
// the run was killed before it finished, and can put the disk back.
struct RunRecordFacts {
  std::string log_entry;
  std::string old_entry;
  RecordedFile log;
  std::optional<RecordedFile> moved;
  // The temporary files the pass has made beside the log, plain entries, in
  // the order made; some may be gone already.
  std::vector<std::string> temporaries = {};
  // The outputs the run has created so far, in the order made.
  std::vector<MadeFile> made = {};
  // The record itself, as it was when the run created it (its entry, device,
  // number and birth): a disk that comes back under another device number
  // (a reboot numbers a USB disk, a loop, md or dm device anew) holds the
  // record under the same number, and so shows which device its files were
  // written down on. Records written before it was kept have none.
  std::optional<MadeFile> itself = std::nullopt;
  // The outputs the run was about to create, plain entries, each written
  // down just before its creation as a temporary file's is: a run killed
  // between the creation and its made line leaves that name, and under it
  // the empty file it made.
  std::vector<std::string> making = {};
  // The log's folder, written with the record's own line; records written
  // before it was kept have none, and do not say whose log they are of.
  std::optional<RecordedFolder> folder = std::nullopt;

  // The output recorded under exactly `entry`; nullptr when none is.
  const MadeFile* Made(std::string_view entry) const;

  bool operator==(const RunRecordFacts&) const = default;
};

// The record's bytes: the first line says whose file it is and in which
// layout; each name is written with its length, so that any byte a name may
// hold (a line feed too) reads back as it was. The record's own line, when
// there is one, follows the log's, and the line of the log's folder follows
// it (a record without them reads as before).
// The line of the moved log is
// added once the log has been renamed, then a line for each temporary file
// and each output just before it is made, and for each once it is created,
// in the order they come. A record without the lines of the outputs about
// to be made (as older versions wrote it) reads as one that names none.
//
//   DupSweep run record 2
//   log 8:SCAN.LOG
//   old 8:SCAN.OLD
//   file 2049 1234567 2800 1766570000123456789
//   self 2049 1234569 1766570000113456789 8:SCAN-RUN
//   folder 2049 1234500 1766560000000000000 0:
//   moved 2049 1234567 2800 1766570000123456789
//   making 8:SCAN.TRE
//   made 2049 1234570 1766570000223456789 8:SCAN.TRE
//   temp 19:SCAN-DUPSWEEP-1.TMP
std::string EncodeRunRecord(const RunRecordFacts& facts);
// The last line alone, as it is added to a record written without it.
std::string EncodeMovedLine(const RecordedFile& moved);
// A temporary file's line, added after the moved log's as each is made.
std::string EncodeTemporaryLine(std::string_view entry);
// An output's line, added as soon as it is created.
std::string EncodeMadeLine(const MadeFile& made);
// The line of an output about to be created, added just before.
std::string EncodeMakingLine(std::string_view entry);

struct DecodedRunRecord {
  enum class Kind {
    kForeign,   // the first line is not ours: somebody else's file
    kCutShort,  // the start of the lines a run writes first, in one write,
                // cut before they were whole (FirstLinesCutShort): the run
                // that created it was killed before it had written them, and
                // so before it deleted or moved anything
    kOlder,     // ours, in the layout of an older version, which did not
                // write down who the log was
    kDamaged,   // ours, but not whole or not readable
    kValid,
  };
  Kind kind = Kind::kForeign;
  RunRecordFacts facts;
};
DecodedRunRecord DecodeRunRecord(std::string_view bytes);

// Whether `bytes`, what follows a record's first line, are the start of the
// lines a run writes with it in one write (the log's, OldFile's, the log's
// identity, then the record's own and its folder's), ended before those
// were whole: before the log's identity, or inside one of them. A run
// deletes and moves nothing until that write is whole and made durable.
// Ending just after the log's identity, or the record's own line, is not
// told apart from the whole first write of a version that wrote no more
// then: that is judged by who the files are.
bool FirstLinesCutShort(std::string_view bytes);

// What versions before layout 2 wrote under BASE-DUPSWEEP.RUN, whole
// ("DupSweep run record 1"), in one write, synced with its folder before the
// log was moved: the log's name as that run resolved it and OldFile's as it
// derived it (paths as typed, not plain entries), and the log's size as the
// survey measured it before the prompt, so the log moved aside holds at
// least that many bytes.
struct OlderRunRecordFacts {
  std::string log_file;
  std::uint64_t log_size = 0;
  std::string old_file;

  bool operator==(const OlderRunRecordFacts&) const = default;
};
// Such a record read back; nullopt for anything else (one cut short or
// damaged included, which no run of those versions left once it had moved
// the log).
std::optional<OlderRunRecordFacts> DecodeOlderRunRecord(std::string_view bytes);
// The fewest bytes such a record naming `old_entry` as OldFile's entry can
// hold (a log's name of one byte, a size of one digit, no folder).
std::size_t ShortestOlderRunRecord(std::string_view old_entry);

// The facts with every file written down on device `from` (the log, the
// moved log, the outputs, the record itself and the log's folder) taken to be on device `to`:
// the same files on the same disk, numbered anew.
RunRecordFacts OnDevice(RunRecordFacts facts, std::uint64_t from, std::uint64_t to);

// Longer than any record: a run never writes more (a run in slices that
// would need more temporary files than its record can hold fails before it
// makes the next), and what is read of a file under the record's name.
inline constexpr std::size_t kRunRecordReadLimit = std::size_t{64} << 20;

// Whether a name is one plain entry of a folder: not empty, not "." or "..",
// and without a folder separator of the system ("/"; on Windows "\" and ":"
// too),
// wildcard ("*", "?"), control byte or NUL. Names a record gives that are
// anything else are never acted on.
bool IsPlainEntryName(std::string_view name);
// The same for a name a record gives where this run derives `own` from its
// own command line: a control byte is allowed only where `own` holds that
// very byte (a log the user named so; NUL never). A record can bring in no
// control byte of its own, and a run of such a log finds its record again.
bool IsPlainEntryName(std::string_view name, std::string_view own);

// A name cut after its last folder separator: the folder part (empty, or
// ending in the separator) and the entry.
struct FolderAndEntry {
  std::string_view folder;
  std::string_view entry;
};
FolderAndEntry SplitFolder(std::string_view name);

}  // namespace dupsweep
