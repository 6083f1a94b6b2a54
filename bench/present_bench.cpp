// Present: what the windowed backend does with one 640x350 page each
// refresh, on SDL's dummy video driver. The steps are those of the backend's
// present: take the visual page when it changed, compare it with the one on
// show, convert it through the 16-entry colour table straight into the
// streaming texture's locked pixels, and copy that to the window.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fastest.h"
#include "line_sets.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "platform/palette.h"
#include "platform/screen.h"
#include "platform/sdl_present.h"

namespace {

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  uint32_t lut[16] = {};
  std::string error;

  Window(int w, int h) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      error = SDL_GetError();
      return;
    }
    window = SDL_CreateWindow("PRISMEL", 0, 0, w, h, 0);
    if (!window) {
      error = SDL_GetError();
      return;
    }
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    Uint32 format = SDL_GetWindowPixelFormat(window);
    if (format == SDL_PIXELFORMAT_UNKNOWN || SDL_BYTESPERPIXEL(format) != 4)
      format = SDL_PIXELFORMAT_ARGB8888;
    if (renderer)
      texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, SCREEN_WIDTH,
                                  SCREEN_HEIGHT);
    if (!texture) {
      error = SDL_GetError();
      return;
    }
    SDL_PixelFormat* pf = SDL_AllocFormat(format);
    for (int i = 0; i < 16; ++i)
      lut[i] = SDL_MapRGB(pf, kDefaultPalette[i].r, kDefaultPalette[i].g, kDefaultPalette[i].b);
    SDL_FreeFormat(pf);
  }
  ~Window() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool upload(const uint8_t* page) { return upload_page(texture, page, lut); }

  void show() { show_page(renderer, texture); }
};

// Two different pictures on the two pages, as in a running frame loop.
void draw_pages() {
  headless::reset();
  int driver = VGA, mode = VGAMED;
  initgraph(&driver, &mode, "");
  const auto set = bench::make_set(bench::LineSet::long_lines);
  for (int page = 0; page < 2; ++page) {
    setactivepage(page);
    for (size_t i = size_t(page); i < set.size(); i += 20) {
      setcolor(int(i % 16));
      line(set[i].x1, set[i].y1, set[i].x2, set[i].y2);
    }
  }
}

// Conversion and upload only: lock, convert, unlock.
void upload(benchmark::State& state) {
  draw_pages();
  Window win(SCREEN_WIDTH, SCREEN_HEIGHT);
  if (!win.error.empty()) {
    state.SkipWithError(win.error.c_str());
    return;
  }
  int page = 0;
  for (auto _ : state) {
    if (!win.upload(headless::page_pixels(page))) state.SkipWithError(SDL_GetError());
    page ^= 1;
  }
  closegraph();
}

// The whole present, the page changing every time.
void present(benchmark::State& state, int w, int h) {
  draw_pages();
  Window win(w, h);
  if (!win.error.empty()) {
    state.SkipWithError(win.error.c_str());
    return;
  }
  std::vector<uint8_t> staging(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT), shown(staging.size());
  uint64_t seen = 0;
  int page = 0;
  for (auto _ : state) {
    setvisualpage(page);
    page ^= 1;
    if (screen().copy_visual(staging.data(), &seen) &&
        std::memcmp(staging.data(), shown.data(), shown.size()) != 0) {
      shown.swap(staging);
      win.upload(shown.data());
    }
    win.show();
  }
  closegraph();
}

[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark("present/upload", upload)
      ->Unit(benchmark::kMicrosecond)
      ->ComputeStatistics("min", bench::fastest);
  benchmark::RegisterBenchmark("present/whole/640x350", present, SCREEN_WIDTH, SCREEN_HEIGHT)
      ->Unit(benchmark::kMicrosecond)
      ->ComputeStatistics("min", bench::fastest);
  benchmark::RegisterBenchmark("present/whole/960x720", present, 960, 720)
      ->Unit(benchmark::kMicrosecond)
      ->ComputeStatistics("min", bench::fastest);
  return true;
}();

}  // namespace
