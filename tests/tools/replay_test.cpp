// The whole viewer, headless, through prismel-replay: the scene's start, the
// frame order, the global keys, the recorder's own interface.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../scratch_testing.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

struct Replay {
  int status = -1;
  std::vector<Json> frames;
  std::string trace, text, tones, err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

Replay replay(const std::string& script, long frames, const std::string& extra = "",
              const std::string& figures = PRISMEL_FIGURES) {
  Replay r;
  const scratch_testing::ScratchDir dir("replay");
  std::ofstream(dir / "keys.txt") << script;
  const std::string cmd = std::string(PRISMEL_REPLAY) + " --dir " + quote(figures) + " --keys " +
                          quote(dir / "keys.txt") + " --frames " + std::to_string(frames) +
                          " --trace " + quote(dir / "trace.jsonl") + " --text " +
                          quote(dir / "text.txt") + " --tones " + quote(dir / "tones.txt") + " " +
                          extra + " 2>" + quote(dir / "err.txt");
  const int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.trace = slurp(dir / "trace.jsonl");
  std::istringstream lines(r.trace);
  std::string line;
  while (std::getline(lines, line)) r.frames.push_back(Json::parse(line));
  r.text = slurp(dir / "text.txt");
  r.tones = slurp(dir / "tones.txt");
  r.err = slurp(dir / "err.txt");
  return r;
}

// n presses of a key, each let go in the next frame, from frame `first`.
std::string taps(const std::string& key, int n, int first) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += std::to_string(first + 2 * i) + " press " + key + "\n";
    s += std::to_string(first + 2 * i + 1) + " release " + key + "\n";
  }
  return s;
}

double num(const Json& j) { return j.get<double>(); }
std::string str(const Json& j) { return j.get<std::string>(); }

// The tones of a run, each as its pitch and length.
std::vector<std::pair<long, long>> tones_of(const Replay& r) {
  std::istringstream in(r.tones);
  std::vector<std::pair<long, long>> tones;
  long start, hz, len;
  while (in >> start >> hz >> len) tones.push_back({hz, len});
  return tones;
}

TEST(Scene, FirstFrameShowsTheFirstFigureFromTheStartPosition) {
  Replay r = replay("", 1);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.frames.size(), 1u);
  const Json& f = r.frames.at(0);
  EXPECT_EQ(str(f.at("figure")), "lsphe04.dta");
  EXPECT_EQ(num(f.at("camera").at("pos").at(0)), 0);
  EXPECT_EQ(num(f.at("camera").at("pos").at(1)), 0);
  EXPECT_EQ(num(f.at("camera").at("pos").at(2)), 28000);
  EXPECT_EQ(num(f.at("scale")), 10000);
  EXPECT_EQ(num(f.at("lines_to_draw")), 12) << "all 12 lines of the octahedron";
  EXPECT_EQ(f.at("lines").size(), 13u) << "the pass's colour entry and the 12 lines";
  EXPECT_EQ(num(f.at("lines").at(0).at(0)), -1);
  EXPECT_EQ(num(f.at("lines").at(0).at(1)), 15);
  EXPECT_NE(r.text.find("Opening file <lsphe04.dta>\nn_points = 6\nn_lines  = 12\nDone."),
            std::string::npos);

  // The six points, projected independently: a pinhole 554.26 units behind
  // the eye at z = 28000, looking down -z; the body mirrors z.
  const double focal = 320.0 / std::tan(0.5236);
  const double pts[6][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}};
  std::vector<std::pair<double, double>> want;
  for (auto& p : pts) {
    const double x = p[0] * 10000, y = p[1] * 10000, z = -p[2] * 10000;
    const double depth = (28000 + focal) - z;
    want.push_back({320 + focal * (-x) / depth, 350 - (0.84 * focal * y / depth + 175)});
  }
  const Json& points = f.at("points");
  ASSERT_EQ(points.size(), 7u);
  EXPECT_TRUE(points.at(0).is_null()) << "slot 0 is written by no pass";
  for (size_t k = 0; k < 6; ++k) {
    bool found = false;
    for (size_t s = 1; s < 7; ++s)
      if (std::fabs(num(points.at(s).at(0)) - want[k].first) <= 1 &&
          std::fabs(num(points.at(s).at(1)) - want[k].second) <= 1)
        found = true;
    EXPECT_TRUE(found) << "no slot near (" << want[k].first << ", " << want[k].second << ")";
  }
}

