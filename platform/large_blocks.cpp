/*
 * Takes whole large blocks from the C heap, so one free releases a run of any length.
 */
#include "platform/large_blocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace dupsweep {

void* AllocateLargeBlock() {
  return AllocateLargeBlocks(kLargeBlockBytes);
}

void* AllocateLargeBlocks(std::size_t bytes) {
  const std::size_t blocks = bytes / kLargeBlockBytes + (bytes % kLargeBlockBytes != 0);
  // Within 2 MiB of SIZE_MAX the count rounds up to 2^43, and the product below would wrap to 0.
  if (blocks > SIZE_MAX / kLargeBlockBytes) throw std::bad_alloc();
  // Zero bytes still get one block; 3 MiB become 4.
  const std::size_t whole = std::max<std::size_t>(1, blocks) * kLargeBlockBytes;
  void* block = std::aligned_alloc(kLargeBlockBytes, whole);
  if (block == nullptr) throw std::bad_alloc();
  madvise(block, whole, MADV_HUGEPAGE);
  return block;
}

void FreeLargeBlock(void* block) {
  std::free(block);
}

}  // namespace dupsweep
