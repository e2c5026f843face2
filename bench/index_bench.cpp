#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/record_files.h"
#include "index/fast_index.h"
#include "index/literal_index.h"
#include "index/ordered_keys.h"
#include "platform/posix_file_system.h"
#include "temp_dir.h"

namespace {

using dupsweep::IndexState;
using dupsweep::RecordFiles;

constexpr dupsweep::IndexSites kSites{1, 2, 3, 4};

enum Order { kRandom, kAscending };

// Keys with about one repeat in ten, as in a scanner's log.
std::vector<std::uint32_t> Keys(std::size_t count, Order order) {
  std::vector<std::uint32_t> keys;
  keys.reserve(count);
  std::uint64_t x = 88172645463325252ULL;
  std::uint32_t ascending = 0;
  for (std::size_t i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    if (i > 0 && x % 10 == 0) {
      keys.push_back(order == kRandom ? keys[(x >> 8) % keys.size()] : keys.back());
    } else {
      ascending += 1 + static_cast<std::uint32_t>((x >> 32) % 4000);
      keys.push_back(order == kRandom ? static_cast<std::uint32_t>(x >> 16) : ascending);
    }
  }
  return keys;
}

// Builds a whole index file from the keys, as one conversion pass would.
template <typename Engine>
void RunEngine(benchmark::State& state, Order order, RecordFiles::Caching caching) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)), order);
  const dupsweep::testing::TempDir dir;
  const std::string name = (dir / "INDEX.TRE").string();
  dupsweep::PosixFileSystem fs;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(name);
    state.ResumeTiming();
    RecordFiles files(fs);
    const int tree = files.Open(name, dupsweep::IndexNode::kLength, 0, caching);
    IndexState index;
    Engine engine(files, tree, index, kSites);
    engine.InitIndex();
    std::uint32_t unique = 0;
    for (const std::uint32_t key : keys) {
      engine.InsertKey(key, unique + 1);
      if (index.FoundAt == 0) ++unique;
    }
    files.Close(tree, 0);
    benchmark::DoNotOptimize(index.NodeCount);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FastIndexRandom(benchmark::State& state) {
  RunEngine<dupsweep::FastIndex>(state, kRandom, RecordFiles::Caching::kResident);
}
void BM_FastIndexAscending(benchmark::State& state) {
  RunEngine<dupsweep::FastIndex>(state, kAscending, RecordFiles::Caching::kResident);
}
// The literal descent over a resident index file: the tree walked in memory.
void BM_LiteralIndexResidentRandom(benchmark::State& state) {
  RunEngine<dupsweep::LiteralIndex>(state, kRandom, RecordFiles::Caching::kResident);
}

BENCHMARK(BM_FastIndexRandom)
    ->RangeMultiplier(10)
    ->Range(100000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastIndexAscending)
    ->RangeMultiplier(10)
    ->Range(100000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralIndexResidentRandom)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The ordered key set alone, without the index file.
void BM_OrderedKeys(benchmark::State& state, Order order) {
  const auto keys = Keys(static_cast<std::size_t>(state.range(0)), order);
  for (auto _ : state) {
    dupsweep::OrderedKeys set;
    std::uint32_t record = 0;
    for (const std::uint32_t key : keys) {
      if (set.Find(key).match == nullptr) set.InsertAtFound(key, {++record, 1, record, 0});
    }
    benchmark::DoNotOptimize(set.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_OrderedKeys, random, kRandom)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OrderedKeys, ascending, kAscending)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
