// Lines: our `line` into an 8-bit page against SDL's software renderer on
// an 8-bit surface, on the same seeded sets.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "fastest.h"
#include "line_sets.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "platform/palette.h"

namespace {

using bench::LineSet;

// Built on the first call and kept for the life of the process, so both drawers get identical
// segments. The order here must follow LineSet's enumerators, since the value is used as the
// index.
const std::vector<bench::Segment>& set_of(LineSet s) {
  static const std::vector<bench::Segment> sets[3] = {bench::make_set(LineSet::short_lines),
                                                      bench::make_set(LineSet::long_lines),
                                                      bench::make_set(LineSet::half_off)};
  return sets[int(s)];
}

// Counted once from the segments' geometry, not from what either drawer painted, so both report
// the same number for a set. The order again follows LineSet.
long long pixels_of(LineSet s) {
  static const long long n[3] = {bench::pixels_on_page(set_of(LineSet::short_lines)),
                                 bench::pixels_on_page(set_of(LineSet::long_lines)),
                                 bench::pixels_on_page(set_of(LineSet::half_off))};
  return n[int(s)];
}

// An item is one line, so 10 iterations give 150000 items. The two counters describe a single pass
// over the set and do not grow with the iterations.
void counters(benchmark::State& state, LineSet s) {
  state.SetItemsProcessed(int64_t(state.iterations()) * bench::kLinesPerSet);
  state.counters["lines"] = bench::kLinesPerSet;
  state.counters["pixels"] = double(pixels_of(s));
}

void ours(benchmark::State& state, LineSet s) {
  // Fetched before the timed loop, so generating the set is never part of the measurement.
  const auto& set = set_of(s);
  headless::reset();
  int driver = VGA, mode = VGAMED;
  initgraph(&driver, &mode, "");
  setvisualpage(0);
  setactivepage(1);  // drawn on the hidden page, as every frame is
  setcolor(15);
  for (auto _ : state) {
    for (const bench::Segment& l : set) line(l.x1, l.y1, l.x2, l.y2);
    benchmark::DoNotOptimize(headless::page_pixels(1));
    benchmark::ClobberMemory();
  }
  counters(state, s);
  closegraph();
}

void sdl(benchmark::State& state, LineSet s) {
  const auto& set = set_of(s);
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, SCREEN_WIDTH, SCREEN_HEIGHT, 8, SDL_PIXELFORMAT_INDEX8);
  // The renderer draws straight into the surface's memory. A failed surface leaves this null too,
  // so one check covers both.
  SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
  if (!renderer) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Color colours[16];
  for (int i = 0; i < 16; ++i)
    colours[i] = {kDefaultPalette[i].r, kDefaultPalette[i].g, kDefaultPalette[i].b, 255};
  SDL_SetPaletteColors(surface->format->palette, colours, 0, 16);
  // The colour is given as RGB, and SDL has to map it to an index of the surface's palette,
  // whereas setcolor takes the index itself.
  SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
  for (auto _ : state) {
    for (const bench::Segment& l : set) SDL_RenderDrawLine(renderer, l.x1, l.y1, l.x2, l.y2);
    SDL_RenderFlush(renderer);  // the renderer batches: draw them now
    benchmark::DoNotOptimize(surface->pixels);
    benchmark::ClobberMemory();
  }
  counters(state, s);
  // The renderer still refers to the surface, so it has to go first.
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
}

// The initialiser registers the benchmarks before main runs. Each set gives a pair whose names
// differ only in the drawer, such as lines/ours/short and lines/sdl/short.
[[maybe_unused]] const bool registered = [] {
  for (LineSet s : {LineSet::short_lines, LineSet::long_lines, LineSet::half_off}) {
    benchmark::RegisterBenchmark((std::string("lines/ours/") + bench::set_name(s)).c_str(), ours, s)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", bench::fastest);
    benchmark::RegisterBenchmark((std::string("lines/sdl/") + bench::set_name(s)).c_str(), sdl, s)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", bench::fastest);
  }
  return true;
}();

}  // namespace
