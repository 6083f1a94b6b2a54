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
#include "import/model_import.h"

namespace {

// A sphere of about `triangles` triangles: rings x segments quads, each in
// two triangles.
std::string sphere_stl(long triangles) {
  const int segments = int(std::sqrt(double(triangles)));
  const int rings = int(triangles / (2 * segments));
  const std::string path =
      (scratch_testing::process_dir() / ("sphere_" + std::to_string(triangles) + ".stl")).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "";
  char header[80] = "prismel benchmark sphere";
  std::fwrite(header, 1, sizeof header, f);
  const uint32_t count = uint32_t(2L * rings * segments);
  std::fwrite(&count, 4, 1, f);
  auto point = [&](int r, int s, float* out) {
    const double t = M_PI * r / rings, p = 2 * M_PI * (s % segments) / segments;
    out[0] = float(std::sin(t) * std::cos(p));
    out[1] = float(std::sin(t) * std::sin(p));
    out[2] = float(std::cos(t));
  };
  auto facet = [&](const float* a, const float* b, const float* c) {
    float record[12] = {0, 0, 0};
    std::memcpy(record + 3, a, 12);
    std::memcpy(record + 6, b, 12);
    std::memcpy(record + 9, c, 12);
    const uint16_t attribute = 0;
    std::fwrite(record, 4, 12, f);
    std::fwrite(&attribute, 2, 1, f);
  };
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      float a[3], b[3], c[3], d[3];
      point(r, s, a);
      point(r + 1, s, b);
      point(r + 1, s + 1, c);
      point(r, s + 1, d);
      facet(a, b, c);
      facet(a, c, d);
    }
  }
  std::fclose(f);
  return path;
}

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
  const std::string path = sphere_stl(triangles);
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
  const std::string path = sphere_stl(triangles);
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
