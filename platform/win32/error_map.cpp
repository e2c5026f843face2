// The table from Win32 error codes to the program's error numbers; the system's words.
#include "platform/error_map.h"

#include <windows.h>

namespace dupsweep {
namespace {

// The last of the DOS sharing and lock violations; the extended errors up to
// the end of the DOS range that no row names are access errors, as DOS
// reported them.
constexpr int kLastDosSharingError = ERROR_LOCK_VIOLATION;
constexpr int kLastDosError = 88;
// Missing from some SDK headers.
constexpr int kDiskQuotaExceeded = 1295;

}  // namespace

DosError DosErrorFromHost(int host_error) {
  using enum DosError;
  switch (host_error) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_ACCESS:
    case ERROR_INVALID_HANDLE:  // a write through a handle opened for reading only
    case ERROR_CURRENT_DIRECTORY:
      return kAccessError;
    case ERROR_NOT_SAME_DEVICE:
      return kOtherDrive;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return kDeviceUnavailable;
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kPermissionDenied;
    case ERROR_NOT_READY:
      return kDriveNotReady;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_NOT_DOS_DISK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
      return kMediaError;
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return kDeviceIo;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case kDiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE:
      return kDiskFull;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return kBadFileName;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
      return kFileExists;
    case ERROR_INVALID_PARAMETER:  // as EINVAL
      return kInternal;
    default:
      if (host_error > kLastDosSharingError && host_error <= kLastDosError) return kAccessError;
      return kInternal;
  }
}

std::string HostErrorText(int host_error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(host_error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = length != 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  // The system's texts end in a period and a line end.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' ||
                            words.back() == ' ')) {
    words.pop_back();
  }
  if (words.empty()) words = "system error " + std::to_string(host_error);
  return words;
}

bool IsAccessRefusal(int host_error) {
  return host_error == ERROR_ACCESS_DENIED || host_error == ERROR_WRITE_PROTECT ||
         host_error == ERROR_SHARING_VIOLATION;
}

bool IsLinkOrReplaced(int host_error) {
  return host_error == ERROR_CANT_RESOLVE_FILENAME;
}

LastingRefusal LastingRefusalOf(int host_error) {
  switch (host_error) {
    case ERROR_ACCESS_DENIED:  // the file's or the folder's permissions; not a file held open
      return LastingRefusal::kNotPermitted;
    case ERROR_WRITE_PROTECT:
      return LastingRefusal::kReadOnlyDisk;
    default:  // ERROR_SHARING_VIOLATION and its like pass once the other process lets go
      return LastingRefusal::kPassing;
  }
}

}  // namespace dupsweep
