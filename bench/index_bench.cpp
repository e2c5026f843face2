// Benchmarks: the index engines on random and ascending keys, and the tree's shape.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/record_files.h"
#include "index/duplicate_index.h"
#include "index/key_table.h"
#include "index/tree_shape.h"
#include "platform/posix/file_system.h"
#include "temp_dir.h"

namespace {

using dupsweep::RecordFiles;

constexpr dupsweep::IndexSites kSites{dupsweep::Site{1}, dupsweep::Site{2}, dupsweep::Site{3},
                                      dupsweep::Site{4}, dupsweep::Site{5}, dupsweep::Site{6},
                                      dupsweep::Site{7}};

enum Order { kRandom, kAscending };

// Keys with about one repeat in ten, as in a scanner's log.
std::vector<std::uint32_t> Keys(std::size_t count, Order order) {
  std::vector<std::uint32_t> keys;
  keys.reserve(count);
  // The fixed, nonzero start gives the same keys on each run, so the engines are measured on equal
  // input. It must not be 0: the three shift-and-xor steps would then yield 0 forever.
  std::uint64_t x = 88172645463325252ULL;
  std::uint32_t ascending = 0;
  for (std::size_t i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The test of i keeps the first key from being a repeat, when there is no earlier key to take.
    // A random repeat may be any earlier key; an ascending one is the key just before, so the
    // sequence never falls.
    if (i > 0 && x % 10 == 0) {
      keys.push_back(order == kRandom ? keys[(x >> 8) % keys.size()] : keys.back());
    } else {
      // Steps run from 1 to 4000, so a million keys reach at most 4,000,000,000, still below 2^32.
      // Ten million would average about 18,000,000,000 and wrap, breaking the ascending order.
      ascending += 1 + static_cast<std::uint32_t>((x >> 32) % 4000);
      keys.push_back(order == kRandom ? static_cast<std::uint32_t>(x >> 16) : ascending);
    }
  }
  return keys;
}

// Builds a whole index file from the keys, as one conversion pass would.
void RunEngine(benchmark::State& state, Order order, dupsweep::IndexEngine engine) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)), order);
  const dupsweep::testing::TempDir dir;
  const std::string name = (dir / "INDEX.TRE").string();
  dupsweep::PosixFileSystem fs;
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration must start without the index file the last one left; the removal is kept out
    // of the measured time.
    std::filesystem::remove(name);
    state.ResumeTiming();
    RecordFiles files(fs);
    const auto index = dupsweep::DuplicateIndex::Open(engine, files, name, kSites);
    index->InitIndex();
    std::uint32_t unique = 0;
    for (const std::uint32_t key : keys) {
      // The number offered is the one a new key would take, and it is used up only when the call
      // returns 0. Keys A, B, A are offered 1, 2 and 3, and unique ends at 2.
      if (index->InsertKey(key, unique + 1) == 0) ++unique;
    }
    // Closing is timed too, so work an engine puts off until then still counts.
    benchmark::DoNotOptimize(index->Close());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashedIndexRandom(benchmark::State& state) {
  RunEngine(state, kRandom, dupsweep::IndexEngine::kHashed);
}
void BM_HashedIndexAscending(benchmark::State& state) {
  RunEngine(state, kAscending, dupsweep::IndexEngine::kHashed);
}
// The literal descent, one read per level through the file system.
void BM_LiteralIndexRandom(benchmark::State& state) {
  RunEngine(state, kRandom, dupsweep::IndexEngine::kLiteral);
}

BENCHMARK(BM_HashedIndexRandom)
    ->RangeMultiplier(10)
    ->Range(100000, 10000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashedIndexAscending)
    ->RangeMultiplier(10)
    ->Range(100000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralIndexRandom)->Arg(100000)->Unit(benchmark::kMillisecond);

// The tree's shape alone, from the keys as the table hands them over.
void BM_TreeShape(benchmark::State& state, Order order) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)), order);
  dupsweep::KeyTable table;
  std::uint32_t distinct = 0;
  for (const std::uint32_t key : keys) {
    if (table.FindOrAdd(key, distinct + 1) == 0) ++distinct;
  }
  const dupsweep::KeyTable::Drained drained = table.Drain();
  for (auto _ : state) {
    state.PauseTiming();
    // The shape takes its values by move, so each iteration needs a fresh copy, made while the
    // clock is stopped. All room slots are copied, not just count of them.
    dupsweep::LargeArray<std::uint64_t> values(drained.room);
    std::copy(drained.values.data(), drained.values.data() + drained.room, values.data());
    state.ResumeTiming();
    dupsweep::TreeShape shape(
        dupsweep::KeyTable::Drained{std::move(values), drained.count, drained.room, {}, 0});
    std::uint32_t deepest = 0;
    shape.ForEachNode([&](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t depth) {
      deepest = std::max(deepest, depth);
    });
    benchmark::DoNotOptimize(deepest);
  }
  // Counts the keys generated, repeats included, although the shape is built from the distinct
  // ones only.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_TreeShape, random, kRandom)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TreeShape, ascending, kAscending)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
