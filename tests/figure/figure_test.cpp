// Loading .dta files: what lands in the Figure, what is printed on page 0,
// and which files end the program.
#include "figure/figure.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "figure_testing.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/headless.h"

namespace {

using ::testing::HasSubstr;

// PRISMEL_FIXTURES is the folder of the stored test files, defined outside this source.
std::string fixture(const std::string& name) { return std::string(PRISMEL_FIXTURES) + "/" + name; }

// The name must differ between tests whose files should stay apart: the path is made of the
// prefix, the process id and this name, and a second write replaces the first.
std::string write_temp(const std::string& name, const std::string& text) {
  return write_figure_file("figure", name, text);
}

// Four points and six lines without the counts in front, so that each case can put its own title,
// junk or counts before them. expect_tetrahedron holds the same numbers and has to change along
// with these.
const char kTetraBody[] =
    "1\t1\t1\n1\t-1\t-1\n-1\t1\t-1\n-1\t-1\t1\n"
    "0 1\n0 2\n0 3\n1 2\n1 3\n2 3\n";

// The three values are exact in binary floating point (2.5e-1 is 0.25), so last_point_read can
// compare them for equality.
std::string points_text(int n) { return repeat("0.5\t-0.25\t2.5e-1\n", n); }
std::string lines_text(int n) { return repeat("0 0\n", n); }

// What one Open printed.
std::string open_and_capture(Figure& fig, const std::string& path) {
  // The transcript keeps growing while the machine runs, so its length beforehand marks where the
  // output of this Open begins.
  const size_t before = headless::transcript().size();
  fig.Open(path.c_str());
  return headless::transcript().substr(before);
}

// The complete output of a successful load, compared for equality. There is no newline after
// "Done.".
std::string loaded_text(const std::string& path, int points, int lines) {
  return "Opening file <" + path + ">\nn_points = " + std::to_string(points) +
         "\nn_lines  = " + std::to_string(lines) + "\nDone.";
}

// The index is checked against n_point before the array is touched. A failed ASSERT leaves just
// this helper, and the calling test goes on.
void expect_point(const Figure& fig, int i, float x, float y, float z) {
  SCOPED_TRACE("point " + std::to_string(i));
  ASSERT_LT(i, fig.n_point);
  EXPECT_EQ(fig.point[i].x, x);
  EXPECT_EQ(fig.point[i].y, y);
  EXPECT_EQ(fig.point[i].z, z);
}

// Counts and pointers are asserted first because the comparisons below index both arrays.
// Coordinates are compared exactly, which small whole numbers allow.
void expect_tetrahedron(const Figure& fig) {
  ASSERT_EQ(fig.n_point, 4);
  ASSERT_EQ(fig.n_line, 6);
  ASSERT_NE(fig.point, nullptr);
  ASSERT_NE(fig.fline, nullptr);
  expect_point(fig, 0, 1, 1, 1);
  expect_point(fig, 1, 1, -1, -1);
  expect_point(fig, 2, -1, 1, -1);
  expect_point(fig, 3, -1, -1, 1);
  const int want[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(fig.fline[i].from, want[i][0]) << "line " << i;
    EXPECT_EQ(fig.fline[i].to, want[i][1]) << "line " << i;
  }
  EXPECT_EQ(fig.radio, 1.0f);
  EXPECT_EQ(fig.mem_allocated, 1);
}

// Starts the machine before each test and stops it afterwards. Tests that expect the program to
// end do not use this fixture, since they start the machine in a child process.
class FigureOpen : public ::testing::Test, protected FigureMachineTest {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }
};

TEST_F(FigureOpen, NeverLoadedFigureIsEmpty) {
  Figure fig;
  EXPECT_EQ(fig.n_point, 0);
  EXPECT_EQ(fig.n_line, 0);
  EXPECT_EQ(fig.point, nullptr);
  EXPECT_EQ(fig.fline, nullptr);
  EXPECT_EQ(fig.mem_allocated, 0);
}

