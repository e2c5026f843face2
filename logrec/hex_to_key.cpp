#include "logrec/hex_to_key.h"

namespace dupsweep {
namespace {

constexpr std::uint8_t DigitValue(unsigned char c) {
  return static_cast<std::uint8_t>(c >= 0x41 ? c - 0x37 : c - 0x30);
}

}  // namespace

std::uint32_t HexToKey(std::string_view signature) {
  // A plain loop: the text is eight bytes, too short to pay for a search call.
  bool dash = false;
  for (const char c : signature) dash |= c == '-';
  if (dash) return 0;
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
