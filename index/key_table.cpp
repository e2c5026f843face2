// The key table's memory: its first room, reserving, growing, and handing it over drained.
#include "index/key_table.h"

#include <algorithm>

namespace dupsweep {
namespace {

constexpr int kFirstBits = 12;
// Room made at once is at most 2^kMostReservedBits slots (2 MiB): a table
// that size costs little even when the keys turn out to be few. When they
// are many, it has seen enough of the log by the time it is full to tell how
// large it must grow, and it grows once.
constexpr int kMostReservedBits = 18;
// A table grows at most 2^kMostGrowthBits times at once.
constexpr int kMostGrowthBits = 3;

}  // namespace

KeyTable::KeyTable() : KeyTable(SeededHash::FreshSeed()) {}

KeyTable::KeyTable(std::uint64_t seed) : seed_(seed), hash_(seed) {
  Allocate(kFirstBits);
}

KeyTable::Displacement KeyTable::Displacements() const {
  Displacement d;
  if (slots_.data() == nullptr) return d;  // drained
  for (std::size_t at = 0; at <= mask_; ++at) {
    const std::uint64_t slot = slots_[at];
    if (slot == 0) continue;
    const std::size_t distance = (at - Home(static_cast<std::uint32_t>(slot))) & mask_;
    ++d.keys;
    d.total += distance;
    d.longest = std::max(d.longest, distance);
  }
  return d;
}

void KeyTable::Reserve(std::size_t keys) {
  if (count_ != 0) return;
  expected_ = keys;
  int bits = 64 - shift_;
  while (bits < kMostReservedBits && 3 * (std::size_t{1} << bits) / 4 < keys) ++bits;
  if (bits != 64 - shift_) Allocate(bits);
}

void KeyTable::Place(std::uint64_t slot) {
  std::size_t at = Home(static_cast<std::uint32_t>(slot));
  while (slots_[at] != 0) at = (at + 1) & mask_;
  slots_[at] = slot;
}

void KeyTable::Allocate(int bits) {
  const std::size_t capacity = std::size_t{1} << bits;
  slots_ = LargeArray<std::uint64_t>(capacity);
  std::fill(slots_.data(), slots_.data() + capacity, 0);
  mask_ = capacity - 1;
  shift_ = 64 - bits;
}

// The table at least doubles. When the number of lookups still to come is
// known, it grows at once to what the share of new keys so far says they
// will bring, so that a large log does not pay for every size on the way;
// but at most eightfold, so that a log whose new keys stop coming (a scan
// taken twice, say) is not left with a table far larger than its keys.
//
// A key's home in a larger table is its home here times the growth, or a
// little more: taking the slots in order places the keys nearly in order, so
// both tables are gone through front to back instead of all over.
void KeyTable::Grow() {
  LargeArray<std::uint64_t> old = std::move(slots_);
  const std::size_t old_capacity = mask_ + 1;
  const int old_bits = 64 - shift_;
  int bits = old_bits + 1;
  if (expected_ > lookups_ && lookups_ > 0) {
    const double share = static_cast<double>(count_ + 1) / static_cast<double>(lookups_);
    const auto projected = static_cast<std::size_t>(
        static_cast<double>(count_ + 1) + share * static_cast<double>(expected_ - lookups_));
    while (bits < old_bits + kMostGrowthBits && 3 * (std::size_t{1} << bits) / 4 < projected) {
      ++bits;
    }
  }
  Allocate(bits);
  for (std::size_t i = 0; i < old_capacity; ++i) {
    if (old[i] != 0) Place(old[i]);
  }
  if (old_capacity > spare_room_) {
    spare_ = std::move(old);
    spare_room_ = old_capacity;
  }
}

void KeyTable::GrowAndPlace(std::uint64_t slot) {
  Grow();
  Place(slot);
}

// The keys are gathered at the front in place: the table is read front to
// back and no value is written ahead of where it is read.
KeyTable::Drained KeyTable::Drain() {
  Drained drained;
  drained.room = mask_ + 1;
  std::uint64_t* slots = slots_.data();
  std::size_t count = 0;
  for (std::size_t i = 0; i < drained.room; ++i) {
    // Written whether or not the slot is taken: a branch here would be
    // guessed wrong about every other slot.
    const std::uint64_t slot = slots[i];
    slots[count] = slot << 32 | slot >> 32;
    count += slot != 0;
  }
  drained.count = count;
  drained.values = std::move(slots_);
  drained.spare = std::move(spare_);
  drained.spare_room = spare_room_;
  spare_room_ = 0;
  mask_ = 0;
  count_ = 0;
  return drained;
}

}  // namespace dupsweep
