#include "index/ordered_keys.h"

#include <algorithm>

namespace dupsweep {
namespace {

// First position whose key is not below `key` (lower) or above it (upper).
std::uint32_t LowerBound(const std::uint32_t* keys, std::uint32_t count, std::uint32_t key) {
  return static_cast<std::uint32_t>(std::lower_bound(keys, keys + count, key) - keys);
}
std::uint32_t UpperBound(const std::uint32_t* keys, std::uint32_t count, std::uint32_t key) {
  return static_cast<std::uint32_t>(std::upper_bound(keys, keys + count, key) - keys);
}

// Opens a gap at `at` in an array holding `count` values.
void OpenGap(std::uint32_t* values, std::uint32_t count, std::uint32_t at) {
  std::copy_backward(values + at, values + count, values + count + 1);
}

}  // namespace

OrderedKeys::OrderedKeys() {
  root_ = leaves_.Add();
  Leaf& leaf = leaves_[root_];
  leaf.count = 0;
  leaf.prev = kNone;
  leaf.next = kNone;
}

OrderedKeys::Lookup OrderedKeys::Find(std::uint32_t key) {
  std::uint32_t node = root_;
  for (int level = 0; level < height_; ++level) {
    const Inner& inner = inners_[node];
    const std::uint32_t position = UpperBound(inner.keys, inner.count, key);
    path_[static_cast<std::size_t>(level)] = {node, position};
    node = inner.children[position];
  }
  const Leaf& leaf = leaves_[node];
  const std::uint32_t position = LowerBound(leaf.keys, leaf.count, key);
  found_leaf_ = node;
  found_position_ = position;

  Lookup result;
  if (position < leaf.count && leaf.keys[position] == key) {
    result.found = true;
    result.match = {leaf.records[position], leaf.depths[position]};
    return result;
  }
  if (position > 0) {
    result.has_smaller = true;
    result.smaller = {leaf.records[position - 1], leaf.depths[position - 1]};
  } else if (leaf.prev != kNone) {
    const Leaf& prev = leaves_[leaf.prev];
    result.has_smaller = true;
    result.smaller = {prev.records[prev.count - 1], prev.depths[prev.count - 1]};
  }
  if (position < leaf.count) {
    result.has_larger = true;
    result.larger = {leaf.records[position], leaf.depths[position]};
  } else if (leaf.next != kNone) {
    const Leaf& next = leaves_[leaf.next];
    result.has_larger = true;
    result.larger = {next.records[0], next.depths[0]};
  }
  return result;
}

void OrderedKeys::InsertAtFound(std::uint32_t key, Entry entry) {
  ++size_;
  const std::uint32_t at = found_position_;
  Leaf* leaf = &leaves_[found_leaf_];
  if (leaf->count < kLeafCapacity) {
    OpenGap(leaf->keys, leaf->count, at);
    OpenGap(leaf->records, leaf->count, at);
    OpenGap(leaf->depths, leaf->count, at);
    leaf->keys[at] = key;
    leaf->records[at] = entry.record;
    leaf->depths[at] = entry.depth;
    ++leaf->count;
    return;
  }

  // Split: lay the full leaf and the new entry out in order, keep the first
  // `keep` in the old leaf and move the rest to a new one on its right.
  constexpr std::uint32_t kAll = kLeafCapacity + 1;
  std::uint32_t keys[kAll], records[kAll], depths[kAll];
  for (std::uint32_t i = 0, j = 0; i < kAll; ++i) {
    if (i == at) {
      keys[i] = key;
      records[i] = entry.record;
      depths[i] = entry.depth;
    } else {
      keys[i] = leaf->keys[j];
      records[i] = leaf->records[j];
      depths[i] = leaf->depths[j];
      ++j;
    }
  }
  std::uint32_t keep = kAll / 2;
  if (at == kLeafCapacity && leaf->next == kNone) keep = kLeafCapacity;  // keys arrive ascending
  if (at == 0 && leaf->prev == kNone) keep = 1;                          // keys arrive descending

  const std::uint32_t old_index = found_leaf_;
  const std::uint32_t new_index = leaves_.Add();
  leaf = &leaves_[old_index];  // the arena never moves nodes; kept for clarity
  Leaf& right = leaves_[new_index];
  right.count = kAll - keep;
  std::copy(keys + keep, keys + kAll, right.keys);
  std::copy(records + keep, records + kAll, right.records);
  std::copy(depths + keep, depths + kAll, right.depths);
  leaf->count = keep;
  std::copy(keys, keys + keep, leaf->keys);
  std::copy(records, records + keep, leaf->records);
  std::copy(depths, depths + keep, leaf->depths);

  right.prev = old_index;
  right.next = leaf->next;
  if (leaf->next != kNone) leaves_[leaf->next].prev = new_index;
  leaf->next = new_index;

  InsertIntoParent(height_ - 1, right.keys[0], new_index);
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
  const std::uint32_t new_index = inners_.Add();
  Inner& left = inners_[step.inner];
  Inner& split = inners_[new_index];
  left.count = middle;
  std::copy(keys, keys + middle, left.keys);
  std::copy(children, children + middle + 1, left.children);
  split.count = kAllKeys - middle - 1;
  std::copy(keys + middle + 1, keys + kAllKeys, split.keys);
  std::copy(children + middle + 1, children + kAllKeys + 1, split.children);

  InsertIntoParent(level - 1, keys[middle], new_index);
}

}  // namespace dupsweep
