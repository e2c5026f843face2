// The memory limits on Windows: physical memory, the job's limit, the address space.
#include "platform/memory_limits.h"

#include <windows.h>

namespace dupsweep {

MemoryLimits ReadMemoryLimits() {
  MemoryLimits limits;
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) {
    limits.physical = status.ullTotalPhys;
    // The address space a 32-bit build can reach, or a 64-bit one is given.
    limits.address_limit = status.ullTotalVirtual;
  }
  // A job object's limit on the process's memory.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                nullptr)) {
    const DWORD flags = job.BasicLimitInformation.LimitFlags;
    if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) limits.group_limit = job.ProcessMemoryLimit;
    if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) &&
        (limits.group_limit == 0 || job.JobMemoryLimit < limits.group_limit)) {
      limits.group_limit = job.JobMemoryLimit;
    }
  }
  return limits;
}

// The threads share the process's heap, which takes address space only as
// it grows.
void KeepHeapsWithin(std::uint64_t) {}

unsigned AvailableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace dupsweep