TEST(Scene, SpaceActsAfterBothMotionStepsOfItsFrame) {
  Replay r = replay("1 press KPPLUS\n30 release KPPLUS\n31 press SPACE\n32 release SPACE\n", 33);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.frames.size(), 33u);
  const Json& f31 = r.frames.at(30);
  EXPECT_NE(num(f31.at("camera").at("vel").at(2)), 0) << "the camera still moves";
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(num(f31.at("camera").at("pos").at(i)), 0)
        << "SPACE must come after the camera's step of the same frame";
  EXPECT_NE(num(r.frames.at(31).at("camera").at("pos").at(2)), 0)
      << "the camera keeps its motion after SPACE";
}

TEST(Scene, LoadingAnotherFigureKeepsTheScale) {
  Replay r = replay("1 press PERIOD\n6 release PERIOD\n8 press UP\n9 release UP\n", 10);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(num(r.frames.at(6).at("scale")), 10500);
  EXPECT_EQ(str(r.frames.at(9).at("figure")), "lsphe05.dta");
  EXPECT_EQ(num(r.frames.at(9).at("scale")), 10500);
  EXPECT_EQ(num(r.frames.at(9).at("lines_to_draw")), 25);
}

TEST(Scene, ScaleStopsAtTenAndGrowsFromThere) {
  Replay r =
      replay("1 press COMMA\n150 release COMMA\n151 press PERIOD\n152 release PERIOD\n", 152);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(num(r.frames.at(149).at("scale")), 10);
  EXPECT_EQ(num(r.frames.at(150).at("scale")), 110);
}

TEST(Scene, InsertAndDeleteAtTheirLimits) {
  // lsphe04 has 12 lines. DELETE in frames 2 to 4, INSERT in 5 to 8, then
  // DELETE from frame 9 on.
  Replay r = replay(
      "2 press DELETE\n5 release DELETE\n5 press INSERT\n9 release INSERT\n9 press DELETE\n", 22);
  ASSERT_EQ(r.status, 0) << r.err;
  const int down_then_up[] = {12, 11, 10, 9, 10, 11, 12, 12};
  for (int fr = 1; fr <= 8; ++fr)
    EXPECT_EQ(num(r.frames.at(fr - 1).at("lines_to_draw")), down_then_up[fr - 1])
        << "frame " << fr << ": INSERT adds a line, and cannot pass the count";
  // DELETE from frame 9: 11, 10, ... 0 in frame 20, then all lines again.
  for (int fr = 9; fr <= 20; ++fr) {
    EXPECT_EQ(num(r.frames.at(fr - 1).at("lines_to_draw")), 20 - fr) << "frame " << fr;
    EXPECT_EQ(r.frames.at(fr - 1).at("lines").size(), size_t(1 + 20 - fr)) << "frame " << fr;
  }
  EXPECT_EQ(num(r.frames.at(20).at("lines_to_draw")), 12)
      << "below none, DELETE comes back to all lines";
}

TEST(Scene, KeypadEnterHeldChangesTheViewOnce) {
  Replay r =
      replay("3 press KPENTER\n40 release KPENTER\n41 press KPENTER\n42 release KPENTER\n", 45);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(num(r.frames.at(1).at("stereo_mode")), 0);
  EXPECT_EQ(num(r.frames.at(2).at("stereo_mode")), 1);
  EXPECT_EQ(num(r.frames.at(39).at("stereo_mode")), 1) << "holding the key must not step on";
  EXPECT_EQ(num(r.frames.at(40).at("stereo_mode")), 2);
  EXPECT_EQ(r.frames.at(40).at("lines").size(), 2u * 13) << "two passes in the split view";
}

