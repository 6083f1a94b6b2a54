// The user's own figures: the list from files, folders and models, stepping
// through it, models converted in a child process (and converters that
// crash or hang), and --watch.
#include "shell/figure_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../scratch_testing.h"
#include "app/keyb.h"
#include "app/prismel.h"
#include "platform/display.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "shell/command_line.h"
#include "shell/file_watch.h"
#include "shell/model_conversion.h"
#include "shell/session_capture.h"

namespace fs = std::filesystem;

namespace {

// Figures, models and small shell scripts that stand in for the converter are written into a
// scratch folder, and then a list is collected, a model converted or the whole program run on the
// headless machine. run_program feeds timed keys, ends with ESC and returns the transcript, from
// which loads() picks the files opened or refused. Frame observers capture nothing, so they hand
// out what they saw through static variables. UserList sets the process-wide settings before each
// test and takes them back afterwards, which lets the tests run in any order.
const char* kTetra =
    "Tetra\n4\n6\n1 1 1\n1 -1 -1\n-1 1 -1\n-1 -1 1\n0 1\n0 2\n0 3\n1 2\n1 3\n2 3\n";
// Six points against the tetrahedron's four, so n_point alone tells which of the two figures is
// loaded.
const char* kOcta =
    "Octa\n6\n12\n1 0 0\n-1 0 0\n0 1 0\n0 -1 0\n0 0 1\n0 0 -1\n"
    "0 2\n0 3\n0 4\n0 5\n1 2\n1 3\n1 4\n1 5\n2 4\n2 5\n3 4\n3 5\n";
// Six four-sided faces over eight points. Each edge belongs to two faces, so a converter that
// merges them gets 6 * 4 / 2 = 12 lines.
const char* kCube =
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

// Owns a scratch folder that goes with this object, so the paths it hands out are good only as
// long as it lives.
class Folder {
 public:
  // Makes missing parent folders, so a name such as "sub/inner.dta" works, and replaces a file
  // that is already there. Scripts need `executable`, or they cannot be started.
  std::string put(const std::string& name, const std::string& text, bool executable = false) const {
    const fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is handed out.
    std::ofstream(p, std::ios::binary) << text;
    if (executable) fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
  // Builds a path and creates nothing; tests also use it to name files that must be missing.
  std::string operator/(const std::string& name) const { return (dir_ / name).string(); }
  const fs::path& path() const { return dir_.path(); }

 private:
  const scratch_testing::ScratchDir dir_{"figlist"};
};

// The names of "Opening file <...>" and "Cannot open input file <...>" in
// the order the program printed them.
std::vector<std::string> loads(const std::string& transcript) {
  std::vector<std::string> out;
  // Looks at each " <" in turn and keeps the name if one of the two known phrases stands right
  // before it, so other text in angle brackets is passed over.
  for (size_t at = 0; (at = transcript.find(" <", at)) != std::string::npos; ++at) {
    const size_t end = transcript.find('>', at);
    const std::string name = transcript.substr(at + 2, end - at - 2);
    auto before = [&](const std::string& words) {
      // The length is checked first, because at - words.size() would wrap round for a match near
      // the start of the text.
      return at >= words.size() && transcript.compare(at - words.size(), words.size(), words) == 0;
    };
    if (before("Opening file")) out.push_back(name);
    if (before("Cannot open input file")) out.push_back("cannot " + name);
  }
  return out;
}

// A folder gives its own files of known types: the inner figure, the folder named like a figure
// and the companion files are passed over. A file given by name is taken whatever its type, as
// with notes.txt, and b.dta may appear twice.
TEST(FigureList, FoldersGiveFiguresAndModelsInNameOrderWithoutGoingDeeper) {
  Folder f;
  for (const char* name : {"b.dta", "a.obj", "notes.txt", "A.DTA", "z.stl", "sub/inner.dta",
                           "spider.mtl", "scene.gltf", "scene.bin"})
    f.put(name, "x");
  fs::create_directories(f.path() / "folder.dta");
  std::vector<FigureEntry> entries;
  std::string error;
  // The first path ends in a slash, and the entries' paths must not get a second one.
  ASSERT_TRUE(collect_figures({f / "", f / "b.dta", f / "notes.txt"}, &entries, &error)) << error;
  struct Expected {
    std::string path;
    bool model;
  } expected[] = {{f / "A.DTA", false},     {f / "a.obj", true}, {f / "b.dta", false},
                  {f / "scene.gltf", true}, {f / "z.stl", true}, {f / "b.dta", false},
                  {f / "notes.txt", false}};
  // Settled before the loop, which indexes `expected` by the number of entries.
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].path, expected[i].path) << i;
    EXPECT_EQ(entries[i].model, expected[i].model) << expected[i].path;
  }
}

TEST(FigureList, APathThatIsNotThereOrAnEmptyFolderIsNamed) {
  Folder f;
  f.put("empty/readme.txt", "nothing to show");
  fs::create_directories(f.path() / "bare");
  struct Case {
    std::string path, words;
  } cases[] = {{f / "missing.dta", "No such file"},
               {f / "empty", "no figure files or models"},
               {f / "bare", "no figure files or models"}};
  for (const Case& c : cases) {
    std::vector<FigureEntry> entries;
    std::string error;
    EXPECT_FALSE(collect_figures({c.path}, &entries, &error)) << c.path;
    // The message must begin with the path as it was given, then a colon, whatever the cause.
    EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.words), std::string::npos) << error;
  }
}

// The list keys count in 16 bits: a longer list is cut, and the terminal
// says how many were given and kept; one that fits says nothing.
TEST(FigureList, AListPastItsLimitIsCutAndSaysSo) {
  Folder f;
  f.put("a.dta", "x");
  // 32767 is the largest signed 16-bit number. A list of just that length passes in silence, and
  // one entry more is already cut.
  struct Case {
    size_t given, kept;
    std::string said;
  } cases[] = {{32767, 32767, ""},
               {32768, 32767, "prismel: 32768 figures and models given; the list keeps the first 32767\n"},
               {40000, 32767, "prismel: 40000 figures and models given; the list keeps the first 32767\n"}};
  for (const Case& c : cases) {
    // One file named over and over is enough, as duplicates stay in the list.
    const std::vector<std::string> paths(c.given, f / "a.dta");
    std::vector<FigureEntry> entries;
    std::string error;
    ::testing::internal::CaptureStderr();
    const bool ok = collect_figures(paths, &entries, &error);
    // The capture is ended before the ASSERT, whose early return would otherwise leave the error
    // stream captured.
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(entries.size(), c.kept) << c.given;
    EXPECT_EQ(said, c.said) << c.given;
  }
}

// The program on the headless machine, the help page answered, the keys
// given as (retrace, bytes), ESC at the end.
std::string run_program(const std::vector<std::pair<long, std::vector<unsigned char>>>& keys,
                        long esc_at, FrameObserver observer = nullptr) {
  // The machine is reset at the start and not at the end, so callers can still read the titles and
  // the progress log of the run.
  headless::reset();
  for (auto& k : key) k = 0;  // the last run ended with ESC held
  headless::queue_getch("\r");
  for (const auto& [at, bytes] : keys) headless::schedule_keyboard(at, bytes);
  // These two bytes are the press and the release of ESC; a release is the press code with 0x80
  // added. esc_at must lie after the last key of `keys`, or the run ends before those keys count.
  headless::schedule_keyboard(esc_at, {0x01});
  headless::schedule_keyboard(esc_at + 1, {0x81});
  set_frame_observer(observer);
  program_main();
  // Some observers write through a static pointer to a local of their test, so none may stay in
  // place once the run is over.
  set_frame_observer(nullptr);
  return headless::transcript();
}

