// Importing large models: a closed, finely meshed sphere written as a
// binary STL (every corner repeated, as scanners write them), read, welded,
// simplified to fit and turned into figure text. The peak memory of the
// largest import is measured in a child process of its own, so that nothing
// else of this process counts.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "../tests/scratch_testing.h"
#include "fastest.h"
#include "sphere_stl.h"
#include "import/model_import.h"

namespace {

bool import_once(const std::string& path, size_t* lines) {
  model_import::Model model;
  std::string error;
  if (!model_import::read_model(path, &model, &error)) return false;
  const model_import::Result r = model_import::build_figure(model, {});
  if (!r.ok) return false;
  *lines = model_import::figure_text(r.figure, "sphere").size();
  return true;
}

void import_time(benchmark::State& state) {
  const long triangles = state.range(0);
  const std::string path = bench::sphere_stl(triangles);
  for (auto _ : state) {
    size_t size = 0;
    if (!import_once(path, &size)) {
      state.SkipWithError("the model did not import");
      break;
    }
    benchmark::DoNotOptimize(size);
  }
  state.counters["triangles"] = double(triangles);
  std::remove(path.c_str());
}

void import_memory(benchmark::State& state) {
  const long triangles = state.range(0);
  const std::string path = bench::sphere_stl(triangles);
  double peak_mb = 0;
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      size_t size = 0;
      _exit(import_once(path, &size) ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the model did not import");
      break;
    }
    peak_mb = double(usage.ru_maxrss) / 1024.0;
  }
  state.counters["peak_rss_mb"] = peak_mb;
  state.counters["triangles"] = double(triangles);
  std::remove(path.c_str());
}

BENCHMARK(import_time)
    ->Name("import/time")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min", bench::fastest);
BENCHMARK(import_memory)
    ->Name("import/memory")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min", bench::fastest);

}  // namespace
