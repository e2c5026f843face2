// The sliced engine: keys sorted slice by slice in temporary files, the tree by stacks.
#include "index/sliced_index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <utility>

namespace dupsweep {
namespace {

// The most temporary files written at once when a range is split: few
// enough for any system's limit on open files.
constexpr std::size_t kMostParts = 256;
constexpr std::size_t kLeastBuffer = 64;
// How many nodes of the index file are put together in the processor's
// cache, as far as the number of pieces allows: 2 MiB.
constexpr std::size_t kCachedNodes = std::size_t{1} << 17;
// How many keys the tree's passes take between two looks for a stop.
constexpr std::uint64_t kEntriesBetweenCheckpoints = 65536;

std::uint64_t Ceil(std::uint64_t a, std::uint64_t b) {
  return (a + b - 1) / b;
}

// Sorts key (high half) and record (low half) pairs by key, keeping pairs
// of one key in the order they came (by record): least significant digit
// first, three passes of 11 bits, going back and forth between `values` and
// `scratch`; a pass where every key has the same digit (the bits a slice's
// keys share) is skipped. Returns where the result is.
const std::uint64_t* SortByKey(std::uint64_t* values, std::uint64_t* scratch, std::size_t count) {
  constexpr int kBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  // On the stack: a thread of a team allocates nothing while it works.
  std::array<std::size_t, kBuckets> next;
  std::uint64_t* from = values;
  std::uint64_t* to = scratch;
  for (int shift = 32; shift < 64; shift += kBits) {
    std::fill(next.begin(), next.end(), 0);
    for (std::size_t i = 0; i < count; ++i) ++next[(from[i] >> shift) & (kBuckets - 1)];
    if (count == 0 || next[(from[0] >> shift) & (kBuckets - 1)] == count) continue;
    std::size_t sum = 0;
    for (std::size_t& c : next) sum += std::exchange(c, sum);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t value = from[i];
      to[next[(value >> shift) & (kBuckets - 1)]++] = value;
    }
    std::swap(from, to);
  }
  return from;
}

}  // namespace

std::size_t SlicedIndex::WorkingBudget(std::uint64_t budget, std::uint32_t records) {
  constexpr std::uint64_t kLeast = 2048;
  const std::uint64_t bitmap = (std::uint64_t{records} / 64 + 1) * 12;
  const std::uint64_t left = budget > bitmap + kLeast ? budget - bitmap : kLeast;
  return static_cast<std::size_t>(std::min<std::uint64_t>(left, SIZE_MAX / 2));
}

SlicedIndex::SlicedIndex(ScratchFiles& scratch, std::size_t budget_bytes, std::uint32_t records,
                         Workers* workers)
    : scratch_(scratch),
      budget_(budget_bytes),
      // Two thirds of the budget for the slices in memory: each thread's
      // pairs, the sort's second array and the distinct keys it finds.
      pairs_in_memory_(std::max<std::size_t>(
          16, budget_bytes / 3 * 2 / (workers != nullptr ? workers->size() : 1) /
                  (2 * sizeof(std::uint64_t) + sizeof(Distinct)))),
      nodes_in_memory_(std::max<std::size_t>(16, budget_bytes / 2 / sizeof(StoredNode))),
      distinct_(scratch, std::max(kLeastBuffer, budget_bytes / 8)),
      first_(std::size_t{records} / 64 + 1, 0),
      workers_(workers) {
  // Enough slices that an even spread of keys gives each no more pairs than
  // memory sorts at once; a slice that gets more is split again later.
  while (slice_bits_ < 8 && (std::uint64_t{1} << slice_bits_) * pairs_in_memory_ < records) {
    ++slice_bits_;
  }
  const std::size_t slices = std::size_t{1} << slice_bits_;
  slices_.reserve(slices);
  for (std::size_t i = 0; i < slices; ++i) slices_.emplace_back(scratch_, Share(slices));
}

std::size_t SlicedIndex::Share(std::size_t parts) const {
  return std::max(kLeastBuffer, budget_ / 2 / parts);
}

void SlicedIndex::Add(std::uint32_t key) {
  ++records_;
  const std::size_t slice = slice_bits_ == 0 ? 0 : key >> (32 - slice_bits_);
  slices_[slice].Put(std::uint64_t{key} << 32 | records_);
}

