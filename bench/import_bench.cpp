// Importing large models: the generated sphere and terrain (big_models.h)
// read, welded, simplified to fit and turned into figure text. The peak
// memory of an import is measured in a child process of its own, so that
// nothing else of this process counts. Beside them: the same import on
// one core, the model library's bare read of the same files, and how far
// the simplified figure strays from the model's surface.
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "../tests/scratch_testing.h"
#include "big_models.h"
#include "fastest.h"
#include "import/model_import.h"

namespace {

enum class Kind { sphere_stl, terrain_stl, quads_obj };

std::string model_file(Kind kind, long triangles) {
  const char* names[] = {"sphere_", "terrain_", "quads_"};
  const std::string path =
      (scratch_testing::process_dir() /
       (names[int(kind)] + std::to_string(triangles) + (kind == Kind::quads_obj ? ".obj" : ".stl")))
          .string();
  const bool ok = kind == Kind::quads_obj
                      ? bench::write_quads_obj(path, triangles)
                      : bench::write_stl(path, triangles, kind == Kind::terrain_stl);
  return ok ? path : "";
}

bool import_once(const std::string& path, const model_import::Options& options, size_t* size,
                 model_import::FigureData* figure = nullptr) {
  model_import::Model model;
  std::string error;
  if (!model_import::read_model(path, &model, &error)) return false;
  model_import::Result r = model_import::build_figure(std::move(model), options);
  if (!r.ok) return false;
  *size = model_import::figure_text(r.figure, "model").size();
  if (figure != nullptr) *figure = std::move(r.figure);
  return true;
}

void import_time(benchmark::State& state, int threads) {
  const long triangles = state.range(0);
  const std::string path = model_file(Kind::sphere_stl, triangles);
  model_import::Options options;
  options.threads = threads;
  for (auto _ : state) {
    size_t size = 0;
    if (!import_once(path, options, &size)) {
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
  const std::string path = model_file(Kind::sphere_stl, triangles);
  double peak_mb = 0;
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      size_t size = 0;
      _exit(import_once(path, {}, &size) ? 0 : 1);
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

// The model library alone, with no post-processing: the floor of a read
// through it.
void assimp_read(benchmark::State& state, Kind kind) {
  const long triangles = state.range(0);
  const std::string path = model_file(kind, triangles);
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    if (scene == nullptr) {
      state.SkipWithError("the library did not read it");
      break;
    }
    benchmark::DoNotOptimize(scene->mNumMeshes);
  }
  state.counters["triangles"] = double(triangles);
  std::remove(path.c_str());
}

// How far from the model's surface the figure's lines run, sampled along
// each line, as a share of the model's radius. The sphere's surface is
// within 2e-6 of the unit sphere; of the terrain the height above or below
// its triangles is taken, which is never less than the distance.
void quality(benchmark::State& state, Kind kind) {
  const long triangles = state.range(0);
  const std::string path = model_file(kind, triangles);
  int rows, columns;
  bench::grid_of(triangles, &rows, &columns);
  auto height = [&](int r, int c) { return double(bench::terrain_height(r, c, rows, columns)); };
  double radius = 1;
  if (kind == Kind::terrain_stl) {
    double lo = 1e30, hi = -1e30;
    for (int r = 0; r <= rows; ++r)
      for (int c = 0; c <= columns; ++c)
        lo = std::min(lo, height(r, c)), hi = std::max(hi, height(r, c));
    radius = std::hypot(1.0, 1.0, (hi - lo) / 2);  // from the box's centre to its corners
  }
  auto away = [&](double x, double y, double z) {
    if (kind == Kind::sphere_stl) return std::fabs(std::hypot(x, y, z) - 1);
    // The cell, and the triangle of it, under (x, y).
    const double u_all = (x + 1) / 2 * columns, v_all = (y + 1) / 2 * rows;
    const int c = std::clamp(int(std::floor(u_all)), 0, columns - 1);
    const int r = std::clamp(int(std::floor(v_all)), 0, rows - 1);
    const double u = u_all - c, v = v_all - r;
    const double za = height(r, c), zb = height(r + 1, c), zc = height(r + 1, c + 1),
                 zd = height(r, c + 1);
    const double surface =
        v >= u ? za + (zb - za) * v + (zc - zb) * u : za + (zd - za) * u + (zc - zd) * v;
    return std::fabs(z - surface);
  };
  model_import::Options options;
  options.keep_units = true;  // the file's coordinates, to compare with it
  double worst = 0, lines = 0;
  for (auto _ : state) {
    size_t size = 0;
    model_import::FigureData figure;
    if (!import_once(path, options, &size, &figure)) {
      state.SkipWithError("the model did not import");
      break;
    }
    constexpr int kSamples = 16;
    for (const Line& l : figure.lines) {
      if (l.from < 0) continue;
      ++lines;
      const Vector& a = figure.points[size_t(l.from)];
      const Vector& b = figure.points[size_t(l.to)];
      for (int k = 0; k <= kSamples; ++k) {
        const double t = double(k) / kSamples;
        worst = std::max(worst, away(a.x + (double(b.x) - a.x) * t, a.y + (double(b.y) - a.y) * t,
                                     a.z + (double(b.z) - a.z) * t));
      }
    }
  }
  state.counters["max_error_pct"] = 100 * worst / radius;
  state.counters["lines"] = lines;
  std::remove(path.c_str());
}

// meshoptimizer's weld in one call over all the positions of the sphere's
// binary STL (whose -0 the reader has made +0): the importer calls it on
// groups of them instead, on its cores, because this took longer.
void weld_one_call(benchmark::State& state) {
  const long triangles = state.range(0);
  const std::string path = model_file(Kind::sphere_stl, triangles);
  model_import::Model model;
  std::string error;
  if (!model_import::read_model(path, &model, &error) || model.parts.size() != 1) {
    state.SkipWithError("the model did not read");
    return;
  }
  const std::vector<Vector>& positions = model.parts[0].positions;
  std::vector<unsigned> remap(positions.size());
  size_t points = 0;
  for (auto _ : state) {
    points = meshopt_generateVertexRemap(remap.data(), static_cast<const unsigned*>(nullptr),
                                         positions.size(), positions.data(), positions.size(),
                                         sizeof(Vector));
    benchmark::DoNotOptimize(remap.data());
  }
  state.counters["vertices"] = double(positions.size());
  state.counters["points"] = double(points);
  std::remove(path.c_str());
}

BENCHMARK(weld_one_call)
    ->Name("import/weld_one_call")
    ->Arg(1000000)
    ->Arg(5000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min", bench::fastest);
BENCHMARK_CAPTURE(import_time, all_cores, 0)
    ->Name("import/time")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min", bench::fastest);
BENCHMARK_CAPTURE(import_time, one_core, 1)
    ->Name("import/one_core")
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
BENCHMARK_CAPTURE(assimp_read, stl, Kind::sphere_stl)
    ->Name("import/assimp_read/stl")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min", bench::fastest);
BENCHMARK_CAPTURE(assimp_read, obj, Kind::quads_obj)
    ->Name("import/assimp_read/obj")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min", bench::fastest);
BENCHMARK_CAPTURE(quality, sphere, Kind::sphere_stl)
    ->Name("import/quality/sphere")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min", bench::fastest);
BENCHMARK_CAPTURE(quality, terrain, Kind::terrain_stl)
    ->Name("import/quality/terrain")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min", bench::fastest);

}  // namespace
