// Host errors turned into the program's error numbers, and the host's words for them.
#pragma once

#include <string>

#include "rules/dos_errors.h"

namespace dupsweep {

// The table that turns a host error (an errno value; a Win32 error code on
// Windows, whose table stands beside this one) into the error number the
// program reports. Both give the same number for the same condition; unknown
// errors become 51.
DosError DosErrorFromHost(int host_error);

// "error " and the number a host error is reported with, as "error 53".
inline std::string ErrorNumberText(int host_error) {
  return "error " + std::to_string(static_cast<int>(DosErrorFromHost(host_error)));
}

// The host's own words for a host error, as its tools print them ("No space
// left on device"), without a line end or a final period.
std::string HostErrorText(int host_error);

// Whether the host refused the access asked for to a file that is there, so
// that a lesser access may still be granted.
bool IsAccessRefusal(int host_error);

// Whether FileSystem::OpenExactly refused the name because a link stood
// there, or a file other than the one looked at.
bool IsLinkOrReplaced(int host_error);

// Why a deletion or a rename was refused when doing it again would be
// refused the same way until the user changes something: the folder's
// permissions, a file or folder the system does not let anyone change, a
// disk mounted for reading only. kPassing for any other failure (a file
// another process holds open, a lock, a fault of the device), which a later
// attempt may get past.
enum class LastingRefusal { kPassing, kFolderPermissions, kNotPermitted, kReadOnlyDisk };
LastingRefusal LastingRefusalOf(int host_error);

}  // namespace dupsweep
