// The trace's lines as the viewer writes them, one write each as its frame
// ends, against the same bytes through a buffered stream (how the trace was
// written before, in blocks): what writing whole lines costs at 70 frames a
// second, for the largest lines there are (lsphe80 and icosa16 in the split
// view, both passes) and a small one (lsphe12 in the white view).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "../tests/file_testing.h"
#include "../tests/scratch_testing.h"
#include "app/prismel.h"
#include "capture/capture.h"
#include "fastest.h"
#include "platform/graphics.h"
#include "platform/headless.h"

namespace {

// A projected frame of the figure, as the program hands it to the trace.
struct Frame {
  Camera camera{0.5236f};
  Box box;
  Figure figure;
  std::unique_ptr<World> world;
  int mode;

  Frame(const std::string& name, int mode_) : mode(mode_) {
    headless::reset();
    int driver = VGA, gmode = VGAMED;
    initgraph(&driver, &gmode, "");
    world = std::make_unique<World>(camera);
    figure.Open((std::string(PRISMEL_FIGURES) + "/" + name).c_str());
    figure.scale = 10000;
    camera.Pos = Vector(0, 0, 28000);
    world->Calc(figure, box.Pos, box.Rot, StereoMode(mode));
  }
  ~Frame() {
    world.reset();
    closegraph();
  }
  FrameView view(long n, const char* name) const {
    return FrameView{n, name, mode, 65535, camera, box, figure, *world};
  }
};

// Each file is started again after this many lines, so that the runs do not
// fill the disk.
constexpr long kLinesPerFile = 200;

void whole_lines(benchmark::State& state, const char* name, int mode) {
  const scratch_testing::ScratchDir scratch("bench-trace");
  Frame f(name, mode);
  if (f.figure.n_point <= 0) {
    state.SkipWithError("figure not loaded");
    return;
  }
  const std::string path = scratch.string() + "/trace.jsonl";
  TraceWriter trace;
  std::string why;
  long n = 0;
  for (auto _ : state) {
    if (n % kLinesPerFile == 0) {
      state.PauseTiming();
      trace.close(&why);
      if (!trace.open(path, &why)) state.SkipWithError(why.c_str());
      state.ResumeTiming();
    }
    trace.write(f.view(++n, name));
  }
  trace.close(&why);
}

// The bytes of the same line, as the viewer writes them, and through a
// stream with a 64 KiB buffer: the writes alone, without the making of the
// line.
std::string line_of(const char* name, int mode, const std::string& folder) {
  Frame f(name, mode);
  const std::string path = folder + "/one.jsonl";
  TraceWriter trace;
  std::string why;
  if (!trace.open(path, &why)) return {};
  trace.write(f.view(1, name));
  trace.close(&why);
  return file_testing::slurp(path);
}

void line_writes(benchmark::State& state, const char* name, int mode, bool buffered) {
  const scratch_testing::ScratchDir scratch("bench-trace");
  const std::string line = line_of(name, mode, scratch.string());
  if (line.empty()) {
    state.SkipWithError("no line");
    return;
  }
  const std::string path = scratch.string() + "/trace.jsonl";
  PieceFile pieces;
  std::FILE* stream = nullptr;
  std::string why;
  long n = 0;
  for (auto _ : state) {
    if (n++ % kLinesPerFile == 0) {
      state.PauseTiming();
      if (stream) std::fclose(stream);
      pieces.close(&why);
      if (buffered) {
        stream = std::fopen(path.c_str(), "w");
        std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
      } else if (!pieces.open(path, &why)) {
        state.SkipWithError(why.c_str());
      }
      state.ResumeTiming();
    }
    if (buffered) {
      std::fwrite(line.data(), 1, line.size(), stream);
    } else {
      pieces.write(line.data(), line.size());
    }
  }
  if (stream) std::fclose(stream);
  pieces.close(&why);
  state.counters["line_bytes"] = double(line.size());
}

const bool registered = [] {
  struct Case {
    const char* figure;
    int mode;
    const char* view;
  };
  for (const Case& c :
       {Case{"lsphe80.dta", SM_STEREO_LENS, "lens"}, Case{"icosa16.dta", SM_STEREO_LENS, "lens"},
        Case{"lsphe12.dta", SM_MONO, "mono"}}) {
    const std::string at = std::string(c.figure) + "/" + c.view;
    benchmark::RegisterBenchmark(("trace/line/" + at).c_str(), whole_lines, c.figure, c.mode)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", bench::fastest);
    benchmark::RegisterBenchmark(("trace/write/whole/" + at).c_str(), line_writes, c.figure, c.mode,
                                 false)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", bench::fastest);
    benchmark::RegisterBenchmark(("trace/write/buffered/" + at).c_str(), line_writes, c.figure,
                                 c.mode, true)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", bench::fastest);
  }
  return true;
}();

}  // namespace
