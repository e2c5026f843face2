// Signatures chosen against the usual fixed hashes, against random ones of
// the same count: the key table draws its hash afresh, so both should cost
// the same. Each chosen set shares the top 11 bits of one fixed hash, which
// would pile every key of it onto one 2048th of a table using that hash.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "flood_keys.h"
#include "index/key_table.h"
#include "key_sequences.h"

namespace {

constexpr std::size_t kMostKeys = 1 << 20;

// Built once per hash: the first 2^20 keys whose hashes have 11 top bits of
// 0, found in the lower half of the key range or so. Smaller counts take the
// first of them, which share the same bits.
const std::vector<std::uint32_t>& Flood(std::size_t which) {
  static std::map<std::size_t, std::vector<std::uint32_t>> built;
  auto found = built.find(which);
  if (found == built.end()) {
    found = built
                .emplace(which,
                         dupsweep::testing::FloodKeys(dupsweep::testing::FixedHashes()[which].hash,
                                                      kMostKeys, 11, std::uint64_t{1} << 32))
                .first;
  }
  return found->second;
}

// Every key new once, then met again, as the pass asks: each key's home
// fetched a few keys ahead.
void Lookups(benchmark::State& state, const std::vector<std::uint32_t>& keys, std::size_t count) {
  constexpr std::size_t kAhead = 16;
  for (auto _ : state) {
    dupsweep::KeyTable table;
    table.Reserve(2 * count);
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) table.Prefetch(keys[i + kAhead]);
        benchmark::DoNotOptimize(table.FindOrAdd(keys[i], static_cast<std::uint32_t>(i + 1)));
      }
    }
    benchmark::DoNotOptimize(table.Drain());
  }
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<std::int64_t>(count));
}

void BM_KeyTableRandom(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  Lookups(state, dupsweep::testing::RandomKeys(7, count), count);
}

void BM_KeyTableChosen(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint32_t>& keys = Flood(static_cast<std::size_t>(state.range(1)));
  if (keys.size() < count) {
    state.SkipWithError("too few chosen keys");
    return;
  }
  state.SetLabel(dupsweep::testing::FixedHashes()[static_cast<std::size_t>(state.range(1))].name);
  Lookups(state, keys, count);
}

void ChosenArgs(benchmark::internal::Benchmark* b) {
  for (const std::int64_t count : {131072, 524288, 1048576}) {
    for (std::size_t hash = 0; hash < dupsweep::testing::FixedHashes().size(); ++hash) {
      b->Args({count, static_cast<std::int64_t>(hash)});
    }
  }
}

BENCHMARK(BM_KeyTableRandom)->Arg(131072)->Arg(524288)->Arg(1048576)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyTableChosen)->Apply(ChosenArgs)->Unit(benchmark::kMillisecond);

}  // namespace
