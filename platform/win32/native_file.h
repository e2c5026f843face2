// An open file as Windows names it: a HANDLE.
#pragma once

#include <cstdint>

namespace dupsweep {

// An open file as Windows names it: a HANDLE, which is this type.
using NativeFile = void*;
inline constexpr NativeFile kNoNativeFile = nullptr;

// A file system that stands in for the system's (a dry run's, a test's)
// numbers its files itself, from 1, and carries the number in a HANDLE.
inline NativeFile NativeFileOfNumber(std::uint32_t number) {
  return reinterpret_cast<NativeFile>(static_cast<std::uintptr_t>(number));
}
inline std::uint32_t NumberOfNativeFile(NativeFile file) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(file));
}

}  // namespace dupsweep
