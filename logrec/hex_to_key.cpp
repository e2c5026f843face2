// A signature's key, worked out for all eight digits at once in one 64-bit word.
#include "logrec/hex_to_key.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace dupsweep {
namespace {

constexpr std::uint64_t kEach = 0x0101010101010101ULL;  // a value in every byte
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;  // the top bit of every byte

constexpr std::uint8_t DigitValue(unsigned char c) {
  return static_cast<std::uint8_t>(c >= 0x41 ? c - 0x37 : c - 0x30);
}

// The eight bytes as one word, the first byte lowest, on any machine.
std::uint64_t LoadEight(const char* eight) {
  std::uint64_t x;
  std::memcpy(&x, eight, sizeof x);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

// Whether any of the eight bytes is "-": a byte of x ^ "--------" is zero
// exactly there, and (v - 0x01...) & ~v & 0x80... is not 0 exactly when some
// byte of v is.
bool HasDash(std::uint64_t x) {
  const std::uint64_t v = x ^ (0x2D * kEach);
  return ((v - kEach) & ~v & kHigh) != 0;
}

// The digit rule applied to all eight bytes at once, each byte on its own:
// no step carries or borrows from one byte into the next.
std::uint32_t EightToKey(std::uint64_t x) {
  // A byte's top bit: whether it is at least 41h. (c | 80h) - 41h keeps the
  // top bit exactly when the low seven bits are at least 41h.
  const std::uint64_t at_least_a = (((x | kHigh) - 0x41 * kEach) | x) & kHigh;
  // 37h from "A" on, else 30h.
  const std::uint64_t minus = 0x30 * kEach + (at_least_a >> 7) * 7;
  // c - minus modulo 256 in every byte: the top bit taken apart.
  const std::uint64_t value = ((x | kHigh) - minus) ^ (~x & kHigh);
  // Each pair: the first value's low four bits above the second's eight.
  const std::uint64_t pairs =
      ((value << 4) & 0x00F000F000F000F0ULL) | ((value >> 8) & 0x00FF00FF00FF00FFULL);
  // The four bytes side by side, the first pair lowest, then in key order.
  std::uint64_t packed = (pairs | (pairs >> 8)) & 0x0000FFFF0000FFFFULL;
  packed = (packed | (packed >> 16)) & 0xFFFFFFFFULL;
  return __builtin_bswap32(static_cast<std::uint32_t>(packed));
}

}  // namespace

std::uint32_t HexToKey(std::string_view signature) {
  // The driver always passes eight bytes: those are worked on in one word.
  if (signature.size() == 8) {
    const std::uint64_t x = LoadEight(signature.data());
    return HasDash(x) ? 0 : EightToKey(x);
  }
  if (signature.find('-') != std::string_view::npos) return 0;
  std::uint32_t key = 0;
  // Pairs of characters form bytes: the first of a pair gives the upper half
  // (cut to four bits), the second enters with all eight bits.
  for (std::size_t i = 0; i + 1 < signature.size(); i += 2) {
    const auto high =
        static_cast<std::uint8_t>(DigitValue(static_cast<unsigned char>(signature[i])) << 4);
    const std::uint8_t low = DigitValue(static_cast<unsigned char>(signature[i + 1]));
    key = (key << 8) | static_cast<std::uint8_t>(high | low);
  }
  return key;
}

}  // namespace dupsweep
