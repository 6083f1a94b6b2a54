// prismel-import as a user runs it: its statuses, its one line, the file it
// writes or leaves alone, and the loader reading back what it wrote.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "../figure/figure_testing.h"
#include "conversion/conversion.h"
#include "figure/figure.h"
#include "import_testing.h"
#include "run_program.h"

namespace {

const std::string kImporter = PRISMEL_IMPORT;

// `args` holds only what the user would type; the program's path goes in front here. Relative
// names such as "cube.obj" are meant to be found in `dir`, and callers that need no folder of
// their own pass "".
ProgramRun import(const std::vector<std::string>& args, const std::string& dir,
                  double seconds = 60) {
  std::vector<std::string> all{kImporter};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(all, dir, seconds);
}

// A folder that cannot be opened gives an empty list, the same as an empty one. Hidden names are
// kept, so a temporary file left behind shows up when a test compares the whole listing.
std::vector<std::string> folder_names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order; the tests compare with lists written in sorted order, and
  // find_models relies on it to number the models alike on each run.
  std::sort(names.begin(), names.end());
  return names;
}

// The counts of the importer's line: "... -> OUT: N points, M lines...".
bool reported_counts(const std::string& out, int* points, int* lines) {
  // The arrow is looked for first because the line has an earlier ": " after the program's name.
  // In "prismel-import: cube.obj -> cube.dta: 8 points" the colon found is the one after cube.dta.
  const size_t at = out.find(" -> ");
  const size_t colon = at == std::string::npos ? at : out.find(": ", at);
  if (colon == std::string::npos) return false;
  char tail[16] = "";
  // The last conversion takes what follows "line", such as "s;", so both "1 line;" and "12 lines;"
  // match. It must read at least one character for the result to be 3, and its width of 15 leaves
  // room in `tail` for the ending zero.
  return std::sscanf(out.c_str() + colon, ": %d points, %d line%15s", points, lines, tail) == 3;
}

class LoadBack : public ::testing::Test, protected FigureMachineTest {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }

  // The importer's file through the viewer's own loader: the counts it
  // reported, and a load that ends with "Done.".
  void expect_loads_with(const std::string& figure_path, const std::string& out,
                         const std::string& what) {
    int points = 0, lines = 0;
    // A failed ASSERT leaves only this helper; the test that called it goes on with its next
    // check.
    ASSERT_TRUE(reported_counts(out, &points, &lines)) << what << ": " << out;
    // One test may call this for many figures, so each load starts from a reset: a "Done." from an
    // earlier figure would otherwise satisfy the search below.
    headless::reset();
    start_machine();
    Figure figure;
    figure.Open(figure_path.c_str());
    // Colour entries are among the lines on both sides: a red cube is reported as 13 lines, 12
    // edges and one entry, and the loader has to count 13 too.
    EXPECT_EQ(figure.n_point, points) << what;
    EXPECT_EQ(figure.n_line, lines) << what;
    EXPECT_NE(headless::transcript().find("Done."), std::string::npos)
        << what << ": " << headless::transcript();
  }
};

using ImportTool = LoadBack;