TEST(Scene, HelpHeldFreezesEverythingThenMotionResumes) {
  Replay r = replay("1 press KPPLUS\n10 press F1\n300 release F1\n", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.frames.size(), 30u);
  // The help page was written a second time, in graphics mode.
  const std::string first_line =
      "- ESC Exit -------Programmed by: Ostrevan 3/97------- F1 Help -\n";
  const size_t a = r.text.find(first_line);
  ASSERT_NE(a, std::string::npos);
  EXPECT_NE(r.text.find(first_line, a + 1), std::string::npos)
      << "the overlay must show the help page";
  // No frame was lost to the wait; the camera goes on from where it stood.
  const double z9 = num(r.frames.at(8).at("camera").at("pos").at(2)),
               z10 = num(r.frames.at(9).at("camera").at("pos").at(2));
  const double z11 = num(r.frames.at(10).at("camera").at("pos").at(2));
  EXPECT_LT(std::fabs(z11 - z10), 2 * std::fabs(z10 - z9) + 1e-3);
  // The wait lasted longer than a second: the next measured step is the cap.
  EXPECT_EQ(num(r.frames.at(22).at("dt")), 1.0);
}

TEST(Scene, CreditsInsteadOfHelpWithF2) {
  Replay r = replay("2 press F2\n3 press F1\n4 release F1\n4 release F2\n", 5);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.text.find("Programmed by:   Ostrevan    3/97\n\n\n\n\n"), std::string::npos);
}

TEST(Scene, LineKeysClickAndSoundTheLimit) {
  // lsphe04 has 12 lines: the twelfth press of 5 runs past the last line.
  Replay r = replay(taps("5", 12, 1) + taps("4", 1, 30), 35);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::pair<long, long>> want(12, {3500, 10});
  want.push_back({1000, 100});
  want.push_back({3000, 10});
  EXPECT_EQ(tones_of(r), want);
}

TEST(Scene, SwapBlanksTheSelectedLineAndPutsItBack) {
  Replay r = replay(taps("5", 2, 1) + taps("6", 1, 10) + taps("6", 1, 20), 25);
  ASSERT_EQ(r.status, 0) << r.err;
  const Json& before = r.frames.at(8).at("lines").at(3);
  const Json& blank = r.frames.at(12).at("lines").at(3);
  EXPECT_EQ(num(blank.at(0)), 1);
  EXPECT_EQ(num(blank.at(1)), 1) << "line 2 becomes a line from point 0 to point 0";
  EXPECT_EQ(num(r.frames.at(22).at("lines").at(3).at(0)), num(before.at(0)));
  EXPECT_EQ(num(r.frames.at(22).at("lines").at(3).at(1)), num(before.at(1)));
}

// lsphe05 has 12 points and 25 lines, lsphe04 6 points and 12 lines.
TEST(Scene, LineSelectionOutlivesAFigureLoad) {
  // Line 20 of lsphe05 stays selected on lsphe04: one step back is line 19,
  // one step on is line 20 again, past the smaller figure's last line.
  Replay r = replay(taps("UP", 1, 1) + taps("5", 20, 3) + taps("DOWN", 1, 50) + taps("4", 1, 55) +
                        taps("5", 1, 60),
                    65);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(str(r.frames.at(54).at("figure")), "lsphe04.dta");
  std::vector<std::pair<long, long>> want(20, {3500, 10});
  want.push_back({3000, 10});
  want.push_back({3500, 10});
  want.push_back({1000, 100});
  EXPECT_EQ(tones_of(r), want);
}

TEST(Scene, SwapLeavesAFigureAloneWhenTheSelectionIsPastItsLines) {
  // Blank line 20 of lsphe05, load lsphe04 and swap: lsphe04 has no line 20.
  Replay r = replay(taps("UP", 1, 1) + taps("5", 20, 3) + taps("6", 1, 50) + taps("DOWN", 1, 60) +
                        taps("6", 1, 70),
                    75);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(str(r.frames.at(61).at("figure")), "lsphe04.dta");
  EXPECT_EQ(r.frames.at(74).at("lines"), r.frames.at(61).at("lines"))
      << "the swap must not touch the loaded figure";
}