void SlicedIndex::Decide() {
  for (auto& slice : slices_) slice.Finish();
  const std::uint64_t width = (std::uint64_t{1} << 32) >> slice_bits_;
  for (std::size_t i = 0; i < slices_.size(); ++i) {
    Slice(std::move(slices_[i]), i * width, (i + 1) * width);
  }
  DecideSlots();
  FreeSlots();
  slices_.clear();
  slices_.shrink_to_fit();
  distinct_.Finish();
  ranks_.resize(first_.size());
  std::uint32_t count = 0;
  for (std::size_t w = 0; w < first_.size(); ++w) {
    ranks_[w] = count;
    count += static_cast<std::uint32_t>(std::popcount(first_[w]));
  }
  node_count_ = count;
}

void SlicedIndex::RankRange(const Distinct* keys, std::size_t count, std::uint32_t* nodes) const {
  for (std::size_t first = 0; first < count; first += kRankBatch) {
    const std::size_t end = std::min(count, first + kRankBatch);
    for (std::size_t i = first; i < end; ++i) {
      __builtin_prefetch(&first_[keys[i].record / 64]);
      __builtin_prefetch(&ranks_[keys[i].record / 64]);
    }
    for (std::size_t i = first; i < end; ++i) nodes[i] = Rank(keys[i].record);
  }
}

void SlicedIndex::RankAll(const Distinct* keys, std::size_t count, std::uint32_t* nodes) const {
  if (workers_ == nullptr || count < 4 * kRankBatch) {
    RankRange(keys, count, nodes);
    return;
  }
  const unsigned parts = workers_->size();
  workers_->Run([&](unsigned part) {
    const auto share = ShareOf(count, part, parts);
    RankRange(keys + share.first, share.end - share.first, nodes + share.first);
  });
}

std::uint32_t SlicedIndex::Rank(std::uint32_t record) const {
  const std::size_t word = record / 64;
  const std::uint64_t upto = first_[word] & (~std::uint64_t{0} >> (63 - record % 64));
  return ranks_[word] + static_cast<std::uint32_t>(std::popcount(upto));
}

void SlicedIndex::MarkFirst(std::uint32_t record, bool shared) {
  const std::uint64_t bit = std::uint64_t{1} << (record % 64);
  if (shared) {
    // Slices decided at once mark records of the same words.
    std::atomic_ref<std::uint64_t>(first_[record / 64]).fetch_or(bit, std::memory_order_relaxed);
  } else {
    first_[record / 64] |= bit;
  }
}

void SlicedIndex::DecideSlot(Slot& slot, bool shared) {
  const std::size_t n = slot.count;
  const std::uint64_t* sorted = SortByKey(slot.pairs.data(), slot.scratch.data(), n);
  std::size_t found = 0;
  for (std::size_t i = 0; i < n;) {
    const auto key = static_cast<std::uint32_t>(sorted[i] >> 32);
    const auto record = static_cast<std::uint32_t>(sorted[i]);
    std::size_t j = i + 1;
    while (j < n && sorted[j] >> 32 == key) ++j;
    MarkFirst(record, shared);
    slot.distinct[found++] = {key, record, j - i > 1 ? 1u : 0u};
    i = j;
  }
  slot.distinct_count = found;
}

void SlicedIndex::DecideSlots() {
  const std::size_t filled = std::exchange(filled_, 0);
  if (filled == 0) return;
  if (workers_ != nullptr && filled > 1) {
    stats_.shared_slices += filled;
    const unsigned parts = workers_->size();
    workers_->Run([&](unsigned part) {
      for (std::size_t k = part; k < filled; k += parts) DecideSlot(slots_[k], true);
    });
  } else {
    for (std::size_t k = 0; k < filled; ++k) DecideSlot(slots_[k], false);
  }
  for (std::size_t k = 0; k < filled; ++k) {
    distinct_.PutRun(slots_[k].distinct.data(), slots_[k].distinct_count);
  }
}

void SlicedIndex::FreeSlots() {
  std::vector<Slot>().swap(slots_);
}