// --report-fd 1: the events on stdout beside the usual line, each one a
// line the viewer reads; the progress never goes back, the last event says
// how it ended.
TEST_F(ImportTool, ReportsItsProgressAndItsEndOnTheDescriptorGiven) {
  const std::string dir = test_folder();
  write_file(dir, "cube.obj", cube_obj());
  // Two vertices and a point element, but no face or line: a file that can be read yet holds
  // nothing to draw.
  write_file(dir, "points.obj", "v 0 0 0\nv 1 1 1\np 1 2\n");
  const struct {
    const char* model;
    int status;
    conversion::Event::Kind last;
    const char* reason;
  } cases[] = {{"cube.obj", 0, conversion::Event::Kind::written, ""},
               {"points.obj", 1, conversion::Event::Kind::refused, "no edges to draw"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const ProgramRun r = import({"--report-fd", "1", "--force", c.model}, dir);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::vector<conversion::Event> events;
    std::istringstream lines(r.out);
    // With descriptor 1 the events share stdout with the usual line, which is told apart by its
    // prefix. Whatever else is printed must parse as an event.
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("prismel-import: ", 0) == 0) continue;  // the usual line
      std::string why;
      const auto e = conversion::parse_event_line(line, &why);
      ASSERT_TRUE(e) << line << ": " << why;
      events.push_back(*e);
    }
    // At least one progress event and the closing one; the accesses to back() and to size() - 2
    // below depend on it.
    ASSERT_GE(events.size(), 2u) << r.out;
    // Starting below zero lets the first event, at 0 percent, count as something new.
    int percent = -1, stage = -1;
    // The closing event is left out. The percentage runs on across stages and does not start
    // again: after stage 1 at 40, stage 2 at 40 passes because the stage rose, a second stage 2 at
    // 40 fails as a repeat, and stage 2 at 30 fails as a step back.
    for (size_t i = 0; i + 1 < events.size(); ++i) {
      ASSERT_EQ(events[i].kind, conversion::Event::Kind::progress) << i;
      EXPECT_GE(int(events[i].stage), stage) << i;
      EXPECT_GE(events[i].percent, percent) << "never less: " << i;
      EXPECT_TRUE(int(events[i].stage) > stage || events[i].percent > percent)
          << "each event says something new: " << i;
      stage = int(events[i].stage);
      percent = events[i].percent;
    }
    EXPECT_EQ(events.front().stage, conversion::Stage::reading);
    EXPECT_EQ(events.front().percent, 0);
    const conversion::Event& last = events.back();
    EXPECT_EQ(last.kind, c.last);
    if (c.status == 0) {
      EXPECT_EQ(events[events.size() - 2].stage, conversion::Stage::writing);
      EXPECT_EQ(last.points, 8);
      EXPECT_EQ(last.lines, 12);
      // Six quads have 24 corners and 24 sides. The cube keeps 8 points and 12 edges, which leaves
      // 16 corners and 12 sides merged.
      EXPECT_EQ(last.summary,
                "8 points, 12 lines; 16 equal vertices merged, 12 shared edges merged");
      EXPECT_NE(r.out.find("prismel-import: cube.obj -> cube.dta: 8 points"), std::string::npos)
          << "the usual line as well";
    } else {
      EXPECT_EQ(last.reason.rfind(c.reason, 0), 0u) << last.reason;
      EXPECT_EQ(last.reason.find("points.obj"), std::string::npos)
          << "the reason alone, without the model's name: " << last.reason;
      EXPECT_NE(r.err.find("prismel-import: points.obj: no edges"), std::string::npos) << r.err;
    }
  }
}

TEST_F(ImportTool, WritesTheModelsNameInTheCurrentFolder) {
  const std::string dir = test_folder();
  write_file(dir, "cube3.obj", cube_obj());
  const ProgramRun r = import({"cube3.obj"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "prismel-import: cube3.obj -> cube3.dta: 8 points, 12 lines; 16 equal vertices merged, "
            "12 shared edges merged\n");
  EXPECT_EQ(r.err, "");
  const std::string text = read_text(dir + "/cube3.dta");
  EXPECT_EQ(text.substr(0, text.find('\n')), "cube") << "the title holds no digit";
  expect_loads_with(dir + "/cube3.dta", r.out, "cube");
  // The whole listing is compared, so a stray file under any name fails the test, not just a
  // second figure.
  EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"cube3.dta", "cube3.obj"}))
      << "nothing else left";
}

TEST_F(ImportTool, OptionsReachTheFigure) {
  const std::string dir = test_folder();
  // With n = 6 the box has 12 * 36 = 432 triangles. Each edge belongs to two of them, so there are
  // 432 * 3 / 2 = 648 edges, and 6 * 36 + 2 = 218 distinct points: the counts expected with every
  // edge kept. At 45 degrees only the box's own 8 corners and 12 edges stay.
  write_file(dir, "box.obj", fine_box_obj(6));
  write_file(dir, "two.mtl", "newmtl red\nKd 1 0 0\n");
  write_file(dir, "red.obj", "mtllib two.mtl\nusemtl red\n" + cube_obj());
  // `counts` is a piece of the printed line. The semicolon in the case without colours matters: it
  // shows that no "(1 colour entry)" follows the 12 lines.
  struct Case {
    std::vector<std::string> args;
    const char* counts;
  } cases[] = {
      {{"box.obj", "-o", "a.dta", "--all-edges"}, ": 218 points, 648 lines"},
      {{"box.obj", "-o", "b.dta", "--feature-angle", "45"}, ": 8 points, 12 lines"},
      {{"box.obj", "-o", "c.dta", "--max-lines", "100", "--all-edges"},
       "simplified from 648 lines"},
      {{"red.obj", "-o", "d.dta"}, ": 8 points, 13 lines (1 colour entry)"},
      {{"red.obj", "-o", "e.dta", "--no-colours"}, ": 8 points, 12 lines;"},
      {{"red.obj", "--output=f.dta", "--keep-units"}, ": 8 points, 13 lines (1 colour entry)"},
  };
  for (const Case& c : cases) {
    const ProgramRun r = import(c.args, dir);
    ASSERT_EQ(r.status, 0) << c.args[2] << ": " << r.err;
    EXPECT_NE(r.out.find(c.counts), std::string::npos) << r.out;
    // "--output=" is 9 characters long, so "--output=f.dta" gives "f.dta".
    const std::string out = c.args[1] == "-o" ? c.args[2] : c.args[1].substr(9);
    expect_loads_with(dir + "/" + out, r.out, out);
  }
  // The cube's corner is still at -1 -1 -1, so its coordinates were not rescaled.
  EXPECT_NE(read_text(dir + "/f.dta").find("\n-1\t-1\t-1\n"), std::string::npos)
      << "the file's own units";
  // A colour entry stands among the lines with -1 where the starting point would be, followed by
  // the colour.
  EXPECT_NE(read_text(dir + "/d.dta").find("\n-1 4\n"), std::string::npos) << "red";
}

