#include "platform/large_blocks.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace dupsweep {

void* AllocateLargeBlock() {
  void* block = std::aligned_alloc(kLargeBlockBytes, kLargeBlockBytes);
  if (block == nullptr) throw std::bad_alloc();
  madvise(block, kLargeBlockBytes, MADV_HUGEPAGE);
  return block;
}

void FreeLargeBlock(void* block) {
  std::free(block);
}

}  // namespace dupsweep
