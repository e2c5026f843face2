// The real file system of the system the tests are built for, by one name.
#pragma once

// The file system of the system the program is built for, by its own name,
// for the tests that need the real one (their disk-backed cases).
#ifdef _WIN32
#include "platform/win32/file_system.h"
namespace dupsweep {
using HostFileSystem = Win32FileSystem;
}
#else
#include "platform/posix/file_system.h"
namespace dupsweep {
using HostFileSystem = PosixFileSystem;
}
#endif
