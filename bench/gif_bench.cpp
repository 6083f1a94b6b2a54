// Animated GIFs of flights: prismel-replay renders a 10-second flight on the
// headless machine and encodes it, timed from start to end as a user waits
// for it; the size of the picture it writes is counted too. The same file
// optimised by gifsicle -O3 is measured beside it, and both are decoded and
// must show the same pictures frame for frame, as must the file the older
// build named by PRISMEL_BASE_REPLAY writes, whose time is measured too.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/scratch_testing.h"
#include "fastest.h"

extern char** environ;

namespace {

// UP to figure `index` of the list, the red/green view if asked, then ten
// seconds at 70 frames a second with the figure spun by Q and W, held for
// `hold` frames (the rest of the flight it turns on and slows down).
std::string flight(int index, bool red_green, long hold, long* frames) {
  std::string s;
  long f = 1;
  for (int i = 0; i < index; ++i, f += 2)
    s += std::to_string(f) + " press UP\n" + std::to_string(f + 1) + " release UP\n";
  if (red_green) {
    s += std::to_string(f) + " press KPENTER\n" + std::to_string(f + 1) + " release KPENTER\n";
    f += 2;
  }
  s += std::to_string(f) + " press Q\n" + std::to_string(f) + " press W\n";
  if (hold < 700)
    s += std::to_string(f + hold) + " release Q\n" + std::to_string(f + hold) + " release W\n";
  *frames = f + 700;
  return s;
}

// Runs a program to its end; false unless it exits with status 0.
bool run(const char* const* argv) {
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The pictures a GIF shows: for each frame its delay and a digest of the
// whole canvas in colours after it, as a viewer composes it.
std::vector<unsigned long long> shown(const std::string& path) {
  std::vector<unsigned long long> out;
  int err = 0;
  GifFileType* g = DGifOpenFileName(path.c_str(), &err);
  if (!g) return out;
  if (DGifSlurp(g) != GIF_OK) {
    DGifCloseFile(g, &err);
    return out;
  }
  std::vector<GifColorType> canvas(size_t(g->SWidth) * g->SHeight, GifColorType{0, 0, 0});
  for (int i = 0; i < g->ImageCount; ++i) {
    const SavedImage& s = g->SavedImages[i];
    GraphicsControlBlock gcb;
    DGifSavedExtensionToGCB(g, i, &gcb);
    const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : g->SColorMap;
    for (int y = 0; y < s.ImageDesc.Height; ++y)
      for (int x = 0; x < s.ImageDesc.Width; ++x) {
        const int v = s.RasterBits[size_t(y) * s.ImageDesc.Width + x];
        if (v == gcb.TransparentColor || v >= map->ColorCount) continue;
        canvas[size_t(s.ImageDesc.Top + y) * g->SWidth + s.ImageDesc.Left + x] = map->Colors[v];
      }
    unsigned long long h = 1469598103934665603ull ^ unsigned(gcb.DelayTime);
    for (const GifColorType& c : canvas)
      h = ((((h ^ c.Red) * 1099511628211ull) ^ c.Green) * 1099511628211ull ^ c.Blue) *
          1099511628211ull;
    out.push_back(h);
  }
  DGifCloseFile(g, &err);
  return out;
}

double megabytes(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return double(st.st_size) / (1024.0 * 1024.0);
}

void gif_of_flight(benchmark::State& state, int index, bool red_green, long hold, bool base) {
  const char* replay = PRISMEL_REPLAY;
  if (base) {
    replay = std::getenv("PRISMEL_BASE_REPLAY");
    if (!replay || !*replay) {
      state.SkipWithError("no older build to compare with (PRISMEL_BASE_REPLAY)");
      return;
    }
  }
  const scratch_testing::ScratchDir scratch("bench-gif");
  const std::string dir = scratch.string();
  long frames = 0;
  std::ofstream(dir + "/flight.keys") << flight(index, red_green, hold, &frames);
  const std::string gif = dir + "/flight.gif";
  const std::string frames_text = std::to_string(frames);
  const std::string keys_path = dir + "/flight.keys";
  auto replay_to = [&](const char* program, const std::string& out) {
    const char* argv[] = {program, "--dir",      PRISMEL_FIGURES,     "--keys", keys_path.c_str(),
                          "--frames", frames_text.c_str(), "--gif", out.c_str(),  nullptr};
    return run(argv);
  };
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = replay_to(replay, gif);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!ok) {
      state.SkipWithError("prismel-replay failed");
      return;
    }
  }
  state.counters["gif_mb"] = megabytes(gif);
  state.counters["frames"] = double(frames);
  if (base) return;

  const std::vector<unsigned long long> ours = shown(gif);
  if (ours.empty()) {
    state.SkipWithError("our GIF does not decode");
    return;
  }
  const std::string optimised = dir + "/gifsicle.gif";
  const char* gifsicle[] = {"gifsicle", "-O3", gif.c_str(), "-o", optimised.c_str(), nullptr};
  if (!run(gifsicle)) {
    state.SkipWithError("gifsicle -O3 failed (is gifsicle installed?)");
    return;
  }
  state.counters["gifsicle_mb"] = megabytes(optimised);
  if (shown(optimised) != ours) {
    state.SkipWithError("gifsicle's file shows other pictures");
    return;
  }
  const char* older = std::getenv("PRISMEL_BASE_REPLAY");
  if (older && *older) {
    const std::string base_gif = dir + "/base.gif";
    if (!replay_to(older, base_gif) || shown(base_gif) != ours) {
      state.SkipWithError("the older build's file shows other pictures");
      return;
    }
    state.counters["base_mb"] = megabytes(base_gif);
  }
  state.counters["frames_shown"] = double(ours.size());
}

// Spinning all the time: the most drawing and the most change. The
// README's lsphe12 flight: spun for two seconds, then coasting. Each also
// by the older build, when there is one.
[[maybe_unused]] const bool registered = [] {
  struct Flight {
    const char* name;
    int index;
    bool red_green;
    long hold;
  };
  for (const Flight f : {Flight{"lsphe80_red_green", 28, true, 700}, Flight{"lsphe12_white", 8, false, 120}})
    for (bool base : {false, true})
      benchmark::RegisterBenchmark((std::string("gif/") + f.name + (base ? "/base" : "")).c_str(),
                                   gif_of_flight, f.index, f.red_green, f.hold, base)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("min", bench::fastest);
  return true;
}();

}  // namespace
