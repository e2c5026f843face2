// Large blocks on Windows: large pages when the account may lock memory, else plain ones.
#include "platform/large_blocks.h"

#include <windows.h>

#include <cstdint>
#include <new>

namespace dupsweep {
namespace {

// Large pages need the right to lock memory, which only some accounts have;
// asking for it once tells whether they can be had at all.
bool LargePagesAvailable() {
  static const bool available = [] {
    const SIZE_T large_page = GetLargePageMinimum();
    if (large_page == 0 || kLargeBlockBytes % large_page != 0) return false;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
      return false;
    }
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool granted =
        LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege", &privileges.Privileges[0].Luid) &&
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
        GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return granted;
  }();
  return available;
}

// Ordinary pages at an address aligned to the block size: find such an
// address inside a reservation one block larger, then take exactly the
// blocks there (another thread may take it in between, hence the retries).
void* AlignedBlocks(std::size_t bytes) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    void* probe = VirtualAlloc(nullptr, bytes + kLargeBlockBytes, MEM_RESERVE, PAGE_NOACCESS);
    if (probe == nullptr) return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(probe);
    const std::uintptr_t aligned = (address + kLargeBlockBytes - 1) & ~(kLargeBlockBytes - 1);
    VirtualFree(probe, 0, MEM_RELEASE);
    void* block = VirtualAlloc(reinterpret_cast<void*>(aligned), bytes, MEM_RESERVE | MEM_COMMIT,
                               PAGE_READWRITE);
    if (block != nullptr) return block;
  }
  return nullptr;
}

}  // namespace

void* AllocateLargeBlock() {
  return AllocateLargeBlocks(kLargeBlockBytes);
}

void* AllocateLargeBlocks(std::size_t bytes) {
  const std::size_t whole = WholeLargeBlocks(bytes);
  if (LargePagesAvailable()) {
    if (void* block = VirtualAlloc(nullptr, whole, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES,
                                   PAGE_READWRITE)) {
      return block;
    }
  }
  void* block = AlignedBlocks(whole);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void FreeLargeBlock(void* block) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace dupsweep
