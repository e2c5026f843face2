// The interface of the temporary files an index over its memory budget works in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dupsweep {

// Temporary files for an index that does not fit in memory: each made
// afresh, appended to, read back at given places, cut back, and deleted. A
// failure throws, as every file operation of the program does.
class ScratchFiles {
 public:
  virtual ~ScratchFiles() = default;
  // A new empty file; its number.
  virtual int Create() = 0;
  // `bytes` bytes at `offset`, which is the file's end or before it.
  virtual void Write(int file, std::uint64_t offset, const void* data, std::size_t bytes) = 0;
  // Exactly `bytes` bytes from `offset`, all of them in the file.
  virtual void Read(int file, std::uint64_t offset, void* data, std::size_t bytes) = 0;
  virtual void Truncate(int file, std::uint64_t size) = 0;
  // Deletes the file; its number is not used again.
  virtual void Delete(int file) = 0;
};

}  // namespace dupsweep