// The pairs of keys in [low, high), in record order.
void SlicedIndex::Slice(Spill<std::uint64_t> pairs, std::uint64_t low, std::uint64_t high) {
  const std::uint64_t count = pairs.size();
  if (count == 0) {
    pairs.Release();  // a failure to delete it is the run's failure
    return;
  }
  if (count <= pairs_in_memory_) {
    ++stats_.slices;
    Checkpoint();
    // The same memory for every slice: fresh memory costs more than the sort.
    if (slots_.empty()) {
      slots_.resize(workers_ != nullptr ? workers_->size() : 1);
      for (Slot& slot : slots_) {
        slot.pairs.resize(pairs_in_memory_);
        slot.scratch.resize(pairs_in_memory_);
        slot.distinct.resize(pairs_in_memory_);
      }
    }
    Slot& slot = slots_[filled_];
    slot.count = static_cast<std::size_t>(count);
    pairs.ReadRange(0, slot.pairs.data(), slot.count);
    pairs.Release();
    if (++filled_ == slots_.size()) DecideSlots();
    return;
  }
  // The slices before this one come first in the distinct keys.
  DecideSlots();
  if (high - low == 1) {
    // One key, met more often than memory holds: its first pair is its
    // first record.
    ++stats_.slices;
    std::uint64_t first = 0;
    pairs.ReadRange(0, &first, 1);
    pairs.Release();
    const auto record = static_cast<std::uint32_t>(first);
    MarkFirst(record, false);
    distinct_.Put({static_cast<std::uint32_t>(low), record, 1u});
    return;
  }
  // Split again by key range, keeping the record order within each part;
  // the sort's memory goes back meanwhile.
  FreeSlots();
  const std::uint64_t parts = std::min<std::uint64_t>(
      {kMostParts, std::max<std::uint64_t>(2, Ceil(count, pairs_in_memory_)), high - low});
  const std::uint64_t width = Ceil(high - low, parts);
  std::vector<Spill<std::uint64_t>> pieces;
  pieces.reserve(static_cast<std::size_t>(parts));
  for (std::uint64_t i = 0; i < parts; ++i) {
    pieces.emplace_back(scratch_, Share(static_cast<std::size_t>(parts)));
  }
  {
    SpillReader<std::uint64_t> reader(pairs, budget_ / 4, false);
    std::uint64_t pair;
    while (reader.Next(&pair))
      pieces[static_cast<std::size_t>(((pair >> 32) - low) / width)].Put(pair);
  }
  pairs.Release();
  for (auto& piece : pieces) piece.Finish();
  for (std::uint64_t i = 0; i < parts; ++i) {
    Slice(std::move(pieces[static_cast<std::size_t>(i)]), std::min(high, low + i * width),
          std::min(high, low + (i + 1) * width));
  }
}

std::uint32_t SlicedIndex::WriteTree(const WriteRun& write) {
  const std::uint64_t nodes = node_count_;
  if (nodes == 0) return 0;
  // Ascending: each node's left child and its ancestors to the left. The
  // node numbers are worked out here, for both passes: each is a look into
  // the bitmap at a record of no order, so a batch of them is fetched ahead.
  Spill<Lefts> lefts(scratch_, budget_ / 8);
  {
    SpillStack stack(scratch_, budget_ / 4);
    // A chunk of the distinct keys and their node numbers at a time.
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(
        nodes, std::max(kRankBatch, budget_ / 8 / (sizeof(Distinct) + sizeof(std::uint32_t)))));
    std::vector<Distinct> keys(chunk);
    std::vector<std::uint32_t> numbers(chunk);
    for (std::uint64_t first = 0; first < nodes; first += chunk) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, nodes - first));
      Checkpoint();
      distinct_.ReadRange(first, keys.data(), n);
      RankAll(keys.data(), n, numbers.data());
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t node = numbers[i];
        std::uint32_t left = 0;
        while (!stack.empty() && stack.top() > node) {
          left = stack.top();
          stack.pop();
        }
        lefts.Put(
            {node, left, static_cast<std::uint32_t>(stack.size()), keys[i].key, keys[i].repeated});
        stack.push(node);
      }
    }
    stats_.stack_spills += stack.spills();
    stack.Release();
  }
  lefts.Finish();
  distinct_.Release();

  // Descending: each node's right child and its ancestors to the right; the
  // nodes go to pieces by node number.
  // Pieces small enough for the processor's cache where there may be
  // enough of them: a piece is put together by stores all over it.
  const std::uint64_t parts = std::min<std::uint64_t>(
      kMostParts, Ceil(nodes, std::min<std::size_t>(nodes_in_memory_, kCachedNodes)));
  const std::uint64_t width = Ceil(nodes, parts);
  std::vector<Spill<Node>> pieces;
  pieces.reserve(static_cast<std::size_t>(parts));
  for (std::uint64_t i = 0; i < parts; ++i) {
    pieces.emplace_back(scratch_,
                        std::max(kLeastBuffer, budget_ / 4 / static_cast<std::size_t>(parts)));
  }
  std::uint32_t worst = 0;
  {
    SpillStack stack(scratch_, budget_ / 4);
    SpillReader<Lefts> left_reader(lefts, budget_ / 4, true);
    Lefts l;
    for (std::uint64_t i = 0; left_reader.Next(&l); ++i) {
      if (i % kEntriesBetweenCheckpoints == 0) Checkpoint();
      const std::uint32_t node = l.node;
      std::uint32_t right = 0;
      while (!stack.empty() && stack.top() > node) {
        right = stack.top();
        stack.pop();
      }
      const std::uint64_t depth = std::uint64_t{l.ancestors} + stack.size() + 1;
      // The first key read nothing; every other new key its parent's depth,
      // a repeat its own node's.
      worst = std::max(worst, static_cast<std::uint32_t>(depth - (l.repeated != 0 ? 0 : 1)));
      stack.push(node);
      pieces[(node - 1) / width].Put({node, l.key, l.left, right});
    }
    stats_.stack_spills += stack.spills();
    stack.Release();
  }
  lefts.Release();
  for (auto& piece : pieces) piece.Finish();
  for (std::uint64_t i = 0; i < parts; ++i) {
    PlaceNodes(std::move(pieces[static_cast<std::size_t>(i)]), std::min(nodes + 1, 1 + i * width),
               std::min(nodes + 1, 1 + (i + 1) * width), write);
  }
  return worst;
}

