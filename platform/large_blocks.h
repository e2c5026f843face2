#pragma once

#include <cstddef>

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

}  // namespace dupsweep
