// The memory the system lets the process use, and the processors it may run on.
#pragma once

#include <cstdint>

namespace dupsweep {

// What the system lets this process use, in bytes; 0 for what is not known
// or not limited.
struct MemoryLimits {
  std::uint64_t physical = 0;
  std::uint64_t group_limit = 0;    // the control group's (POSIX) or job's (Windows)
  std::uint64_t address_limit = 0;  // the address-space limit
};
MemoryLimits ReadMemoryLimits();

// Keeps the heaps that the program's threads allocate from within a share of
// an address-space limit (0: none), so that a team's first allocations do not
// take the address space the index's budget counts on.
void KeepHeapsWithin(std::uint64_t address_limit);

// The processors this process may run on (its affinity), at least 1.
unsigned AvailableProcessors();

}  // namespace dupsweep