TEST(Scene, SwapDropsHeldPointsTheLoadedFigureLacks) {
  // Line 2 of lsphe05 joins points 6 and 11; lsphe04 has points 0 to 5. The
  // swap on lsphe04's line 2 blanks it, and a second swap puts back its own
  // end points, not lsphe05's.
  Replay r = replay(taps("UP", 1, 1) + taps("5", 2, 3) + taps("6", 1, 10) + taps("DOWN", 1, 20) +
                        taps("6", 1, 30) + taps("6", 1, 40),
                    45);
  ASSERT_EQ(r.status, 0) << r.err;
  const Json& held_on_lsphe05 = r.frames.at(11).at("lines").at(3);
  EXPECT_EQ(num(held_on_lsphe05.at(0)), 1) << "the first swap blanks line 2 of lsphe05";
  const Json& loaded = r.frames.at(21).at("lines");
  ASSERT_EQ(str(r.frames.at(21).at("figure")), "lsphe04.dta");
  const Json& swapped = r.frames.at(31).at("lines");
  ASSERT_EQ(swapped.size(), loaded.size());
  EXPECT_EQ(num(swapped.at(3).at(0)), 1);
  EXPECT_EQ(num(swapped.at(3).at(1)), 1) << "held end points the figure lacks are dropped";
  for (size_t i = 1; i < swapped.size(); ++i)
    for (int e = 0; e < 2; ++e)
      EXPECT_LE(num(swapped.at(i).at(e)), 6) << "a line refers to a point the figure lacks";
  EXPECT_EQ(r.frames.at(41).at("lines"), loaded) << "the second swap restores lsphe04's own line";
}

TEST(Scene, TheFigureListStopsAtBothEnds) {
  Replay r = replay(taps("DOWN", 1, 1) + "5 press INSERT\n5 release INSERT\n", 6);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(str(r.frames.at(2).at("figure")), "lsphe04.dta");
  // Reloaded: the message appears twice.
  const std::string msg = "Opening file <lsphe04.dta>";
  EXPECT_NE(r.text.find(msg, r.text.find(msg) + 1), std::string::npos);
  Replay end = replay(taps("UP", 45, 1), 95);
  ASSERT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(str(end.frames.at(94).at("figure")), "icosa16.dta");
  EXPECT_EQ(num(end.frames.at(94).at("lines_to_draw")), 6750);
}

// lsphe05.dta in a folder of figures, as something that is no figure file;
// the folder also holds lsphe04.dta, or nothing at all.
struct Unopenable {
  const char* name;
  bool first_figure_there;
  std::function<bool(const fs::path&)> make;
  const char* reason;
};

TEST(Scene, AFigureThatCannotBeOpenedIsReportedAndTheViewerGoesOn) {
  const Unopenable cases[] = {
      {"missing", false, [](const fs::path&) { return true; }, "No such file or directory"},
      {"folder", true, [](const fs::path& p) { return fs::create_directory(p); }, "it is a folder"},
      {"fifo", true, [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
       "it is not a regular file"},
  };
  for (const Unopenable& c : cases) {
    SCOPED_TRACE(c.name);
    const scratch_testing::ScratchDir dir("replay-figures");
    if (c.first_figure_there)
      fs::copy_file(fs::path(PRISMEL_FIGURES) / "lsphe04.dta", dir / "lsphe04.dta");
    ASSERT_TRUE(c.make(dir / "lsphe05.dta"));
    const std::string unopened = c.first_figure_there ? "lsphe05.dta" : "lsphe04.dta";
    Replay r = replay(taps("UP", 1, 2), 5, "", dir.string());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.frames.size(), 5u) << "the viewer must go on";
    EXPECT_NE(r.text.find("Cannot open input file <" + unopened + ">.\n"), std::string::npos)
        << r.text;
    EXPECT_NE(
        r.err.find("prismel-replay: cannot open input file <" + unopened + ">: " + c.reason + "\n"),
        std::string::npos)
        << "the terminal must keep the reason; got: " << r.err;
    if (c.first_figure_there) {
      EXPECT_EQ(r.frames.at(4).at("lines"), r.frames.at(0).at("lines")) << "lsphe04 stays in use";
    }
  }
}

TEST(Recorder, SameScriptSameOutputsBitForBit) {
  const std::string script =
      "1 press KPPLUS\n1 press Q\n20 press KPENTER\n21 release KPENTER\n40 press RIGHT\n";
  const scratch_testing::ScratchDir pictures("replay-pictures");
  Replay a = replay(script, 60, "--png " + quote((pictures / "a").string()) + " --every 20");
  Replay b = replay(script, 60, "--png " + quote((pictures / "b").string()) + " --every 20");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_FALSE(a.trace.empty());
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.tones, b.tones);
  for (const char* png : {"frame-00020.png", "frame-00040.png", "frame-00060.png"}) {
    const std::string pa = slurp(pictures / "a" / png);
    EXPECT_FALSE(pa.empty()) << png;
    EXPECT_EQ(pa, slurp(pictures / "b" / png)) << png;
  }
}

