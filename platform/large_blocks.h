// Memory in 2 MiB blocks aligned to their size, with huge pages asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace dupsweep {

// Memory in blocks of 2 MiB, aligned to their size, that the kernel is asked
// to back with huge pages: for structures touched all over, where 4 KiB pages
// would cost a TLB miss for nearly every access. The advice may be ignored;
// the memory is the same either way.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

// Throws std::bad_alloc when no memory is left.
void* AllocateLargeBlock();
void FreeLargeBlock(void* block);

// `bytes` rounded up to whole large blocks, in one piece, aligned and
// advised like a single block; freed with FreeLargeBlock.
void* AllocateLargeBlocks(std::size_t bytes);

// The bytes of the whole large blocks (at least one) that hold `bytes`;
// std::bad_alloc when that is more than memory can address.
inline std::size_t WholeLargeBlocks(std::size_t bytes) {
  const std::size_t blocks = bytes / kLargeBlockBytes + (bytes % kLargeBlockBytes != 0);
  if (blocks > SIZE_MAX / kLargeBlockBytes - 1) throw std::bad_alloc();
  return (blocks == 0 ? 1 : blocks) * kLargeBlockBytes;
}

}  // namespace dupsweep