// These keys send a prefix byte 0xE0 first. The release differs from the press by 0x80 in the
// second byte, as in 0x48 and 0xC8.
const std::vector<unsigned char> kUpPress{0xE0, 0x48}, kUpRelease{0xE0, 0xC8};
const std::vector<unsigned char> kDownPress{0xE0, 0x50}, kDownRelease{0xE0, 0xD0};
const std::vector<unsigned char> kEnterPress{0xE0, 0x1C}, kEnterRelease{0xE0, 0x9C};

// U: UP, D: DOWN, E: keypad ENTER; one every three frames.
std::vector<std::pair<long, std::vector<unsigned char>>> presses(const std::string& keys) {
  std::vector<std::pair<long, std::vector<unsigned char>>> out;
  // The first press comes at 3, its release at 4, the next press at 6. The last of N keys is
  // released at 3N + 1, so "UUDDD" is through at 16.
  long at = 3;
  for (const char k : keys) {
    // Any letter other than U and D counts as ENTER.
    out.emplace_back(at, k == 'U' ? kUpPress : k == 'D' ? kDownPress : kEnterPress);
    out.emplace_back(at + 1, k == 'U' ? kUpRelease : k == 'D' ? kDownRelease : kEnterRelease);
    at += 3;
  }
  return out;
}

// A load that ends the program would end the test with status 0, which
// passes for success.
void fail_on_program_end() {
  headless::on_exit([](int status) {
    std::fprintf(stderr, "FAILED: the program ended (exit_program(%d))\n%s\n", status,
                 headless::transcript().c_str());
    // _Exit ends the process without flushing streams or running destructors, so the message has
    // to be pushed out first.
    std::fflush(stderr);
    std::_Exit(1);
  });
}

// Fixture for tests that load from a list or run the converter: its folder holds the models, a
// private cache and a private TMPDIR, so nothing from the user's own cache is read and leftovers
// can be seen.
class UserList : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::reset();  // no end asked for by an earlier test
    // The real importer; tests that need another converter replace it after this.
    set_converter_program(PRISMEL_IMPORT);
    set_figure_cache_folder(folder / "cache");
    setenv("TMPDIR", (folder.path() / "tmp").c_str(), 1);
    fs::create_directories(folder.path() / "tmp");
    fail_on_program_end();
  }
  void TearDown() override {
    headless::reset();
    // Done here because the fixture's list is destroyed after TearDown, and the program must not
    // go on pointing at it.
    use_figure_source(nullptr);
    set_converter_arguments({});
    // The limit and the converter's arguments can be changed by a command line read in a test, so
    // they are put back to their defaults for the next one.
    set_conversion_limit(kConversionSeconds);
    set_figure_cache_folder("");
    set_glasses(Glasses::red_green);
    headless::on_exit(nullptr);
    unsetenv("TMPDIR");
  }
  Folder folder;
  FigureList list;
};

TEST_F(UserList, UpAndDownStepThroughItAndReloadAtTheEnds) {
  const std::string a = folder.put("a.dta", kTetra), b = folder.put("b.dta", kOcta);
  list = FigureList({{a, false}, {b, false}});
  use_figure_source(&list);
  // The start loads a, the first U loads b and the second b again; the first D goes back to a and
  // the other two reload it, six loads in all.
  const std::string text = run_program(presses("UUDDD"), 30);
  EXPECT_EQ(loads(text), (std::vector<std::string>{a, b, b, a, a, a}))
      << "UP at the last reloads it, DOWN at the first too";
}

TEST_F(UserList, ALongListIsSteppedToItsEndAndFramesNameItsFigures) {
  // Longer than the 45 supplied names: nothing may read past them.
  std::vector<FigureEntry> entries;
  // The two shapes alternate, so a step always changes the figure. Numbers from 100 to 149 keep
  // the names equally long.
  for (int i = 0; i < 50; ++i)
    entries.push_back(
        {folder.put("f" + std::to_string(100 + i) + ".dta", i % 2 ? kOcta : kTetra), false});
  const std::string last = entries.back().path;
  list = FigureList(entries);
  use_figure_source(&list);
  static std::string named;
  // A static outlives the test, so a repeated run would begin with the name the last one left.
  named.clear();
  const std::string text =
      run_program(presses(std::string(52, 'U')), 3 * 52 + 10,
                  [](const Scene& s, FramePhase) { named = scene_frame_view(s, 1).figure_name; });
  const std::vector<std::string> opened = loads(text);
  // One load at the start and one for each of the 52 presses. The 49th press reaches the last
  // figure, at index 49, and the remaining three load it again.
  ASSERT_EQ(opened.size(), 53u);
  EXPECT_EQ(opened[49], last);
  EXPECT_EQ(opened[52], last) << "UP at the end loads the last again";
  EXPECT_EQ(named, last);
}

TEST_F(UserList, AModelIsConvertedWhenLoadedUnderItsOwnName) {
  const std::string cube = folder.put("cube.obj", kCube), tetra = folder.put("t.dta", kTetra);
  list = FigureList({{tetra, false}, {cube, true}});
  use_figure_source(&list);
  const std::string text = run_program(presses("U"), 10);
  EXPECT_EQ(loads(text), (std::vector<std::string>{tetra, cube}));
  // The name in the text is the model's own path, not that of the temporary figure the converter
  // wrote; 8 points and 12 lines show that the shared edges were merged.
  EXPECT_NE(text.find("Opening file <" + cube + ">\nn_points = 8\nn_lines  = 12\nDone."),
            std::string::npos)
      << text;
  EXPECT_TRUE(fs::is_empty(folder.path() / "tmp")) << "the converted file is removed";
}

// The model has two points and no edges, so it can be read and still gives nothing to draw. The
// step is reported as a failed load and the figure in memory must be left whole.
TEST_F(UserList, AModelThatCannotBeReadKeepsTheFigureItHad) {
  const std::string tetra = folder.put("t.dta", kTetra),
                    points = folder.put("points.obj", "v 0 0 0\nv 1 1 1\np 1 2\n");
  list = FigureList({{tetra, false}, {points, true}});
  use_figure_source(&list);
  // Starts at a value no figure can have, so an observer that was never called would show.
  int16_t points_after = -1;
  static int16_t* seen;
  seen = &points_after;
  const std::string text =
      run_program(presses("U"), 12, [](const Scene& s, FramePhase) { *seen = s.figure.n_point; });
  EXPECT_EQ(loads(text), (std::vector<std::string>{tetra, "cannot " + points}));
  EXPECT_NE(text.find("Cannot open input file <" + points + ">: no edges"), std::string::npos)
      << text;
  EXPECT_EQ(points_after, 4) << "the tetrahedron stays";
  EXPECT_TRUE(fs::is_empty(folder.path() / "tmp"));
}

// The window's title and the screenshots' name follow the figure shown, not
// the list position: a figure that fails to load leaves the last one's name,
// and the title names the file that failed until the next change of figure.
struct TitleCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> files;  // name, text; null text: none
  const char* keys;
  std::vector<std::string> titles;  // "figure|title" as they follow each other
  Glasses glasses = Glasses::red_green;
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.what; }

class TitleAfterLoads : public UserList, public ::testing::WithParamInterface<TitleCase> {};

// At namespace scope because the frame observer captures nothing; the test clears it before its
// run.
std::vector<std::string> titles_seen;

TEST_P(TitleAfterLoads, NamesTheFigureShown) {
  const TitleCase& c = GetParam();
  std::vector<FigureEntry> entries;
  for (const auto& [name, text] : c.files) {
    // With a null text the path goes into the list but no file is written, which gives the missing
    // file.
    const std::string path = text ? folder.put(name, text) : folder / name;
    entries.push_back({path, fs::path(name).extension() == ".obj"});
  }
  list = FigureList(entries);
  use_figure_source(&list);
  set_glasses(c.glasses);
  titles_seen.clear();
  // ESC comes five frames after the last release: with four keys the release is at 13 and ESC at
  // 18, which leaves frames for the last title to be seen.
  run_program(presses(c.keys), 3 * long(std::strlen(c.keys)) + 6, [](const Scene&, FramePhase) {
    const std::string t = headless::display_figure() + "|" + headless::display_status();
    // A title is noted when it differs from the one before, so the sequence does not depend on how
    // many frames each one stayed.
    if (titles_seen.empty() || titles_seen.back() != t) titles_seen.push_back(t);
  });
  EXPECT_EQ(titles_seen, c.titles);
}

