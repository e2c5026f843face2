// The check of a set in a few passes straight through its files, and what it needs.
#pragma once

// Whether a converted set is consistent, told in a few passes straight
// through its files.

#include <cstdint>

#include "check/set_files.h"
#include "platform/interrupts.h"

namespace dupsweep {

// The files of a set whose sizes agree: the new log holds `unique` records
// (at least one), the index as many nodes, and the duplicates file `dupes`
// records; `old` is null when there is no old log.
struct SweptSet {
  SetFile& log;
  SetFile& tree;
  SetFile& dup;
  SetFile* old;
  std::uint64_t unique;
  std::uint64_t dupes;
};

// Checks everything that the ordered check checks, with the files read front
// to back, each a few times, and returns the worst case. Throws Inconsistent
// at the first fault it meets, which need not be the one that the ordered
// check reports first: its problem is not for the user, whom the ordered
// check then tells what is wrong. Memory: 12 bytes a node while the tree's
// shape is checked, then 11 bytes a node for a table of the keys, and a bit
// a node; none of it before the index file and the new log have been read
// through and found to agree node by node, so sizes that claim more than the
// files hold cost nothing. Throws Unreadable as the ordered check does, and
// Interrupted when a signal asks the program to stop.
std::uint64_t SweepSet(const SweptSet& set, const Interrupts& interrupts);

// The memory SweepSet needs for a set of `unique` records, in bytes.
std::uint64_t SweepMemory(std::uint64_t unique);

}  // namespace dupsweep
