// A host error named by its condition, one value per system.
#pragma once

// A host error named by its condition: the errno value on POSIX, the Win32
// error code on Windows, so one table of cases serves both systems.

#ifdef _WIN32
#include <winerror.h>
#define DUPSWEEP_HOST_ERROR(posix, win32) (win32)
#else
#include <cerrno>
#define DUPSWEEP_HOST_ERROR(posix, win32) (posix)
#endif
