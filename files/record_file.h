// One open file of fixed-length records, whose failures throw with the caller's site.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/fatal_error.h"
#include "platform/file_system.h"

namespace dupsweep {

// Whole records as they lie in a file, one after another.
struct RecordView {
  const char* data = nullptr;
  std::uint32_t count = 0;
};

// One open file of fixed-length records: record n of a file with record
// length L is bytes (n-1)*L to n*L-1. Its type is its access. Any failure
// throws FatalError with the error number and the caller's site; reading past
// the end is no failure, the missing bytes read as zero.
class RecordFile {
 public:
  RecordFile(FileSystem& fs, FileSystem::Handle handle, std::uint32_t length)
      : fs_(fs), handle_(handle), length_(length) {}
  virtual ~RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // `record` is at least 1; the buffers hold one record.
  virtual void Read(std::uint32_t record, char* out, Site site) = 0;
  virtual void Write(std::uint32_t record, const char* in, Site site) = 0;
  // Records from `first` on, at least one and at most `most` (at least 1):
  // as many as the file has at hand, without copying them where it can. The
  // view stays good until the next call on this file.
  virtual RecordView View(std::uint32_t first, std::uint32_t most, Site site);
  // As View, but only the records the file holds whole: none when it ends
  // before `first` is whole.
  virtual RecordView ViewHeld(std::uint32_t first, std::uint32_t most, Site site);
  // Writes `count` records from `first` on, as that many Writes would.
  virtual void WriteRun(std::uint32_t first, std::uint32_t count, const char* in, Site site);
  // Writes out what is held back; a failure is reported against the site of
  // the latest write held back.
  virtual void Flush() {}
  // Drops what was read ahead, so that the next read finds what the file
  // holds then.
  virtual void Forget() {}
  // From now on, a file that reads ahead reads about `bytes` at a time, and
  // a view of it stays good through the next read as well: the records of
  // one block can be worked on while the next one is read.
  virtual void ReadInBlocksOf(std::size_t bytes) { static_cast<void>(bytes); }
  // The file's length in bytes, including what is held back.
  std::uint64_t Size(Site site);
  // Its permission bits (FileSystem::Permissions).
  std::uint32_t Permissions(Site site);
  FileSystem::FileId Identify(Site site);
  // Gives the file `made` this file's group (FileSystem::KeepGroupOf).
  int KeepGroupIn(FileSystem::Handle made, std::uint32_t group_bits) {
    return fs_.KeepGroupOf(made, handle_, group_bits);
  }
  // Flushes and closes the handle; the object is not used again.
  void Close(Site site);
  // Closes the handle without writing anything.
  void Abandon();

 protected:
  std::uint64_t Offset(std::uint32_t record) const {
    return static_cast<std::uint64_t>(record - 1) * length_;
  }
  // Reads what the file holds at `offset`, up to `count` bytes; returns how
  // many were there.
  std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t count, Site site);
  // Writes bytes that start a record; a write cut short leaves the file at
  // its last whole record.
  void WriteAt(std::uint64_t offset, const char* in, std::size_t count, Site site);

  FileSystem& fs_;
  FileSystem::Handle handle_;
  std::uint32_t length_;

 private:
  std::vector<char> viewed_;  // the record of the latest View, for files that copy
};

}  // namespace dupsweep
