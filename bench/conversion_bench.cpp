// Opening a big model twice: the first open runs prismel-import and keeps
// the figure in the cache, the second reads it from there. Both include
// loading the figure file, as the viewer does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "../tests/scratch_testing.h"
#include "fastest.h"
#include "figure/figure.h"
#include "shell/model_conversion.h"
#include "sphere_stl.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts, loads the figure, then calls remove_conversion whether or not the load worked, so the
// figure must be opened before that call. When the conversion fails, from_cache is left unwritten.
bool open_model(const std::string& path, bool* from_cache) {
  const Conversion c = convert_model(path);
  if (!c.ok) return false;
  Figure figure;
  const bool loaded = figure.Open(c.figure_path.c_str());
  remove_conversion(c);
  *from_cache = c.from_cache;
  return loaded;
}

void second_open(benchmark::State& state) {
  const long triangles = state.range(0);
  const std::string path = bench::sphere_stl(triangles);
  const std::filesystem::path cache = scratch_testing::fresh_subdir("cache");
  set_converter_program(PRISMEL_IMPORT);
  set_figure_cache_folder(cache.string());
  double first = 0, second = 0;
  long runs = 0;
  for (auto _ : state) {
    // Empties the cache on each pass, so that the first open has to convert and the second can
    // find only what the first one stored.
    std::filesystem::remove_all(cache);
    // Both flags start at the value the check below rejects, so a flag that is never set cannot
    // pass for a good run.
    bool hit1 = true, hit2 = false;
    const Clock::time_point t0 = Clock::now();
    const bool ok1 = open_model(path, &hit1);
    const Clock::time_point t1 = Clock::now();
    const bool ok2 = open_model(path, &hit2);
    const Clock::time_point t2 = Clock::now();
    if (!ok1 || !ok2 || hit1 || !hit2) {
      state.SkipWithError("the model did not convert, or the second open was not from the cache");
      break;
    }
    const double s1 = std::chrono::duration<double>(t1 - t0).count();
    const double s2 = std::chrono::duration<double>(t2 - t1).count();
    // Only the second open counts as the benchmark's time; the first is reported through the
    // counters alone.
    state.SetIterationTime(s2);
    first += s1;
    second += s2;
    ++runs;
  }
  // A failure on the first pass leaves runs at 0, and the averages would divide by it. With opens
  // of 4 s and 0.1 s, ratio_percent is 2.5.
  if (runs > 0) {
    state.counters["first_open_s"] = first / double(runs);
    state.counters["second_open_s"] = second / double(runs);
    state.counters["ratio_percent"] = 100.0 * second / first;
  }
  state.counters["triangles"] = double(triangles);
  std::filesystem::remove_all(cache);
  std::remove(path.c_str());
}

BENCHMARK(second_open)
    ->Name("conversion/second_open")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->ComputeStatistics("min", bench::fastest);

}  // namespace