TEST_F(FigureOpen, TetrahedronWithTitle) {
  Figure fig;
  // An unusual value set before loading, so that an Open which resets the scale to some default
  // would be noticed.
  fig.scale = 123.0f;
  const std::string path = fixture("tetrahedron.dta");
  EXPECT_EQ(open_and_capture(fig, path), loaded_text(path, 4, 6));
  expect_tetrahedron(fig);
  EXPECT_EQ(fig.scale, 123.0f) << "loading must leave the scale alone";
}

// Begins with page 1 both active and visible and the cursor far down, so the messages reach the
// top of page 0 only if Open itself changes pages and moves the cursor.
TEST_F(FigureOpen, MessagesGoToTheTopOfPageZero) {
  setactivepage(1);
  setvisualpage(1);
  gotoxy(30, 20);
  Figure fig;
  fig.Open(fixture("tetrahedron.dta").c_str());
  EXPECT_EQ(headless::active_page(), 0);
  EXPECT_EQ(headless::visual_page(), 0);

  // Text is 14-pixel rows: the first row of page 0 holds the messages, the
  // row where the cursor stood before holds nothing, page 1 stays blank.
  auto lit = [](int page, int y0, int y1) {
    // One byte per pixel, row after row. The count takes pixel rows y0 up to but not including y1.
    const uint8_t* px = headless::page_pixels(page);
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < SCREEN_WIDTH; ++x) n += px[y * SCREEN_WIDTH + x] != 0;
    return n;
  };
  EXPECT_GT(lit(0, 0, 14), 0) << "no text in the first row of page 0";
  // Text rows count from 1, so row 20, where gotoxy put the cursor, covers pixel rows 266 to 279.
  EXPECT_EQ(lit(0, 19 * 14, 20 * 14), 0) << "text where the cursor stood before Open";
  EXPECT_EQ(lit(1, 0, SCREEN_HEIGHT), 0) << "page 1 was drawn on";
}

TEST_F(FigureOpen, MissingFileKeepsTheFigure) {
  Figure fig;
  fig.Open(fixture("tetrahedron.dta").c_str());
  // The address is kept as well as the contents: if the old figure were freed and loaded again,
  // the points might be equal but the pointer would probably not.
  const Vector* old_points = fig.point;
  setactivepage(1);
  setvisualpage(1);
  const std::string missing = fixture("no_such_figure.dta");
  // The pages were set to 1 above, so the checks at the end show that a failed open also brings
  // page 0 to the front.
  EXPECT_EQ(open_and_capture(fig, missing), "Cannot open input file <" + missing + ">.\n");
  EXPECT_EQ(fig.point, old_points);
  expect_tetrahedron(fig);
  EXPECT_EQ(headless::active_page(), 0);
  EXPECT_EQ(headless::visual_page(), 0);
}

// Names that are no regular file: each cannot be opened, at once.
struct NotAFile {
  const char* name;
  // Run inside the test and not while the parameter list is built, so nothing is created for tests
  // that do not run. An empty string means that the object could not be made.
  std::function<std::string()> make;  // makes it and gives its path
};

// Lets GoogleTest print the case by its name in messages instead of dumping the bytes of the
// struct.
void PrintTo(const NotAFile& c, std::ostream* os) { *os << c.name; }

// Uses WithParamInterface and not TestWithParam, since FigureOpen already derives from Test and a
// second Test base would be ambiguous.
class FigureOpenNotAFile : public FigureOpen, public ::testing::WithParamInterface<NotAFile> {};

// Removes what an earlier run may have left under this name, because mkdir and mkfifo fail when
// the path exists.
std::string temp_name(const std::string& name) {
  const std::string path = (scratch_testing::process_dir() / ("figure_" + name)).string();
  std::remove(path.c_str());
  return path;
}

