#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace dupsweep {

// The keys of the duplicate index in order, each with the record number and
// depth of its node, in a B+ tree: a lookup that misses also yields the
// nearest smaller and larger keys, and every operation is O(log n) whatever
// order the keys arrive in. Leaves hold 64 entries; a leaf at either end of
// the order splits unevenly, so ascending or descending keys fill leaves
// completely.
class OrderedKeys {
 public:
  struct Entry {
    std::uint32_t record = 0;
    std::uint32_t depth = 0;
  };

  struct Lookup {
    bool found = false;
    Entry match;        // when found
    bool has_smaller = false;
    Entry smaller;      // the largest key below the one looked up
    bool has_larger = false;
    Entry larger;       // the smallest key above it
  };

  OrderedKeys();

  // Looks a key up and remembers where it belongs.
  Lookup Find(std::uint32_t key);
  // Adds a key that the latest Find did not find, at the place it found.
  void InsertAtFound(std::uint32_t key, Entry entry);

  std::size_t size() const { return size_; }

 private:
  static constexpr std::uint32_t kLeafCapacity = 64;
  static constexpr std::uint32_t kInnerCapacity = 64;  // keys; one child more
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static constexpr std::uint32_t kChunk = 1024;  // nodes per allocation

  struct Leaf {
    std::uint32_t keys[kLeafCapacity];
    std::uint32_t records[kLeafCapacity];
    std::uint32_t depths[kLeafCapacity];
    std::uint32_t count;
    std::uint32_t prev;
    std::uint32_t next;
  };
  struct Inner {
    std::uint32_t keys[kInnerCapacity];
    std::uint32_t children[kInnerCapacity + 1];
    std::uint32_t count;  // keys
  };

  // Nodes live in fixed chunks, so growing never moves or copies them.
  template <typename Node>
  class Arena {
   public:
    Node& operator[](std::uint32_t i) { return chunks_[i / kChunk][i % kChunk]; }
    std::uint32_t Add() {
      if (count_ % kChunk == 0) chunks_.push_back(std::make_unique<Node[]>(kChunk));
      return count_++;
    }

   private:
    std::vector<std::unique_ptr<Node[]>> chunks_;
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
