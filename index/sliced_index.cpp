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

// The set bits of a word, in a few instructions inline: std::popcount is a
// library call where the build may not assume the processor's instruction,
// and a node's number takes one.
std::uint32_t SetBits(std::uint32_t word) {
  word -= (word >> 1) & 0x55555555u;
  word = (word & 0x33333333u) + ((word >> 2) & 0x33333333u);
  word = (word + (word >> 4)) & 0x0F0F0F0Fu;
  return (word * 0x01010101u) >> 24;
}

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
  const std::uint64_t bitmap = (std::uint64_t{records} / kMarked + 1) * sizeof(std::uint64_t);
  const std::uint64_t left = budget > bitmap + kLeast ? budget - bitmap : kLeast;
  return static_cast<std::size_t>(std::min<std::uint64_t>(left, SIZE_MAX / 2));
}

SlicedIndex::SlicedIndex(ScratchFiles& scratch, std::size_t budget_bytes, std::uint32_t records,
                         Workers* workers)
    : scratch_(scratch),
      budget_(budget_bytes),
      // Two thirds of the budget for the slices in memory: each slot's
      // pairs, the sort's second array and the distinct keys it finds; a
      // team has two banks of a slot per thread.
      pairs_in_memory_(std::max<std::size_t>(
          16, budget_bytes / 3 * 2 / (workers != nullptr ? 2 * workers->size() : 1) /
                  (2 * sizeof(std::uint64_t) + sizeof(Distinct)))),
      nodes_in_memory_(std::max<std::size_t>(16, budget_bytes / 2 / sizeof(StoredNode))),
      open_(scratch, std::max(kLeastBuffer, budget_bytes / 8)),
      marks_(std::size_t{records} / kMarked + 1, 0),
      workers_(workers) {
  // Enough slices that an even spread of keys gives each no more pairs than
  // memory sorts at once; a slice that gets more is split again later.
  while (slice_bits_ < 8 && (std::uint64_t{1} << slice_bits_) * pairs_in_memory_ < records) {
    ++slice_bits_;
  }
  const std::size_t slices = std::size_t{1} << slice_bits_;
  slices_.reserve(slices);
  for (std::size_t i = 0; i < slices; ++i) slices_.emplace_back(scratch_, Share(slices));
  // The index file's pieces by range of first records: a range of records
  // holds at most as many nodes. Small enough for the processor's cache
  // where there may be enough of them (a piece is put together by stores
  // all over it), and small enough that two, each read and put together,
  // take no more memory than the most one piece may have.
  const std::uint64_t parts = std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(
             kMostParts, Ceil(records, std::min<std::size_t>(nodes_in_memory_ / 4, kCachedNodes))));
  piece_records_ = std::max<std::uint64_t>(1, Ceil(records, parts));
}

std::size_t SlicedIndex::Share(std::size_t parts) const {
  return std::max(kLeastBuffer, budget_ / 2 / parts);
}

void SlicedIndex::Add(std::uint32_t key) {
  if (keying_ != nullptr) AddKeyed();
  ++records_;
  const std::size_t slice = slice_bits_ == 0 ? 0 : key >> (32 - slice_bits_);
  slices_[slice].Put(std::uint64_t{key} << 32 | records_);
}

