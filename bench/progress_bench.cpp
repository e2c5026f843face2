// Benchmark: the progress line's cost per record, on a terminal and off one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/posix/clock.h"
#include "screen/progress_line.h"

namespace {

// A terminal that takes the repaints and throws them away.
class DiscardingTerminal final : public dupsweep::Console {
 public:
  explicit DiscardingTerminal(bool terminal) : terminal_(terminal) {}
  int Width() const override { return 80; }
  bool IsTerminal() const override { return terminal_; }
  void Flush() override {}
  std::uint64_t bytes = 0;

 protected:
  void Emit(std::string_view text) override { bytes += text.size(); }

 private:
  bool terminal_;
};

// What the progress line costs the pass per record, on a terminal (repainted
// at most every 40 ms, by the real clock) and elsewhere (painted once).
void BM_ProgressLineShow(benchmark::State& state) {
  DiscardingTerminal console(state.range(0) != 0);
  dupsweep::PosixClock clock;
  dupsweep::ProgressLine progress(console, clock);
  std::uint32_t line = 0;
  for (auto _ : state) {
    progress.Show(++line);
    benchmark::ClobberMemory();
  }
  progress.Settle();
  benchmark::DoNotOptimize(console.bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProgressLineShow)->ArgName("terminal")->Arg(1)->Arg(0);

}  // namespace
