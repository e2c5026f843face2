// The check of a set in a few passes straight through its files, a few words a node.
#include "check/set_sweep.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "check/node_table.h"
#include "index/index_node.h"
#include "index/large_array.h"
#include "index/sliced_index.h"
#include "logrec/log_record.h"
#include "platform/error_map.h"

namespace dupsweep {
namespace {

// How many records ahead of the one in hand the memory that it will need is
// asked for.
constexpr std::size_t kAhead = 16;

[[noreturn]] void Fault(const char* what) {
  throw Inconsistent{what};
}

// The parts of the work that a team (none: the calling thread) shares.
unsigned PartsOf(const Workers* team) {
  return team == nullptr ? 1 : team->size();
}
// Calls work(first, end, part) for the share [first, end) of `count` items
// of every part: each part of the team takes one; without a team the
// calling thread takes them all. The parts only read and write memory; the
// first fault any of them throws is thrown here. Meanwhile the calling
// thread does `meanwhile` (a read, say), after the work when it has no team;
// what that throws is what is told, once the parts are done.
template <typename Work, typename Meanwhile>
void ShareOutWhile(Workers* team, std::uint32_t count, Work work, Meanwhile meanwhile) {
  if (team == nullptr) {
    work(0, count, 0);
    meanwhile();
    return;
  }
  team->Start([&](unsigned part) {
    const Share share = ShareOf(count, part, team->size());
    work(static_cast<std::uint32_t>(share.first), static_cast<std::uint32_t>(share.end), part);
  });
  try {
    meanwhile();
  } catch (...) {
    try {
      team->Wait();
    } catch (...) {
    }
    throw;
  }
  team->Wait();
}
template <typename Work>
void ShareOut(Workers* team, std::uint32_t count, Work work) {
  ShareOutWhile(team, count, work, [] {});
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

// Node n holds LineNo n and, without the old log, the key of record n of the
// new log (with it, matching the old log record by record shows that), and
// its links are 0 or later nodes; there are as many links as nodes below the
// root. Needs no memory: whatever the sizes claim, what is allocated after
// this is for nodes that the index file holds. The nodes of each run read
// are shared out.
void ScanNodes(const SweptSet& set, const Interrupts& interrupts, Workers* team) {
  RecordStream nodes(set.tree, IndexNode::kLength, set.unique, interrupts);
  std::optional<RecordStream> records;
  if (set.old == nullptr) records.emplace(set.log, LogRecord::kLength, set.unique, interrupts);
  std::vector<std::uint64_t> links(PartsOf(team), 0);  // counted by each part
  while (true) {
    const RecordView run = nodes.NextRun(UINT32_MAX);
    if (run.count == 0) break;
    const std::uint64_t first = nodes.number() - run.count + 1;
    for (std::uint32_t done = 0; done < run.count;) {
      const RecordView logs =
          records ? records->NextRun(run.count - done) : RecordView{nullptr, run.count - done};
      const char* tree_nodes = run.data + std::size_t{done} * IndexNode::kLength;
      const std::uint64_t first_here = first + done;
      ShareOut(team, logs.count, [&](std::uint32_t from, std::uint32_t to, unsigned part) {
        std::uint64_t found = 0;
        for (std::uint32_t i = from; i < to; ++i) {
          const Node node = NodeAt(tree_nodes + std::size_t{i} * IndexNode::kLength);
          const std::uint64_t n = first_here + i;
          if (node.line_no != n) Fault("LineNo");
          if (logs.data != nullptr &&
              node.key != KeyOfRecord(logs.data + std::size_t{i} * LogRecord::kLength)) {
            Fault("key");
          }
          for (const std::uint32_t link : {node.left, node.right}) {
            if (link == 0) continue;
            if (link <= n || link > set.unique) Fault("link");
            ++found;
          }
        }
        links[part] += found;
      });
      done += logs.count;
    }
  }
  std::uint64_t all = 0;
  for (const std::uint64_t found : links) all += found;
  if (all != set.unique - 1) Fault("links");
}

// Adds the keys of nodes [from, to) of a run of the index file, the run's
// first node being `first`, to the table; `shared` when other parts add at
// the same time.
void AddKeys(const RecordView& run, std::uint64_t first, std::uint32_t from, std::uint32_t to,
             NodeTable& table, bool shared) {
  for (std::uint32_t i = from; i < to; ++i) {
    if (i + kAhead < to) {
      table.Prefetch(NodeAt(run.data + std::size_t{i + kAhead} * IndexNode::kLength).key);
    }
    const std::uint32_t key = NodeAt(run.data + std::size_t{i} * IndexNode::kLength).key;
    const auto node = static_cast<std::uint32_t>(first + i);
    if (!(shared ? table.AddShared(key, node) : table.Add(key, node))) Fault("twice");
  }
}

// What the tree's shape leaves: the depth of its deepest node (the root's is
// 1), and a bit for each node that lies that deep.
struct Shape {
  std::uint32_t deepest = 0;
  std::vector<std::uint64_t> deep;  // bit n % 64 of word n / 64
  bool IsDeep(std::uint32_t node) const { return (deep[node / 64] >> (node % 64)) & 1; }
};

// Where a node's key must lie, and its depth: what its parent hands it.
struct Bounds {
  std::uint32_t low, high;  // the key must lie from low to high
  std::uint32_t depth;      // 0 until a parent names the node
};
// Bounds that parts of a team hand on and look at at once: a part that finds
// no depth yet leaves the node for later, one that finds it finds the bounds
// that came with it. (Two parents of one node, which only a set that fails
// has, cannot tear the memory either.)
Bounds LoadBounds(Bounds& at) {
  const std::uint32_t depth = std::atomic_ref(at.depth).load(std::memory_order_acquire);
  if (depth == 0) return {0, 0, 0};
  return {std::atomic_ref(at.low).load(std::memory_order_relaxed),
          std::atomic_ref(at.high).load(std::memory_order_relaxed), depth};
}
void StoreBounds(Bounds& at, const Bounds& bounds) {
  std::atomic_ref(at.low).store(bounds.low, std::memory_order_relaxed);
  std::atomic_ref(at.high).store(bounds.high, std::memory_order_relaxed);
  std::atomic_ref(at.depth).store(bounds.depth, std::memory_order_release);
}

// Every node but the root is somebody's child, and its key lies within the
// bounds that its ancestors set: above the key of every ancestor whose right
// subtree holds it, below every other's. Together with the links counted by
// ScanNodes (one parent each) that is a search tree whose walk in order gives
// rising keys. A parent comes before its children, so the bounds and depths
// go from node to child in one pass in node order. With a team, each run of
// the index file is shared out (while the next is read): a part takes the
// nodes whose parent has handed them their bounds already, and the nodes it
// finds none for yet (their parent lies in another part of the same run, or
// is one of those) are taken afterwards in node order, when every node
// before them has been; with a table, the parts add the run's keys to it too.
Shape TreeShape(const SweptSet& set, const Interrupts& interrupts, NodeTable* table,
                Workers* team) {
  const std::size_t count = set.unique;
  LargeArray<Bounds> bounds(count + 1);
  const unsigned parts = PartsOf(team);
  // Fresh memory is touched by the team, a share each.
  ShareOut(team, static_cast<std::uint32_t>(count),
           [&](std::uint32_t from, std::uint32_t to, unsigned) {
             std::fill(bounds.data() + from + 1, bounds.data() + to + 1, Bounds{0, 0, 0});
           });
  bounds[0] = {0, 0, 0};
  bounds[1] = {0, UINT32_MAX, 1};
  std::vector<std::uint32_t> deepest(parts + 1, 0);  // by part; the last the calling thread's
  // Hands the node's children their bounds; false when the node has none yet.
  const auto place = [&](const char* bytes, std::uint64_t n, std::uint32_t& deep) {
    const Bounds b = LoadBounds(bounds[n]);
    if (b.depth == 0) return false;
    const Node node = NodeAt(bytes);
    if (node.key < b.low || node.key > b.high) Fault("order");
    deep = std::max(deep, b.depth);
    if (node.left != 0) {
      if (node.key == b.low) Fault("no room on the left");
      StoreBounds(bounds[node.left], {b.low, node.key - 1, b.depth + 1});
    }
    if (node.right != 0) {
      if (node.key == b.high) Fault("no room on the right");
      StoreBounds(bounds[node.right], {node.key + 1, b.high, b.depth + 1});
    }
    return true;
  };
  // Nodes [from, to) of a run, the run's first node being `first`; those
  // with no bounds yet go to `later`, or, with no `later`, are a fault.
  const auto follow = [&](const RecordView& run, std::uint64_t first, std::uint32_t from,
                          std::uint32_t to, std::uint32_t& deep,
                          std::vector<std::uint32_t>* later) {
    for (std::uint32_t i = from; i < to; ++i) {
      // The children of the node a few ahead are written to soon.
      if (i + kAhead < to) {
        const Node ahead = NodeAt(run.data + std::size_t{i + kAhead} * IndexNode::kLength);
        for (const std::uint32_t link : {ahead.left, ahead.right}) {
          if (link <= count) __builtin_prefetch(&bounds[link], 1);
        }
      }
      if (place(run.data + std::size_t{i} * IndexNode::kLength, first + i, deep)) continue;
      if (later == nullptr) Fault("no parent");
      later->push_back(i);
    }
  };
  RecordStream nodes(set.tree, IndexNode::kLength, count, interrupts);
  std::vector<std::vector<std::uint32_t>> later(parts);
  if (team != nullptr) nodes.KeepRunsThroughTheNextRead();
  RecordView next = nodes.NextRun(UINT32_MAX);
  while (next.count != 0) {
    const RecordView run = next;
    const std::uint64_t first = nodes.number() - run.count + 1;
    if (team == nullptr) {
      follow(run, first, 0, run.count, deepest[parts], nullptr);
      if (table != nullptr) AddKeys(run, first, 0, run.count, *table, false);
      next = nodes.NextRun(UINT32_MAX);
      continue;
    }
    ShareOutWhile(
        team, run.count,
        [&](std::uint32_t from, std::uint32_t to, unsigned part) {
          if (table != nullptr) AddKeys(run, first, from, to, *table, true);
          later[part].clear();
          follow(run, first, from, to, deepest[part], &later[part]);
        },
        [&] { next = nodes.NextRun(UINT32_MAX); });
    for (const std::vector<std::uint32_t>& left : later) {
      for (const std::uint32_t i : left) {
        if (!place(run.data + std::size_t{i} * IndexNode::kLength, first + i, deepest[parts])) {
          Fault("no parent");
        }
      }
    }
  }
  Shape shape;
  shape.deepest = *std::max_element(deepest.begin(), deepest.end());
  shape.deep.assign(count / 64 + 1, 0);
  ShareOut(team, static_cast<std::uint32_t>(shape.deep.size()),
           [&](std::uint32_t from, std::uint32_t to, unsigned) {
             for (std::size_t word = from; word < to; ++word) {
               std::uint64_t bits = 0;
               for (std::size_t n = word * 64; n < word * 64 + 64 && n <= count; ++n) {
                 bits |= std::uint64_t{bounds[n].depth == shape.deepest} << (n % 64);
               }
               shape.deep[word] = bits;
             }
           });
  return shape;
}

// The tree's keys with their nodes; the nodes of each run read are shared
// out, the parts adding to the table at once.
void FillTable(const SweptSet& set, NodeTable& table, const Interrupts& interrupts, Workers* team) {
  RecordStream nodes(set.tree, IndexNode::kLength, set.unique, interrupts);
  while (true) {
    const RecordView run = nodes.NextRun(UINT32_MAX);
    if (run.count == 0) break;
    const std::uint64_t first = nodes.number() - run.count + 1;
    ShareOut(team, run.count, [&](std::uint32_t from, std::uint32_t to, unsigned) {
      AddKeys(run, first, from, to, table, team != nullptr);
    });
  }
}

// Calls use(i, node) with the node of the key of every record i of
// [from, to) of a run, each key worked out a few records ahead of its use so
// that its slot in the table can be fetched meanwhile.
template <typename Use>
void EachKey(const RecordView& run, std::uint32_t from, std::uint32_t to, const NodeTable& table,
             Use use) {
  std::array<std::uint32_t, kAhead> keys;
  const auto ahead = [&](std::uint32_t i) {
    if (i >= to) return;
    keys[i % kAhead] = KeyOfRecord(run.data + std::size_t{i} * LogRecord::kLength);
    table.Prefetch(keys[i % kAhead]);
  };
  for (std::uint32_t i = from; i < from + kAhead; ++i) ahead(i);
  for (std::uint32_t i = from; i < to; ++i) {
    const std::uint32_t key = keys[i % kAhead];
    ahead(i + static_cast<std::uint32_t>(kAhead));
    use(i, table.Find(key));
  }
}

// Records first + 1 to first + count of a file of the set, read into `out`.
void ReadRecords(SetFile& file, std::uint64_t first, std::uint32_t count, std::vector<char>& out,
                 const Interrupts& interrupts) {
  StopIfInterrupted(interrupts);
  const std::size_t bytes = std::size_t{count} * LogRecord::kLength;
  if (out.size() < bytes) out.resize(bytes);
  for (std::size_t done = 0; done < bytes;) {
    std::size_t read = 0;
    if (const int error = file.fs().ReadAt(file.handle(), first * LogRecord::kLength + done,
                                           out.data() + done, bytes - done, &read)) {
      file.Fail(DosErrorFromHost(error));
    }
    if (read == 0) throw Unreadable{file.name() + " became shorter while it was checked"};
    done += read;
  }
}

// Read in order, the old log gives the new log's records in node order, each
// the first of its key, and the duplicates in order, each a repeat of a key
// met before, and nothing is left over. Returns whether a repeat's node lies
// deepest.
//
// The old log is taken a part at a time, and each part's records are shared
// out twice. First every record's node is looked up, and each share's
// highest node noted: the records before a share have met the keys of nodes
// up to the highest node among them, and, when they were what they should
// be, a record is the first of its key exactly when its node is above all
// those before it. So the new log's records and the duplicates that the
// part's records are to match are known: both are read, and then each share
// follows its records from the nodes met before it, as the whole log would
// be followed in order.
bool MatchOldLog(const SweptSet& set, const NodeTable& table, const Shape& shape,
                 const Interrupts& interrupts, Workers* team) {
  constexpr std::uint32_t kPart = 1 << 16;  // records of the old log at most at a time
  const std::uint64_t whole = set.old->size() / LogRecord::kLength;
  if (whole > UINT32_MAX) Fault("records");
  const unsigned parts = PartsOf(team);
  std::vector<char> firsts, repeats;
  std::vector<std::uint32_t> nodes(kPart);
  std::vector<std::uint32_t> highest(parts);     // node met in each share
  std::vector<char> deep(parts, 0);              // a repeat in the share lies deepest
  std::vector<std::uint64_t> met_before(parts);  // by the records before each share
  std::uint64_t met = 0;                         // the keys of nodes 1 to met have been met
  std::uint64_t repeated = 0;                    // duplicates matched
  RecordStream olds(*set.old, LogRecord::kLength, whole, interrupts);
  olds.KeepRunsThroughTheNextRead();
  RecordView next = olds.NextRun(kPart);
  while (next.count != 0) {
    const RecordView run = next;
    const std::uint32_t count = run.count;
    // The next run is read while the team looks up this one's keys.
    const auto look_up = [&](std::uint32_t from, std::uint32_t to, unsigned part) {
      std::uint32_t high = 0;
      EachKey(run, from, to, table, [&](std::uint32_t i, std::uint32_t node) {
        if (node == 0) Fault("key not in the tree");
        nodes[i] = node;
        high = std::max(high, node);
      });
      highest[part] = high;
    };
    ShareOutWhile(team, count, look_up, [&] { next = olds.NextRun(kPart); });
    // Each share's nodes met before it, and the part's new keys.
    std::uint64_t high = met;
    for (unsigned part = 0; part < parts; ++part) {
      met_before[part] = high;
      high = std::max<std::uint64_t>(high, highest[part]);
    }
    const std::uint64_t new_keys = high - met;
    if (new_keys > count) Fault("first out of order");
    const std::uint64_t repeats_here = count - new_keys;
    if (repeated + repeats_here > set.dupes) Fault("no duplicate left");
    ReadRecords(set.log, met, static_cast<std::uint32_t>(new_keys), firsts, interrupts);
    ReadRecords(set.dup, repeated, static_cast<std::uint32_t>(repeats_here), repeats, interrupts);
    const std::uint64_t met_here = met;
    ShareOut(team, count, [&](std::uint32_t from, std::uint32_t to, unsigned part) {
      std::uint64_t at = met_before[part];
      // The records before the share that were repeats, when they hold as
      // many firsts as the nodes they met (more: a first came out of order).
      if (at - met_here > from) Fault("first out of order");
      std::uint64_t again = from - (at - met_here);
      bool found = false;
      for (std::uint32_t i = from; i < to; ++i) {
        const char* record = run.data + std::size_t{i} * LogRecord::kLength;
        const std::uint32_t node = nodes[i];
        const char* counterpart = nullptr;
        if (node > at) {
          if (node != at + 1) Fault("first out of order");
          counterpart = firsts.data() + (at - met_here) * LogRecord::kLength;
          ++at;
        } else {
          found |= shape.IsDeep(node);
          // More repeats than the part has: a first came out of order later
          // (or, before the share, fewer firsts than it takes).
          if (again >= repeats_here) Fault("first out of order");
          counterpart = repeats.data() + again * LogRecord::kLength;
          ++again;
        }
        if (std::memcmp(record, counterpart, LogRecord::kLength) != 0) Fault("differs");
      }
      if (found) deep[part] = 1;
    });
    met = high;
    repeated += repeats_here;
  }
  if (met != set.unique || repeated != set.dupes) Fault("left over");
  return std::find(deep.begin(), deep.end(), 1) != deep.end();
}

// Every duplicate's key is in the tree. Returns whether one's node lies
// deepest. The duplicates of each run read are shared out.
bool FindDuplicates(const SweptSet& set, const NodeTable& table, const Shape& shape,
                    const Interrupts& interrupts, Workers* team) {
  RecordStream repeats(set.dup, LogRecord::kLength, set.dupes, interrupts);
  std::vector<char> deep(PartsOf(team), 0);  // by part
  while (true) {
    const RecordView run = repeats.NextRun(UINT32_MAX);
    if (run.count == 0) break;
    ShareOut(team, run.count, [&](std::uint32_t from, std::uint32_t to, unsigned part) {
      bool found = false;
      EachKey(run, from, to, table, [&](std::uint32_t, std::uint32_t node) {
        if (node == 0) Fault("key not in the tree");
        found |= shape.IsDeep(node);
      });
      if (found) deep[part] = 1;
    });
  }
  return std::find(deep.begin(), deep.end(), 1) != deep.end();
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
                               const Interrupts& interrupts, Workers* team) {
  // Nothing is allocated for the records before the index file has shown
  // that it holds its nodes.
  ScanNodes(set, interrupts, team);
  // The records that a conversion would read: each is either a new log's or
  // a duplicate's.
  const std::uint64_t records =
      set.old != nullptr ? set.old->size() / LogRecord::kLength : set.unique + set.dupes;
  if (records != set.unique + set.dupes || records > UINT32_MAX) Fault("records");
  const auto count = static_cast<std::uint32_t>(records);
  // Which records of the old log were found in the new log, a bit each by
  // record number as the index marks its firsts, added as the records are
  // read; the index gets what is left of the budget.
  std::vector<std::uint64_t> taken_first;
  const std::uint64_t bits = set.old != nullptr ? (std::uint64_t{count} / 64 + 1) * 8 : 0;
  if (set.old != nullptr) taken_first.reserve(std::min<std::uint64_t>(bits / 8, 1024));
  SlicedIndex index(scratch, SlicedIndex::WorkingBudget(budget > bits ? budget - bits : 0, count),
                    count, team);
  index.SetCheckpoint([&interrupts] { StopIfInterrupted(interrupts); });
  {
    RecordStream firsts(set.log, LogRecord::kLength, set.unique, interrupts);
    RecordStream repeats(set.dup, LogRecord::kLength, set.dupes, interrupts);
    if (set.old != nullptr) {
      // Each of these files is read once. Each record of the old log goes to the
      // index and is matched meanwhile with the next record of the new log
      // or else with the next duplicate. In a set that is what its old
      // log's conversion writes, a record that equals both is the first of
      // its key (a repeat's key was met before, the next first's was not),
      // so the records are taken as the conversion sent them; once the index
      // has decided, the records taken from the new log must be its firsts.
      RecordStream olds(*set.old, LogRecord::kLength, records, interrupts);
      std::uint32_t record = 0;
      taken_first.push_back(0);
      EachRecord(olds, [&](const char* old) {
        if (++record % 64 == 0) taken_first.push_back(0);
        const std::uint32_t key = KeyOfRecord(old);
        index.Add(key);
        const char* first = firsts.Peek();
        if (first != nullptr && std::memcmp(old, first, LogRecord::kLength) == 0) {
          firsts.Next();
          taken_first[record / 64] |= std::uint64_t{1} << (record % 64);
          return;
        }
        const char* repeat = repeats.Next();
        if (repeat == nullptr || std::memcmp(old, repeat, LogRecord::kLength) != 0) {
          Fault("differs");
        }
      });
    } else {
      // The new log's keys are all distinct, and every duplicate's is one
      // of them: the index is to find the new log's records first, and no
      // other.
      EachRecord(firsts, [&](const char* first) { index.Add(KeyOfRecord(first)); });
      EachRecord(repeats, [&](const char* repeat) { index.Add(KeyOfRecord(repeat)); });
    }
  }
  index.Decide();
  for (std::uint32_t record = 1; record <= count; ++record) {
    const bool first = set.old != nullptr ? ((taken_first[record / 64] >> (record % 64)) & 1) != 0
                                          : record <= set.unique;
    if (index.IsFirst(record) != first) Fault("first");
  }
  if (index.NodeCount() != set.unique) Fault("nodes");
  RecordStream tree(set.tree, IndexNode::kLength, set.unique, interrupts);
  return index.WriteTree([&](std::uint32_t, std::uint32_t n, const StoredNode* stored) {
    for (std::uint32_t done = 0; done < n;) {
      const RecordView run = tree.NextRun(n - done);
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

std::uint64_t SweepSet(const SweptSet& set, const Interrupts& interrupts, Workers* team,
                       std::uint64_t budget) {
  ScanNodes(set, interrupts, team);
  // With a team and room for both, the table is filled while the shape is
  // followed, in one pass through the index file.
  const std::uint64_t n = set.unique;
  const bool together =
      team != nullptr && (budget == 0 || 12 * (n + 1) + NodeTable::BytesFor(n) + n / 8 <= budget);
  std::optional<NodeTable> filled;
  if (together) filled.emplace(n, team);
  const Shape shape = TreeShape(set, interrupts, together ? &*filled : nullptr, team);
  if (!together) {
    filled.emplace(n, team);
    FillTable(set, *filled, interrupts, team);
  }
  const NodeTable& table = *filled;
  const bool deep = set.old != nullptr ? MatchOldLog(set, table, shape, interrupts, team)
                                       : FindDuplicates(set, table, shape, interrupts, team);
  // A new key costs the depth of its parent in reads, a repeat the depth of
  // its node.
  return shape.deepest - 1 + (deep ? 1 : 0);
}

}  // namespace dupsweep
