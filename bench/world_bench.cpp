// The World: one projection pass over the largest figures, and whole
// headless frames (Calc + Print + Clear) for every supplied figure, every
// view, from the start position and from the centre of the sphere.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/prismel.h"
#include "fastest.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "platform/interrupts.h"
#include "render/projection.h"

namespace {

// The scene as the program sets it up: camera at (0, 0, 28000) looking at
// the box at the origin in its start attitude, scale 10000. From the centre
// the camera is at (0, 0, 0), as SPACE puts it.
struct Stage {
  Camera camera{0.5236f};
  Box box;
  Figure figure;
  std::unique_ptr<World> world;

  Stage(const std::string& file, bool centre) {
    headless::reset();
    int driver = VGA, mode = VGAMED;
    initgraph(&driver, &mode, "");
    world = std::make_unique<World>(camera);
    figure.Open(file.c_str());
    figure.scale = 10000;
    box.Pos = Vector(0, 0, 0);
    camera.Pos = centre ? Vector(0, 0, 0) : Vector(0, 0, 28000);
    lines_to_draw = 65535;
  }
  ~Stage() { closegraph(); }
};

std::string figure_path(const char* name) { return std::string(PRISMEL_FIGURES) + "/" + name; }

void projection(benchmark::State& state, const char* name, bool centre) {
  Stage s(figure_path(name), centre);
  if (s.figure.n_point <= 0) {
    state.SkipWithError("figure not loaded");
    return;
  }
  for (auto _ : state) {
    s.world->Calc(s.figure, s.box.Pos, s.box.Rot, SM_MONO);
    benchmark::DoNotOptimize(s.world->point_x);
    benchmark::ClobberMemory();
    s.world->Clear();
  }
  state.counters["points"] = s.figure.n_point;
  state.SetItemsProcessed(int64_t(state.iterations()) * s.figure.n_point);
}

// The same pass's points through the loop built for any x86-64, as a
// processor without AVX2 or AVX-512 runs it.
void projection_portable(benchmark::State& state, const char* name) {
  Stage s(figure_path(name), false);
  if (s.figure.n_point <= 0) {
    state.SkipWithError("figure not loaded");
    return;
  }
  const projection::Pass pass =
      projection::make_pass(s.camera.Rot, s.camera.Pos, s.camera.focal_dist, 0, 0.84f);
  const projection::Placement placement{s.figure.point, s.figure.scale, s.box.Rot, s.box.Pos};
  for (auto _ : state) {
    projection::project_built(projection::Build::portable, pass, placement, s.figure.n_point,
                              s.world->point_x + 1, s.world->point_y + 1);
    benchmark::DoNotOptimize(s.world->point_x);
    benchmark::ClobberMemory();
  }
  state.counters["points"] = s.figure.n_point;
}

void frame(benchmark::State& state, const char* name, int mode, bool centre) {
  Stage s(figure_path(name), centre);
  if (s.figure.n_point <= 0) {
    state.SkipWithError("figure not loaded");
    return;
  }
  const long retraces = headless::retrace_count();
  for (auto _ : state) {
    s.world->Calc(s.figure, s.box.Pos, s.box.Rot, StereoMode(mode));
    s.world->Print();
    s.world->Clear();
  }
  // Each Print waited for exactly one retrace; the wait itself is timed
  // on its own (frame/retrace_wait) and taken off by the report.
  if (headless::retrace_count() - retraces != long(state.iterations()))
    state.SkipWithError("retraces");
  state.counters["lines"] = s.figure.n_line;
}

// The wait for one retrace, as Print does it, on the headless machine.
void retrace_wait(benchmark::State& state) {
  headless::reset();
  for (auto _ : state) {
    while (!(inportb(0x3DA) & 8)) {
    }
    while (inportb(0x3DA) & 8) {
    }
  }
}

const char* const kModes[3] = {"mono", "color", "lens"};

[[maybe_unused]] const bool registered = [] {
  for (const char* name : {"lsphe80.dta", "icosa16.dta", "tetra32.dta"}) {
    for (bool centre : {false, true}) {
      benchmark::RegisterBenchmark(
          (std::string("projection/") + name + (centre ? "/centre" : "/start")).c_str(), projection,
          name, centre)
          ->Unit(benchmark::kMicrosecond)
          ->ComputeStatistics("min", bench::fastest);
    }
  }
  benchmark::RegisterBenchmark("projection/lsphe80.dta/start/portable", projection_portable,
                               "lsphe80.dta")
      ->Unit(benchmark::kMicrosecond)
      ->ComputeStatistics("min", bench::fastest);
  benchmark::RegisterBenchmark("frame/retrace_wait", retrace_wait)
      ->ComputeStatistics("min", bench::fastest);
  for (int i = 0; file_name[i][0]; ++i) {
    for (bool centre : {false, true}) {
      for (int mode = 0; mode < 3; ++mode) {
        benchmark::RegisterBenchmark((std::string("frame/") + file_name[i] + "/" + kModes[mode] +
                                      (centre ? "/centre" : "/start"))
                                         .c_str(),
                                     frame, file_name[i], mode, centre)
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("min", bench::fastest)
            ->MinTime(0.1);
      }
    }
  }
  return true;
}();

}  // namespace
