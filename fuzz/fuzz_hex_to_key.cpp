// HexToKey on any bytes: never fails, and for an eight-byte signature gives
// the key of the digit rule, worked out here byte by byte.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "logrec/hex_to_key.h"

namespace {

// The value of one signature character: code - 37h from "A" upwards,
// otherwise (code - 30h) modulo 256.
std::uint32_t Value(unsigned char c) {
  return (c >= 0x41 ? c - 0x37u : c + 256u - 0x30u) % 256u;
}

std::uint32_t ExpectedKey(std::string_view signature) {
  if (signature.find('-') != std::string_view::npos) return 0;
  std::uint64_t key = 0;
  for (std::size_t pair = 0; pair < 4; ++pair) {
    const std::uint32_t high = (16 * Value(static_cast<unsigned char>(signature[2 * pair]))) % 256;
    const std::uint32_t low = Value(static_cast<unsigned char>(signature[2 * pair + 1]));
    key = key * 256 + (high | low);
  }
  return static_cast<std::uint32_t>(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using dupsweep::HexToKey;
  using dupsweep::fuzz::Shown;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)HexToKey(bytes);  // any length: no failure
  FUZZ_CHECK(HexToKey(std::string_view()) == 0, "the empty text");
  if (size < 8) return 0;
  const std::string_view signature = bytes.substr(0, 8);
  FUZZ_CHECK(HexToKey(signature) == ExpectedKey(signature), Shown(signature));
  return 0;
}
