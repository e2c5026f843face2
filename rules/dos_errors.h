// The error numbers the program reports.
#pragma once

namespace dupsweep {

// The error numbers the program reports, the DOS family its users know.
// Host errors are mapped onto them by the platform's error table; the
// program produces some of them itself. A type of its own, so that a number
// cannot be passed where a site (or a host error) is meant.
enum class DosError : int {
  kInvalidArgument = 5,
  kOutOfMemory = 7,
  // A file ended before what it held when it was measured had been read.
  kEndOfFile = 38,
  kInternal = 51,
  kFileNotFound = 53,
  kDeviceIo = 57,
  kFileExists = 58,
  kDiskFull = 61,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDriveNotReady = 71,
  kMediaError = 72,
  kOtherDrive = 74,
  kAccessError = 75,
  kPathNotFound = 76,
};

}  // namespace dupsweep