const char* kNoEdges = "v 0 0 0\nv 1 1 1\np 1 2\n";
// Announces 4 points and stops after the second, so reading fails at point record 3.
const char* kCutShort = "Tetra\n4\n6\n1 1 1\n1 -1 -1\n";

// A failed load still moves the place in the list. In the first case the first U stops at
// b_bad.obj with the cube still shown, the second goes on to c, and the two D come back the same
// way. When the first entry fails there is no figure to keep, so the name is empty and the title
// counts 0 lines.
INSTANTIATE_TEST_SUITE_P(
    Lists, TitleAfterLoads,
    ::testing::Values(
        TitleCase{
            "an_unreadable_model_between",
            {{"a_cube.obj", kCube}, {"b_bad.obj", kNoEdges}, {"c.dta", kTetra}},
            "UUDD",
            {"a_cube|a_cube - white - 12 lines",
             "a_cube|cannot open b_bad.obj - a_cube - white - 12 lines", "c|c - white - 6 lines",
             "c|cannot open b_bad.obj - c - white - 6 lines", "a_cube|a_cube - white - 12 lines"}},
        TitleCase{"a_missing_figure_file_between",
                  {{"t.dta", kTetra}, {"gone.dta", nullptr}, {"o.dta", kOcta}},
                  "UU",
                  {"t|t - white - 6 lines", "t|cannot open gone.dta - t - white - 6 lines",
                   "o|o - white - 12 lines"}},
        TitleCase{"a_broken_figure_file_between",
                  {{"t.dta", kTetra}, {"cut.dta", kCutShort}, {"o.dta", kOcta}},
                  "UUDD",
                  {"t|t - white - 6 lines", "t|cannot open cut.dta - t - white - 6 lines",
                   "o|o - white - 12 lines", "o|cannot open cut.dta - o - white - 12 lines",
                   "t|t - white - 6 lines"}},
        TitleCase{"the_first_cannot_be_loaded",
                  {{"bad.obj", kNoEdges}, {"t.dta", kTetra}},
                  "UD",
                  {"|cannot open bad.obj - white - 0 lines", "t|t - white - 6 lines",
                   "t|cannot open bad.obj - t - white - 6 lines"}},
        TitleCase{"a_failure_stays_through_a_change_of_view",
                  {{"t.dta", kTetra}, {"gone.dta", nullptr}},
                  "UE",
                  {"t|t - white - 6 lines", "t|cannot open gone.dta - t - white - 6 lines",
                   "t|cannot open gone.dta - t - red/green - 6 lines"}},
        TitleCase{"red_cyan_glasses",
                  {{"t.dta", kTetra}},
                  "EEE",
                  {"t|t - white - 6 lines", "t|t - red/cyan - 6 lines", "t|t - split - 6 lines",
                   "t|t - white - 6 lines"},
                  Glasses::red_cyan},
        TitleCase{"red_blue_glasses",
                  {{"t.dta", kTetra}},
                  "E",
                  {"t|t - white - 6 lines", "t|t - red/blue - 6 lines"},
                  Glasses::red_blue}),
    [](const auto& info) { return std::string(info.param.what); });