struct BadScript {
  const char* script;
  const char* message;
};

TEST(Recorder, RejectsABadScriptBeforeRunning) {
  const BadScript cases[] = {
      {"1 press KP10\n", "keys.txt:1: unknown key name 'KP10'"},
      {"# fine\n2 hold Q\n", "keys.txt:2: unknown action 'hold'"},
      {"0 press Q\n", "keys.txt:1: the frame must be a number from 1"},
      {"x press Q\n", "keys.txt:1: the frame must be a number from 1"},
      {"3 bytes E0 4G\n", "keys.txt:1: '4G' is not a hexadecimal byte"},
      {"3 press\n", "keys.txt:1: expected a key name"},
      {"3 press Q W\n", "keys.txt:1: one key per line"},
  };
  for (const BadScript& c : cases) {
    Replay r = replay(c.script, 5);
    EXPECT_EQ(r.status, 2) << c.script;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "for " << c.script << "got: " << r.err;
    EXPECT_TRUE(r.frames.empty()) << "nothing may run after a bad script";
  }
}

// A run with only the options given, in the supplied figures or another
// folder, stopped after half a minute should it hang; its status and what
// it wrote on stderr.
struct Outcome {
  int status = -1;
  std::string err;
};

Outcome run_replay(const std::string& options, const std::string& figures = PRISMEL_FIGURES) {
  const scratch_testing::ScratchDir dir("replay-err");
  const fs::path err = dir / "err.txt";
  const std::string cmd = "timeout 30 " + std::string(PRISMEL_REPLAY) + " --dir " + quote(figures) +
                          " " + options + " 2>" + quote(err.string());
  const int rc = std::system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(err)};
}

// A scratch folder of the test's own, emptied first.
fs::path scratch(const std::string& name) {
  return scratch_testing::fresh_subdir("replay-" + name);
}

TEST(Recorder, FramesEndTheRunAlsoAfterABarePrefix) {
  // The script's last byte announces an extended key that never comes.
  const char* scripts[] = {"5 bytes E0\n", "5 bytes E1\n", "2 press Q\n3 release Q\n7 bytes E0\n"};
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    const fs::path d = scratch("prefix");
    std::ofstream(d / "keys.txt") << script;
    const Outcome o = run_replay("--keys " + quote((d / "keys.txt").string()) +
                                 " --frames 10 --every 1000 --png " + quote((d / "png").string()));
    EXPECT_EQ(o.status, 0) << "the run must end after frame 10: " << o.err;
    EXPECT_TRUE(fs::exists(d / "png" / "frame-00010.png")) << "the last frame's picture";
    EXPECT_FALSE(fs::exists(d / "png" / "frame-00011.png")) << "no frame after the last";
    fs::remove_all(d);
  }
}

struct LostOutput {
  const char* name;
  std::function<std::string(const fs::path&)> options;  // in a scratch folder
  int status;
  std::function<std::string(const fs::path&)> message;
  bool unreadable_first_figure = false;  // the program ends itself, from inside a load
};

