#include "files/streamed_file.h"

#include <algorithm>
#include <cstring>

namespace dupsweep {

StreamedFile::StreamedFile(FileSystem& fs, FileSystem::Handle handle, std::uint32_t length)
    : RecordFile(fs, handle, length),
      records_per_block_(std::max<std::size_t>(1, kBlockBytes / length)) {}

void StreamedFile::Read(std::uint32_t record, char* out, int site) {
  if (write_count_ > 0) Flush();
  const std::uint64_t offset = Offset(record);
  const bool known = offset >= read_offset_ && offset + length_ <= read_offset_ + read_span_;
  if (!known) {
    read_buffer_.resize(records_per_block_ * length_);
    read_span_ = 0;
    read_valid_ = ReadAt(offset, read_buffer_.data(), read_buffer_.size(), site);
    read_offset_ = offset;
    read_span_ = read_buffer_.size();
  }
  const std::size_t start = static_cast<std::size_t>(offset - read_offset_);
  const std::size_t present =
      start >= read_valid_ ? 0 : std::min<std::size_t>(length_, read_valid_ - start);
  std::memcpy(out, read_buffer_.data() + start, present);
  std::memset(out + present, 0, length_ - present);
}

void StreamedFile::Write(std::uint32_t record, const char* in, int site) {
  read_span_ = 0;  // the block read ahead may no longer be what the file holds
  const bool inside =
      write_count_ > 0 && record >= write_first_ && record < write_first_ + write_count_;
  const bool follows = write_count_ > 0 && record == write_first_ + write_count_;
  if (!inside && !follows && write_count_ > 0) Flush();
  if (write_count_ == 0) {
    write_buffer_.resize(records_per_block_ * length_);
    write_first_ = record;
  }
  const std::size_t slot = record - write_first_;
  std::memcpy(write_buffer_.data() + slot * length_, in, length_);
  write_count_ = std::max<std::uint32_t>(write_count_, static_cast<std::uint32_t>(slot + 1));
  write_site_ = site;
  if (write_count_ == records_per_block_) Flush();
}

void StreamedFile::Flush() {
  if (write_count_ == 0) return;
  const std::size_t bytes = static_cast<std::size_t>(write_count_) * length_;
  const std::uint64_t offset = Offset(write_first_);
  write_count_ = 0;  // what fails to reach the disk is not tried again
  WriteAt(offset, write_buffer_.data(), bytes, write_site_);
}

}  // namespace dupsweep
