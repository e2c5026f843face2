#include "index/key_table.h"

#include <algorithm>

namespace dupsweep {
namespace {

constexpr int kFirstBits = 16;

}  // namespace

KeyTable::KeyTable() {
  const BlockArray<std::uint32_t> none;
  Rebuild(kFirstBits, none);
}

void KeyTable::Place(std::uint64_t slot) {
  std::size_t at = Home(static_cast<std::uint32_t>(slot));
  while (slots_[at] != 0) at = (at + 1) & mask_;
  slots_[at] = slot;
}

// The old table goes first, so that only one is ever held: the keys are all
// in `keys` as well.
void KeyTable::Rebuild(int bits, const BlockArray<std::uint32_t>& keys) {
  slots_.Reset();
  const std::size_t capacity = std::size_t{1} << bits;
  slots_ = LargeArray<std::uint64_t>(capacity);
  std::fill(slots_.data(), slots_.data() + capacity, 0);
  mask_ = capacity - 1;
  shift_ = 64 - bits;
  count_ = keys.size();
  constexpr std::size_t kAhead = 16;  // the slots of later keys are fetched meanwhile
  for (std::size_t i = 0; i < count_; ++i) {
    if (i + kAhead < count_) __builtin_prefetch(&slots_[Home(keys[i + kAhead])], 1);
    Place(static_cast<std::uint64_t>(i + 1) << 32 | keys[i]);
  }
}

std::uint32_t KeyTable::FindOrAdd(std::uint32_t key, std::uint32_t node,
                                  const BlockArray<std::uint32_t>& keys) {
  std::size_t at = Home(key);
  while (true) {
    const std::uint64_t slot = slots_[at];
    if (slot == 0) break;
    if (static_cast<std::uint32_t>(slot) == key) return static_cast<std::uint32_t>(slot >> 32);
    at = (at + 1) & mask_;
  }
  if (4 * (count_ + 1) > 3 * (mask_ + 1)) {
    Rebuild(64 - shift_ + 1, keys);
    Place(static_cast<std::uint64_t>(node) << 32 | key);
  } else {
    slots_[at] = static_cast<std::uint64_t>(node) << 32 | key;
  }
  ++count_;
  return 0;
}

void KeyTable::Release() {
  slots_.Reset();
  mask_ = 0;
  count_ = 0;
}

}  // namespace dupsweep