TEST(Recorder, OutputsThatCannotBeWrittenAreReported) {
  const std::string full = "cannot write /dev/full: No space left on device";
  auto text = [](const std::string& s) { return [s](const fs::path&) { return s; }; };
  const LostOutput cases[] = {
      // Lost while running or at the end: reported with the reason, status 1.
      {"trace_full", text("--frames 3 --trace /dev/full"), 1, text(full)},
      {"text_full", text("--frames 3 --text /dev/full"), 1, text(full)},
      {"tones_full", text("--frames 3 --first-key ENTER --tones /dev/full"), 1, text(full)},
      {"text_full_at_a_fatal_end", text("--frames 3 --text /dev/full"), 1, text(full), true},
      {"picture_taken",
       [](const fs::path& d) {
         fs::create_directories(d / "png" / "frame-00002.png");
         return "--frames 3 --png " + quote((d / "png").string());
       },
       1,
       [](const fs::path& d) {
         return "cannot write " + (d / "png" / "frame-00002.png").string();
       }},
      // A path that cannot be written at all: refused before the run, status 2.
      {"text_missing_folder",
       [](const fs::path& d) {
         return "--frames 3 --text " + quote((d / "no" / "t.txt").string());
       },
       2,
       [](const fs::path& d) {
         return "cannot write " + (d / "no" / "t.txt").string() + ": No such file or directory";
       }},
      {"tones_missing_folder",
       [](const fs::path& d) {
         return "--frames 3 --tones " + quote((d / "no" / "t.txt").string());
       },
       2,
       [](const fs::path& d) {
         return "cannot write " + (d / "no" / "t.txt").string() + ": No such file or directory";
       }},
  };
  for (const LostOutput& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = scratch(c.name);
    // A press of 5 clicks, so that there are tones to write.
    std::ofstream(d / "keys.txt") << "1 press 5\n2 release 5\n";
    const std::string options = c.options(d) + " --keys " + quote((d / "keys.txt").string());
    if (c.unreadable_first_figure) std::ofstream(d / "lsphe04.dta") << "no numbers here\n";
    const Outcome o =
        run_replay(options + (c.status == 2 ? " --trace " + quote((d / "trace").string()) : ""),
                   c.unreadable_first_figure ? d.string() : PRISMEL_FIGURES);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find("prismel-replay: " + c.message(d)), std::string::npos) << o.err;
    if (c.status == 2) {
      EXPECT_EQ(slurp(d / "trace"), "") << "nothing may run after a refused output";
    }
    fs::remove_all(d);
  }
}

// Under a file size limit the GIF cannot be finished: the path keeps what it
// had (nothing, or the old picture), no part of the new one is left beside
// it, and the message says so.
TEST(Recorder, AGifThatCannotBeFinishedLeavesNoHalfPicture) {
  for (const bool old : {false, true}) {
    for (const long limit : {500L, 20000L}) {
      SCOPED_TRACE(std::string(old ? "over an old picture" : "a new picture") + ", limit " +
                   std::to_string(limit));
      const fs::path d = scratch("gif-limit");
      if (old) std::ofstream(d / "flight.gif") << "the old picture";
      std::ofstream(d / "keys.txt") << "1 press Q\n40 release Q\n";
      const std::string cmd = "prlimit --fsize=" + std::to_string(limit) + " " +
                              std::string(PRISMEL_REPLAY) + " --dir " + quote(PRISMEL_FIGURES) +
                              " --keys " + quote((d / "keys.txt").string()) +
                              " --frames 60 --gif " + quote((d / "flight.gif").string()) + " 2>" +
                              quote((d / "err.txt").string());
      const int rc = std::system(cmd.c_str());
      ASSERT_TRUE(WIFEXITED(rc)) << "the replay must survive the limit";
      EXPECT_EQ(WEXITSTATUS(rc), 1);
      const std::string err = slurp(d / "err.txt");
      EXPECT_NE(err.find("prismel-replay: cannot write " + (d / "flight.gif").string() + ": "),
                std::string::npos)
          << err;
      EXPECT_NE(err.find("File too large; the unfinished picture is removed\n"), std::string::npos)
          << err;
      if (old) {
        EXPECT_EQ(slurp(d / "flight.gif"), "the old picture");
      } else {
        EXPECT_FALSE(fs::exists(d / "flight.gif"));
      }
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename());
      std::sort(names.begin(), names.end());
      const std::vector<std::string> expected =
          old ? std::vector<std::string>{"err.txt", "flight.gif", "keys.txt"}
              : std::vector<std::string>{"err.txt", "keys.txt"};
      EXPECT_EQ(names, expected);
    }
  }
}

// Ended by a signal while it writes the GIF (Ctrl-C, a kill), the replay
// leaves nothing of it behind.
TEST(Recorder, ASignalWhileTheGifIsWrittenLeavesNoPartOfIt) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const fs::path d = scratch("gif-signal");
    std::ofstream(d / "keys.txt") << "1 press Q\n1 press W\n";
    const std::string gif = (d / "flight.gif").string(), keys = (d / "keys.txt").string();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(PRISMEL_REPLAY, PRISMEL_REPLAY, "--dir", PRISMEL_FIGURES, "--keys", keys.c_str(),
            "--frames", "1000000", "--gif", gif.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // The part being written appears beside the path at the start.
    auto part = [&] {
      for (const auto& e : fs::directory_iterator(d))
        if (e.path().filename().string().rfind("flight.gif.part-", 0) == 0) return true;
      return false;
    };
    bool seen = false;
    for (int i = 0; i < 600 && !(seen = part()); ++i) usleep(50000);
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(seen) << "expected the GIF to be written beside its path";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "ended by the signal itself";
    EXPECT_FALSE(part()) << "the part is removed";
    EXPECT_FALSE(fs::exists(gif));
  }
}

