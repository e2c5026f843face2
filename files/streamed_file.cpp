// A record file read ahead a block at a time, its appended records written in 1 MiB blocks.
#include "files/streamed_file.h"

#include <algorithm>
#include <cstring>

#include "platform/large_blocks.h"

namespace dupsweep {

// Serves reads from one window of file bytes and holds back at most one unbroken run of records to
// be written. The two sides have separate buffers, so each gives way to the other: a read first
// flushes the held records, and a write empties the window. A failure to write held records can
// therefore surface in a later call, reported with the site of the latest write gathered.
StreamedFile::StreamedFile(FileSystem& fs, FileSystem::Handle handle, std::uint32_t length)
    : RecordFile(fs, handle, length),
      records_per_block_(std::max<std::size_t>(1, kBlockBytes / length)),
      records_per_read_(records_per_block_) {}

const char* StreamedFile::ReadAhead(std::uint32_t record, Site site) {
  if (write_count_ > 0) Flush();
  const std::uint64_t offset = Offset(record);
  const bool known = offset >= read_offset_ && offset + length_ <= read_offset_ + read_span_;
  if (!known) {
    const std::size_t bytes = records_per_read_ * length_;
    char* buffer = nullptr;
    if (buffers_ == 2) {
      // The buffer not used last is filled, so views from the previous read stay intact until the
      // read after this one.
      turn_ ^= 1;
      buffer = blocks_[turn_].Room(bytes);
    } else {
      read_buffer_.resize(bytes);
      buffer = read_buffer_.data();
    }
    // Emptied before the buffer is overwritten: if ReadAt throws, no later call takes the
    // half-filled buffer for the old window.
    read_span_ = 0;
    read_data_ = buffer;
    const std::size_t valid = ReadAt(offset, buffer, bytes, site);
    // The buffer is reused, so without this the bytes past the file's end would be left from an
    // earlier read.
    std::fill(buffer + valid, buffer + bytes, 0);
    read_offset_ = offset;
    read_span_ = bytes;
    read_held_ = valid;
  }
  return read_data_ + (offset - read_offset_);
}

StreamedFile::LargeBuffer::~LargeBuffer() {
  if (data_ != nullptr) FreeLargeBlock(data_);
}

char* StreamedFile::LargeBuffer::Room(std::size_t bytes) {
  if (room_ < bytes) {
    const std::size_t room = WholeLargeBlocks(bytes);
    // Taken before the old block is freed, so that a throw here leaves data_ and room_ still
    // matching.
    char* const data = static_cast<char*>(AllocateLargeBlocks(room));
    if (data_ != nullptr) FreeLargeBlock(data_);
    data_ = data;
    room_ = room;
  }
  return data_;
}

void StreamedFile::Read(std::uint32_t record, char* out, Site site) {
  std::memcpy(out, ReadAhead(record, site), length_);
}

RecordView StreamedFile::View(std::uint32_t first, std::uint32_t most, Site site) {
  const char* start = ReadAhead(first, site);
  // At least 1, since ReadAhead returns only a record that lies whole in the window; a view stops
  // at the window's end even when more was asked for.
  const std::size_t left = (read_data_ + read_span_ - start) / length_;
  return {start, static_cast<std::uint32_t>(std::min<std::size_t>(std::max(most, 1u), left))};
}

RecordView StreamedFile::ViewHeld(std::uint32_t first, std::uint32_t most, Site site) {
  const char* start = ReadAhead(first, site);
  const std::size_t skipped = static_cast<std::size_t>(start - read_data_);
  // With 100-byte records and 250 bytes held, the window's first record gives 2, its third (250 -
  // 200) / 100 = 0.
  const std::size_t held = read_held_ > skipped ? (read_held_ - skipped) / length_ : 0;
  if (held == 0) return {nullptr, 0};
  return {start, static_cast<std::uint32_t>(std::min<std::size_t>(std::max(most, 1u), held))};
}

void StreamedFile::Write(std::uint32_t record, const char* in, Site site) {
  WriteRun(record, 1, in, site);
}

void StreamedFile::WriteRun(std::uint32_t first, std::uint32_t count, const char* in, Site site) {
  read_span_ = 0;  // the block read ahead may no longer be what the file holds
  while (count > 0) {
    // Records held back that the run overwrites or continues take it in, as
    // single Writes would; anywhere else they go out first.
    const bool joins =
        write_count_ > 0 && first >= write_first_ && first <= write_first_ + write_count_;
    if (write_count_ > 0 && !joins) Flush();
    // Also reached midway: with 10 records to a block and 4 held, a run of 25 continuing them
    // fills the block with 6, and the other 19 go out here.
    if (write_count_ == 0 && count >= records_per_block_) {
      WriteAt(Offset(first), in, std::size_t{count} * length_, site);
      return;
    }
    if (write_count_ == 0) {
      write_buffer_.resize(records_per_block_ * length_);
      write_first_ = first;
    }
    // Less than a block, because a full block is flushed at once; so each pass takes at least one
    // record.
    const std::size_t slot = first - write_first_;
    const auto taken =
        static_cast<std::uint32_t>(std::min<std::size_t>(count, records_per_block_ - slot));
    std::memcpy(write_buffer_.data() + slot * length_, in, std::size_t{taken} * length_);
    // Overwriting inside the held run must not shorten it: 3 records at slot 2 of 8 held leave 8.
    write_count_ = std::max(write_count_, static_cast<std::uint32_t>(slot + taken));
    write_site_ = site;
    first += taken;
    count -= taken;
    in += std::size_t{taken} * length_;
    if (write_count_ == records_per_block_) Flush();
  }
}

void StreamedFile::Flush() {
  if (write_count_ == 0) return;
  const std::size_t bytes = static_cast<std::size_t>(write_count_) * length_;
  const std::uint64_t offset = Offset(write_first_);
  write_count_ = 0;  // what fails to reach the disk is not tried again
  WriteAt(offset, write_buffer_.data(), bytes, write_site_);
}

}  // namespace dupsweep
