// The size that --memory takes, and the index's share of memory by default.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dupsweep {

// A size as the memory option takes it: decimal digits, then at most one of
// b (bytes), K, M, G or T (powers of 1024, either letter case); digits alone
// are kibibytes, as sort's -S takes them. Nothing for a size that is no
// number, has another suffix, is 0, or does not fit in 64 bits.
inline std::optional<std::uint64_t> ParseMemorySize(std::string_view text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (i == 0 || text.size() - i > 1) return std::nullopt;
  int shift = 10;
  if (i < text.size()) {
    switch (text[i]) {
      case 'b':
      case 'B':
        shift = 0;
        break;
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      case 't':
      case 'T':
        shift = 40;
        break;
      default:
        return std::nullopt;
    }
  }
  if (value == 0 || value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

// Of the memory the program may use (the least of physical memory, the
// limit of its control group and its address-space limit, each 0 when not
// known or not set), the share the index takes by default: half.
inline std::uint64_t DefaultMemoryBudget(std::uint64_t physical, std::uint64_t group_limit,
                                         std::uint64_t address_limit) {
  std::uint64_t least = 0;
  for (const std::uint64_t limit : {physical, group_limit, address_limit}) {
    if (limit != 0 && (least == 0 || limit < least)) least = limit;
  }
  return least / 2;
}

// The threads a run takes when none are asked for: the processors it may
// run on, but under an address-space limit (0: none) only as many as a
// quarter of it holds at 8 MiB each, what a thread's stack takes by default
// on Linux: the budget takes half of the limit, and a team is started for
// an index in slices too.
inline unsigned DefaultThreads(unsigned processors, std::uint64_t address_limit) {
  constexpr std::uint64_t kThreadAddressSpace = std::uint64_t{8} << 20;
  if (address_limit == 0) return processors;
  const std::uint64_t fit = address_limit / 4 / kThreadAddressSpace;
  return static_cast<unsigned>(
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(processors, fit)));
}

// How many heaps the C library may keep for the program's threads under an
// address-space limit (0: none, and 0 then: leave its own choice): each heap
// beside the first reserves 64 MiB of address space the moment a thread
// first allocates, so a team of eight would take half of 1 GiB before it has
// done any work. The heaps get an eighth of the limit, and always the first.
inline unsigned HeapsWithin(std::uint64_t address_limit) {
  constexpr std::uint64_t kHeapAddressSpace = std::uint64_t{64} << 20;
  if (address_limit == 0) return 0;
  return static_cast<unsigned>(1 +
                               std::min<std::uint64_t>(63, address_limit / 8 / kHeapAddressSpace));
}

// The limit a control group's memory.max (or v1 memory.limit_in_bytes)
// holds; 0 for "max", for a figure beyond physical sizes, or text that is no
// number.
inline std::uint64_t ParseGroupLimit(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::uint64_t value = 0;
  if (text.empty()) return 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    if (value > (UINT64_MAX - 9) / 10) return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Version 1 says "no limit" with the largest page-aligned signed value.
  return value >= (std::uint64_t{1} << 62) ? 0 : value;
}

}  // namespace dupsweep
