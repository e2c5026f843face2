#pragma once

namespace dupsweep {

// The one table that turns a host error (an errno value) into the error
// number the program reports. Unknown errors become 51.
int DosErrorFromHost(int host_error);

// Error numbers the program itself produces, not mapped from the host.
namespace dos_error {
inline constexpr int kInvalidArgument = 5;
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
inline constexpr int kOtherDrive = 74;
inline constexpr int kAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace dos_error

}  // namespace dupsweep
