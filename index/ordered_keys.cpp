#include "index/ordered_keys.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "platform/large_blocks.h"

namespace dupsweep {
namespace {

// Unused key slots hold kPadding, which no key lies above, so a search can
// always look at the whole array: how many keys lie below `key` is where it
// belongs in a leaf. The loop has no branches and a fixed length, so the
// compiler does it in vector registers, and the loads of all the array's
// cache lines overlap.
constexpr std::uint32_t kPadding = 0xFFFFFFFF;

template <std::uint32_t kCapacity>
std::uint32_t CountBelow(const std::uint32_t (&keys)[kCapacity], std::uint32_t key) {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < kCapacity; ++i) n += keys[i] < key;
  return n;
}

// In an inner node: the child to follow, the number of keys not above `key`.
template <std::uint32_t kCapacity>
std::uint32_t ChildFor(const std::uint32_t (&keys)[kCapacity], std::uint32_t count,
                       std::uint32_t key) {
  return key == kPadding ? count : CountBelow(keys, key + 1);
}

// Asks for every cache line of a node at once, so that a node that is not in
// the cache costs one wait rather than one for each line the search reads.
// Inner nodes are passed by every lookup and are fetched to stay; a leaf is
// met at random and seldom again while it could still be cached, so it is
// fetched with the hint not to displace what is.
enum class Stay { kLong, kBriefly };
template <Stay kStay, typename Node>
void Prefetch(const Node& node) {
  const char* bytes = reinterpret_cast<const char*>(&node);
  for (std::size_t at = 0; at < sizeof(Node); at += 64) {
    __builtin_prefetch(bytes + at, 0, kStay == Stay::kLong ? 3 : 0);
  }
}

// Opens a gap at `at` in an array holding `count` values.
template <typename T>
void OpenGap(T* values, std::uint32_t count, std::uint32_t at) {
  std::copy_backward(values + at, values + count, values + count + 1);
}

}  // namespace

template <typename Node>
OrderedKeys::Arena<Node>::Arena::~Arena() {
  for (Node* block : blocks_) FreeLargeBlock(block);
}

template <typename Node>
std::uint32_t OrderedKeys::Arena<Node>::Add() {
  if (count_ % kPerBlock == 0) {
    // Lookups touch nodes at random: huge pages spare most TLB misses.
    blocks_.push_back(static_cast<Node*>(AllocateLargeBlock()));
  }
  Node* node = new (&(*this)[count_]) Node{};
  std::fill(std::begin(node->keys), std::end(node->keys), kPadding);
  return count_++;
}

OrderedKeys::OrderedKeys() {
  root_ = leaves_.Add();
  Leaf& leaf = leaves_[root_];
  leaf.next = kNone;
}

OrderedKeys::~OrderedKeys() = default;

OrderedKeys::Lookup OrderedKeys::Find(std::uint32_t key) {
  std::uint32_t node = root_;
  for (int level = 0; level < height_; ++level) {
    const Inner& inner = inners_[node];
    Prefetch<Stay::kLong>(inner);
    const std::uint32_t position = ChildFor(inner.keys, inner.count, key);
    path_[static_cast<std::size_t>(level)] = {node, position};
    node = inner.children[position];
  }
  Leaf& leaf = leaves_[node];
  Prefetch<Stay::kBriefly>(leaf);
  const std::uint32_t position = CountBelow(leaf.keys, key);
  found_leaf_ = node;
  found_position_ = position;

  Lookup result;
  if (position < leaf.count && leaf.keys[position] == key) {
    result.match = &leaf.entries[leaf.slots[position]];
    return result;
  }
  // Every leaf but the first starts with the key that separates it from the
  // one before, and keys are never removed: a key that belongs at the start
  // of a leaf is in the first leaf, and has no smaller key.
  if (position > 0) {
    result.smaller = &leaf.entries[leaf.slots[position - 1]];
    result.smaller_key = leaf.keys[position - 1];
  }
  if (position < leaf.count) {
    result.larger = &leaf.entries[leaf.slots[position]];
    result.larger_key = leaf.keys[position];
  } else if (leaf.next != kNone) {
    Leaf& next = leaves_[leaf.next];
    result.larger = &next.entries[next.slots[0]];
    result.larger_key = next.keys[0];
  }
  return result;
}

