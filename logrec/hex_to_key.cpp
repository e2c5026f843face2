#include "logrec/hex_to_key.h"

#include <cstdint>
#include <cstring>

namespace dupsweep {
namespace {

constexpr std::uint8_t DigitValue(unsigned char c) {
  return static_cast<std::uint8_t>(c >= 0x41 ? c - 0x37 : c - 0x30);
}

// Whether any of the eight bytes is "-": a byte of x ^ "--------" is zero
// exactly there, and (v - 0x01...) & ~v & 0x80... is not 0 exactly when some
// byte of v is.
bool HasDash(const char* eight) {
  std::uint64_t x;
  std::memcpy(&x, eight, sizeof x);
  const std::uint64_t v = x ^ 0x2D2D2D2D2D2D2D2DULL;
  return ((v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL) != 0;
}

}  // namespace

std::uint32_t HexToKey(std::string_view signature) {
  // The driver always passes eight bytes: those are looked at in one word.
  if (signature.size() == 8 ? HasDash(signature.data())
                            : signature.find('-') != std::string_view::npos) {
    return 0;
  }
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
