#pragma once

#include <cstdint>

#include "index/index_node.h"

namespace dupsweep {

// The duplicate index: a binary search tree of keys kept in the open index
// file. Engines differ in how they find their way through the tree, never in
// what they report or what the file holds.
class DuplicateIndex {
 public:
  virtual ~DuplicateIndex() = default;
  // Clears the root copy and writes it as record 1: an empty tree.
  virtual void InitIndex() = 0;
  // Looks the key up; a new key gets a node linked under its parent and
  // appended as the next record. Sets FoundAt and Accesses, raises NodeCount.
  virtual void InsertKey(std::uint32_t key, std::uint32_t line_no) = 0;
};

}  // namespace dupsweep