TEST_F(ImportTool, AnExistingFileStaysWithoutForce) {
  const std::string dir = test_folder();
  write_file(dir, "cube.obj", cube_obj());
  // This text is no figure, so the first run must leave it exactly as it is and the forced run
  // must replace it before the loader can read it.
  write_file(dir, "cube.dta", "mine");
  const ProgramRun r = import({"cube.obj"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cube.dta exists"), std::string::npos) << r.err;
  EXPECT_EQ(read_text(dir + "/cube.dta"), "mine");
  const ProgramRun forced = import({"--force", "cube.obj"}, dir);
  ASSERT_EQ(forced.status, 0) << forced.err;
  expect_loads_with(dir + "/cube.dta", forced.out, "forced");
}

TEST_F(ImportTool, RefusalsNameTheFileAndLeaveNothing) {
  const std::string dir = test_folder();
  write_file(dir, "points.obj", "v 0 0 0\nv 1 1 1\np 1 2\n");
  // The control bytes are there for the check below that none of them reaches the error message.
  write_file(dir, "garbage.stl",
             std::string("solid x\n facet normal nonsense\n") + std::string(300, '\x01'));
  // One polyline through 8001 vertices makes 8000 segments, the numbers the refusal must quote.
  // OBJ counts vertices from 1, hence the second loop's range.
  std::string strip;
  for (int i = 0; i < 8001; ++i)
    strip += "v " + std::to_string(i) + " " + std::to_string(i % 5) + " 0\n";
  strip += "l";
  for (int i = 1; i <= 8001; ++i) strip += " " + std::to_string(i);
  write_file(dir, "strip.obj", strip + "\n");
  struct Case {
    std::vector<std::string> args;
    const char* words;
  } cases[] = {
      {{"missing.obj"}, "missing.obj: cannot read it"},
      {{"points.obj"}, "points.obj: "},
      {{"garbage.stl"}, "garbage.stl: "},
      {{"strip.obj"}, "strip.obj: cannot fit: 8000 line entries and 8001 points"},
  };
  for (const Case& c : cases) {
    const ProgramRun r = import(c.args, dir);
    EXPECT_EQ(r.status, 1) << c.args[0] << ": " << r.out << r.err;
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(r.err.rfind("prismel-import: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    // The cast is needed where char is signed: a byte of 0x80 or more, as in a UTF-8 name, would
    // be negative and be counted as a control character.
    EXPECT_EQ(std::count_if(r.err.begin(), r.err.end(),
                            [](char c) { return c != '\n' && (unsigned char)c < 0x20; }),
              0)
        << "the file's own bytes are not passed to the terminal: " << r.err;
  }
  // The model is a good one, so the refusal can only come from the output's folder, which does not
  // exist.
  write_file(dir, "cube.obj", cube_obj());
  const ProgramRun unwritable = import({"-o", "no/such/folder/x.dta", "cube.obj"}, dir);
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("no/such/folder/x.dta"), std::string::npos) << unwritable.err;
  EXPECT_EQ(folder_names(dir),
            (std::vector<std::string>{"cube.obj", "garbage.stl", "points.obj", "strip.obj"}));
}

TEST_F(ImportTool, UsageErrorsEndWithStatusTwo) {
  const std::string dir = test_folder();
  write_file(dir, "cube.obj", cube_obj());
  // Each case breaks the command line itself: no model or two, an unknown option, a number out of
  // range or not a number, options that contradict each other, an axis without its sign or with an
  // unknown letter, an option lacking its value. Status 2 keeps these apart from the 1 of a
  // refused model.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--no-such-option", "cube.obj"},
      {"--max-lines", "0", "cube.obj"},
      {"--max-lines", "7499", "cube.obj"},
      {"--max-lines", "many", "cube.obj"},
      {"--feature-angle", "-1", "cube.obj"},
      {"--feature-angle", "181", "cube.obj"},
      {"--all-edges", "--feature-angle", "30", "cube.obj"},
      {"--up", "Z", "cube.obj"},
      {"--up", "+W", "cube.obj"},
      {"--up", "cube.obj"},
      {"cube.obj", "cube.obj"},
      {"-o"},
  };
  for (const auto& args : cases) {
    const ProgramRun r = import(args, dir);
    // The first case has no arguments, and args[0] on an empty vector is undefined.
    EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]) << ": " << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(folder_names(dir), std::vector<std::string>{"cube.obj"});
}

TEST_F(ImportTool, ListsTheFormatsItReads) {
  const ProgramRun r = import({"--list-formats"}, "");
  ASSERT_EQ(r.status, 0);
  // The newline makes the extension end its line, so a longer word that merely begins with it does
  // not count.
  for (const char* ext : {".obj", ".stl", ".ply", ".off", ".gltf", ".glb", ".3ds", ".dae", ".fbx"})
    EXPECT_NE(r.out.find(std::string(ext) + "\n"), std::string::npos) << ext;
  const ProgramRun help = import({"--help"}, "");
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"-o", "--force", "--no-colours", "--keep-units", "--feature-angle",
                             "--all-edges", "--up", "--max-lines", "--list-formats"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// Every model of the library's own test folders: a figure the loader reads
// back with the counts printed, or a refusal with status 1 and a message.
// Never a crash, a sanitizer's finding or a hang.
class TestModels : public LoadBack, public ::testing::WithParamInterface<const char*> {};

// A name without a dot is taken only if it is "formatDetection". Extensions are compared in lower
// case, so "BOX.STL" counts as well.
bool is_model(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return name == "formatDetection";
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext == "obj" || ext == "stl" || ext == "ply" || ext == "off" || ext == "gltf" ||
         ext == "glb";
}

// Goes down the folders in sorted order and appends to `out`. A path that opendir accepts is a
// folder; anything else is judged by its name. Each handle is closed before the recursion, so
// depth does not use up descriptors.
void find_models(const std::string& dir, std::vector<std::string>* out) {
  for (const std::string& name : folder_names(dir)) {
    const std::string path = dir + "/" + name;
    if (DIR* d = opendir(path.c_str())) {
      closedir(d);
      find_models(path, out);
    } else if (is_model(name)) {
      out->push_back(path);
    }
  }
}

TEST_P(TestModels, ImportOrAreRefused) {
  const std::string root = std::string(PRISMEL_TEST_MODELS) + "/" + GetParam();
  std::vector<std::string> models;
  find_models(root, &models);
  // A missing folder yields an empty list, and the loop below would then pass without having tried
  // anything.
  ASSERT_GE(models.size(), 3u) << "the test models are missing: " << root;
  // The names of a parameterized test contain slashes, which test_folder turns into underscores to
  // keep this a single folder.
  const std::string dir = test_folder();
  int imported = 0, refused = 0;
  for (size_t i = 0; i < models.size(); ++i) {
    const std::string& model = models[i];
    // Numbered rather than named after the model, since models in different subfolders may share a
    // name.
    const std::string out = dir + "/" + std::to_string(i) + ".dta";
    const ProgramRun r = import({"-o", out, model}, "", 120);
    // The hang and the crash are checked before the status so that the message says which it was.
    // The first such failure ends the test for this folder's remaining models.
    ASSERT_FALSE(r.timed_out) << model << " hangs";
    ASSERT_EQ(r.signal, 0) << model << " crashes with signal " << r.signal << "\n" << r.err;
    ASSERT_TRUE(r.status == 0 || r.status == 1) << model << ": status " << r.status << "\n"
                                                << r.err;
    if (r.status == 0) {
      ++imported;
      expect_loads_with(out, r.out, model);
    } else {
      ++refused;
      EXPECT_NE(r.err.find("prismel-import: " + model + ": "), std::string::npos) << r.err;
      EXPECT_FALSE(file_exists(out)) << model;
    }
  }
  std::printf("%s: %d models imported, %d refused\n", GetParam(), imported, refused);
  // If every model were refused with a proper message, all the checks in the loop would still
  // pass; this one would not.
  EXPECT_GT(imported, 0);
}

// Each folder is a test of its own, so a failed ASSERT in one does not keep the others from
// running.
INSTANTIATE_TEST_SUITE_P(Folders, TestModels,
                         ::testing::Values("OBJ", "STL", "PLY", "OFF", "glTF2"));

}  // namespace
