// The tables of the seeded hash, filled from a seed, and a fresh seed drawn.
#include "index/seeded_hash.h"

#include <chrono>
#include <random>

namespace dupsweep {
namespace {

// splitmix64: spreads a seed over the hash's tables.
std::uint64_t NextMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

SeededHash::SeededHash(std::uint64_t seed) {
  std::uint64_t state = seed;
  for (auto& byte : mix_) {
    for (std::uint64_t& value : byte) value = NextMix(state);
  }
}

std::uint64_t SeededHash::FreshSeed() {
  std::random_device device;
  std::uint64_t seed = static_cast<std::uint64_t>(device()) << 32 | device();
  seed ^= static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  return seed;
}

}  // namespace dupsweep
