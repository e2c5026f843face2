// An open file as POSIX names it: its descriptor.
#pragma once

#include <cstdint>

namespace dupsweep {

// An open file as POSIX names it: its descriptor.
using NativeFile = int;
inline constexpr NativeFile kNoNativeFile = -1;

// A file system that stands in for the system's (a dry run's, a test's)
// numbers its files itself, from 1, and carries the number as a descriptor.
inline NativeFile NativeFileOfNumber(std::uint32_t number) {
  return static_cast<NativeFile>(number);
}
inline std::uint32_t NumberOfNativeFile(NativeFile file) {
  return static_cast<std::uint32_t>(file);
}

}  // namespace dupsweep
