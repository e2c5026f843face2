// A record file read ahead and written in large blocks, for files read front to back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/record_file.h"

namespace dupsweep {

// A record file read and written in large blocks, for files gone through
// front to back: reads are served from a block read ahead, and records
// written one after another are gathered into a block that is written out
// when it is full, when a write lands elsewhere, and by Flush. What reaches
// the disk is what per-record writes would leave.
class StreamedFile final : public RecordFile {
 public:
  static constexpr std::size_t kBlockBytes = 1 << 20;

  StreamedFile(FileSystem& fs, FileSystem::Handle handle, std::uint32_t length);

  void Read(std::uint32_t record, char* out, Site site) override;
  void Write(std::uint32_t record, const char* in, Site site) override;
  // Serves the records from the block read ahead, reading the next block
  // when `first` is not in it.
  RecordView View(std::uint32_t first, std::uint32_t most, Site site) override;
  // Of those, only the records the read found whole in the file.
  RecordView ViewHeld(std::uint32_t first, std::uint32_t most, Site site) override;
  // Gathers the records like single Writes; a run of at least a block with
  // nothing held back goes to the disk as it is, in one transfer.
  void WriteRun(std::uint32_t first, std::uint32_t count, const char* in, Site site) override;
  void Flush() override;
  void Forget() override { read_span_ = 0; }
  // Reads into two buffers in turn from now on: a view stays good through
  // the next read.
  void ReadInBlocksOf(std::size_t bytes) override {
    records_per_read_ = std::max<std::size_t>(1, bytes / length_);
    buffers_ = 2;
  }

 private:
  // Memory of whole large blocks, for the two buffers of a file read in
  // blocks of its own size: the first touch of a block takes one fault
  // instead of one for every 4 KiB, and each fault zeroes fresh memory (a
  // pass waited about 2 ms for the faults of each of its first two reads).
  class LargeBuffer {
   public:
    LargeBuffer() = default;
    ~LargeBuffer();
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;
    // Room for `bytes`, what it held kept only when it had that room.
    char* Room(std::size_t bytes);

   private:
    char* data_ = nullptr;
    std::size_t room_ = 0;
  };

  // The start of `record` in the block read ahead, read first if need be.
  const char* ReadAhead(std::uint32_t record, Site site);

  std::size_t records_per_block_;
  std::size_t records_per_read_;

  // Reading: bytes [read_offset_, read_offset_ + read_span_) are known: what
  // the file holds there, and zeros beyond its end, at read_data_.
  std::vector<char> read_buffer_;
  // With two buffers, read into in turn.
  LargeBuffer blocks_[2];
  int turn_ = 0;
  int buffers_ = 1;
  const char* read_data_ = nullptr;
  std::uint64_t read_offset_ = 0;
  std::size_t read_span_ = 0;
  std::size_t read_held_ = 0;  // of the span, the bytes the file held

  // Writing: write_count_ records from record write_first_ on, the latest
  // written from write_site_.
  std::vector<char> write_buffer_;
  std::uint32_t write_first_ = 0;
  std::uint32_t write_count_ = 0;
  Site write_site_{};
};

}  // namespace dupsweep