void SlicedIndex::AddBlock(const char* records, std::size_t stride, std::uint32_t count,
                           KeyOf key_of) {
  if (workers_ == nullptr || count == 0) {
    for (std::uint32_t i = 0; i < count; ++i) Add(key_of(records + std::size_t{i} * stride));
    return;
  }
  ++stats_.shared_blocks;
  // Not the one the team sorts now.
  Keyed& keyed = keyed_[keying_ == &keyed_[0] ? 1 : 0];
  const unsigned parts = workers_->size();
  const std::size_t slices = slices_.size();
  if (keyed.pairs.size() < count) {
    keyed.pairs.resize(count);
    keyed.sorted.resize(count);
  }
  keyed.starts.resize(std::size_t{parts} * (slices + 1));
  keyed.count = count;
  const std::uint32_t base = records_;
  records_ += count;
  // The block before goes to the files while the team sorts this one.
  Keyed* const before = std::exchange(keying_, nullptr);
  if (before != nullptr) workers_->Wait();
  const int shift = 32 - slice_bits_;
  workers_->Start([&keyed, records, stride, key_of, base, parts, slices, shift](unsigned part) {
    const auto share = ShareOf(keyed.count, part, parts);
    std::uint32_t* const starts = keyed.starts.data() + part * (slices + 1);
    std::fill(starts, starts + slices + 1, 0);
    // The key's slice: its top bits (none with one slice).
    const auto slice = [shift](std::uint64_t pair) {
      return static_cast<std::size_t>(pair >> 32 >> shift);
    };
    for (std::size_t i = share.first; i < share.end; ++i) {
      const std::uint32_t key = key_of(records + i * stride);
      keyed.pairs[i] = std::uint64_t{key} << 32 | (base + i + 1);
      ++starts[slice(keyed.pairs[i]) + 1];
    }
    starts[0] = static_cast<std::uint32_t>(share.first);
    for (std::size_t k = 0; k < slices; ++k) starts[k + 1] += starts[k];
    // Each slice's pairs go in from its start, in record order; starts[k]
    // is then where slice k ends.
    for (std::size_t i = share.first; i < share.end; ++i) {
      const std::uint64_t pair = keyed.pairs[i];
      keyed.sorted[starts[slice(pair)]++] = pair;
    }
  });
  keying_ = &keyed;
  if (before != nullptr) PutKeyed(*before);
}

void SlicedIndex::AddKeyed() {
  if (keying_ == nullptr) return;
  Keyed& keyed = *std::exchange(keying_, nullptr);
  workers_->Wait();
  PutKeyed(keyed);
}

void SlicedIndex::PutKeyed(const Keyed& keyed) {
  const unsigned parts = workers_->size();
  const std::size_t slices = slices_.size();
  for (std::size_t k = 0; k < slices; ++k) {
    for (unsigned part = 0; part < parts; ++part) {
      const std::uint32_t* const starts = keyed.starts.data() + part * (slices + 1);
      const std::size_t begin = k == 0 ? ShareOf(keyed.count, part, parts).first : starts[k - 1];
      slices_[k].PutRun(keyed.sorted.data() + begin, starts[k] - begin);
    }
  }
}

void SlicedIndex::Decide() {
  AddKeyed();
  for (Keyed& keyed : keyed_) keyed = Keyed{};
  for (auto& slice : slices_) slice.Finish();
  const std::uint64_t parts = Ceil(records_, piece_records_);
  node_pieces_.reserve(static_cast<std::size_t>(parts));
  for (std::uint64_t i = 0; i < parts; ++i) {
    node_pieces_.emplace_back(
        scratch_, std::max(kLeastBuffer, budget_ / 8 / static_cast<std::size_t>(parts)));
  }
  const std::uint64_t width = (std::uint64_t{1} << 32) >> slice_bits_;
  for (std::size_t i = 0; i < slices_.size(); ++i) {
    Slice(std::move(slices_[i]), i * width, (i + 1) * width);
  }
  DecideSlots();
  FreeSlots();
  slices_.clear();
  slices_.shrink_to_fit();
  CloseTree();
  std::uint32_t count = 0;
  for (std::uint64_t& mark : marks_) {
    const auto bits = static_cast<std::uint32_t>(mark);
    mark = std::uint64_t{count} << 32 | bits;
    count += static_cast<std::uint32_t>(std::popcount(bits));
  }
  node_count_ = count;
}