// Nodes [low, high), each once, in no particular order.
void SlicedIndex::PlaceNodes(Spill<Node> nodes, std::uint64_t low, std::uint64_t high,
                             const WriteRun& write) {
  const std::uint64_t count = high - low;
  if (count == 0) {
    nodes.Release();
    return;
  }
  if (count <= nodes_in_memory_) {
    ++stats_.node_pieces;
    Checkpoint();
    if (placed_.size() < count) placed_.resize(static_cast<std::size_t>(count));
    StoredNode* const placed = placed_.data();
    const auto place = [placed, low](const Node& n) {
      StoredNode& stored = placed[n.node - low];
      stored = StoredNode(n.key, n.node);
      stored.SetLinks(n.left, n.right);
    };
    if (workers_ != nullptr && 2 * count <= nodes_in_memory_) {
      // The piece read at once and put together by the team, each thread
      // a share of its nodes: no two go to one place.
      std::vector<Node> piece(static_cast<std::size_t>(count));
      nodes.ReadRange(0, piece.data(), piece.size());
      nodes.Release();
      ++stats_.shared_pieces;
      const unsigned parts = workers_->size();
      workers_->Run([&](unsigned part) {
        const auto share = ShareOf(piece.size(), part, parts);
        for (std::size_t i = share.first; i < share.end; ++i) place(piece[i]);
      });
    } else {
      SpillReader<Node> reader(nodes, budget_ / 8, false);
      for (Node n; reader.Next(&n);) place(n);
      nodes.Release();
    }
    write(static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(count), placed);
    return;
  }
  std::vector<StoredNode>().swap(placed_);  // its memory goes back meanwhile
  const std::uint64_t parts = std::min<std::uint64_t>(
      kMostParts, std::max<std::uint64_t>(2, Ceil(count, nodes_in_memory_)));
  const std::uint64_t width = Ceil(count, parts);
  std::vector<Spill<Node>> pieces;
  pieces.reserve(static_cast<std::size_t>(parts));
  for (std::uint64_t i = 0; i < parts; ++i) {
    pieces.emplace_back(scratch_, Share(static_cast<std::size_t>(parts)));
  }
  {
    SpillReader<Node> reader(nodes, budget_ / 4, false);
    Node n;
    while (reader.Next(&n)) pieces[static_cast<std::size_t>((n.node - low) / width)].Put(n);
  }
  nodes.Release();
  for (auto& piece : pieces) piece.Finish();
  for (std::uint64_t i = 0; i < parts; ++i) {
    PlaceNodes(std::move(pieces[static_cast<std::size_t>(i)]), std::min(high, low + i * width),
               std::min(high, low + (i + 1) * width), write);
  }
}

}  // namespace dupsweep
