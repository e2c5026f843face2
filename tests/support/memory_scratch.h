// Temporary files in memory that hold the sliced engine to its ways of access.
#pragma once

// Temporary files in memory for the sliced index engine's tests. Besides
// holding the bytes, it holds the engine to its promises: every write
// appends, every read follows on from the file's previous read, forwards or
// backwards, or starts at either end; every file is deleted in the end. A
// fault can be planted in the n-th call.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "files/scratch_files.h"

namespace dupsweep::testing {

class MemoryScratch final : public ScratchFiles {
 public:
  // Thrown by the call that was told to fail.
  struct Fault {};

  int Create() override {
    Call();
    const int file = next_++;
    files_[file];
    ++created_;
    most_alive_ = std::max(most_alive_, files_.size());
    return file;
  }
  void Write(int file, std::uint64_t offset, const void* data, std::size_t bytes) override {
    Call();
    File& f = Get(file);
    EXPECT_EQ(offset, f.bytes.size()) << "a write that does not append, file " << file;
    f.bytes.resize(std::max<std::size_t>(f.bytes.size(), offset + bytes));
    std::memcpy(f.bytes.data() + offset, data, bytes);
    written_ += bytes;
  }
  void Read(int file, std::uint64_t offset, void* data, std::size_t bytes) override {
    Call();
    File& f = Get(file);
    ASSERT_LE(offset + bytes, f.bytes.size()) << "a read past the end, file " << file;
    const std::uint64_t end = offset + bytes;
    const bool follows =
        offset == f.read_end || end == f.read_start || offset == 0 || end == f.bytes.size();
    EXPECT_TRUE(follows) << "a read at " << offset << " of file " << file << " after one of ["
                         << f.read_start << ", " << f.read_end << ")";
    f.read_start = offset;
    f.read_end = end;
    std::memcpy(data, f.bytes.data() + offset, bytes);
  }
  void Truncate(int file, std::uint64_t size) override {
    Call();
    File& f = Get(file);
    EXPECT_LE(size, f.bytes.size());
    f.bytes.resize(static_cast<std::size_t>(size));
  }
  void Delete(int file) override {
    Call();
    EXPECT_EQ(files_.erase(file), 1u) << "file " << file << " deleted twice";
  }

  // The n-th call from now on (1 the next) throws Fault; 0: none.
  void FailCall(std::uint64_t n) { fail_at_ = n == 0 ? 0 : calls_ + n; }
  std::uint64_t calls() const { return calls_; }
  std::size_t alive() const { return files_.size(); }
  std::size_t created() const { return created_; }
  std::size_t most_alive() const { return most_alive_; }
  std::uint64_t written() const { return written_; }

 private:
  struct File {
    std::string bytes;
    std::uint64_t read_start = 0, read_end = 0;
  };
  void Call() {
    ++calls_;
    if (calls_ == fail_at_) throw Fault{};
  }
  File& Get(int file) {
    const auto found = files_.find(file);
    if (found == files_.end()) throw std::logic_error("no such scratch file");
    return found->second;
  }

  std::map<int, File> files_;
  int next_ = 1;
  std::size_t created_ = 0;
  std::size_t most_alive_ = 0;
  std::uint64_t calls_ = 0;
  std::uint64_t fail_at_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace dupsweep::testing