TEST(Recorder, AFolderIsNoKeyScript) {
  const fs::path d = scratch("keys-folder");
  const Outcome o = run_replay("--keys " + quote(d.string()) + " --frames 3");
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("prismel-replay: --keys: cannot read " + d.string() + ": Is a directory"),
            std::string::npos)
      << o.err;
  fs::remove_all(d);
}

TEST(Recorder, EscAsTheFirstKeyEndsAtTheHelpPage) {
  Replay r = replay("", 5, "--first-key ESC");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.frames.empty());
  EXPECT_EQ(r.text.find("Opening file"), std::string::npos);
}

// Scripts written by hand are often grouped by key. Each line takes its
// place by its frame, and the lines of one frame keep the file's order: the
// grouped script is the same flight as its lines sorted stably by frame.
TEST(Recorder, AScriptGroupedByKeyFliesAsItsLinesSortedByFrame) {
  const std::string grouped =
      "3 press Q\n30 release Q\n"
      "10 press KPPLUS\n30 press Q     # Q again, after its release in the same frame\n"
      "45 release KPPLUS\n"
      "20 press KPENTER\n21 release KPENTER\n"
      "40 release Q\n";
  const std::string sorted =
      "3 press Q\n10 press KPPLUS\n20 press KPENTER\n21 release KPENTER\n30 release Q\n"
      "30 press Q\n40 release Q\n45 release KPPLUS\n";
  // Frame 30's two lines the other way round: Q ends that frame let go.
  std::string swapped = sorted;
  swapped.replace(swapped.find("30 release Q\n30 press Q\n"), 24, "30 press Q\n30 release Q\n");
  const Replay a = replay(grouped, 60), b = replay(sorted, 60), c = replay(swapped, 60);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  ASSERT_EQ(c.status, 0) << c.err;
  ASSERT_EQ(a.frames.size(), 60u);
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_NE(a.trace, c.trace) << "the order within a frame counts";
  EXPECT_EQ(num(a.frames[59]["stereo_mode"]), 1);
}

// A picture's script as it was stored, grouped by key (E held from frame 92
// to 160 is written before RIGHT's frames): it flies as it did then, to the
// digest of the trace it gave when it was stored, like its lines in frame order.
TEST(Recorder, AStoredScriptInItsOwnOrderFliesAsWhenItWasStored) {
  const Replay stored = replay(slurp(fs::path(PRISMEL_FIXTURES) /
                                     "stereo-color-icosa04-as-stored.keys"),
                               200);
  const Replay in_order =
      replay(slurp(fs::path(PRISMEL_DOC_PICTURES) / "stereo-color-icosa04.keys"), 200);
  ASSERT_EQ(stored.status, 0) << stored.err;
  ASSERT_EQ(in_order.status, 0) << in_order.err;
  uint64_t h = 14695981039346656037ull;  // FNV-1a over the whole trace
  for (unsigned char c : stored.trace) {
    h ^= c;
    h *= 1099511628211ull;
  }
  EXPECT_EQ(h, 0x78dfc5f54fe93697ull);
  EXPECT_EQ(stored.trace.size(), 2299308u);
  EXPECT_EQ(stored.trace, in_order.trace);
}

TEST(Recorder, RawBytesAndTheClock) {
  // Grey UP as raw bytes, pressed and let go; the clock starts a moment
  // before midnight, so the second measurement spans the hour's turn.
  Replay r = replay("2 bytes E0 48\n3 bytes E0 C8\n", 23, "--clock 23:59:59.90");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(str(r.frames.at(0).at("figure")), "lsphe04.dta");
  EXPECT_EQ(str(r.frames.at(1).at("figure")), "lsphe05.dta")
      << "raw bytes for grey UP load the next figure";
  EXPECT_EQ(num(r.frames.at(0).at("dt")), 0.00999999978) << "the World's first step";
  EXPECT_EQ(num(r.frames.at(1).at("dt")), 1)
      << "the first measurement runs from the hundredths alone: the cap";
  // Measured at frames 1 and 22: 23:59:59.91 and 00:00:00.22 (21 refreshes,
  // and one more while the program waited for UP to be let go), 0.31 s apart.
  EXPECT_EQ(num(r.frames.at(22).at("dt")), 0.310000002);
}

