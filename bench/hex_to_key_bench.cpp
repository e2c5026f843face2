// Benchmark: HexToKey over scanner-like signatures, eight digits each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "logrec/hex_to_key.h"

namespace {

// Eight upper-case hexadecimal digits per signature, as the scanner writes
// them, laid out back to back.
std::string Signatures(std::size_t count) {
  std::string text(count * 8 + 1, '\0');
  std::uint32_t x = 0x12345678;
  for (std::size_t i = 0; i < count; ++i) {
    x = x * 1664525 + 1013904223;
    std::snprintf(text.data() + i * 8, 9, "%08X", x);
  }
  text.resize(count * 8);
  return text;
}

void BM_HexToKey(benchmark::State& state) {
  constexpr std::size_t kCount = 4096;
  const std::string text = Signatures(kCount);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dupsweep::HexToKey(std::string_view(text.data() + i * 8, 8)));
    i = (i + 1) % kCount;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HexToKey);

}  // namespace
