// The files of a converted set, open for reading only, and their records as they stream.
#pragma once

// The files of a converted set, open for reading only, and their records as
// they stream.

#include <cstdint>
#include <string>
#include <string_view>

#include "files/record_file.h"
#include "files/streamed_file.h"
#include "platform/file_system.h"
#include "platform/held_file.h"
#include "platform/interrupts.h"

namespace dupsweep {

// A file of the set that is missing or cannot be read; `problem` says which.
struct Unreadable {
  std::string problem;
};
// The files disagree; `problem` names the file, the record and what is wrong.
struct Inconsistent {
  std::string problem;
};

// "n thing" or "n things".
std::string Counted(std::uint64_t n, const char* thing);

// Who named a file of the set: the log is opened under the name the user
// gave, as it leads (through a link the user made, too); every other file,
// whose name the program derived, only as the ordinary file of exactly that
// name. A conversion never makes one of those a link, and one planted there
// is not followed to whatever it leads to (a check run by root would read
// and describe a file its planter may not read).
enum class Named { kByUser, kByProgram };

// One file of the set, open for reading only.
class SetFile {
 public:
  // `name` as messages show it; opened as `open_as` when that is given.
  SetFile(FileSystem& fs, std::string name, Named named, std::string_view open_as = {});
  SetFile(const SetFile&) = delete;
  SetFile& operator=(const SetFile&) = delete;

  const std::string& name() const { return name_; }
  std::uint64_t size() const { return size_; }
  // Whole records of the file; a partial record at its end is an
  // inconsistency.
  std::uint64_t WholeRecords(std::uint32_t length) const;
  // Once the check is done with the file: a file opened for reading only
  // loses nothing when its close fails.
  void Close() { static_cast<void>(file_.Close()); }

  FileSystem& fs() const { return fs_; }
  FileSystem::Handle handle() const { return file_.handle(); }
  [[noreturn]] void Fail(DosError number) const;

 private:
  FileSystem& fs_;
  std::string name_;
  HeldFile file_;
  std::uint64_t size_ = 0;
};

// The first `count` records of a file, first to last, read a block at a
// time. A file that holds fewer than that became shorter while it was
// checked.
class RecordStream {
 public:
  RecordStream(SetFile& file, std::uint32_t length, std::uint64_t count,
               const Interrupts& interrupts);

  // The next record, or nullptr after the last one.
  const char* Next() {
    if (next_ == count_) return nullptr;
    if (at_ == view_.count) Refill();
    ++next_;
    return view_.data + std::size_t{at_++} * length_;
  }
  // The number of the record Next gave last.
  std::uint64_t number() const { return next_; }
  // The record Next will give, without taking it; nullptr after the last.
  const char* Peek() {
    if (next_ == count_) return nullptr;
    if (at_ == view_.count) Refill();
    return view_.data + std::size_t{at_} * length_;
  }
  // The record `k` places after the one Next gave last, when it is at hand
  // already; nullptr otherwise.
  const char* Ahead(std::size_t k) const {
    const std::size_t at = at_ + k - 1;
    return at < view_.count ? view_.data + at * length_ : nullptr;
  }
  // The records from the next on that are at hand at once, at least one and
  // at most `most`, taken as Next would take them; none after the last.
  RecordView NextRun(std::uint64_t most);
  // From now on a run stays good through the read of the next one (two
  // blocks are read into in turn), so that one can be worked on while the
  // next is read.
  void KeepRunsThroughTheNextRead() { records_.ReadInBlocksOf(StreamedFile::kBlockBytes); }

 private:
  void Refill();

  SetFile& file_;
  StreamedFile records_;
  std::uint32_t length_;
  std::uint64_t count_;
  const Interrupts& interrupts_;
  RecordView view_;
  std::uint32_t at_ = 0;  // in the view
  std::uint64_t next_ = 0;
};

}  // namespace dupsweep