TEST_P(FigureOpenNotAFile, CannotBeOpenedAndKeepsTheFigure) {
  const std::string path = GetParam().make();
  ASSERT_FALSE(path.empty());
  Figure fig;
  fig.Open(fixture("tetrahedron.dta").c_str());
  // An open that waits for a FIFO's writer would wait for ever: a writer
  // that comes and goes after a while lets it go on, and the test fail.
  std::mutex m;
  // The condition variable lets the rescue thread finish as soon as Open has returned, so a
  // passing test does not sit out the five seconds.
  std::condition_variable cv;
  bool done = false;
  // The thread uses path, m, cv and done by reference, so it must be joined before they go out of
  // scope. No ASSERT may stand between here and the join: returning with a joinable thread ends
  // the whole process.
  std::thread rescue([&] {
    std::unique_lock<std::mutex> lock(m);
    // The predicate covers early wake-ups and also the case where done was set before this wait
    // began. The wait gives false only when five seconds pass with done still unset.
    if (cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; })) return;
    // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody reads it, so the
    // rescue cannot hang itself. If a reader is waiting, the open releases it and the close gives
    // it the end of the file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string printed = open_and_capture(fig, path);
  const auto took = std::chrono::steady_clock::now() - start;
  {
    // done is changed under the mutex, so the rescue thread cannot miss the change between testing
    // the predicate and going to sleep.
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_all();
  rescue.join();
  // Two seconds lie well below the five of the rescue, so an open that had to be rescued fails
  // here, while a slow machine still has some room.
  EXPECT_LT(took, std::chrono::seconds(2)) << "the open waited";
  EXPECT_EQ(printed, "Cannot open input file <" + path + ">.\n");
  expect_tetrahedron(fig);
}

// Each maker gives the path only if the object was really created, which the test asserts before
// it goes on. The device exists already, so nothing is made for it.
INSTANTIATE_TEST_SUITE_P(
    Names, FigureOpenNotAFile,
    ::testing::Values(NotAFile{"folder",
                               [] {
                                 const std::string p = temp_name("folder.dta");
                                 ::rmdir(p.c_str());
                                 return ::mkdir(p.c_str(), 0700) == 0 ? p : std::string();
                               }},
                      NotAFile{"fifo",
                               [] {
                                 const std::string p = temp_name("fifo.dta");
                                 return ::mkfifo(p.c_str(), 0600) == 0 ? p : std::string();
                               }},
                      NotAFile{"device", [] { return std::string("/dev/null"); }}),
    [](const ::testing::TestParamInfo<NotAFile>& info) { return std::string(info.param.name); });

TEST_F(FigureOpen, MissingFileOnAnEmptyFigure) {
  Figure fig;
  fig.Open(fixture("no_such_figure.dta").c_str());
  EXPECT_EQ(fig.n_point, 0);
  EXPECT_EQ(fig.n_line, 0);
  EXPECT_EQ(fig.point, nullptr);
  EXPECT_EQ(fig.mem_allocated, 0);
}

TEST_F(FigureOpen, ReloadReplacesTheFigure) {
  Figure fig;
  // Larger than the tetrahedron in points and with fewer lines, so a count or an array left over
  // from this load would show. Nine points make 8 the highest valid index, and both lines use it.
  fig.Open(write_temp("reload_big", "9 2\n" + points_text(9) + "8 0\n1 8\n").c_str());
  ASSERT_EQ(fig.n_point, 9);
  fig.Open(fixture("tetrahedron.dta").c_str());
  expect_tetrahedron(fig);
}

TEST_F(FigureOpen, CloseEmptiesTheFigure) {
  Figure fig;
  fig.Open(fixture("tetrahedron.dta").c_str());
  fig.Close();
  EXPECT_EQ(fig.mem_allocated, 0);
  EXPECT_EQ(fig.n_point, 0);
  EXPECT_EQ(fig.n_line, 0);
  EXPECT_EQ(fig.point, nullptr);
  EXPECT_EQ(fig.fline, nullptr);
  // The pointers are null and mem_allocated is 0 after the first Close, which is what the second
  // one has to respect.
  fig.Close();  // a second Close frees nothing twice
}

// Layouts that the reader takes to the same tetrahedron.
TEST_F(FigureOpen, LayoutsGiveTheSameFigure) {
  for (const char* name : {"spread_points.dta", "labelled_points.dta"}) {
    SCOPED_TRACE(name);
    // A new Figure for each file, so the second cannot pass on data left by the first.
    Figure fig;
    const std::string path = fixture(name);
    EXPECT_EQ(open_and_capture(fig, path), loaded_text(path, 4, 6));
    expect_tetrahedron(fig);
  }
}

TEST_F(FigureOpen, DigitInTitleIsThePointCount) {
  // "Cube 1": one point, then the real counts 4 and 6 are read as the line
  // count and the first coordinate.
  Figure fig;
  const std::string path = fixture("title_with_digit.dta");
  EXPECT_EQ(open_and_capture(fig, path), loaded_text(path, 1, 4));
  expect_point(fig, 0, 6, 1, 1);
  ASSERT_EQ(fig.n_line, 4);
  EXPECT_EQ(fig.fline[0].from, 1);
  EXPECT_EQ(fig.fline[0].to, 1);
  EXPECT_EQ(fig.fline[1].from, -1);
  EXPECT_EQ(fig.fline[1].to, -1);
}

TEST_F(FigureOpen, ColourEntry) {
  Figure fig;
  const std::string path = fixture("colour_entry.dta");
  // The entry with -1 in from takes a place in the line table and is counted: six edges and one
  // such entry make 7. The edges therefore move up by one, from fline[1] to fline[6].
  EXPECT_EQ(open_and_capture(fig, path), loaded_text(path, 4, 7));
  ASSERT_EQ(fig.n_line, 7);
  EXPECT_EQ(fig.fline[0].from, -1);
  EXPECT_EQ(fig.fline[0].to, 14);
  EXPECT_EQ(fig.fline[1].from, 0);
  EXPECT_EQ(fig.fline[6].to, 3);
}

// Files that load, and what they hold.
struct Loads {
  // Serves as part of the file name and as the test name, so it has to be unique in the table and
  // made of letters, digits and underscores.
  const char* name;
  std::string text;
  int points, lines;
  // May be left empty. It is called after the counts have been asserted, so it can index up to
  // them.
  std::function<void(const Figure&)> check;
};

void PrintTo(const Loads& c, std::ostream* os) { *os << c.name; }

class FigureLoads : public FigureOpen, public ::testing::WithParamInterface<Loads> {};

TEST_P(FigureLoads, Loads) {
  const Loads& c = GetParam();
  const std::string path = write_temp(c.name, c.text);
  Figure fig;
  EXPECT_EQ(open_and_capture(fig, path), loaded_text(path, c.points, c.lines));
  ASSERT_EQ(fig.n_point, c.points);
  ASSERT_EQ(fig.n_line, c.lines);
  EXPECT_EQ(fig.mem_allocated, 1);
  if (c.check) c.check(fig);
}

// Read whole before the figure is let go, each file gives the same figure
// and the same messages, and no fault.
TEST_P(FigureLoads, LoadTheSameWhenReadWholeFirst) {
  const Loads& c = GetParam();
  const std::string path = write_temp(c.name, c.text);
  // The first figure is loaded with Open and serves as the reference; the second goes through
  // open_figure_checked and must match it in each point and line.
  Figure opened, checked;
  opened.Open(path.c_str());
  EXPECT_EQ(figure_file_fault(path.c_str()), "");
  // Taken after the plain Open and after figure_file_fault, so the comparison below sees nothing
  // but the messages of the checked load.
  const size_t before = headless::transcript().size();
  std::string fault = "untouched";
  // With a null shown name the messages carry the path itself, as they do with Open.
  ASSERT_TRUE(open_figure_checked(checked, path.c_str(), nullptr, &fault)) << fault;
  EXPECT_EQ(headless::transcript().substr(before), loaded_text(path, c.points, c.lines));
  ASSERT_EQ(checked.n_point, opened.n_point);
  ASSERT_EQ(checked.n_line, opened.n_line);
  EXPECT_EQ(checked.mem_allocated, 1);
  EXPECT_EQ(checked.radio, 1.0f);
  // ASSERT stops at the first difference; otherwise one slip in the largest file could report
  // thousands of them.
  for (int i = 0; i < opened.n_point; ++i) {
    ASSERT_EQ(checked.point[i].x, opened.point[i].x) << "point " << i;
    ASSERT_EQ(checked.point[i].y, opened.point[i].y) << "point " << i;
    ASSERT_EQ(checked.point[i].z, opened.point[i].z) << "point " << i;
  }
  for (int i = 0; i < opened.n_line; ++i) {
    ASSERT_EQ(checked.fline[i].from, opened.fline[i].from) << "line " << i;
    ASSERT_EQ(checked.fline[i].to, opened.fline[i].to) << "line " << i;
  }
  if (c.check) c.check(checked);
}

// Looks at the last point because a reader that lost its place or stopped early would most likely
// go wrong there. The values are those of points_text.
void last_point_read(const Figure& fig) { expect_point(fig, fig.n_point - 1, 0.5f, -0.25f, 0.25f); }

// The size cases sit right at the limits. A point takes 12 bytes and a line entry 4, so 5418
// points are 65016 bytes and 16255 entries are 65020. One more of either is refused in
// kFatalFiles, as are 4000 junk steps against the 3999 here.
INSTANTIATE_TEST_SUITE_P(
    Files, FigureLoads,
    ::testing::Values(
        // Junk before the counts: 3999 steps still load.
        Loads{"steps3999", repeat("x", 3999) + "\n4 6\n" + kTetraBody, 4, 6, expect_tetrahedron},
        // One counter for both counts.
        Loads{"steps1999_2000", repeat("x", 1999) + " 4 " + repeat("y", 2000) + " 6\n" + kTetraBody,
              4, 6, expect_tetrahedron},
        // Blanks between junk characters are no steps.
        Loads{"blanks_free", repeat("x \t\n", 3999) + "4 6\n" + kTetraBody, 4, 6,
              expect_tetrahedron},
        // A sign in front of a character that cannot begin a number goes
        // with it in one step.
        Loads{"sign_pairs3999", repeat("-a", 3999) + "\n4 6\n" + kTetraBody, 4, 6,
              expect_tetrahedron},
        Loads{"signed_count", "Title -x +4\n+6\n" + std::string(kTetraBody), 4, 6,
              expect_tetrahedron},
        Loads{"points5418", "5418\n1\n" + points_text(5418) + "0 0\n", 5418, 1, last_point_read},
        Loads{"lines16255", "1\n16255\n" + points_text(1) + lines_text(16254) + "0 -1\n", 1, 16255,
              [](const Figure& fig) {
                // 16254 entries of "0 0" come first, so the odd one, "0 -1", is the last and has
                // index 16254.
                EXPECT_EQ(fig.fline[16254].from, 0);
                EXPECT_EQ(fig.fline[16254].to, -1);
              }},
        // Indices are kept as they stand, in 16 bits; the drawing guards them.
        Loads{"indices_as_they_stand", "4 4\n" + points_text(4) + "-5 3\n9 70000\n-1 4\n3 65535\n",
              4, 4,
              [](const Figure& fig) {
                EXPECT_EQ(fig.fline[0].from, -5);
                EXPECT_EQ(fig.fline[0].to, 3);
                EXPECT_EQ(fig.fline[1].from, 9);
                // 70000 does not fit 16 bits and keeps its remainder, 4464. In the same way 65535
                // in the last entry becomes -1, because the field is signed.
                EXPECT_EQ(fig.fline[1].to, 70000 - 65536);
                EXPECT_EQ(fig.fline[2].from, -1);
                EXPECT_EQ(fig.fline[2].to, 4);
                EXPECT_EQ(fig.fline[3].to, -1);
              }},
        // A count keeps its low 16 bits.
        Loads{"count_wraps", "65540 6\n" + std::string(kTetraBody), 4, 6, expect_tetrahedron},
        // Coordinates in every decimal form; an exponent without digits
        // leaves the number as it stood.
        Loads{"number_forms", "3 1\n1e-3\t-.5\t+2.5E+1\n.25 -0 7.\n1e 2E+ 00012\n0 1\n", 3, 1,
              [](const Figure& fig) {
                // "1e" and "2E+" count as 1 and 2, and the leading zeros of 00012 do not make it
                // octal. The -0 passes against 0.0f because the two compare equal.
                expect_point(fig, 0, 1e-3f, -0.5f, 25.0f);
                expect_point(fig, 1, 0.25f, 0.0f, 7.0f);
                expect_point(fig, 2, 1.0f, 2.0f, 12.0f);
              }},
        // Words before a point are text, also those the C library would
        // read as numbers (nan, inf, infinity); so is a sign before them.
        Loads{"words_before_points",
              "3 1\nbanana 1\t2\t3\nnan inf -infinity NAN +Inf nanny 4 5 6\n"
              "point-x: 7 8 9\n0 1\n",
              3, 1,
              [](const Figure& fig) {
                // "nanny" is skipped like "nan", and the hyphen inside "point-x:" does not start a
                // number.
                expect_point(fig, 0, 1, 2, 3);
                expect_point(fig, 1, 4, 5, 6);
                expect_point(fig, 2, 7, 8, 9);
              }},
        // Whatever follows the last record is not read.
        Loads{"trailing_text", std::string("Tetra\n4 6\n") + kTetraBody + "7 7 junk 1.5\n", 4, 6,
              expect_tetrahedron}),
    [](const ::testing::TestParamInfo<Loads>& info) { return std::string(info.param.name); });

// Files that end the program with status 0, through exit_program.
struct Fatal {
  const char* name;
  std::string text;
  // For a read error the text stops at kReadError, and the test adds the path, which is not known
  // when the table is built.
  std::string after_opening;  // what is printed after "Opening file <...>\n"
  std::string reason;         // why, when the file is refused instead
};

void PrintTo(const Fatal& c, std::ostream* os) { *os << c.name; }

// Left open on purpose at the "<", which EndsTheProgram uses to tell where the path must be added.
// It has to stay above kFatalFiles, since objects in one source file are initialised in the order
// of their definition and the table copies this string.
const std::string kReadError = "ERROR reading from file <";

std::string counts(int points, int lines) {
  return "n_points = " + std::to_string(points) + "\nn_lines  = " + std::to_string(lines) + "\n";
}

// The machine is not started here, since each case starts its own in the child. GoogleTest runs
// suites whose names end in DeathTest before the others, so the child is made before
// FigureOpenNotAFile has started any thread.
class FigureOpenDeathTest : public ::testing::TestWithParam<Fatal> {};

// In the child: load, and on the way out show the whole transcript and the
// status that exit_program was given.
void open_in_child(const std::string& path) {
  start_machine();
  // Has to be set before Open, which does not come back for these files. The transcript goes to
  // stderr because that is the stream EXPECT_EXIT matches against.
  headless::on_exit([](int status) {
    std::fprintf(stderr, "[transcript]%s[/transcript][exit_program %d]\n",
                 headless::transcript().c_str(), status);
  });
  Figure fig;
  fig.Open(path.c_str());
  // Reached only if Open accepts the file. The child then does not exit as expected, and this line
  // in its output tells why.
  std::fprintf(stderr, "[Open returned]\n");
}

TEST_P(FigureOpenDeathTest, EndsTheProgram) {
  const Fatal& c = GetParam();
  const std::string path = write_temp(c.name, c.text);
  std::string tail = c.after_opening;
  // Tails about a failed allocation are complete already and pass through unchanged.
  if (tail.ends_with(kReadError)) tail += path + ">\n";
  // The markers on both sides make the substring test an exact comparison: extra output before or
  // after the expected text would separate it from its marker.
  const std::string expected =
      "[transcript]Opening file <" + path + ">\n" + tail + "[/transcript][exit_program 0]";
  // The status is checked twice, as the exit code of the process and as the number that was handed
  // to exit_program.
  EXPECT_EXIT(open_in_child(path), ::testing::ExitedWithCode(0), HasSubstr(expected));
}

// The printed sizes are count times 12 for points and count times 4 for lines, kept to 16 bits:
// 5419 points give 65028, while -4 points give -48, shown as 65488, and -6 lines give -24, shown
// as 65512. Both counts are printed before either block is refused. Record numbers in the reasons
// start at 1, so a file with two good points fails at record 3.
const Fatal kFatalFiles[] = {  // Junk before the counts.
    Fatal{"steps4000", repeat("x", 4000) + "\n4 6\n" + kTetraBody, kReadError,
          "its point and line counts cannot be read"},
    Fatal{"steps2000_2000", repeat("x", 2000) + " 4 " + repeat("y", 2000) + " 6\n" + kTetraBody,
          kReadError, "its point and line counts cannot be read"},
    Fatal{"sign_pairs4000", repeat("-a", 4000) + "\n4 6\n" + kTetraBody, kReadError,
          "its point and line counts cannot be read"},
    Fatal{"endless_title", repeat("title ", 20000) + "\n4 6\n" + kTetraBody, kReadError,
          "its point and line counts cannot be read"},
    // Blocks out of bounds.
    Fatal{"points5419", "5419\n1\n" + points_text(5419) + "0 0\n",
          counts(5419, 1) + "Can't allocate 'point' (size=65028)\n",
          "it has 5419 points; a figure has 1 to 5418"},
    Fatal{"lines16256", "1\n16256\n" + points_text(1) + lines_text(16256),
          counts(1, 16256) + "Can't allocate 'line' (size=65024)\n",
          "it has 16256 line entries; a figure has 1 to 16255"},
    Fatal{"points0", "0 6\n" + std::string(kTetraBody),
          counts(0, 6) + "Can't allocate 'point' (size=0)\n",
          "it has 0 points; a figure has 1 to 5418"},
    Fatal{"lines0", "4 0\n" + std::string(kTetraBody),
          counts(4, 0) + "Can't allocate 'line' (size=0)\n",
          "it has 0 line entries; a figure has 1 to 16255"},
    Fatal{"points_negative", "-4 6\n" + std::string(kTetraBody),
          counts(-4, 6) + "Can't allocate 'point' (size=65488)\n",
          "it has -4 points; a figure has 1 to 5418"},
    Fatal{"lines_negative", "4 -6\n" + std::string(kTetraBody),
          counts(4, -6) + "Can't allocate 'line' (size=65512)\n",
          "it has -6 line entries; a figure has 1 to 16255"},
    // Files that end early.
    Fatal{"empty", "", kReadError, "its point and line counts cannot be read"},
    Fatal{"title_only", "Tetrahedron\n", kReadError, "its point and line counts cannot be read"},
    Fatal{"one_count", "Tetrahedron\n4\n", kReadError, "its point and line counts cannot be read"},
    Fatal{"sign_at_end", "4 -", kReadError, "its point and line counts cannot be read"},
    Fatal{"points_cut", "4 6\n1\t1\t1\n1\t-1\t-1\n", counts(4, 6) + kReadError,
          "point record 3 of 4 cannot be read"},
    Fatal{"point_cut_inside", "4 6\n1\t1\t1\n1\t-1\t-1\n-1\t1\t-1\n-1\t-1",
          counts(4, 6) + kReadError, "point record 4 of 4 cannot be read"},
    Fatal{"lines_cut", "4 6\n1\t1\t1\n1\t-1\t-1\n-1\t1\t-1\n-1\t-1\t1\n0 1\n0 2\n0 3\n1 2\n",
          counts(4, 6) + kReadError, "line record 5 of 6 cannot be read"},
    Fatal{"line_cut_inside",
          "4 6\n1\t1\t1\n1\t-1\t-1\n-1\t1\t-1\n-1\t-1\t1\n0 1\n0 2\n0 3\n1 2\n1 3\n2",
          counts(4, 6) + kReadError, "line record 6 of 6 cannot be read"},
    // Records holding something else than their numbers.
    Fatal{"point_with_word", "4 6\n1\t1\t1\n1\tminus\t-1\n-1\t1\t-1\n-1\t-1\t1\n" + lines_text(6),
          counts(4, 6) + kReadError, "point record 2 of 4 cannot be read"},
    // Only decimal forms are numbers: in a record, the C library's
    // other forms cut it short.
    Fatal{"point_with_hex", "4 6\n0x1p-2\t1\t1\n" + std::string(kTetraBody),
          counts(4, 6) + kReadError, "point record 1 of 4 cannot be read"},
    Fatal{"point_with_nan", "4 6\n1\tnan\t1\n" + std::string(kTetraBody), counts(4, 6) + kReadError,
          "point record 1 of 4 cannot be read"},
    Fatal{"point_with_infinity", "4 6\n1\t1\t-infinity\n" + std::string(kTetraBody),
          counts(4, 6) + kReadError, "point record 1 of 4 cannot be read"},
    Fatal{"line_with_word",
          "4 6\n1\t1\t1\n1\t-1\t-1\n-1\t1\t-1\n-1\t-1\t1\n0 1\n0 two\n0 3\n1 2\n1 3\n2 3\n",
          counts(4, 6) + kReadError, "line record 2 of 6 cannot be read"},
    Fatal{"line_with_label",
          "4 6\n1\t1\t1\n1\t-1\t-1\n-1\t1\t-1\n-1\t-1\t1\nedge 0 1\n0 2\n0 3\n1 2\n1 3\n2 3\n",
          counts(4, 6) + kReadError, "line record 1 of 6 cannot be read"},
    Fatal{"line_with_fraction",
          "4 6\n1\t1\t1\n1\t-1\t-1\n-1\t1\t-1\n-1\t-1\t1\n0 1.5\n0 2\n0 3\n1 2\n1 3\n2 3\n",
          counts(4, 6) + kReadError, "line record 2 of 6 cannot be read"}};

// The same table feeds FigureRefused below, so each new row is tested both for ending the program
// and for being refused with its reason.
INSTANTIATE_TEST_SUITE_P(Files, FigureOpenDeathTest, ::testing::ValuesIn(kFatalFiles),
                         [](const ::testing::TestParamInfo<Fatal>& info) {
                           return std::string(info.param.name);
                         });

// The files that end Open are refused when read whole first: the reason is
// given, nothing is printed, and the figure shown stays.
class FigureRefused : public FigureOpen, public ::testing::WithParamInterface<Fatal> {};

// The counterpart of EndsTheProgram: the same contents go through open_figure_checked, which has
// to return false instead of leaving the program.
TEST_P(FigureRefused, KeepTheFigureAndSayWhy) {
  const Fatal& c = GetParam();
  // The prefix keeps these files apart from those that EndsTheProgram writes for the same case
  // names.
  const std::string path = write_temp(std::string("refused_") + c.name, c.text);
  EXPECT_EQ(figure_file_fault(path.c_str()), c.reason);
  Figure fig;
  fig.Open(fixture("tetrahedron.dta").c_str());
  // Compared again after the refusal, to show that the loaded points were neither moved nor
  // replaced.
  const Vector* points = fig.point;
  const size_t before = headless::transcript().size();
  std::string fault;
  EXPECT_FALSE(open_figure_checked(fig, path.c_str(), "shown.dta", &fault));
  EXPECT_EQ(fault, c.reason);
  // Not even the "Opening file" line may appear, so the file has to be judged before the first
  // message is printed.
  EXPECT_EQ(headless::transcript().substr(before), "");
  EXPECT_EQ(fig.point, points);
  expect_tetrahedron(fig);
}

INSTANTIATE_TEST_SUITE_P(Files, FigureRefused, ::testing::ValuesIn(kFatalFiles),
                         [](const ::testing::TestParamInfo<Fatal>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(FigureOpen, ReadWholeAFileThatCannotBeOpenedGivesTheReason) {
  const std::string missing = fixture("no_such_figure.dta");
  // A folder with the name of a figure file: it exists, so the reason must differ from that of a
  // missing file.
  const std::string folder = temp_name("refused_folder.dta");
  ::rmdir(folder.c_str());
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  EXPECT_EQ(figure_file_fault(missing.c_str()), "No such file or directory");
  EXPECT_EQ(figure_file_fault(folder.c_str()), "it is a folder");
  Figure fig;
  std::string fault;
  EXPECT_FALSE(open_figure_checked(fig, missing.c_str(), nullptr, &fault));
  EXPECT_EQ(fault, "No such file or directory");
  // The figure was never loaded, so after the refusal it must still be as empty as a new one.
  EXPECT_EQ(fig.mem_allocated, 0);
  EXPECT_EQ(fig.point, nullptr);
}

TEST_F(FigureOpen, ReadWholeTheMessagesNameTheShownFile) {
  Figure fig;
  std::string fault;
  // The third argument changes just the name in the messages; the data still comes from the path
  // in the second.
  ASSERT_TRUE(
      open_figure_checked(fig, fixture("tetrahedron.dta").c_str(), "from-a-model.obj", &fault));
  // The whole transcript is compared without a starting mark, because the fixture has only just
  // started the machine and this load is the first thing to print.
  EXPECT_EQ(headless::transcript(), loaded_text("from-a-model.obj", 4, 6));
  EXPECT_EQ(headless::active_page(), 0);
  EXPECT_EQ(headless::visual_page(), 0);
  expect_tetrahedron(fig);
}

}  // namespace