// Bad figure files of the user's list: each is reported with its reason,
// on page 0 and the terminal, the figure shown stays, and UP goes past it.
struct BadFile {
  const char* name;
  std::string text;
  const char* reason;
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class BadFiles : public UserList, public ::testing::WithParamInterface<BadFile> {};

// Point counts in the order they were shown, repeats left out. A broken file that got into the
// figure even for one frame would add an entry.
std::vector<int> points_shown;

TEST_P(BadFiles, AreReportedAndPassed) {
  const BadFile& c = GetParam();
  const std::string t = folder.put("t.dta", kTetra), bad = folder.put(c.name, c.text),
                    o = folder.put("o.dta", kOcta);
  list = FigureList({{t, false}, {bad, false}, {o, false}});
  use_figure_source(&list);
  points_shown.clear();
  ::testing::internal::CaptureStderr();
  // The first U fails on the bad file and the second must reach the octahedron behind it. Both
  // come well before ESC at 12.
  const std::string text = run_program(presses("UU"), 12, [](const Scene& s, FramePhase) {
    if (points_shown.empty() || points_shown.back() != s.figure.n_point)
      points_shown.push_back(s.figure.n_point);
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(loads(text), (std::vector<std::string>{t, "cannot " + bad, o}));
  EXPECT_NE(text.find("Cannot open input file <" + bad + ">: " + c.reason + ".\n"),
            std::string::npos)
      << text;
  EXPECT_NE(err.find("cannot open input file <" + bad + ">: " + c.reason + "\n"), std::string::npos)
      << err;
  // The count goes straight from 4 to 6, with nothing of the bad file in between.
  EXPECT_EQ(points_shown, (std::vector<int>{4, 6})) << "the tetrahedron stays until UP again";
}

// The cases follow the order of reading: counts that are missing or not numbers, counts just
// outside their ranges (5419 against a limit of 5418, and 0 lines), then a point or line record
// that the file is too short to give.
INSTANTIATE_TEST_SUITE_P(
    Files, BadFiles,
    ::testing::Values(
        BadFile{"empty.dta", "", "its point and line counts cannot be read"},
        BadFile{"notes.dta", "Dear diary", "its point and line counts cannot be read"},
        BadFile{"huge.dta", "5419 1\n", "it has 5419 points; a figure has 1 to 5418"},
        BadFile{"none.dta", "4 0\n", "it has 0 line entries; a figure has 1 to 16255"},
        BadFile{"cut.dta", kCutShort, "point record 3 of 4 cannot be read"},
        BadFile{"lines.dta", "2 2\n0 0 0\n1 1 1\n0 1\n", "line record 2 of 2 cannot be read"}),
    [](const auto& info) {
      // The part from the dot on is dropped, as a test name may not hold one.
      std::string name = info.param.name;
      return name.substr(0, name.find('.'));
    });

// The list is read before the help page: one that shows nothing at all is
// refused, each entry named with its reason.
TEST_F(UserList, AListWithNothingToShowIsRefusedNamingEachEntry) {
  const std::string notes = folder.put("notes.txt", "shopping: eggs"),
                    cut = folder.put("cut.dta", kCutShort), good = folder.put("t.dta", kTetra),
                    model = folder.put("m.obj", "not really a model");
  // `shows` is true as soon as one entry may be shown. A third field in an entry is the name the
  // report uses in place of the path, as with as-given.txt.
  struct Case {
    std::vector<FigureEntry> entries;
    bool shows;
    std::vector<std::string> lines;  // of the report, when nothing shows
  } cases[] = {
      {{{notes, false}, {cut, false}},
       false,
       {"nothing in the list can be shown:",
        "  " + notes + ": its point and line counts cannot be read",
        "  " + cut + ": point record 3 of 4 cannot be read"}},
      {{{notes, false}, {good, false}}, true, {}},
      // A model is converted only when it is loaded: one that can be read may show.
      {{{model, true}}, true, {}},
      {{{folder / "gone.obj", true}, {notes, false, "as-given.txt"}},
       false,
       {"nothing in the list can be shown:",
        "  " + (folder / "gone.obj") + ": No such file or directory",
        "  as-given.txt: its point and line counts cannot be read"}},
  };
  for (const Case& c : cases) {
    std::string report;
    EXPECT_EQ(check_figure_list(c.entries, &report), c.shows) << c.entries[0].path;
    if (!c.shows) {
      std::vector<std::string> lines;
      // Split with getline, so it makes no difference whether the report ends in a line feed.
      std::stringstream in(report);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      EXPECT_EQ(lines, c.lines);
    }
  }
}

// The refusal comes back as a return value, 2, and not as an exit, so it can be tested here. For a
// command line that is accepted the function returns nullopt.
TEST_F(UserList, TheViewerRefusesAListWithNothingToShowWithStatus2) {
  const std::string notes = folder.put("notes.txt", "shopping: eggs");
  std::vector<std::string> args = {"prismel", notes};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which therefore must not be changed or moved while
  // argv is in use.
  for (auto& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStderr();
  const std::optional<int> status = read_viewer_command_line(int(argv.size()), argv.data());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2);
  EXPECT_EQ(err, "prismel: nothing in the list can be shown:\n  " + notes +
                     ": its point and line counts cannot be read\n");
}

// Converters that misbehave, in the importer's place.
struct ConverterCase {
  const char* what;
  const char* script;
  double seconds;
  const char* reason;
};

void PrintTo(const ConverterCase& c, std::ostream* os) { *os << c.what; }

class BadConverters : public UserList, public ::testing::WithParamInterface<ConverterCase> {};

TEST_P(BadConverters, AreReportedLikeAnUnreadableModel) {
  const ConverterCase& c = GetParam();
  set_converter_program(folder.put("converter", std::string("#!/bin/sh\n") + c.script, true));
  const std::string model = folder.put("m.obj", kCube);
  const auto start = std::chrono::steady_clock::now();
  // The model itself is sound, so the failure can come only from the script in the converter's
  // place.
  const Conversion result = convert_model(model, c.seconds);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
  // Two seconds are allowed on top for stopping the child; a converter that was waited for to its
  // end would take 60.
  EXPECT_LT(took, c.seconds + 2.0) << "the time limit holds";
  EXPECT_TRUE(fs::is_empty(folder.path() / "tmp")) << "nothing left behind";
}

// The script with a background child is the hard case: that child holds the output open even when
// the converter is killed, so waiting for the end of the output would go on for the full 60 s.
INSTANTIATE_TEST_SUITE_P(
    Converters, BadConverters,
    ::testing::Values(
        ConverterCase{"crashes", "kill -SEGV $$\n", 5,
                      "the converter crashed (Segmentation fault)"},
        ConverterCase{"hangs", "exec sleep 60\n", 1, "prismel-import took longer than 1 s"},
        ConverterCase{"hangs with a child holding its output", "sleep 60 &\nexec sleep 60\n", 1,
                      "took longer than 1 s"},
        ConverterCase{"refuses", "echo \"prismel-import: $6: too odd\" >&2\nexit 1\n", 5,
                      "too odd"},
        ConverterCase{"fails otherwise", "exit 3\n", 5, "the converter failed (status 3)"}),
    [](const auto& info) {
      std::string name;
      // Test names take letters, digits and underscores, so the spaces in the descriptions are
      // replaced.
      for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum((unsigned char)*p) ? *p : '_';
      return name;
    });

// --up, --feature-angle and --all-edges are the converter's: the viewer
// hands them on with every model, and to the replay that makes its GIF.
TEST_F(UserList, TheViewersModelOptionsReachTheConverter) {
  // The script writes its arguments into this file, replacing those of the case before.
  const std::string seen = folder / "seen";
  set_converter_program(
      folder.put("converter", "#!/bin/sh\necho \"$@\" >'" + seen + "'\nexit 3\n", true));
  const std::string model = folder.put("m.obj", kCube);
  // The options are brought into one form before they are handed on: the axis in capitals, as -z
  // becomes -Z, the value as a word of its own, and --up ahead of --all-edges whatever the order
  // given. The empty case checks that nothing is added.
  struct Case {
    std::vector<std::string> options, handed_on;
  } cases[] = {
      {{}, {}},
      {{"--up", "-z", "--feature-angle", "30"}, {"--up", "-Z", "--feature-angle", "30"}},
      {{"--all-edges", "--up=+X"}, {"--up", "+X", "--all-edges"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"prismel"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    words.push_back(model);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    ASSERT_EQ(read_viewer_command_line(int(argv.size()), argv.data()), std::nullopt);
    // The three command lines are read one after another in the same process, so this also checks
    // that no option of an earlier one stays.
    EXPECT_EQ(converter_arguments(), c.handed_on);
    EXPECT_EQ(viewer_options().capture.replay_args, c.handed_on);
    EXPECT_FALSE(convert_model(model).ok);
    std::string expected;
    // Each argument is followed by a space, which joins them to the "--". With no arguments the
    // text looked for is just " -- " and the model.
    for (const std::string& a : c.handed_on) expected += a + " ";
    std::ifstream in(seen);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find(" " + expected + "-- " + model), std::string::npos) << line;
  }
}

TEST_F(UserList, AMissingConverterIsNamed) {
  set_converter_program((folder / "no-such-importer"));
  // The file does not exist, so the start itself fails and there is no exit status or output to
  // make a reason of; the path tells the user what to put right.
  const Conversion result = convert_model(folder.put("m.obj", kCube));
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.reason.find("cannot start the converter " + (folder / "no-such-importer")),
            std::string::npos)
      << result.reason;
}

// The viewer's --convert-limit; without it a minute, so that big models
// have the time they need.
TEST_F(UserList, AHangingConverterIsStoppedAtTheLimitNamingTheConverter) {
  set_converter_program(folder.put("converter", "#!/bin/sh\nexec sleep 60\n", true));
  const std::string tetra = folder.put("t.dta", kTetra), model = folder.put("m.obj", kCube);
  std::vector<std::string> args = {"prismel", "--convert-limit", "2", tetra, model};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  ASSERT_EQ(read_viewer_command_line(int(argv.size()), argv.data()), std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  // No list is put in place here: reading the command line has made the viewer's own list the
  // source of figures.
  const std::string text = run_program(presses("U"), 10);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_NE(text.find("Cannot open input file <" + model +
                      ">: prismel-import took longer than 2 s (--convert-limit SECONDS allows "
                      "more)."),
            std::string::npos)
      << text;
  // The lower bound shows that the converter was given its full two seconds, the upper one that
  // the minute of the default did not apply.
  EXPECT_GE(took, 2.0);
  EXPECT_LT(took, 5.0) << "the limit given, not the default";

  args = {"prismel", tetra};
  argv.clear();
  for (auto& a : args) argv.push_back(a.data());
  // A second command line without the option must bring back 60, not keep the 2 of the first.
  ASSERT_EQ(read_viewer_command_line(int(argv.size()), argv.data()), std::nullopt);
  EXPECT_EQ(conversion_limit(), 60.0);
}

// A converter in the importer's place that speaks the report: its
// arguments are --force -o FIGURE --report-fd 3 -- MODEL.
std::string speaking_converter(const Folder& folder, const std::string& body) {
  // In that order of arguments $3 is FIGURE. report() sends one line to descriptor 3, apart from
  // the error stream, and uses '%s' so that backslashes and percent signs in the line arrive
  // unchanged.
  return folder.put("converter",
                    "#!/bin/sh\nfigure=$3\nreport() { printf '%s\\n' \"$1\" >&3; }\n" + body, true);
}

TEST_F(UserList, TheConvertersReasonArrivesAsItGaveIt) {
  // Quotes, an equals sign, a line feed, a control character, a name in UTF-8.
  set_converter_program(speaking_converter(
      folder,
      "report 'progress stage=reading percent=10'\n"
      "report 'refused reason=\"cannot read it: \\\"x\\\" = 1\\nsecond\\x01 caf\xc3\xa9\"'\n"
      "echo 'prismel-import: something else entirely' >&2\nexit 1\n"));
  const std::string tetra = folder.put("t.dta", kTetra), model = folder.put("m.obj", kCube);
  // The script exits with 1 and also writes to the error stream, but the reason in its report goes
  // before those words.
  const Conversion c = convert_model(model);
  EXPECT_FALSE(c.ok);
  // The escapes of the report are undone here: \" is a quote again, \n a real line feed and \x01 a
  // single byte.
  EXPECT_EQ(c.reason, "cannot read it: \"x\" = 1\nsecond\x01 caf\xc3\xa9");
  EXPECT_TRUE(fs::is_empty(folder.path() / "tmp"));

  // The same reason once more through the program, where a raw line feed would break the message
  // in two, so the control characters are written out again.
  list = FigureList({{tetra, false}, {model, true}});
  use_figure_source(&list);
  const std::string text = run_program(presses("U"), 10);
  EXPECT_NE(text.find("Cannot open input file <" + model +
                      ">: cannot read it: \"x\" = 1\\nsecond\\x01 caf\xc3\xa9.\n"),
            std::string::npos)
      << "on one line, its control characters named: " << text;
}

TEST_F(UserList, AConverterThatSaysNothingUsefulIsStillReported) {
  // The order in which a reason is sought: the one in the report, then the converter's words on
  // the error stream, and a fixed sentence if a refusal comes without either. Control characters
  // in those words are spelled out, and a status other than 1 is named in front of the reason.
  const struct {
    const char* body;
    const char* reason;
  } cases[] = {
      {"report 'refused'\nexit 1\n", "the converter gave no reason"},
      {"report 'garbage \"'\necho 'its own words' >&2\nexit 1\n", "its own words"},
      {"printf 'a\\tb\\n' >&2\nexit 1\n", "a\\tb"},
      {"report 'refused reason=\"too big\"'\nexit 4\n", "the converter failed (status 4): too big"},
  };
  const std::string model = folder.put("m.obj", kCube);
  for (const auto& c : cases) {
    set_converter_program(speaking_converter(folder, c.body));
    EXPECT_EQ(convert_model(model).reason, c.reason) << c.body;
  }
}

TEST_F(UserList, TheConversionsProgressIsShownInTheTitleAndTakenBack) {
  // The script ignores the model and writes the tetrahedron as its result, so the model's text can
  // be a single letter. The 40 percent is reported twice on purpose.
  set_converter_program(speaking_converter(
      folder, std::string("report 'progress stage=reading percent=10'\n"
                          "report 'progress stage=welding percent=40'\n"
                          "report 'progress stage=welding percent=40'\n"
                          "report 'progress stage=simplifying percent=90'\n"
                          "printf '") +
                  kTetra + "' > \"$figure\"\nreport 'written points=4 lines=6'\n"));
  const std::string octa = folder.put("o.dta", kOcta), model = folder.put("big model.stl", "x");
  list = FigureList({{octa, false}, {model, true}});
  use_figure_source(&list);
  int16_t points = 0;
  // The observer captures nothing, so it reaches the local through this static pointer, which is
  // valid for this run alone.
  static int16_t* seen;
  seen = &points;
  run_program(presses("U"), 10, [](const Scene& s, FramePhase) { *seen = s.figure.n_point; });
  EXPECT_EQ(points, 4) << "the converted figure is shown";
  std::vector<std::string> titles = headless::display_progress_log();
  // The percent is repeated while nothing new comes: only changes count here.
  titles.erase(std::unique(titles.begin(), titles.end()), titles.end());
  const std::vector<std::string> expected = {
      "converting big model.stl 0%", "converting big model.stl 10%", "converting big model.stl 40%",
      "converting big model.stl 90%", ""};
  // The title starts at 0% before the first report arrives, and the empty text at the end gives it
  // back to the figure.
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(headless::display_progress(), "") << "the title is the figure's again";
  EXPECT_EQ(headless::display_status(), "big model - white - 6 lines");
}

TEST_F(UserList, AnOddModelNameIsShownInTheTitleOnOneShortLine) {
  set_converter_program(speaking_converter(
      folder, "report 'progress stage=reading percent=50'\nreport 'refused reason=no'\nexit 1\n"));
  // A line feed in the name would break the title, and the 150 letters are more than it takes.
  const std::string name = "a\nb" + std::string(150, 'x') + ".obj";
  const std::string model = folder.put(name, kCube);
  headless::reset();
  convert_model_shown(model, model);
  // The name is cut after its line feed has been spelled out: 4 bytes for a\nb and 116 letters
  // make 120, then three dots, and the extension is lost.
  const std::string expected =
      "converting a\\nb" + std::string(120 - 4, 'x') + "... 50%";  // "a\nb" shows as 4 bytes
  const std::vector<std::string>& titles = headless::display_progress_log();
  EXPECT_NE(std::find(titles.begin(), titles.end(), expected), titles.end())
      << (titles.empty() ? "" : titles.back());
  EXPECT_EQ(headless::display_progress(), "");
}

bool process_gone(pid_t pid) {
  // Gone, or a zombie waiting for whoever inherited it.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The program's name stands in parentheses and may itself hold spaces or parentheses, so the
  // last one is sought. The state letter follows two places on: in "12 (sleep) Z 1" the
  // parenthesis is at 9 and the Z at 11.
  const size_t paren = text.rfind(')');
  // If the file cannot be read there is no such process any more, which counts as gone.
  return !stat || paren == std::string::npos || text.compare(paren + 2, 1, "Z") == 0;
}

// The converter wrote its pid and its child's into `pids`: both must be gone.
void expect_converter_and_child_gone(const fs::path& pids) {
  std::ifstream in(pids);
  std::vector<pid_t> started;
  for (pid_t pid; in >> pid;) started.push_back(pid);
  // With fewer pids in the file the loop would pass without having checked both processes.
  ASSERT_EQ(started.size(), 2u);
  for (const pid_t pid : started) {
    bool gone = false;
    // A killed process can linger for a moment until it is collected, so each one gets up to 200
    // looks 50 ms apart, 10 s in all.
    for (int i = 0; i < 200 && !gone; ++i) {
      gone = process_gone(pid);
      if (!gone) usleep(50000);
    }
    EXPECT_TRUE(gone) << "the converter and what it started, pid " << pid;
  }
}

TEST_F(UserList, AskingTheProgramToEndStopsTheConversionAtOnce) {
  const std::string pids = folder / "pids";
  // Both pids are written before the 5 percent is reported, so they are in the file by the time
  // the test asks for the end. exec replaces the shell but keeps its pid, so $$ stays right for
  // the sleep that follows.
  set_converter_program(speaking_converter(
      folder, "sleep 120 &\necho $! >> '" + pids + "'\necho $$ >> '" + pids +
                  "'\nreport 'progress stage=reading percent=5'\nexec sleep 120\n"));
  const std::string model = folder.put("m.obj", kCube);
  headless::reset();
  const auto start = std::chrono::steady_clock::now();
  const Conversion c = convert_model(model, 100, [](int percent) {
    // The same percent can be passed more than once; the check keeps the request from being made
    // again.
    if (percent == 5 && !end_requested()) headless::request_end();
  });
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(c.ok);
  // An end the user asked for is marked as stopped and carries no reason, so it can be told apart
  // from a failed conversion.
  EXPECT_TRUE(c.stopped);
  EXPECT_EQ(c.reason, "");
  EXPECT_LT(took, 30.0) << "long before the converter's 120 s, and the limit's 100";
  EXPECT_TRUE(fs::is_empty(folder.path() / "tmp")) << "its figure file is removed";
  expect_converter_and_child_gone(pids);
}

TEST_F(UserList, AConvertedFigureIsTakenFromTheCacheUntilTheModelChanges) {
  const std::string runs = folder / "runs";
  // The script adds a line to `runs` each time it starts, so the number of lines tells whether a
  // figure came from the converter or from the cache.
  set_converter_program(
      speaking_converter(folder, "echo run >> '" + runs + "'\nprintf '" + std::string(kTetra) +
                                     "' > \"$figure\"\nreport 'written points=4 lines=6'\n"));
  const std::string model = folder.put("m.obj", kCube);
  auto runs_so_far = [&] {
    std::ifstream in(runs);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  };
  // Converts the model, checks where the figure came from and what is in it, and counts the runs
  // so far. The figure has to be read before remove_conversion, and removing it must leave the
  // cache entry for the next open.
  auto open = [&](bool from_cache, int runs_after) {
    const Conversion c = convert_model(model);
    ASSERT_TRUE(c.ok) << c.reason;
    EXPECT_EQ(c.from_cache, from_cache);
    std::ifstream in(c.figure_path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), kTetra);
    remove_conversion(c);
    EXPECT_EQ(runs_so_far(), runs_after);
  };
  {
    SCOPED_TRACE("first open");
    open(false, 1);
  }
  {
    SCOPED_TRACE("second open: no converter");
    open(true, 1);
  }
  // A fixed time long past, different from that of the fresh file. The text stays the same, so the
  // time alone has to make the cached figure stale.
  const timespec later[2] = {{7000, 0}, {7000, 0}};
  utimensat(AT_FDCWD, model.c_str(), later, 0);
  {
    SCOPED_TRACE("the model touched");
    open(false, 2);
  }
  // Read as a range from the directory's first entry to the default end iterator.
  const std::vector<fs::path> kept = {fs::directory_iterator(folder.path() / "cache"), {}};
  ASSERT_EQ(kept.size(), 2u) << "one entry for each version of the model";
  // One byte short is enough: a damaged entry must be noticed and the model converted again, not
  // shown cut off.
  for (const fs::path& p : kept) fs::resize_file(p, fs::file_size(p) - 1);
  {
    SCOPED_TRACE("the entry damaged");
    open(false, 3);
  }
  {
    SCOPED_TRACE("and built again");
    open(true, 3);
  }
  EXPECT_TRUE(fs::is_empty(folder.path() / "tmp"));

  // An empty name turns the cache off, so this open runs the converter for the fourth time
  // although a good entry exists.
  set_figure_cache_folder("");
  {
    SCOPED_TRACE("no cache folder");
    open(false, 4);
  }
}

TEST_F(UserList, OnlyAFigureTheConverterReportedWrittenIsKept) {
  const std::string runs = folder / "runs";
  // The second script writes a whole figure and ends with status 0 but does not report it written,
  // so the figure must not be kept for later.
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"refused", "echo run >> '" + runs + "'\nreport 'refused reason=no'\nexit 1\n"},
      {"no report",
       "echo run >> '" + runs + "'\nprintf '" + std::string(kTetra) + "' > \"$figure\"\n"},
  };
  const std::string model = folder.put("m.obj", kCube);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(runs);
    set_converter_program(speaking_converter(folder, c.body));
    // A figure kept from the first round would spare the second its run, and the count would stay
    // at 1.
    for (int i = 0; i < 2; ++i) remove_conversion(convert_model(model));
    std::ifstream in(runs);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    EXPECT_EQ(n, 2) << "converted each time";
    // The cache folder may be missing or empty: either way nothing was kept.
    EXPECT_FALSE(fs::exists(folder.path() / "cache") && !fs::is_empty(folder.path() / "cache"));
  }
}