void SlicedIndex::Ascend(const Distinct& distinct) {
  // The nodes after this one in key order and before it in node order are
  // its left subtree: they leave the stack, each the right child of the one
  // below it, the last to leave this one's left child.
  Open closed{};
  std::uint32_t height = 0;
  std::uint32_t repeat = 0;
  while (!open_.empty() && open_.top().record > distinct.record) {
    const Open node = open_.top();
    open_.pop();
    const std::uint32_t right = height != 0 ? closed.record : 0;
    node_pieces_[static_cast<std::size_t>((node.record - 1) / piece_records_)].Put(
        {node.record, node.key, node.left, right});
    const std::uint32_t repeats =
        std::max({node.repeated, node.left_repeat != 0 ? node.left_repeat + 1 : 0u,
                  repeat != 0 ? repeat + 1 : 0u});
    height = std::max(node.left_height, height) + 1;
    repeat = repeats;
    closed = node;
  }
  open_.push({distinct.record, distinct.key, height != 0 ? closed.record : 0, height, repeat,
              distinct.repeated});
}

void SlicedIndex::CloseTree() {
  if (open_.empty()) return;
  // A record before every other closes every node; the last to close is
  // the root, so the height of the left subtree of that record is the
  // deepest node's depth. A new key reads its parent's node, a repeat its
  // own.
  Ascend({0, 0, 0});
  const Open end = open_.top();
  open_.pop();
  worst_ = std::max(end.left_height - 1, end.left_repeat);
  stats_.stack_spills += open_.spills();
  open_.Release();
}

std::uint32_t SlicedIndex::Rank(std::uint32_t record) const {
  const std::uint64_t mark = marks_[record / kMarked];
  const std::uint32_t upto =
      static_cast<std::uint32_t>(mark) & (~std::uint32_t{0} >> (kMarked - 1 - record % kMarked));
  return static_cast<std::uint32_t>(mark >> 32) + SetBits(upto);
}

