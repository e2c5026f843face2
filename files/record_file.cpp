// What every record file shares: size, identity, close, views and runs of records.
#include "files/record_file.h"

#include "files/fatal_error.h"
#include "rules/dos_errors.h"

namespace dupsweep {

std::uint64_t RecordFile::Size(Site site) {
  Flush();
  std::uint64_t size = 0;
  if (const int err = fs_.Size(handle_, &size); err != 0) FailHost(err, site);
  return size;
}

std::uint32_t RecordFile::Permissions(Site site) {
  std::uint32_t bits = 0;
  if (const int err = fs_.Permissions(handle_, &bits); err != 0) FailHost(err, site);
  return bits;
}

FileSystem::FileId RecordFile::Identify(Site site) {
  Flush();
  FileSystem::FileId id;
  if (const int err = fs_.Identify(handle_, &id); err != 0) FailHost(err, site);
  return id;
}

void RecordFile::Close(Site site) {
  Flush();
  if (const int err = fs_.Close(handle_); err != 0) FailHost(err, site);
}

RecordView RecordFile::View(std::uint32_t first, std::uint32_t most, Site site) {
  static_cast<void>(most);
  viewed_.resize(length_);
  Read(first, viewed_.data(), site);
  return {viewed_.data(), 1};
}

RecordView RecordFile::ViewHeld(std::uint32_t first, std::uint32_t most, Site site) {
  if (Size(site) < Offset(first) + length_) return {nullptr, 0};
  return View(first, most, site);
}

void RecordFile::WriteRun(std::uint32_t first, std::uint32_t count, const char* in, Site site) {
  for (std::uint32_t i = 0; i < count; ++i) Write(first + i, in + std::size_t{i} * length_, site);
}

void RecordFile::Abandon() {
  (void)fs_.Close(handle_);  // the run has failed already: nothing more to report
}

std::size_t RecordFile::ReadAt(std::uint64_t offset, char* out, std::size_t count, Site site) {
  std::size_t done = 0;
  if (const int err = fs_.ReadAt(handle_, offset, out, count, &done); err != 0) {
    FailHost(err, site);
  }
  return done;
}

void RecordFile::WriteAt(std::uint64_t offset, const char* in, std::size_t count, Site site) {
  std::size_t done = 0;
  const int err = fs_.WriteAt(handle_, offset, in, count, &done);
  if (err == 0 && done == count) return;
  // A write cut short (a full disk) leaves part of a record at the end of the
  // file; cut the file back to its last whole record, so each output holds
  // exactly the records that reached it.
  const std::uint64_t whole_end = (offset + done) / length_ * length_;
  std::uint64_t size = 0;
  if (whole_end != offset + done && fs_.Size(handle_, &size) == 0 && size == offset + done) {
    (void)fs_.Truncate(handle_, whole_end);  // the full disk is reported either way
  }
  if (err != 0) FailHost(err, site);
  Fail(DosError::kDiskFull, site);
}

}  // namespace dupsweep
