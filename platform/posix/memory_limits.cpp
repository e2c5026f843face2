// The memory limits on POSIX: physical memory, the control group's, the address space.
#include "platform/memory_limits.h"

#ifdef __linux__
#include <sched.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "rules/memory_size.h"

namespace dupsweep {
namespace {

// The program's own control group, from /proc/self/cgroup: "0::/path" for
// version 2, "N:memory:/path" for version 1's memory controller.
std::uint64_t GroupLimit() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  // Zero means no limit found so far, and it is also the result when the list cannot be opened or
  // names no usable group.
  std::uint64_t least = 0;
  while (std::getline(groups, line)) {
    const std::size_t first = line.find(':');
    // Without a first colon, first + 1 wraps to 0 and this search fails too, so the check below
    // skips the line.
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    std::string file;
    if (controllers.empty()) {
      // The path brings its own leading slash: "0::/jobs" gives /sys/fs/cgroup/jobs/memory.max.
      file = "/sys/fs/cgroup" + path + "/memory.max";
    } else if (controllers.find("memory") != std::string::npos) {
      file = "/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes";
    } else {
      continue;
    }
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::uint64_t limit = ParseGroupLimit(text);
    // A limit of 0 is passed over, so it cannot displace a real one; of 512 MiB and 256 MiB, 256
    // MiB stays.
    if (limit != 0 && (least == 0 || limit < least)) least = limit;
  }
  return least;
}

}  // namespace

MemoryLimits ReadMemoryLimits() {
  MemoryLimits limits;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 on failure, which the cast below would turn into an enormous size.
  if (pages > 0 && page > 0) {
    limits.physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
  }
  limits.group_limit = GroupLimit();
  rlimit address{};
  if (getrlimit(RLIMIT_AS, &address) == 0 && address.rlim_cur != RLIM_INFINITY) {
    limits.address_limit = static_cast<std::uint64_t>(address.rlim_cur);
  }
  return limits;
}

void KeepHeapsWithin(std::uint64_t address_limit) {
#ifdef __GLIBC__
  if (const unsigned heaps = HeapsWithin(address_limit); heaps != 0) {
    // Each glibc arena reserves address space of its own, so capping their number leaves more
    // under the limit.
    mallopt(M_ARENA_MAX, static_cast<int>(heaps));
  }
#else
  (void)address_limit;
#endif
}

// The affinity mask comes first: a process pinned to 2 of 16 processors gets 2, not 16. If that
// fails, the online count serves, and the result is at least 1.
unsigned AvailableProcessors() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace dupsweep
