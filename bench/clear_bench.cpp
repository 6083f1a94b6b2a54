// Clear: clearviewport on a page against memset of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "fastest.h"
#include "platform/graphics.h"
#include "platform/headless.h"

namespace {

// One byte a pixel: a 640x350 page comes to 224000 bytes. Both benchmarks report their rate
// against this size, so their bytes per second compare directly.
constexpr size_t kPageBytes = size_t(SCREEN_WIDTH) * SCREEN_HEIGHT;

void clear_viewport(benchmark::State& state) {
  headless::reset();
  int driver = VGA, mode = VGAMED;
  initgraph(&driver, &mode, "");
  setvisualpage(0);
  // Page 0 is on show while page 1 is cleared, the same page that memset_page fills.
  setactivepage(1);
  for (auto _ : state) {
    clearviewport();
    benchmark::DoNotOptimize(headless::page_pixels(1));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPageBytes));
  closegraph();
}
BENCHMARK(clear_viewport)->Name("clear/clearviewport")->ComputeStatistics("min", bench::fastest);

// The same bytes: the page that clearviewport clears.
void memset_page(benchmark::State& state) {
  headless::reset();
  auto* page = const_cast<uint8_t*>(headless::page_pixels(1));
  for (auto _ : state) {
    std::memset(page, 0, kPageBytes);
    benchmark::DoNotOptimize(page);
    // Makes the compiler treat the page as read after each pass; without it, repeated identical
    // fills could be dropped as dead stores.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPageBytes));
}
BENCHMARK(memset_page)->Name("clear/memset")->ComputeStatistics("min", bench::fastest);

}  // namespace