// Without --dir, a folder that does not hold the first figure takes the
// figures built beside the replay, says once where they came from, and
// shows them under their own names. A folder that holds it, and --dir,
// are used as they are.
TEST(Recorder, TheSuppliedFiguresBesideItServeAFolderWithoutThem) {
  const scratch_testing::ScratchDir dir("replay-where");
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "own");
  std::ofstream(dir / "own" / "lsphe04.dta")
      << "Tetra\n4\n6\n1 1 1\n1 -1 -1\n-1 1 -1\n-1 -1 1\n0 1\n0 2\n0 3\n1 2\n1 3\n2 3\n";
  const std::string note = "no lsphe04.dta in the current folder: the figures of " +
                           fs::canonical(PRISMEL_FIGURES).string() + "\n";
  struct Case {
    const char* what;
    std::string cd, options;
    bool noted;
    int lines;  // the first figure's, as drawn; 0: it could not be opened
  } cases[] = {
      {"an empty folder", "empty", "", true, 12},
      {"a folder with its own figures", "own", "", false, 6},
      {"--dir an empty folder", "own", "--dir " + quote(dir / "empty"), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cmd = "cd " + quote(dir / c.cd) + " && " + PRISMEL_REPLAY + " " + c.options +
                            " --keys " + quote(dir / "keys") + " --frames 8 --trace " +
                            quote(dir / "trace.jsonl") + " --text " + quote(dir / "text.txt") +
                            " 2>" + quote(dir / "err.txt");
    std::ofstream(dir / "keys") << "3 press UP\n4 release UP\n";
    const int rc = std::system(cmd.c_str());
    const std::string err = slurp(dir / "err.txt"), text = slurp(dir / "text.txt");
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << err;
    const size_t at = err.find(note);
    EXPECT_EQ(at != std::string::npos, c.noted) << err;
    if (c.noted) {
      EXPECT_EQ(err.find(note, at + 1), std::string::npos) << "said once: " << err;
    }
    std::istringstream lines(slurp(dir / "trace.jsonl"));
    std::string first;
    ASSERT_TRUE(std::getline(lines, first));
    const Json frame = Json::parse(first);
    EXPECT_EQ(str(frame.at("figure")), "lsphe04.dta");
    EXPECT_EQ(frame.at("lines_to_draw").get<int>(), c.lines);
    if (c.lines > 0) {
      EXPECT_NE(text.find("Opening file <lsphe04.dta>\n"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("Cannot open input file <lsphe04.dta>."), std::string::npos) << text;
    }
    if (c.noted) {
      EXPECT_NE(text.find("Opening file <lsphe05.dta>\n"), std::string::npos)
          << "UP steps through them: " << text;
    }
  }
}

TEST(Recorder, RefusesAListWithNothingToShow) {
  const scratch_testing::ScratchDir dir("replay-nothing");
  std::ofstream(dir / "notes.txt") << "shopping: eggs\n";
  std::ofstream(dir / "t.dta") << "Tetra\n4\n6\n1 1 1\n1 -1 -1\n-1 1 -1\n-1 -1 1\n0 1\n0 2\n";
  const std::string cmd = "cd " + quote(dir.path()) + " && " + PRISMEL_REPLAY +
                          " --figure notes.txt --figure t.dta --text " + quote(dir / "text.txt") +
                          " 2>" + quote(dir / "err.txt");
  const int rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << rc;
  EXPECT_EQ(slurp(dir / "err.txt"),
            "prismel-replay: --figure: nothing in the list can be shown:\n"
            "  notes.txt: its point and line counts cannot be read\n"
            "  t.dta: line record 3 of 6 cannot be read\n");
  EXPECT_EQ(slurp(dir / "text.txt"), "") << "refused before the help page";
}

}  // namespace
