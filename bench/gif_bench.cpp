// Animated GIFs of flights: prismel-replay renders a 10-second flight on the
// headless machine and encodes it, timed from start to end as a user waits
// for it; the size of the picture it writes is counted too.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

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

void gif_of_flight(benchmark::State& state, int index, bool red_green, long hold) {
  const scratch_testing::ScratchDir scratch("bench-gif");
  const std::string dir = scratch.string();
  long frames = 0;
  std::ofstream(dir + "/flight.keys") << flight(index, red_green, hold, &frames);
  const std::string gif = dir + "/flight.gif";
  const std::string frames_text = std::to_string(frames);
  const std::string keys_path = dir + "/flight.keys";
  const char* argv[] = {PRISMEL_REPLAY,    "--dir",    PRISMEL_FIGURES,     "--keys",
                        keys_path.c_str(), "--frames", frames_text.c_str(), "--gif",
                        gif.c_str(),       nullptr};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, PRISMEL_REPLAY, nullptr, nullptr, const_cast<char**>(argv), environ) !=
        0) {
      state.SkipWithError("cannot start prismel-replay");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("prismel-replay failed");
      break;
    }
  }
  struct stat st {};
  stat(gif.c_str(), &st);
  state.counters["gif_mb"] = double(st.st_size) / (1024.0 * 1024.0);
  state.counters["frames"] = double(frames);
}

// Spinning all the time: the most drawing and the most change.
BENCHMARK_CAPTURE(gif_of_flight, lsphe80_red_green, 28, true, 700)
    ->Name("gif/lsphe80_red_green")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::fastest);
// The README's lsphe12 flight: spun for two seconds, then coasting.
BENCHMARK_CAPTURE(gif_of_flight, lsphe12_white, 8, false, 120)
    ->Name("gif/lsphe12_white")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::fastest);

}  // namespace