void SlicedIndex::MarkFirst(std::uint32_t record, bool shared) {
  const std::uint64_t bit = std::uint64_t{1} << (record % kMarked);
  if (shared) {
    // Slices decided at once mark records of the same words.
    std::atomic_ref<std::uint64_t>(marks_[record / kMarked])
        .fetch_or(bit, std::memory_order_relaxed);
  } else {
    marks_[record / kMarked] |= bit;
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

void SlicedIndex::AscendSlots(std::size_t bank, std::size_t filled) {
  for (std::size_t k = bank * Threads(); k < bank * Threads() + filled; ++k) {
    for (std::size_t i = 0; i < slots_[k].distinct_count; ++i) Ascend(slots_[k].distinct[i]);
  }
}

void SlicedIndex::StartSlots(std::size_t bank, std::size_t filled) {
  stats_.shared_slices += filled;
  const unsigned parts = workers_->size();
  Slot* const slots = slots_.data() + bank * Threads();
  workers_->Start([this, slots, filled, parts](unsigned part) {
    for (std::size_t k = part; k < filled; k += parts) DecideSlot(slots[k], true);
  });
}

void SlicedIndex::WaitForSlots() {
  if (deciding_ == 0) return;
  const std::size_t filled = std::exchange(deciding_, 0);
  workers_->Wait();
  AscendSlots(1 - bank_, filled);
}

void SlicedIndex::BankFilled() {
  if (workers_ == nullptr) {
    DecideSlots();
    return;
  }
  // The team decides this bank while this thread hands the bank before on
  // to the tree and reads the next slices into it.
  const std::size_t filled = std::exchange(filled_, 0);
  const std::size_t before = std::exchange(deciding_, 0);
  if (before != 0) workers_->Wait();
  StartSlots(bank_, filled);
  deciding_ = filled;
  bank_ = 1 - bank_;
  if (before != 0) AscendSlots(bank_, before);
}

void SlicedIndex::DecideSlots() {
  WaitForSlots();
  const std::size_t filled = std::exchange(filled_, 0);
  if (filled == 0) return;
  if (workers_ != nullptr && filled > 1) {
    StartSlots(bank_, filled);
    workers_->Wait();
  } else {
    for (std::size_t k = 0; k < filled; ++k) DecideSlot(slots_[bank_ * Threads() + k], false);
  }
  AscendSlots(bank_, filled);
}

void SlicedIndex::FreeSlots() {
  std::vector<Slot>().swap(slots_);
  bank_ = 0;
}

SlicedIndex::~SlicedIndex() {
  // A failure or a stop while the team sorts keys, decides a bank or puts a
  // piece of the index file together: the team is done with this object's
  // memory before it goes.
  if (deciding_ != 0 || pending_ != nullptr || keying_ != nullptr) {
    try {
      workers_->Wait();
    } catch (...) {
    }
  }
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
      slots_.resize(Banks() * Threads());
      for (Slot& slot : slots_) {
        slot.pairs.resize(pairs_in_memory_);
        slot.scratch.resize(pairs_in_memory_);
        slot.distinct.resize(pairs_in_memory_);
      }
    }
    Slot& slot = slots_[bank_ * Threads() + filled_];
    slot.count = static_cast<std::size_t>(count);
    pairs.ReadRange(0, slot.pairs.data(), slot.count);
    pairs.Release();
    if (++filled_ == Threads()) BankFilled();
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
    Ascend({static_cast<std::uint32_t>(low), record, 1u});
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

void SlicedIndex::NumberRange(Node* nodes, std::size_t count) const {
  const auto number = [this](std::uint32_t record) { return record != 0 ? Rank(record) : 0; };
  for (std::size_t first = 0; first < count; first += kRankBatch) {
    const std::size_t end = std::min(count, first + kRankBatch);
    for (std::size_t i = first; i < end; ++i) {
      for (const std::uint32_t record : {nodes[i].left, nodes[i].right}) {
        __builtin_prefetch(&marks_[record / kMarked]);
      }
    }
    for (std::size_t i = first; i < end; ++i) {
      Node& n = nodes[i];
      n = {Rank(n.node), n.key, number(n.left), number(n.right)};
    }
  }
}

void SlicedIndex::NumberAll(Node* nodes, std::size_t count) const {
  if (workers_ == nullptr || count < 4 * kRankBatch) {
    NumberRange(nodes, count);
    return;
  }
  const unsigned parts = workers_->size();
  workers_->Run([&](unsigned part) {
    const auto share = ShareOf(count, part, parts);
    NumberRange(nodes + share.first, share.end - share.first);
  });
}

void SlicedIndex::StartTree(WriteRun write) {
  write_ = std::move(write);
  tree_pieces_ = std::move(node_pieces_);
  node_pieces_.clear();
  for (auto& piece : tree_pieces_) piece.Finish();
  next_piece_ = 0;
}

void SlicedIndex::ContinueTree(std::uint64_t done, std::uint64_t of) {
  const std::uint64_t due = of == 0 ? tree_pieces_.size() : tree_pieces_.size() * done / of;
  while (next_piece_ < due && next_piece_ < tree_pieces_.size()) TreeStep();
}

std::uint32_t SlicedIndex::FinishTree() {
  while (next_piece_ < tree_pieces_.size()) TreeStep();
  WritePlaced();
  tree_pieces_.clear();
  for (Placing& placing : placing_) placing = Placing{};
  return node_count_ == 0 ? 0 : worst_;
}

// Piece i holds the nodes of first records [i * width + 1, (i + 1) * width],
// so nodes (Rank(i * width), Rank((i + 1) * width)].
void SlicedIndex::TreeStep() {
  const std::size_t i = next_piece_++;
  const auto bound = [&](std::uint64_t piece) {
    return std::uint64_t{Rank(static_cast<std::uint32_t>(
               std::min<std::uint64_t>(records_, piece * piece_records_)))} +
           1;
  };
  const std::uint64_t low = bound(i);
  const std::uint64_t count = bound(i + 1) - low;
  Spill<Node> nodes = std::move(tree_pieces_[i]);
  // A piece small enough to have two in memory at once: the team puts it
  // together while this thread writes the one before and reads the next.
  if (workers_ == nullptr || count == 0 || 4 * count > nodes_in_memory_) {
    WritePlaced();
    PlaceNodes(std::move(nodes), low, low + count, false, write_);
    return;
  }
  ++stats_.node_pieces;
  ++stats_.shared_pieces;
  Checkpoint();
  // Not the one the team works on.
  Placing& placing = placing_[pending_ == &placing_[0] ? 1 : 0];
  const auto n = static_cast<std::size_t>(count);
  // The same memory for every piece: fresh memory costs more than the work.
  if (placing.nodes.size() < n) {
    placing.nodes.resize(n);
    placing.placed.resize(n);
  }
  placing.low = low;
  placing.count = count;
  nodes.ReadRange(0, placing.nodes.data(), n);
  nodes.Release();
  WritePlaced();
  const unsigned parts = workers_->size();
  // Each thread numbers a share of the nodes and puts them in their places:
  // no two go to one place.
  workers_->Start([this, &placing, n, parts](unsigned part) {
    const auto share = ShareOf(n, part, parts);
    NumberRange(placing.nodes.data() + share.first, share.end - share.first);
    for (std::size_t k = share.first; k < share.end; ++k) {
      const Node& node = placing.nodes[k];
      StoredNode& stored = placing.placed[node.node - placing.low];
      stored = StoredNode(node.key, node.node);
      stored.SetLinks(node.left, node.right);
    }
  });
  pending_ = &placing;
}

void SlicedIndex::WritePlaced() {
  if (pending_ == nullptr) return;
  Placing& placing = *std::exchange(pending_, nullptr);
  workers_->Wait();
  write_(static_cast<std::uint32_t>(placing.low), static_cast<std::uint32_t>(placing.count),
         placing.placed.data());
}

// Nodes [low, high), each once, in no particular order; `numbered`: with
// their node numbers, else with first records.
void SlicedIndex::PlaceNodes(Spill<Node> nodes, std::uint64_t low, std::uint64_t high,
                             bool numbered, const WriteRun& write) {
  const std::uint64_t count = high - low;
  if (count == 0) {
    nodes.Release();  // a failure to delete it is the run's failure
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
      // The piece read at once, numbered and put together by the team,
      // each thread a share of its nodes: no two go to one place.
      std::vector<Node> piece(static_cast<std::size_t>(count));
      nodes.ReadRange(0, piece.data(), piece.size());
      nodes.Release();
      ++stats_.shared_pieces;
      const unsigned parts = workers_->size();
      workers_->Run([&](unsigned part) {
        const auto share = ShareOf(piece.size(), part, parts);
        if (!numbered) NumberRange(piece.data() + share.first, share.end - share.first);
        for (std::size_t i = share.first; i < share.end; ++i) place(piece[i]);
      });
    } else {
      EachNode(nodes, numbered, place);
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
  EachNode(nodes, numbered,
           [&](const Node& n) { pieces[static_cast<std::size_t>((n.node - low) / width)].Put(n); });
  nodes.Release();
  for (auto& piece : pieces) piece.Finish();
  for (std::uint64_t i = 0; i < parts; ++i) {
    PlaceNodes(std::move(pieces[static_cast<std::size_t>(i)]), std::min(high, low + i * width),
               std::min(high, low + (i + 1) * width), true, write);
  }
}

// Calls handle(node) for every node of a finished piece, numbered, a buffer
// at a time.
template <typename Handle>
void SlicedIndex::EachNode(const Spill<Node>& nodes, bool numbered, Handle handle) {
  std::vector<Node> buffer(std::max<std::size_t>(1, budget_ / 4 / sizeof(Node)));
  for (std::uint64_t first = 0; first < nodes.size(); first += buffer.size()) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), nodes.size() - first));
    nodes.ReadRange(first, buffer.data(), n);
    if (!numbered) NumberAll(buffer.data(), n);
    for (std::size_t i = 0; i < n; ++i) handle(buffer[i]);
  }
}

}  // namespace dupsweep
