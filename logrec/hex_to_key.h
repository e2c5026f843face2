// The 32-bit key of a signature, by the digit rule that the index files depend on.
#pragma once

#include <cstdint>
#include <string_view>

namespace dupsweep {

// The 32-bit key of a signature. For eight hexadecimal digits (0-9, A-F) it
// is their value; every other text still yields a key by the same digit rule
// (code - 37h from "A" on, else code - 30h), and a "-" anywhere gives 0.
// Index files written by the program depend on this exact rule.
std::uint32_t HexToKey(std::string_view signature);

}  // namespace dupsweep
