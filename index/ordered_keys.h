#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/large_blocks.h"

namespace dupsweep {

// The keys of the duplicate index in order, each with what the index keeps
// about its node, in a B+ tree: a lookup that misses also yields the nearest
// smaller and larger keys, and every operation is O(log n) whatever order the
// keys arrive in. Leaves hold 64 keys; a leaf at either end of the order
// splits unevenly, so ascending or descending keys fill leaves completely.
// Nodes are allocated in large blocks that the kernel may back with huge
// pages, since lookups land all over them.
class OrderedKeys {
 public:
  // What the index knows about one node of its tree, so that it never has to
  // read a node back from the index file.
  struct Entry {
    std::uint32_t record = 0;   // the node's record number in the index file
    std::uint32_t depth = 0;    // the root has depth 1
    std::uint32_t line_no = 0;  // the node's LineNo
    std::uint32_t child = 0;    // the first child linked under it; 0 for none

    bool operator==(const Entry&) const = default;
  };

  // The entries point into the set and stay valid, and may be changed in
  // place, until the next insertion.
  struct Lookup {
    Entry* match = nullptr;    // the key's own entry, when the key is present
    Entry* smaller = nullptr;  // the entry of the largest key below it, if any
    Entry* larger = nullptr;   // the entry of the smallest key above it, if any
    std::uint32_t smaller_key = 0;
    std::uint32_t larger_key = 0;
  };

  OrderedKeys();
  ~OrderedKeys();
  OrderedKeys(const OrderedKeys&) = delete;
  OrderedKeys& operator=(const OrderedKeys&) = delete;

  // Looks a key up and remembers where it belongs.
  Lookup Find(std::uint32_t key);
  // Adds a key that the latest Find did not find, at the place it found.
  void InsertAtFound(std::uint32_t key, Entry entry);

  std::size_t size() const { return size_; }

 private:
  static constexpr std::uint32_t kLeafCapacity = 64;
  static constexpr std::uint32_t kInnerCapacity = 64;  // keys; one child more
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  // Keys in order, entries in the order they came: an insertion shifts only
  // the keys, which the search has just read, and the small slot numbers.
  struct alignas(64) Leaf {
    std::uint32_t keys[kLeafCapacity];
    std::uint8_t slots[kLeafCapacity];  // where the entry of keys[i] is
    Entry entries[kLeafCapacity];
    std::uint32_t count;
    std::uint32_t next;  // the leaf that follows in key order, kNone after the last
  };
  struct alignas(64) Inner {
    std::uint32_t keys[kInnerCapacity];
    std::uint32_t children[kInnerCapacity + 1];
    std::uint32_t count;  // keys
  };

  // Nodes live in fixed blocks, so growing never moves or copies them.
  template <typename Node>
  class Arena {
   public:
    Arena() = default;
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    Node& operator[](std::uint32_t i) { return blocks_[i / kPerBlock][i % kPerBlock]; }
    // A zeroed node, its key slots unused.
    std::uint32_t Add();

   private:
    static constexpr std::uint32_t kPerBlock = kLargeBlockBytes / sizeof(Node);

    std::vector<Node*> blocks_;
    std::uint32_t count_ = 0;
  };

  struct PathStep {
    std::uint32_t inner;
    std::uint32_t position;
  };

  void InsertIntoParent(int level, std::uint32_t separator, std::uint32_t right);

  Arena<Leaf> leaves_;
  Arena<Inner> inners_;
  std::uint32_t root_ = 0;
  int height_ = 0;  // inner levels above the leaves
  std::size_t size_ = 0;

  // Where the latest Find ended.
  std::array<PathStep, 32> path_{};
  std::uint32_t found_leaf_ = 0;
  std::uint32_t found_position_ = 0;
};

}  // namespace dupsweep
