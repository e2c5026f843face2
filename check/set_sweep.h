// The check of a set in a few passes straight through its files, and what it needs.
#pragma once

// Whether a converted set is consistent, told in a few passes straight
// through its files.

#include <cstdint>

#include "check/set_files.h"
#include "files/scratch_files.h"
#include "index/workers.h"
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
// a node; none of it before the index file has been read through and found
// to hold its nodes (without the old log, the new log too, node by node), so
// sizes that claim more than the files hold cost nothing. Throws Unreadable as the ordered check
// does, and Interrupted when a signal asks the program to stop. With `team`, the work on what each
// read brings is shared out among its threads; the files are read by the calling thread alone. The
// team follows the tree's shape, each part a share of each run of the index file, and fills the
// table in the same pass when `budget` (bytes, 0 for none) holds the table beside the shape's 12
// bytes a node.
std::uint64_t SweepSet(const SweptSet& set, const Interrupts& interrupts, Workers* team = nullptr,
                       std::uint64_t budget = 0);

// The memory SweepSet needs for a set of `unique` records, in bytes.
std::uint64_t SweepMemory(std::uint64_t unique);

// Tells what SweepSet tells, with the same worst case, within `budget`
// bytes (and a block of each file it streams), whatever the set's size: the
// set must be byte for byte what converting its old log writes (without the
// old log: the new log's records followed by the duplicates'), and that is
// worked out as a conversion over its budget works it out, by the sliced
// index with its temporary files from `scratch`. Like SweepSet it first
// reads the index file (and without the old log the new log beside it),
// which needs no memory; then the old log, the new log and the duplicates
// once each while the index is given the old log's keys (the old log's
// records matched meanwhile with the new log's and the duplicates', a bit a
// record out of the budget), and the index file again against the tree the
// index builds. It throws Inconsistent with a problem that is not for the
// user.
// With `team`, the sliced index shares its deciding among its threads, as a
// conversion's does.
std::uint64_t SweepSetInSlices(const SweptSet& set, ScratchFiles& scratch, std::uint64_t budget,
                               const Interrupts& interrupts, Workers* team = nullptr);

}  // namespace dupsweep
