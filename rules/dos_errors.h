#pragma once

namespace dupsweep {

// The error numbers the program reports, the DOS family its users know.
// Host errors are mapped onto them by the platform's error table; the
// program produces some of them itself.
namespace dos_error {
inline constexpr int kInvalidArgument = 5;
inline constexpr int kOutOfMemory = 7;
// A file ended before what it held when it was measured had been read.
inline constexpr int kEndOfFile = 38;
inline constexpr int kInternal = 51;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIo = 57;
inline constexpr int kFileExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDriveNotReady = 71;
inline constexpr int kMediaError = 72;
inline constexpr int kOtherDrive = 74;
inline constexpr int kAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace dos_error

}  // namespace dupsweep
