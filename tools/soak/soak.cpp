// prismel-soak: a long flight of the viewer through every figure in every
// view, with random keys held, run by prismel-replay; checks that it ends
// cleanly and that its peak memory stops growing after the first tour.
//
// The key script comes from a seed, so a run is reproducible from the seed
// alone. The flight is cut into segments; each shows one figure in one view,
// and ends with keypad ENTER (next view), and every third one also with UP or
// DOWN (next figure), so that one tour (45 figures x 3 views) visits every
// figure in every view; tours go up and down the list in turn. Inside a
// segment, movement keys are held for random spans, and the keys the program
// waits on (F1, the line keys) are pressed briefly, always followed by their
// release so the flight never stalls.
//
// The same script is replayed for 1, 2, ... whole tours and for all frames;
// the peak resident size of each run is compared with that of the first
// tour.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/child_process.h"
#include "host/files.h"

namespace {

constexpr int kFigures = 45;
constexpr int kModes = 3;
constexpr int kSegmentsPerTour = kFigures * kModes;

// splitmix64: the same numbers from a seed on every machine.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  long below(long n) { return static_cast<long>(next() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
};

struct Event {
  long frame;
  bool press;
  std::string key;
};

// Keys that act in every frame while held.
const char* const kHeldKeys[] = {"Q",      "W",       "E",     "A",    "S",     "D",      "LCTRL",
                                 "RCTRL",  "KP4",     "KP6",   "KP8",  "KP2",   "KP7",    "KP9",
                                 "KPPLUS", "KPMINUS", "KP0",   "LEFT", "RIGHT", "INSERT", "DELETE",
                                 "PERIOD", "COMMA",   "SPACE", "9",    "0",     "F2"};
// Keys the program waits on until they are let go.
const char* const kTappedKeys[] = {"F1", "5", "4", "6"};

// The script for `frames` frames in segments of `segment` frames. The last
// four frames of a segment belong to the view and figure keys.
std::vector<Event> make_script(uint64_t seed, long frames, long segment) {
  Random rnd{seed};
  std::vector<Event> ev;
  const long free_frames = segment - 4;
  for (long s = 0;; ++s) {
    const long start = 1 + s * segment;
    if (start > frames) break;
    for (const char* k : kHeldKeys) {
      if (!rnd.chance(25)) continue;
      const long a = start + rnd.below(free_frames);
      const long b = a + 1 + rnd.below(start + free_frames - a);
      ev.push_back({a, true, k});
      ev.push_back({b, false, k});
    }
    for (const char* k : kTappedKeys) {
      if (!rnd.chance(15)) continue;
      const long a = start + rnd.below(free_frames - 3);
      ev.push_back({a, true, k});
      ev.push_back({a + 1 + rnd.below(3), false, k});
    }
    const long end = start + free_frames;
    ev.push_back({end, true, "KPENTER"});
    ev.push_back({end + 1, false, "KPENTER"});
    if (s % kModes == kModes - 1) {
      const bool up = (s / kSegmentsPerTour) % 2 == 0;
      ev.push_back({end + 2, true, up ? "UP" : "DOWN"});
      ev.push_back({end + 3, false, up ? "UP" : "DOWN"});
    }
  }
  // Scripts list events in frame order; within a frame, as they were made.
  std::stable_sort(ev.begin(), ev.end(),
                   [](const Event& a, const Event& b) { return a.frame < b.frame; });
  return ev;
}

std::string script_text(const std::vector<Event>& ev, uint64_t seed, long segment) {
  std::ostringstream out;
  out << "# prismel-soak --seed " << seed << " --segment " << segment << "\n";
  for (const Event& e : ev)
    out << e.frame << ' ' << (e.press ? "press" : "release") << ' ' << e.key << '\n';
  return out.str();
}

struct Result {
  bool ok = false;
  std::string why;
  long maxrss_kb = 0;
  double seconds = 0;
};

// Runs the replay for `frames` frames; the status must be 0.
Result replay(const std::string& replay_path, const std::string& dir, const std::string& script,
              long frames, const std::string& text_path, double timeout_s) {
  Result r;
  const auto t0 = std::chrono::steady_clock::now();
  ChildOptions options;
  options.time_limit = timeout_s;
  options.in_our_group = true;
  options.fixed_addresses = true;
  const ChildResult child = run_child(replay_path,
                                      {replay_path, "--dir", dir, "--keys", script, "--frames",
                                       std::to_string(frames), "--text", text_path},
                                      options);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.maxrss_kb = child.peak_memory_kb;
  switch (child.end) {
    case ChildResult::End::not_started:
      r.why = "cannot run " + replay_path + ": " + child.reason;
      break;
    case ChildResult::End::timed_out:
    case ChildResult::End::stopped:
      r.why = "no end after " + std::to_string(timeout_s) + " s: the flight hangs";
      break;
    case ChildResult::End::signalled:
      r.why = "killed by signal " + std::to_string(child.status) + " (" +
              signal_name(child.status) + ")";
      break;
    case ChildResult::End::exited:
      if (child.status != 0)
        r.why = "exit status " + std::to_string(child.status) + ", expected 0";
      else
        r.ok = true;
      break;
  }
  return r;
}

