// The hashed engine shared out among threads: keys routed to parts, nodes in record order.
#include "index/partitioned_index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "index/tree_shape.h"
#include "logrec/log_record.h"
#include "platform/large_blocks.h"

namespace dupsweep {
namespace {

constexpr std::size_t kRecord = LogRecord::kLength;
// How many of its records ahead of the one in hand a part fetches a slot.
constexpr std::size_t kAhead = 16;
// Records whose keys are worked out as one piece of work: their places in
// a chunk fit in 16 bits.
constexpr std::size_t kChunk = 4096;
// Two parts a thread, not more: each part's table is then large enough to
// fill whole huge pages (2 MiB, a fault each) at half as many records (on four
// threads from a million records on, where tables half that size took 256
// faults of 4 KiB pages each).
constexpr std::size_t kPartsPerThread = 2;
constexpr std::size_t kMostParts = 1024;

}  // namespace

PartitionedIndex::PartitionedIndex(Workers& workers, std::uint32_t records)
    : workers_(workers),
      router_(SeededHash::FreshSeed()),
      parts_(std::min<std::size_t>(kMostParts, std::size_t{workers.size()} * kPartsPerThread)),
      node_keys_(std::size_t{records} + 1),
      firsts_(std::size_t{records} / 64 + 1, 0),
      repeats_(std::size_t{records} / 64 + 1, 0) {
  // Each thread makes the tables of its share of the parts: the first touch
  // of their memory, a fault per page, is shared out too. The calling thread
  // goes on meanwhile (it creates the outputs and reads the first block);
  // the first Begin waits for the tables.
  tables_.resize(parts_);
  workers_.Start([this, records](unsigned part) {
    for (std::size_t q = part; q < parts_; q += workers_.size()) {
      tables_[q] = std::make_unique<KeyTable>();
      tables_[q]->Reserve(std::size_t{records} / parts_ + 1);
    }
  });
  task_ = [this](unsigned) { Decide(); };
}

PartitionedIndex::~PartitionedIndex() {
  try {
    workers_.Wait();
  } catch (...) {
    // The run is ending on another failure already.
  }
}

void PartitionedIndex::Begin(const char* records, std::uint32_t count) {
  workers_.Wait();  // the tables, for the first block; a failure to make them is thrown here
  block_ = records;
  count_ = count;
  chunks_ = (std::size_t{count} + kChunk - 1) / kChunk;
  keys_.resize(count);
  by_part_.resize(count);
  first_.resize(count);
  starts_.assign(chunks_ * (parts_ + 1), 0);
  firsts_of_.assign(chunks_ * parts_, 0);
  next_chunk_.store(0, std::memory_order_relaxed);
  next_part_.store(0, std::memory_order_relaxed);
  next_gather_.store(0, std::memory_order_relaxed);
  turn_ ^= 1;
  // Memory that is not touched again costs more than the work on it: the
  // room of the largest block is kept, and never cleared. It is made of
  // whole large blocks: a block of the log is a little less than one, and
  // in small pages its first touch took a fault for every 4 KiB, while the
  // program's thread waited for the first blocks.
  if (gathered_room_[turn_] < std::size_t{count} * kRecord) {
    const std::size_t room = WholeLargeBlocks(std::size_t{count} * kRecord);
    gathered_[turn_] = LargeArray<char>(room);
    gathered_room_[turn_] = room;
  }
  workers_.Start(task_);
}

PartitionedIndex::Routed PartitionedIndex::Finish() {
  workers_.Wait();
  records_ += count_;
  std::uint32_t firsts = 0;
  for (const std::uint32_t n : firsts_of_) firsts += n;
  node_count_ += firsts;
  const char* const gathered = gathered_[turn_].data();
  return {gathered, firsts, gathered + std::size_t{firsts} * kRecord, count_ - firsts};
}

// A thread's work on a block, in three steps, each piece taken by whichever
// thread is free: the keys of a chunk of records, and the chunk's records
// ordered by part; then a part's decisions, chunk after chunk, in record
// order; then a chunk's records gathered, after those of the chunks before.
void PartitionedIndex::Decide() {
  const std::size_t parts = parts_;
  const std::uint32_t before = records_;
  for (std::size_t c; (c = next_chunk_.fetch_add(1, std::memory_order_relaxed)) < chunks_;) {
    const std::size_t first = c * kChunk;
    const std::size_t end = std::min<std::size_t>(count_, first + kChunk);
    std::uint32_t* const starts = &starts_[c * (parts + 1)];
    std::array<std::uint16_t, kChunk> part_of;
    for (std::size_t i = first; i < end; ++i) {
      const std::uint32_t key = KeyOfRecord(block_ + i * kRecord);
      keys_[i] = key;
      const auto part = static_cast<std::uint16_t>(((router_(key) >> 32) * parts) >> 32);
      part_of[i - first] = part;
      ++starts[part + 1];
    }
    for (std::size_t q = 0; q < parts; ++q) starts[q + 1] += starts[q];
    std::array<std::uint32_t, kMostParts> next;
    std::copy(starts, starts + parts, next.begin());
    for (std::size_t i = first; i < end; ++i) {
      by_part_[first + next[part_of[i - first]]++] = static_cast<std::uint16_t>(i - first);
    }
  }
  if (!workers_.Meet()) return;

  for (std::size_t q; (q = next_part_.fetch_add(1, std::memory_order_relaxed)) < parts;) {
    KeyTable& table = *tables_[q];
    for (std::size_t c = 0; c < chunks_; ++c) {
      const std::uint32_t* const starts = &starts_[c * (parts + 1)];
      const std::uint16_t* const mine = &by_part_[c * kChunk];
      const std::size_t from = starts[q];
      const std::size_t to = starts[q + 1];
      const std::size_t base = c * kChunk;
      for (std::size_t j = from; j < std::min(to, from + kAhead); ++j) {
        table.Prefetch(keys_[base + mine[j]]);
      }
      std::uint32_t firsts = 0;
      for (std::size_t j = from; j < to; ++j) {
        if (j + kAhead < to) table.Prefetch(keys_[base + mine[j + kAhead]]);
        const std::size_t i = base + mine[j];
        const std::uint32_t found =
            table.FindOrAdd(keys_[i], before + static_cast<std::uint32_t>(i) + 1);
        first_[i] = found == 0 ? 1 : 0;
        firsts += found == 0 ? 1 : 0;
        if (found != 0) {
          std::atomic_ref<std::uint64_t>(repeats_[found / 64])
              .fetch_or(std::uint64_t{1} << (found % 64), std::memory_order_relaxed);
        }
      }
      firsts_of_[c * parts + q] = firsts;
    }
  }
  if (!workers_.Meet()) return;  // every record of the block decided

  std::uint32_t block_firsts = 0;
  for (const std::uint32_t n : firsts_of_) block_firsts += n;
  char* const firsts_out = gathered_[turn_].data();
  char* const repeats_out = firsts_out + std::size_t{block_firsts} * kRecord;
  for (std::size_t c; (c = next_gather_.fetch_add(1, std::memory_order_relaxed)) < chunks_;) {
    std::uint32_t first_at = 0;  // firsts of the chunks before this one
    for (std::size_t k = 0; k < c * parts; ++k) first_at += firsts_of_[k];
    const std::size_t first = c * kChunk;
    const std::size_t end = std::min<std::size_t>(count_, first + kChunk);
    std::uint32_t repeat_at = static_cast<std::uint32_t>(first) - first_at;
    std::uint32_t node = node_count_ + first_at;  // nodes before this chunk's first
    // The first records' bits go a word at a time: an atomic or for every
    // record took a twelfth of the team's work on a block. Only the words at
    // either end of a chunk may be another chunk's too.
    std::size_t word = (before + first + 1) / 64;
    std::uint64_t bits = 0;
    const auto set = [&] {
      if (bits != 0) {
        std::atomic_ref<std::uint64_t>(firsts_[word]).fetch_or(bits, std::memory_order_relaxed);
      }
    };
    for (std::size_t i = first; i < end;) {
      // A run of firsts or of repeats goes in one copy.
      std::size_t run_end = i + 1;
      while (run_end < end && first_[run_end] == first_[i]) ++run_end;
      const std::size_t n = run_end - i;
      if (first_[i] != 0) {
        std::memcpy(firsts_out + std::size_t{first_at} * kRecord, block_ + i * kRecord,
                    n * kRecord);
        for (std::size_t k = i; k < run_end; ++k) {
          node_keys_[node++] = keys_[k];
          const std::uint32_t record = before + static_cast<std::uint32_t>(k) + 1;
          if (record / 64 != word) {
            set();
            word = record / 64;
            bits = 0;
          }
          bits |= std::uint64_t{1} << (record % 64);
        }
        first_at += static_cast<std::uint32_t>(n);
      } else {
        std::memcpy(repeats_out + std::size_t{repeat_at} * kRecord, block_ + i * kRecord,
                    n * kRecord);
        repeat_at += static_cast<std::uint32_t>(n);
      }
      i = run_end;
    }
    set();
  }
}

std::uint32_t PartitionedIndex::WriteTree(const WriteRun& write,
                                          const std::function<void()>& checkpoint) {
  workers_.Wait();  // the tables, when no block came
  tables_.clear();  // their memory goes back before the tree's is taken
  const std::size_t count = node_count_;
  if (count == 0) return 0;
  // By node: whether its key came again, from the bits of its first record.
  // Each thread takes a share of the records, and numbers their first
  // records from the count of those in the shares before its own.
  std::vector<std::uint64_t> repeated(count / 64 + 1, 0);
  const unsigned parts = workers_.size();
  std::vector<std::size_t> nodes_of(parts, 0);
  workers_.Run([&](unsigned part) {
    const Share share = ShareOf(firsts_.size(), part, parts);
    std::size_t mine = 0;
    for (std::size_t w = share.first; w < share.end; ++w) mine += std::popcount(firsts_[w]);
    nodes_of[part] = mine;
    if (!workers_.Meet()) return;
    std::size_t node = 0;
    for (unsigned q = 0; q < part; ++q) node += nodes_of[q];
    // A word of bits is set at once; the first and the last of a share may
    // be another thread's too.
    std::size_t word = node / 64;
    std::uint64_t bits = 0;
    const auto set = [&] {
      if (bits != 0) {
        std::atomic_ref<std::uint64_t>(repeated[word]).fetch_or(bits, std::memory_order_relaxed);
      }
    };
    for (std::size_t w = share.first; w < share.end; ++w) {
      for (std::uint64_t f = firsts_[w]; f != 0; f &= f - 1, ++node) {
        if (node / 64 != word) {
          set();
          word = node / 64;
          bits = 0;
        }
        if ((repeats_[w] >> std::countr_zero(f)) & 1) bits |= std::uint64_t{1} << (node % 64);
      }
    }
    set();
  });
  std::vector<std::uint64_t>().swap(firsts_);
  std::vector<std::uint64_t>().swap(repeats_);
  checkpoint();

  KeyTable::Drained keys;
  keys.room = 2 * count;
  keys.count = count;
  keys.values = LargeArray<std::uint64_t>(keys.room);
  std::uint64_t* const values = keys.values.data();
  workers_.Run([&](unsigned part) {
    const Share share = ShareOf(count, part, workers_.size());
    for (std::size_t i = share.first; i < share.end; ++i) {
      values[i] = std::uint64_t{node_keys_[i]} << 32 | (i + 1);
    }
  });
  TreeShape shape(std::move(keys), &workers_);
  checkpoint();
  return shape.WriteNodes(
      [&](std::uint32_t n) { return StoredNode(node_keys_[n - 1], n); },
      [&](std::uint32_t n) { return ((repeated[(n - 1) / 64] >> ((n - 1) % 64)) & 1) != 0; }, write,
      checkpoint);
}

}  // namespace dupsweep