void OrderedKeys::InsertAtFound(std::uint32_t key, Entry entry) {
  ++size_;
  const std::uint32_t at = found_position_;
  Leaf& leaf = leaves_[found_leaf_];
  if (leaf.count < kLeafCapacity) {
    OpenGap(leaf.keys, leaf.count, at);
    OpenGap(leaf.slots, leaf.count, at);
    leaf.keys[at] = key;
    leaf.slots[at] = static_cast<std::uint8_t>(leaf.count);
    leaf.entries[leaf.count] = entry;
    ++leaf.count;
    return;
  }

  // Split: lay the full leaf and the new entry out in order, keep the first
  // `keep` in the old leaf and move the rest to a new one on its right.
  constexpr std::uint32_t kAll = kLeafCapacity + 1;
  std::uint32_t keys[kAll];
  Entry entries[kAll];
  for (std::uint32_t i = 0, j = 0; i < kAll; ++i) {
    if (i == at) {
      keys[i] = key;
      entries[i] = entry;
    } else {
      keys[i] = leaf.keys[j];
      entries[i] = leaf.entries[leaf.slots[j]];
      ++j;
    }
  }
  std::uint32_t keep = kAll / 2;
  if (at == kLeafCapacity && leaf.next == kNone) keep = kLeafCapacity;  // keys arrive ascending
  if (at == 0) keep = 1;  // keys arrive descending (only the first leaf takes a key at 0)

  const std::uint32_t right_index = leaves_.Add();
  Leaf& right = leaves_[right_index];
  const auto fill = [&](Leaf& target, std::uint32_t from, std::uint32_t to) {
    target.count = to - from;
    std::copy(keys + from, keys + to, target.keys);
    std::fill(target.keys + target.count, target.keys + kLeafCapacity, kPadding);
    std::copy(entries + from, entries + to, target.entries);
    for (std::uint32_t i = 0; i < target.count; ++i) target.slots[i] = static_cast<std::uint8_t>(i);
  };
  fill(leaf, 0, keep);
  fill(right, keep, kAll);

  right.next = leaf.next;
  leaf.next = right_index;

  InsertIntoParent(height_ - 1, right.keys[0], right_index);
}

// Adds separator and right child to the inner node on the path at `level`
// (a new root above the top when level is -1), splitting upwards as needed.
void OrderedKeys::InsertIntoParent(int level, std::uint32_t separator, std::uint32_t right) {
  if (level < 0) {
    const std::uint32_t new_root = inners_.Add();
    Inner& inner = inners_[new_root];
    inner.count = 1;
    inner.keys[0] = separator;
    inner.children[0] = root_;
    inner.children[1] = right;
    root_ = new_root;
    ++height_;
    return;
  }
  const PathStep step = path_[static_cast<std::size_t>(level)];
  Inner& inner = inners_[step.inner];
  const std::uint32_t at = step.position;  // the child that split sits here
  if (inner.count < kInnerCapacity) {
    OpenGap(inner.keys, inner.count, at);
    OpenGap(inner.children, inner.count + 1, at + 1);
    inner.keys[at] = separator;
    inner.children[at + 1] = right;
    ++inner.count;
    return;
  }

  constexpr std::uint32_t kAllKeys = kInnerCapacity + 1;
  std::uint32_t keys[kAllKeys], children[kAllKeys + 1];
  std::copy(inner.keys, inner.keys + at, keys);
  keys[at] = separator;
  std::copy(inner.keys + at, inner.keys + kInnerCapacity, keys + at + 1);
  std::copy(inner.children, inner.children + at + 1, children);
  children[at + 1] = right;
  std::copy(inner.children + at + 1, inner.children + kInnerCapacity + 1, children + at + 2);

  // The middle key moves up; left keeps the keys before it, right those after.
  const std::uint32_t middle = kAllKeys / 2;
  const std::uint32_t split_index = inners_.Add();
  Inner& left = inners_[step.inner];
  Inner& split = inners_[split_index];
  left.count = middle;
  std::copy(keys, keys + middle, left.keys);
  std::fill(left.keys + middle, left.keys + kInnerCapacity, kPadding);
  std::copy(children, children + middle + 1, left.children);
  split.count = kAllKeys - middle - 1;
  std::copy(keys + middle + 1, keys + kAllKeys, split.keys);
  std::copy(children + middle + 1, children + kAllKeys + 1, split.children);

  InsertIntoParent(level - 1, keys[middle], split_index);
}

}  // namespace dupsweep
