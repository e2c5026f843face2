// The hidden and system attributes set on a file where the system has them.
#pragma once

// The hidden and system attributes, which the program leaves alone as DOS
// did, set on a file where the system has them (Windows); false where it has
// none (POSIX), so the cases that need them are left out there.

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace dupsweep::testing {

enum class DosAttribute { kHidden, kSystem };

inline bool SetDosAttribute(const std::filesystem::path& path, DosAttribute attribute) {
#ifdef _WIN32
  return SetFileAttributesW(path.c_str(), attribute == DosAttribute::kHidden
                                              ? FILE_ATTRIBUTE_HIDDEN
                                              : FILE_ATTRIBUTE_SYSTEM) != 0;
#else
  (void)path;
  (void)attribute;
  return false;
#endif
}

}  // namespace dupsweep::testing
