// The key sequences the index engines are held against, the same on every machine.
#pragma once

// Key sequences that the index engines are held against: random ones, sorted
// ones that make the literal tree a chain, extremes of the key range, a
// narrow range (keys that share their upper bytes), and orders that fill
// every gap in turn, which build a balanced tree.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace dupsweep::testing {

// xorshift64*: the same keys on every machine.
class KeyRandom {
 public:
  explicit KeyRandom(std::uint64_t seed) : state_(seed * 2654435761ULL + 1) {}
  std::uint32_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<std::uint32_t>((state_ * 0x2545F4914F6CDD1DULL) >> 32);
  }
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }

 private:
  std::uint64_t state_;
};

inline std::vector<std::uint32_t> RandomKeys(std::uint64_t seed, std::size_t count) {
  KeyRandom random(seed);
  std::vector<std::uint32_t> keys(count);
  for (auto& key : keys) key = random.Next();
  return keys;
}

// Keys drawn from a pool of `distinct` random keys: nearly every key repeats.
inline std::vector<std::uint32_t> PooledKeys(std::uint64_t seed, std::size_t count,
                                             std::uint32_t distinct) {
  KeyRandom random(seed);
  const std::vector<std::uint32_t> pool = RandomKeys(seed + 1000, distinct);
  std::vector<std::uint32_t> keys(count);
  for (auto& key : keys) key = pool[random.Below(distinct)];
  return keys;
}

inline std::vector<std::uint32_t> AscendingKeys(std::size_t count, std::uint32_t first,
                                                std::uint32_t step) {
  std::vector<std::uint32_t> keys(count);
  for (std::size_t i = 0; i < count; ++i) keys[i] = first + static_cast<std::uint32_t>(i) * step;
  return keys;
}

inline std::vector<std::uint32_t> DescendingKeys(std::size_t count, std::uint32_t last,
                                                 std::uint32_t step) {
  std::vector<std::uint32_t> keys(count);
  for (std::size_t i = 0; i < count; ++i) keys[i] = last - static_cast<std::uint32_t>(i) * step;
  return keys;
}

// Alternately from both ends of the range towards the middle: 0, FFFFFFFF,
// step, FFFFFFFF - step, ...
inline std::vector<std::uint32_t> ZigZagKeys(std::size_t count, std::uint32_t step) {
  std::vector<std::uint32_t> keys(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto k = static_cast<std::uint32_t>(i / 2) * step;
    keys[i] = i % 2 == 0 ? k : 0xFFFFFFFF - k;
  }
  return keys;
}

// Mostly the extremes of the key range and their neighbours, often repeated,
// among random keys.
inline std::vector<std::uint32_t> ExtremeKeys(std::uint64_t seed, std::size_t count) {
  static constexpr std::uint32_t kExtremes[] = {0,          0xFFFFFFFF, 1, 0xFFFFFFFE,
                                                0x7FFFFFFF, 0x80000000, 2, 0xFFFFFFFD};
  KeyRandom random(seed);
  std::vector<std::uint32_t> keys(count);
  for (auto& key : keys) {
    const std::uint32_t pick = random.Below(16);
    key = pick < 8 ? kExtremes[pick] : pick < 12 ? kExtremes[pick % 2] : random.Next();
  }
  return keys;
}

// Random keys within `width` of `centre`, so neighbours are always close
// and many repeat.
inline std::vector<std::uint32_t> NarrowRangeKeys(std::uint64_t seed, std::size_t count,
                                                  std::uint32_t centre, std::uint32_t width) {
  KeyRandom random(seed);
  std::vector<std::uint32_t> keys(count);
  for (auto& key : keys) key = centre - width / 2 + random.Below(width);
  return keys;
}

// The keys 0, stride, 2 stride, ... (count of them) in bit-reversed order of
// their index: every round puts one key into every gap left by the rounds
// before, in ascending order (or descending, mirrored), so every new key
// falls between two neighbours met shortly before. The literal tree it builds
// is balanced.
inline std::vector<std::uint32_t> GapFillingKeys(std::size_t count, std::uint32_t stride,
                                                 bool mirrored) {
  int bits = 0;
  while ((std::size_t{1} << bits) < count) ++bits;
  std::vector<std::uint32_t> keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) {
    std::size_t reversed = 0;
    for (int b = 0; b < bits; ++b) reversed |= ((i >> b) & 1) << (bits - 1 - b);
    if (reversed >= count) continue;
    const auto index = static_cast<std::uint32_t>(mirrored ? count - 1 - reversed : reversed);
    keys.push_back(index * stride);
  }
  return keys;
}