// The first model's conversion started ahead, as the viewer starts it
// before its help page: the first open takes it over, and the user sees and
// reads what that open alone would have given.
int lines_in(const std::string& path) {
  // A file that does not exist yet cannot be opened and counts as 0 lines, so this can be asked
  // before the converter has started.
  std::ifstream in(path);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

bool wait_for_lines(const std::string& path, int n) {
  // Up to 600 looks 50 ms apart, about 30 s, so a slow machine passes while a converter that fails
  // to start does not hold the test for ever.
  for (int i = 0; i < 600 && lines_in(path) < n; ++i) usleep(50000);
  return lines_in(path) >= n;
}

// A converter that counts its runs and makes its figure of the model's text.
std::string copying_converter(const Folder& folder, const std::string& runs) {
  // The loop over the arguments leaves the last one, MODEL, in `model`. As the figure is a copy of
  // the model's text, the number of points shown tells which version of the model was converted.
  return speaking_converter(folder, "echo run >> '" + runs +
                                        "'\nfor a; do model=$a; done\n"
                                        "report 'progress stage=reading percent=30'\n"
                                        "cp \"$model\" \"$figure\"\n"
                                        "report 'written points=4 lines=6'\n");
}

TEST_F(UserList, TheFirstOpenTakesOverTheConversionStartedAhead) {
  const std::string runs = folder / "runs";
  set_converter_program(copying_converter(folder, runs));
  const std::string model = folder.put("m.obj", kTetra), octa = folder.put("o.dta", kOcta);
  list = FigureList({{model, true}, {octa, false}});
  use_figure_source(&list);
  // The conversion runs in the background from here on, while run_program resets the machine and
  // passes the help page; neither may disturb it.
  list.convert_first_ahead();
  EXPECT_TRUE(conversion_ahead());
  ASSERT_TRUE(wait_for_lines(runs, 1)) << "the converter runs before the open";
  int16_t points = 0;
  static int16_t* seen;
  seen = &points;
  const std::string text =
      run_program({}, 10, [](const Scene& s, FramePhase) { *seen = s.figure.n_point; });
  EXPECT_EQ(points, 4) << text;
  // A second line would mean that the open had started a converter of its own beside the one
  // already there.
  EXPECT_EQ(lines_in(runs), 1) << "converted once, ahead";
  EXPECT_FALSE(conversion_ahead());
  const std::vector<std::string>& titles = headless::display_progress_log();
  // The 30 percent may have been reported before the program even ran, and must still reach the
  // title once the model is opened.
  EXPECT_NE(std::find(titles.begin(), titles.end(), "converting m.obj 30%"), titles.end())
      << "its progress in the title";
  EXPECT_EQ(headless::display_progress(), "");
  EXPECT_FALSE(fs::is_empty(folder.path() / "cache")) << "its figure is kept";
  EXPECT_TRUE(fs::is_empty(folder.path() / "tmp"));
}

TEST_F(UserList, AConversionStartedAheadReportsWhatTheOpenWouldHave) {
  const std::string tetra = folder.put("t.dta", kTetra), model = folder.put("m.obj", kCube);
  // One converter for each way to fail: killed by a signal, a refusal with a reason, a plain error
  // status, no end, and no program at all.
  const struct {
    const char* what;
    std::string converter;
    const char* reason;
  } cases[] = {
      {"crashes", folder.put("crashes", "#!/bin/sh\nkill -SEGV $$\n", true),
       "the converter crashed (Segmentation fault)"},
      {"refuses",
       speaking_converter(folder, "report 'refused reason=\"too odd\"'\necho no >&2\nexit 1\n"),
       "too odd"},
      {"fails otherwise", folder.put("fails", "#!/bin/sh\necho 'its words' >&2\nexit 3\n", true),
       "the converter failed (status 3): its words"},
      {"hangs", folder.put("hangs", "#!/bin/sh\nexec sleep 60\n", true),
       "prismel-import took longer than 3 s (--convert-limit SECONDS allows more)"},
      {"is not there", folder / "no-such-importer", "cannot start the converter "},
  };
  set_conversion_limit(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text[2], err[2];
    // Each converter fails once at the open and once ahead, and the two texts are kept at index 0
    // and 1. A failed conversion is not cached, so the second round really converts again.
    for (const bool ahead : {false, true}) {
      headless::reset();
      set_converter_program(c.converter);
      list = FigureList({{model, true}, {tetra, false}});
      use_figure_source(&list);
      if (ahead) list.convert_first_ahead();
      ::testing::internal::CaptureStderr();
      text[ahead] = run_program(presses("U"), 10);
      err[ahead] = ::testing::internal::GetCapturedStderr();
      EXPECT_FALSE(conversion_ahead());
      EXPECT_TRUE(fs::is_empty(folder.path() / "tmp")) << "ahead " << ahead;
    }
    EXPECT_NE(text[0].find("Cannot open input file <" + model + ">: " + c.reason),
              std::string::npos)
        << text[0];
    // The whole transcript is compared, not just the reason, so an extra line or another order
    // would show too.
    EXPECT_EQ(text[1], text[0]) << "the same on the screen";
    EXPECT_EQ(err[1], err[0]) << "and on the error stream";
  }
}

TEST_F(UserList, AConversionStartedAheadIsDroppedWhenWhatItConvertsChanged) {
  const std::string runs = folder / "runs";
  const std::string model = folder / "m.obj";
  // Each change touches one of the things the conversion ahead was started with. Only the
  // rewritten model gives another figure, with 6 points; for the others the number of runs is the
  // evidence.
  const struct {
    const char* what;
    std::function<void()> change;
    int16_t points;
  } cases[] = {
      {"the model written again", [&] { folder.put("m.obj", kOcta); }, 6},
      {"another converter",
       [&] { set_converter_program(copying_converter(folder, runs) + "-2"); }, 4},
      {"other converter arguments", [] { set_converter_arguments({"--all-edges"}); }, 4},
      {"another time limit", [] { set_conversion_limit(30); }, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(runs);
    headless::reset();
    folder.put("m.obj", kTetra);
    const std::string converter = copying_converter(folder, runs);
    // The same script under a second name, made before the start so that the change is no more
    // than a switch of path.
    fs::copy_file(converter, converter + "-2", fs::copy_options::overwrite_existing);
    set_converter_program(converter);
    // The case before may have changed the arguments or the limit, so both are put back before the
    // conversion is started.
    set_converter_arguments({});
    set_conversion_limit(kConversionSeconds);
    list = FigureList({{model, true}});
    use_figure_source(&list);
    list.convert_first_ahead();
    // The first run has to be counted before the change; a converter dropped earlier might not
    // have written its line, and the total would be 1.
    ASSERT_TRUE(wait_for_lines(runs, 1));
    c.change();
    int16_t points = 0;
    static int16_t* seen;
    seen = &points;
    run_program({}, 10, [](const Scene& s, FramePhase) { *seen = s.figure.n_point; });
    EXPECT_EQ(points, c.points);
    // One run ahead, whose figure is not used, and one at the open.
    EXPECT_EQ(lines_in(runs), 2) << "converted anew at the open";
    EXPECT_FALSE(conversion_ahead());
    EXPECT_TRUE(fs::is_empty(folder.path() / "tmp"));
  }
}

// The viewer's own start: the first model's conversion goes on while the
// help page shows; a program that ends before it opens the model, by its
// last word or at once, kills the converter and all it started and removes
// its figure file.
TEST_F(UserList, AProgramThatEndsBeforeItsFirstOpenLeavesNothingOfTheConversionAhead) {
  const std::string pids = folder / "pids";
  // The script starts a child and then both sleep for 120 s, so the pair can vanish in time only
  // by being killed. It writes the two pids for the check at the end.
  set_converter_program(speaking_converter(
      folder, "sleep 120 &\necho $! >> '" + pids + "'\necho $$ >> '" + pids +
                  "'\nreport 'progress stage=reading percent=5'\nexec sleep 120\n"));
  const std::string model = folder.put("m.obj", kCube);
  for (const bool last_word : {true, false}) {
    SCOPED_TRACE(last_word ? "ESC at the help page, then the last word" : "a sudden end");
    fs::remove(pids);
    headless::reset();
    std::vector<std::string> args = {"prismel", model};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // Unlike read_viewer_command_line in the other tests, this call is expected to have started
    // the conversion by the time it returns.
    ASSERT_EQ(program_command_line(int(argv.size()), argv.data()), std::nullopt);
    EXPECT_TRUE(conversion_ahead());
    ASSERT_TRUE(wait_for_lines(pids, 2)) << "the converter runs during the help page";
    EXPECT_FALSE(fs::is_empty(folder.path() / "tmp")) << "its figure file is made";
    // One round goes the ordinary way, with ESC answering the help page and then the program's
    // end; the other calls the sudden end without having run the program at all.
    if (last_word) {
      headless::queue_getch("\x1b");
      EXPECT_EQ(program_main(), 0);
      EXPECT_EQ(machine_core::program_end(0), 0);
    } else {
      machine_core::sudden_end();
    }
    EXPECT_FALSE(conversion_ahead());
    EXPECT_TRUE(fs::is_empty(folder.path() / "tmp")) << "its figure file is removed";
    expect_converter_and_child_gone(pids);
    machine_core::program_end(0);  // the last word taken away for the next test
  }
}

// A change is reported at the second look that finds the file in the same new state. The first
// look merely notes it, so a file still being written is not loaded half done, and a change
// between two looks starts the wait again.
TEST(FileWatch, ReportsAChangeOnceItHoldsStill) {
  Folder f;
  const std::string path = f.put("fig.dta", kTetra);
  FileWatch w;
  w.watch(path.c_str());
  EXPECT_FALSE(w.changed()) << "nothing changed";
  auto touch = [&](const char* text, int second) {
    // The time is set by hand, because two writes in quick succession could otherwise carry the
    // same one.
    std::ofstream(path, std::ios::binary) << text;
    const timespec times[2] = {{second, 0}, {second, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  touch(kOcta, 1000);
  EXPECT_FALSE(w.changed()) << "still changing: seen for the first time";
  EXPECT_TRUE(w.changed()) << "held still";
  EXPECT_FALSE(w.changed()) << "reported once";
  touch(kTetra, 2000);
  EXPECT_FALSE(w.changed());
  touch(kOcta, 3000);
  EXPECT_FALSE(w.changed()) << "changed again since the last look";
  EXPECT_TRUE(w.changed());
  fs::remove(path);
  EXPECT_FALSE(w.changed());
  EXPECT_FALSE(w.changed()) << "a file that is gone is not loaded";
  touch(kTetra, 4000);
  EXPECT_FALSE(w.changed());
  EXPECT_TRUE(w.changed()) << "back again";
  // Replaced by another file, as editors save: same size and time, another inode.
  const std::string other = f.put("other.dta", kTetra);
  // The 4000 of the last touch again, and the same text, so neither time nor size gives the
  // exchange away.
  const timespec times[2] = {{4000, 0}, {4000, 0}};
  utimensat(AT_FDCWD, other.c_str(), times, 0);
  fs::rename(other, path);
  EXPECT_FALSE(w.changed());
  EXPECT_TRUE(w.changed());
  // Made unreadable, or readable again: only the file's status changes.
  fs::permissions(path, fs::perms::none);
  EXPECT_FALSE(w.changed());
  EXPECT_TRUE(w.changed()) << "a file made unreadable is looked at again";
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

// --watch on the headless machine: the file is rewritten at frame 30, seen
// by the looks every 21 frames, and loaded again as if stepped to.
struct WatchCase {
  bool watch;
  std::vector<int> points;  // n_point at each load
};

class Watching : public UserList, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(Watching, LoadsTheShownFigureAgainWhenItsFileChanges) {
  static std::string path;
  static std::vector<int> loaded;
  static int frame;
  path = folder.put("fig.dta", kTetra);
  loaded.clear();
  frame = 0;
  std::vector<std::string> args = {"prismel", path};
  // Placed right behind the program's name, ahead of the file.
  if (GetParam().watch) args.insert(args.begin() + 1, "--watch");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  ASSERT_EQ(read_viewer_command_line(int(argv.size()), argv.data()), std::nullopt);
  run_program({}, 120, [](const Scene& s, FramePhase phase) {
    // The observer is called for other phases too; counting the drawn ones alone makes `frame` the
    // number of frames.
    if (phase != FramePhase::drawn) return;
    if (loaded.empty() || s.figure.n_point != loaded.back()) loaded.push_back(s.figure.n_point);
    // Two looks are needed, one to see the change and one to find it at rest, so the reload comes
    // at most about 42 frames later, well before ESC at 120.
    if (++frame == 30) {
      std::ofstream(path, std::ios::binary) << kOcta;
      const timespec times[2] = {{5000, 0}, {5000, 0}};
      utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
  });
  EXPECT_EQ(loaded, GetParam().points);
  EXPECT_EQ(loads(headless::transcript()).size(), GetParam().points.size());
}

INSTANTIATE_TEST_SUITE_P(Option, Watching,
                         ::testing::Values(WatchCase{true, {4, 6}}, WatchCase{false, {4}}),
                         [](const auto& info) { return info.param.watch ? "watch" : "no_watch"; });

// --watch: a watched file that is emptied, or becomes a folder, is
// reported with its reason and the figure stays; once it is a figure again
// it is shown. So for the supplied figures too: a reload is always read
// whole first.
class WatchingBadFiles : public UserList, public ::testing::WithParamInterface<bool> {};

TEST_P(WatchingBadFiles, AreReportedAndTheViewerGoesOn) {
  const bool supplied = GetParam();
  static std::string path;
  static std::vector<int> loaded;
  static int frame;
  // The first of the supplied figures has this name, so a copy in the test's folder takes its
  // place.
  path = folder.put(supplied ? "lsphe04.dta" : "fig.dta", kTetra);
  loaded.clear();
  frame = 0;
  std::vector<std::string> args = {"prismel", "--watch"};
  if (!supplied) args.push_back(path);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  ASSERT_EQ(read_viewer_command_line(int(argv.size()), argv.data()), std::nullopt);
  // Points the viewer's list at the test's folder, where this test can damage the first figure
  // without touching the installed ones.
  if (supplied) viewer_figures().use_supplied_folder(folder.path().string());
  // A supplied figure is named in the messages without its folder, one of the user's by the path
  // given.
  const std::string name = supplied ? "lsphe04.dta" : path;
  auto stamp = [](int second) {
    const timespec times[2] = {{second, 0}, {second, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  // Also static, for the observer's sake; the plus sign turns the lambda into an ordinary function
  // pointer. It can use `path` without a capture because that is static as well.
  static void (*at_frame)(int);
  at_frame = +[](int n) {
    // Each step has its own time, 7030, 7090 and 7150, so the watch sees it as a change. The 60
    // frames between steps leave room for two looks 21 frames apart.
    const timespec later[2] = {{7000 + n, 0}, {7000 + n, 0}};
    if (n == 30) {
      std::ofstream(path, std::ios::binary | std::ios::trunc);  // emptied
    } else if (n == 90) {
      fs::remove(path);
      fs::create_directory(path);
    } else if (n == 150) {
      fs::remove(path);
      std::ofstream(path, std::ios::binary) << kOcta;
    } else {
      // Leaves before the time is set: stamping the file at each frame would keep it changing, and
      // it would never be found at rest.
      return;
    }
    utimensat(AT_FDCWD, path.c_str(), later, 0);
  };
  stamp(5000);
  ::testing::internal::CaptureStderr();
  const std::string text = run_program({}, 220, [](const Scene& s, FramePhase phase) {
    if (phase != FramePhase::drawn) return;
    if (loaded.empty() || s.figure.n_point != loaded.back()) loaded.push_back(s.figure.n_point);
    at_frame(++frame);
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Neither the emptied file nor the folder may reach the figure, so no other count appears
  // between 4 and 6.
  EXPECT_EQ(loaded, (std::vector<int>{4, 6})) << "the tetrahedron stays until the octahedron";
  // One entry for each state of the file: the tetrahedron, the emptied file, the folder and the
  // octahedron. Each failure is reported once, not at each look.
  EXPECT_EQ(loads(text),
            (std::vector<std::string>{name, "cannot " + name, "cannot " + name, name}));
  for (const char* reason : {"its point and line counts cannot be read", "it is a folder"}) {
    EXPECT_NE(text.find("Cannot open input file <" + name + ">: " + reason + ".\n"),
              std::string::npos)
        << text;
    EXPECT_NE(err.find("cannot open input file <" + name + ">: " + reason + "\n"),
              std::string::npos)
        << err;
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, WatchingBadFiles, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "supplied" : "own"; });

// Where the supplied figures are found when the current folder has none.
class SuppliedFigures : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    back_ = cwd;
    fs::create_directories(folder.path() / "here");
    ASSERT_EQ(chdir((folder.path() / "here").c_str()), 0);
  }
  void TearDown() override {
    // Back to the old folder before the scratch folder is removed, so that the process is not left
    // in one that no longer exists.
    ASSERT_EQ(chdir(back_.c_str()), 0);
    use_figure_source(nullptr);
  }
  Folder folder;
  std::string back_;
};

TEST_F(SuppliedFigures, AreThoseInstalledOrBuiltBesideTheProgram) {
  const Folder& f = folder;
  // Four layouts: installed, with the figures under share beside bin; built, with them in the
  // program's own folder; both at once, where share goes first; and a share folder that lacks the
  // first figure.
  f.put("usr/share/prismel/figures/lsphe04.dta", kTetra);
  fs::create_directories(f.path() / "usr/bin");
  f.put("build/figures/lsphe04.dta", kTetra);
  f.put("both/bin/figures/lsphe04.dta", kTetra);
  f.put("both/share/prismel/figures/lsphe04.dta", kTetra);
  f.put("other/share/prismel/figures/lsphe05.dta", kTetra);
  fs::create_directories(f.path() / "other/bin");
  fs::create_directories(f.path() / "lone");
  struct Case {
    // The folder may come with or without a closing slash. An empty `found` means that no folder
    // was found.
    std::string program_folder, found;
  } cases[] = {
      {f / "usr/bin/", f / "usr/share/prismel/figures"},
      {f / "usr/bin", f / "usr/share/prismel/figures"},
      {f / "build/", f / "build/figures"},
      {f / "both/bin/", f / "both/share/prismel/figures"},
      {f / "other/bin/", ""},  // not the figures: the first is missing
      {f / "lone/", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_supplied_figures(c.program_folder), c.found) << c.program_folder;
  // A current folder with the first figure is used as it is.
  f.put("here/lsphe04.dta", "");
  // The file is empty and so no figure, yet it decides the matter: the search asks whether the
  // name is there, not what it holds.
  EXPECT_EQ(find_supplied_figures(f / "usr/bin/"), "");
  fs::remove(f.path() / "here/lsphe04.dta");
  // A check that follows links would call this name missing and use the installed figures, so the
  // link itself has to be looked for.
  fs::create_symlink(f / "nowhere", f.path() / "here/lsphe04.dta");
  EXPECT_EQ(find_supplied_figures(f / "usr/bin/"), "")
      << "a name that leads nowhere is still there";
}

TEST_F(SuppliedFigures, AreShownUnderTheirOwnNamesAndTheFolderIsNamedOnce) {
  FigureList list;
  list.use_supplied_folder(PRISMEL_FIGURES);
  use_figure_source(&list);
  static std::string last_title, last_name;
  ::testing::internal::CaptureStderr();
  // The start and two U load the first three figures. The observer overwrites its values at each
  // call, so they end as those of the last frame.
  const std::string text = run_program(presses("UU"), 12, [](const Scene& s, FramePhase) {
    last_title = headless::display_status();
    last_name = scene_frame_view(s, 1).figure_name;
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(loads(text), (std::vector<std::string>{"lsphe04.dta", "lsphe05.dta", "lsphe06.dta"}));
  EXPECT_NE(text.find("Opening file <lsphe06.dta>\nn_points = 14\nn_lines  = 30\nDone."),
            std::string::npos)
      << text;
  EXPECT_EQ(last_title, "lsphe06 - white - 30 lines");
  EXPECT_EQ(last_name, "lsphe06.dta");
  const std::string note =
      "no lsphe04.dta in the current folder: the figures of " + std::string(PRISMEL_FIGURES) + "\n";
  const size_t at = err.find(note);
  ASSERT_NE(at, std::string::npos) << err;
  // The search goes on one place after the first find, so a second copy of the note anywhere later
  // would be caught; three loads must not say it three times.
  EXPECT_EQ(err.find(note, at + 1), std::string::npos) << "said once: " << err;
}

}  // namespace
