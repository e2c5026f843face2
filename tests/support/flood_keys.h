// Keys chosen to pile up in a table with a fixed, well-known hash.
#pragma once

// Keys chosen to pile up in a hash table that uses a fixed, well-known hash:
// every key's hash has the same top bits, so in any table of fewer than
// 2^bits homes they all share one. What a hostile log can bring against a
// table that does not draw its hash afresh.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace dupsweep::testing {

// A fixed hash, as the 64-bit value whose top bits give a key's home. Tables
// that take the low bits of a 32-bit hash appear with those bits reversed
// to the top.
struct FixedHash {
  std::string name;
  std::uint64_t (*hash)(std::uint32_t key);
};

inline void PrintTo(const FixedHash& hash, std::ostream* out) {
  *out << hash.name;
}

inline std::uint64_t ReversedToTheTop(std::uint32_t v) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
  v = (v >> 16) | (v << 16);
  return static_cast<std::uint64_t>(v) << 32;
}

inline std::uint32_t Finaliser32(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  return h ^ (h >> 16);
}

inline std::uint64_t Finaliser64(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  return h ^ (h >> 33);
}

inline std::uint64_t Multiplicative64(std::uint32_t k) {
  return k * 0x9E3779B97F4A7C15ULL;
}
inline std::uint64_t Multiplicative32(std::uint32_t k) {
  return static_cast<std::uint64_t>(k * 2654435761u) << 32;
}
inline std::uint64_t Multiplicative32Low(std::uint32_t k) {
  return ReversedToTheTop(k * 2654435761u);
}
inline std::uint64_t Finaliser32Low(std::uint32_t k) {
  return ReversedToTheTop(Finaliser32(k));
}
inline std::uint64_t Finaliser64Top(std::uint32_t k) {
  return Finaliser64(k);
}
inline std::uint64_t IdentityLow(std::uint32_t k) {
  return ReversedToTheTop(k);
}
inline std::uint64_t IdentityTop(std::uint32_t k) {
  return static_cast<std::uint64_t>(k) << 32;
}

// The usual multiplicative, finaliser and identity hashes.
inline const std::vector<FixedHash>& FixedHashes() {
  static const std::vector<FixedHash> hashes = {
      {"Multiplicative64TopBits", Multiplicative64},
      {"Multiplicative32TopBits", Multiplicative32},
      {"Multiplicative32LowBits", Multiplicative32Low},
      {"Finaliser32LowBits", Finaliser32Low},
      {"Finaliser64TopBits", Finaliser64Top},
      {"IdentityLowBits", IdentityLow},
      {"IdentityTopBits", IdentityTop},
  };
  return hashes;
}

// Up to `count` keys below `limit` whose hashes have `bits` top bits of 0,
// in ascending order.
template <typename Hash>
std::vector<std::uint32_t> FloodKeys(const Hash& hash, std::size_t count, int bits,
                                     std::uint64_t limit) {
  std::vector<std::uint32_t> keys;
  keys.reserve(count);
  for (std::uint64_t k = 0; k < limit && keys.size() < count; ++k) {
    if (hash(static_cast<std::uint32_t>(k)) >> (64 - bits) == 0) {
      keys.push_back(static_cast<std::uint32_t>(k));
    }
  }
  return keys;
}

}  // namespace dupsweep::testing
