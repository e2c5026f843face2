// Simple tabulation hashing of 32-bit keys from a seed unknown to whoever wrote the log.
#pragma once

// The hash of a 32-bit key drawn from a seed: simple tabulation.

#include <array>
#include <cstdint>

namespace dupsweep {

// One random 64-bit value per byte value of each of the key's four bytes,
// XORed. A log can come from anyone, and its signatures can be chosen to pile
// up on the homes of any fixed hash; for any set of keys, chosen or not, a
// table probed with a hash drawn from a seed that whoever wrote the log does
// not know stays short on average whatever the seed's value was.
class SeededHash {
 public:
  // The same seed, the same hash.
  explicit SeededHash(std::uint64_t seed);
  // A seed from the system's random source, with the clock mixed in should
  // that source be weak: it only has to be unknown to whoever wrote the log.
  static std::uint64_t FreshSeed();

  std::uint64_t operator()(std::uint32_t key) const {
    return mix_[0][key & 0xFF] ^ mix_[1][(key >> 8) & 0xFF] ^ mix_[2][(key >> 16) & 0xFF] ^
           mix_[3][key >> 24];
  }

 private:
  std::array<std::array<std::uint64_t, 256>, 4> mix_;  // by byte of the key, then its value
};

}  // namespace dupsweep