// What the console showed: every load must have succeeded.
bool check_text(const std::string& path, long tours, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();
  std::set<std::string> opened;
  int opens = 0;
  for (size_t at = 0; (at = text.find("Opening file <", at)) != std::string::npos; ++opens) {
    at += std::strlen("Opening file <");
    opened.insert(text.substr(at, text.find('>', at) - at));
  }
  int done = 0;
  for (size_t at = 0; (at = text.find("Done.", at)) != std::string::npos; at += 5) ++done;
  for (const char* bad : {"Cannot open", "ERROR reading", "Can't allocate", "Can't continue"}) {
    if (text.find(bad) != std::string::npos) {
      *why = std::string("the console shows \"") + bad + "\"";
      return false;
    }
  }
  if (done != opens) {
    *why = std::to_string(opens) + " loads began but " + std::to_string(done) + " ended";
    return false;
  }
  const size_t want = tours >= 1 ? kFigures : 1;
  if (opened.size() < want) {
    *why = "only " + std::to_string(opened.size()) + " different figures were loaded, expected " +
           std::to_string(want);
    return false;
  }
  return true;
}

void usage() {
  std::fprintf(
      stderr,
      "usage: prismel-soak --replay PATH --dir FIGURES [--frames N] [--seed S] [--segment F]\n"
      "                    [--max-growth-kb K] [--no-growth-check] [--timeout S]\n"
      "                    [--script FILE] [--script-only]\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string replay_path, dir, script_path;
  long frames = 100000, segment = 0, max_growth_kb = 512;
  uint64_t seed = 1;
  double timeout_s = 1800;
  bool growth_check = true, script_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "prismel-soak: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--replay")
      replay_path = value();
    else if (a == "--dir")
      dir = value();
    else if (a == "--frames")
      frames = std::atol(value());
    else if (a == "--seed")
      seed = std::strtoull(value(), nullptr, 10);
    else if (a == "--segment")
      segment = std::atol(value());
    else if (a == "--max-growth-kb")
      max_growth_kb = std::atol(value());
    else if (a == "--timeout")
      timeout_s = std::atof(value());
    else if (a == "--script")
      script_path = value();
    else if (a == "--no-growth-check")
      growth_check = false;
    else if (a == "--script-only")
      script_only = true;
    else {
      std::fprintf(stderr, "prismel-soak: unknown option '%s'\n", a.c_str());
      usage();
      return 2;
    }
  }
  // About two and a half tours by default.
  if (segment == 0) segment = std::max(12L, frames / (kSegmentsPerTour * 5 / 2));
  if (frames < 1 || segment < 12 || (!script_only && (replay_path.empty() || dir.empty()))) {
    usage();
    return 2;
  }

  const std::vector<Event> events = make_script(seed, frames, segment);
  const bool own_script = script_path.empty();
  if (own_script) {
    std::string why;
    if (!make_temporary_file("prismel-soak-", "", &script_path, &why)) {
      std::fprintf(stderr, "prismel-soak: cannot make %s: %s\n", script_path.c_str(), why.c_str());
      return 2;
    }
  }
  {
    std::ofstream out(script_path, std::ios::binary);
    out << script_text(events, seed, segment);
    if (!out) {
      std::fprintf(stderr, "prismel-soak: cannot write %s\n", script_path.c_str());
      return 2;
    }
  }
  if (script_only) return 0;

  const long tour = segment * kSegmentsPerTour;
  std::printf("prismel-soak: seed %llu, %ld frames, segments of %ld frames, a tour is %ld frames\n",
              static_cast<unsigned long long>(seed), frames, segment, tour);
  std::vector<long> lengths;
  if (growth_check)
    for (long n = tour; n < frames; n += tour) lengths.push_back(n);
  lengths.push_back(frames);

  const std::string text_path = script_path + ".text";
  int failures = 0;
  long first_kb = 0, peak_kb = 0;
  for (size_t i = 0; i < lengths.size(); ++i) {
    const long n = lengths[i];
    const Result r = replay(replay_path, dir, script_path, n, text_path, timeout_s);
    std::string why = r.why;
    if (r.ok) check_text(text_path, n / tour, &why);
    std::printf("  %7ld frames (%5.2f tours): peak RSS %6ld KiB, %6.2f s%s%s\n", n,
                static_cast<double>(n) / tour, r.maxrss_kb, r.seconds,
                why.empty() ? "" : "  FAILED: ", why.c_str());
    if (!why.empty()) {
      ++failures;
      continue;
    }
    if (i == 0) first_kb = r.maxrss_kb;
    peak_kb = std::max(peak_kb, r.maxrss_kb);
  }
  if (growth_check && lengths.size() > 1 && failures == 0) {
    const long growth = peak_kb - first_kb;
    std::printf("  growth after the first tour: %ld KiB (at most %ld allowed)\n", growth,
                max_growth_kb);
    if (growth > max_growth_kb) {
      std::printf("prismel-soak: FAILED: the peak memory grows after the first tour\n");
      ++failures;
    }
  }
  std::remove(text_path.c_str());
  if (own_script) std::remove(script_path.c_str());
  if (failures) {
    std::printf("prismel-soak: FAILED (reproduce with --seed %llu --frames %ld --segment %ld)\n",
                static_cast<unsigned long long>(seed), frames, segment);
    return 1;
  }
  std::printf("prismel-soak: passed\n");
  return 0;
}
