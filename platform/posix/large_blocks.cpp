// Large blocks on POSIX: aligned allocations advised to use huge pages.
#include "platform/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace dupsweep {

void* AllocateLargeBlock() {
  return AllocateLargeBlocks(kLargeBlockBytes);
}

void* AllocateLargeBlocks(std::size_t bytes) {
  const std::size_t whole = WholeLargeBlocks(bytes);
  void* block = std::aligned_alloc(kLargeBlockBytes, whole);
  if (block == nullptr) throw std::bad_alloc();
  madvise(block, whole, MADV_HUGEPAGE);
  return block;
}

void FreeLargeBlock(void* block) {
  std::free(block);
}

}  // namespace dupsweep