// Every `every`-th call repeats a key met before: the latest one, or one
// chosen at random.
inline std::vector<std::uint32_t> WithRepeats(std::vector<std::uint32_t> keys, std::size_t every,
                                              std::uint64_t seed) {
  KeyRandom random(seed);
  std::vector<std::uint32_t> out;
  out.reserve(keys.size() + keys.size() / every);
  for (const std::uint32_t key : keys) {
    out.push_back(key);
    if (out.size() % every == 0) {
      const bool latest = random.Below(2) == 0;
      out.push_back(latest ? key : out[random.Below(static_cast<std::uint32_t>(out.size()))]);
    }
  }
  return out;
}

// `first` and `second`, then `keys`.
inline std::vector<std::uint32_t> AfterTwo(std::uint32_t first, std::uint32_t second,
                                           const std::vector<std::uint32_t>& keys) {
  std::vector<std::uint32_t> out{first, second};
  out.insert(out.end(), keys.begin(), keys.end());
  return out;
}

struct KeySequence {
  std::string name;
  std::vector<std::uint32_t> (*make)();
};
inline void PrintTo(const KeySequence& sequence, std::ostream* out) {
  *out << sequence.name;
}

// The sequences the engines are held against each other on. Literal
// descents over sorted keys cost a read per level of a chain, so those
// sequences stay a few thousand keys long.
inline const std::vector<KeySequence>& EngineSequences() {
  static const std::vector<KeySequence> sequences = {
      {"NoKeys", [] { return std::vector<std::uint32_t>{}; }},
      {"Random1", [] { return RandomKeys(1, 20000); }},
      {"Random2", [] { return RandomKeys(2, 20000); }},
      {"Random3LargeWithRepeats", [] { return WithRepeats(RandomKeys(3, 100000), 7, 3); }},
      {"RandomEveryOtherARepeat", [] { return WithRepeats(RandomKeys(4, 20000), 2, 4); }},
      {"FewDistinctKeysManyRepeats", [] { return PooledKeys(5, 20000, 300); }},
      {"OneKeyOnly", [] { return PooledKeys(6, 2000, 1); }},
      {"Ascending", [] { return AscendingKeys(5000, 1000, 7); }},
      {"AscendingWithRepeats", [] { return WithRepeats(AscendingKeys(3000, 0, 1), 5, 7); }},
      // More keys in order than a stack pass's first room (4096) holds, met after
      // a key beyond them all: in key order, the last key's node comes after
      // a run of nodes that fills the stack, and empties it down to the
      // first key's, which was pushed before the stack outgrew its room.
      {"AscendingBelowTheTopKey",
       [] { return AfterTwo(0, 0xFFFFFFFF, AscendingKeys(4200, 1, 1)); }},
      {"DescendingAboveTheBottomKey",
       [] { return AfterTwo(0xFFFFFFFF, 0, DescendingKeys(4200, 0xFFFFFFFE, 1)); }},
      {"Descending", [] { return DescendingKeys(3000, 0xFFFFFFFF, 3); }},
      {"DescendingWithRepeats", [] { return WithRepeats(DescendingKeys(3000, 0x9000, 1), 4, 8); }},
      {"ZigZag", [] { return ZigZagKeys(3000, 1000); }},
      {"ZigZagWithRepeats", [] { return WithRepeats(ZigZagKeys(3000, 1), 3, 9); }},
      {"ExtremesOfTheRange", [] { return ExtremeKeys(10, 20000); }},
      {"NarrowRangeMidway", [] { return NarrowRangeKeys(11, 4000, 0x80000000, 1500); }},
      {"NarrowRangeAtZero", [] { return NarrowRangeKeys(12, 4000, 750, 1500); }},
      {"NarrowRangeAtTheTop", [] { return NarrowRangeKeys(13, 4000, 0xFFFFFFFF - 750, 1500); }},
      {"GapFilling", [] { return GapFillingKeys(300000, 14000, false); }},
      {"GapFillingMirrored", [] { return GapFillingKeys(300000, 14000, true); }},
      {"GapFillingWithRepeats",
       [] { return WithRepeats(GapFillingKeys(100000, 1, false), 3, 14); }},
  };
  return sequences;
}

}  // namespace dupsweep::testing
