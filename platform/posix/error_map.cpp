// The table from errno values to the program's error numbers; the system's words for them.
#include "platform/error_map.h"

#include <cerrno>
#include <cstring>

namespace dupsweep {

DosError DosErrorFromHost(int host_error) {
  using enum DosError;
  switch (host_error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBADF:  // a write through a handle opened for reading only
    case ETXTBSY:
      return kAccessError;
    case EXDEV:
      return kOtherDrive;
    case EROFS:
    case EAGAIN:  // a lock held by another process
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EIO:
      return kDeviceIo;
    case ENAMETOOLONG:
      return kBadFileName;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    case EEXIST:
    case ENOTEMPTY:
      return kFileExists;
    default:
      return kInternal;
  }
}

std::string HostErrorText(int host_error) {
  return std::strerror(host_error);
}

bool IsAccessRefusal(int host_error) {
  return host_error == EACCES || host_error == EPERM || host_error == EROFS ||
         host_error == ETXTBSY;
}

bool IsLinkOrReplaced(int host_error) {
  return host_error == ELOOP;
}

LastingRefusal LastingRefusalOf(int host_error) {
  switch (host_error) {
    case EACCES:  // a file's own mode bits never stop unlink or rename: its folder's do
      return LastingRefusal::kFolderPermissions;
    case EPERM:  // an immutable or append-only file or folder, a sticky folder of another's
      return LastingRefusal::kNotPermitted;
    case EROFS:
      return LastingRefusal::kReadOnlyDisk;
    default:
      return LastingRefusal::kPassing;
  }
}

}  // namespace dupsweep
