// The check of a set in a few passes straight through its files, a few words a node.
#include "check/set_sweep.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "check/node_table.h"
#include "index/index_node.h"
#include "index/large_array.h"
#include "index/sliced_index.h"
#include "logrec/log_record.h"

namespace dupsweep {
namespace {

// How many records ahead of the one in hand the memory that it will need is
// asked for.
constexpr std::size_t kAhead = 16;

[[noreturn]] void Fault(const char* what) {
  throw Inconsistent{what};
}

struct Node {
  std::uint32_t key, line_no, left, right;
};
Node NodeAt(const char* bytes) {
  std::array<std::uint32_t, 4> v;
  std::memcpy(v.data(), bytes, sizeof v);
  for (std::uint32_t& field : v) field = StoredNode::InFileOrder(field);
  return {v[0], v[1], v[2], v[3]};
}

// Node n holds LineNo n and the key of record n of the new log, and its links
// are 0 or later nodes; there are as many links as nodes below the root. Needs
// no memory: whatever the sizes claim, what is allocated after this is for
// nodes that the files hold.
void ScanNodes(const SweptSet& set, const Interrupts& interrupts) {
  RecordStream nodes(set.tree, IndexNode::kLength, set.unique, interrupts);
  RecordStream records(set.log, LogRecord::kLength, set.unique, interrupts);
  std::uint64_t links = 0;
  while (const char* bytes = nodes.Next()) {
    const Node node = NodeAt(bytes);
    const std::uint64_t n = nodes.number();
    if (node.line_no != n) Fault("LineNo");
    if (node.key != KeyOfRecord(records.Next())) Fault("key");
    for (const std::uint32_t link : {node.left, node.right}) {
      if (link == 0) continue;
      if (link <= n || link > set.unique) Fault("link");
      ++links;
    }
  }
  if (links != set.unique - 1) Fault("links");
}

// What the tree's shape leaves: the depth of its deepest node (the root's is
// 1), and a bit for each node that lies that deep.
struct Shape {
  std::uint32_t deepest = 0;
  std::vector<std::uint64_t> deep;  // bit n % 64 of word n / 64
  bool IsDeep(std::uint32_t node) const { return (deep[node / 64] >> (node % 64)) & 1; }
};

// Every node but the root is somebody's child, and its key lies within the
// bounds that its ancestors set: above the key of every ancestor whose right
// subtree holds it, below every other's. Together with the links counted by
// ScanNodes (one parent each) that is a search tree whose walk in order gives
// rising keys. A parent comes before its children, so the bounds and depths
// go from node to child in one pass in node order.
Shape TreeShape(const SweptSet& set, const Interrupts& interrupts) {
  struct Bounds {
    std::uint32_t low, high;  // the key must lie from low to high
    std::uint32_t depth;      // 0 until a parent names the node
  };
  const std::size_t count = set.unique;
  LargeArray<Bounds> bounds(count + 1);
  std::fill(bounds.data(), bounds.data() + count + 1, Bounds{0, 0, 0});
  bounds[1] = {0, UINT32_MAX, 1};
  Shape shape;
  RecordStream nodes(set.tree, IndexNode::kLength, count, interrupts);
  while (const char* bytes = nodes.Next()) {
    // The children of the node a few ahead are written to soon.
    if (const char* later = nodes.Ahead(kAhead)) {
      const Node ahead = NodeAt(later);
      for (const std::uint32_t link : {ahead.left, ahead.right}) {
        if (link <= count) __builtin_prefetch(&bounds[link], 1);
      }
    }
    const Node node = NodeAt(bytes);
    const Bounds b = bounds[nodes.number()];
    if (b.depth == 0) Fault("no parent");
    if (node.key < b.low || node.key > b.high) Fault("order");
    shape.deepest = std::max(shape.deepest, b.depth);
    if (node.left != 0) {
      if (node.key == b.low) Fault("no room on the left");
      bounds[node.left] = {b.low, node.key - 1, b.depth + 1};
    }
    if (node.right != 0) {
      if (node.key == b.high) Fault("no room on the right");
      bounds[node.right] = {node.key + 1, b.high, b.depth + 1};
    }
  }
  shape.deep.assign(count / 64 + 1, 0);
  for (std::size_t n = 1; n <= count; ++n) {
    shape.deep[n / 64] |= std::uint64_t{bounds[n].depth == shape.deepest} << (n % 64);
  }
  return shape;
}

// The tree's keys with their nodes.
void FillTable(const SweptSet& set, NodeTable& table, const Interrupts& interrupts) {
  RecordStream nodes(set.tree, IndexNode::kLength, set.unique, interrupts);
  while (const char* bytes = nodes.Next()) {
    if (const char* later = nodes.Ahead(kAhead)) table.Prefetch(NodeAt(later).key);
    if (!table.Add(NodeAt(bytes).key, static_cast<std::uint32_t>(nodes.number()))) Fault("twice");
  }
}

// The keys of the records of a run, each worked out a few records ahead of
// its use so that its slot in the table can be fetched meanwhile.
template <typename Use>
void EachKey(const RecordView& run, const NodeTable& table, Use use) {
  std::array<std::uint32_t, kAhead> keys;
  const auto ahead = [&](std::uint32_t i) {
    if (i >= run.count) return;
    keys[i % kAhead] = KeyOfRecord(run.data + std::size_t{i} * LogRecord::kLength);
    table.Prefetch(keys[i % kAhead]);
  };
  for (std::uint32_t i = 0; i < kAhead; ++i) ahead(i);
  for (std::uint32_t i = 0; i < run.count; ++i) {
    const std::uint32_t key = keys[i % kAhead];
    ahead(i + static_cast<std::uint32_t>(kAhead));
    use(run.data + std::size_t{i} * LogRecord::kLength, table.Find(key));
  }
}

// Read in order, the old log gives the new log's records in node order, each
// the first of its key, and the duplicates in order, each a repeat of a key
// met before, and nothing is left over. Returns whether a repeat's node lies
// deepest.
bool MatchOldLog(const SweptSet& set, const NodeTable& table, const Shape& shape,
                 const Interrupts& interrupts) {
  RecordStream firsts(set.log, LogRecord::kLength, set.unique, interrupts);
  RecordStream repeats(set.dup, LogRecord::kLength, set.dupes, interrupts);
  RecordStream olds(*set.old, LogRecord::kLength, set.old->size() / LogRecord::kLength, interrupts);
  std::uint32_t met = 0;  // the keys of nodes 1 to met have been met
  bool deep = false;
  while (true) {
    const RecordView run = olds.NextRun(UINT32_MAX);
    if (run.count == 0) break;
    EachKey(run, table, [&](const char* record, std::uint32_t node) {
      if (node == 0) Fault("key not in the tree");
      const char* counterpart = nullptr;
      if (node > met) {
        if (node != met + 1) Fault("first out of order");
        ++met;
        counterpart = firsts.Next();
      } else {
        deep |= shape.IsDeep(node);
        counterpart = repeats.Next();
        if (counterpart == nullptr) Fault("no duplicate left");
      }
      if (std::memcmp(record, counterpart, LogRecord::kLength) != 0) Fault("differs");
    });
  }
  if (met != set.unique || repeats.number() != set.dupes) Fault("left over");
  return deep;
}

// Every duplicate's key is in the tree. Returns whether one's node lies
// deepest.
bool FindDuplicates(const SweptSet& set, const NodeTable& table, const Shape& shape,
                    const Interrupts& interrupts) {
  RecordStream repeats(set.dup, LogRecord::kLength, set.dupes, interrupts);
  bool deep = false;
  while (true) {
    const RecordView run = repeats.NextRun(UINT32_MAX);
    if (run.count == 0) break;
    EachKey(run, table, [&](const char*, std::uint32_t node) {
      if (node == 0) Fault("key not in the tree");
      deep |= shape.IsDeep(node);
    });
  }
  return deep;
}

// Hands every record of a stream of log records to `use`, a run at a time.
template <typename Use>
void EachRecord(RecordStream& stream, Use use) {
  while (true) {
    const RecordView run = stream.NextRun(UINT32_MAX);
    if (run.count == 0) return;
    for (std::uint32_t i = 0; i < run.count; ++i)
      use(run.data + std::size_t{i} * LogRecord::kLength);
  }
}

}  // namespace

std::uint64_t SweepSetInSlices(const SweptSet& set, ScratchFiles& scratch, std::uint64_t budget,
                               const Interrupts& interrupts) {
  ScanNodes(set, interrupts);
  // The records that a conversion would read: each is either a new log's or
  // a duplicate's.
  const std::uint64_t records =
      set.old != nullptr ? set.old->size() / LogRecord::kLength : set.unique + set.dupes;
  if (records != set.unique + set.dupes || records > UINT32_MAX) Fault("records");
  const auto count = static_cast<std::uint32_t>(records);
  SlicedIndex index(scratch, SlicedIndex::WorkingBudget(budget, count), count);
  index.SetCheckpoint([&interrupts] { StopIfInterrupted(interrupts); });
  const auto add = [&index](const char* record) { index.Add(KeyOfRecord(record)); };
  if (set.old != nullptr) {
    RecordStream olds(*set.old, LogRecord::kLength, records, interrupts);
    EachRecord(olds, add);
  } else {
    RecordStream firsts(set.log, LogRecord::kLength, set.unique, interrupts);
    EachRecord(firsts, add);
    RecordStream repeats(set.dup, LogRecord::kLength, set.dupes, interrupts);
    EachRecord(repeats, add);
  }
  index.Decide();
  if (index.NodeCount() != set.unique) Fault("nodes");
  std::uint32_t record = 0;
  if (set.old != nullptr) {
    // The old log's records go where the conversion sends them, and are
    // what is found there; the counts agree, so nothing is left over.
    RecordStream olds(*set.old, LogRecord::kLength, records, interrupts);
    RecordStream firsts(set.log, LogRecord::kLength, set.unique, interrupts);
    RecordStream repeats(set.dup, LogRecord::kLength, set.dupes, interrupts);
    EachRecord(olds, [&](const char* old) {
      RecordStream& into = index.IsFirst(++record) ? firsts : repeats;
      const char* counterpart = into.Next();
      if (counterpart == nullptr) Fault("no record left");
      if (std::memcmp(old, counterpart, LogRecord::kLength) != 0) Fault("differs");
    });
  } else {
    // The new log's keys are all distinct, and every duplicate's is one of
    // them.
    for (record = 1; record <= count; ++record) {
      if (index.IsFirst(record) != (record <= set.unique)) Fault("repeat");
    }
  }
  RecordStream nodes(set.tree, IndexNode::kLength, set.unique, interrupts);
  return index.WriteTree([&](std::uint32_t, std::uint32_t n, const StoredNode* stored) {
    for (std::uint32_t done = 0; done < n;) {
      const RecordView run = nodes.NextRun(n - done);
      if (std::memcmp(run.data, stored + done, std::size_t{run.count} * IndexNode::kLength) != 0) {
        Fault("node");
      }
      done += run.count;
    }
  });
}

std::uint64_t SweepMemory(std::uint64_t unique) {
  return std::max<std::uint64_t>(12 * (unique + 1), NodeTable::BytesFor(unique)) + unique / 8;
}

std::uint64_t SweepSet(const SweptSet& set, const Interrupts& interrupts) {
  ScanNodes(set, interrupts);
  const Shape shape = TreeShape(set, interrupts);
  NodeTable table(set.unique);
  FillTable(set, table, interrupts);
  const bool deep = set.old != nullptr ? MatchOldLog(set, table, shape, interrupts)
                                       : FindDuplicates(set, table, shape, interrupts);
  // A new key costs the depth of its parent in reads, a repeat the depth of
  // its node.
  return shape.deepest - 1 + (deep ? 1 : 0);
}

}  // namespace dupsweep
