// Malformed figure files: how each load ends, and that a figure loaded from
// one is projected and drawn in all three views without a fault.
//
// figure_test.cpp already covers the empty file, a title alone, one count
// alone, files cut inside the points and inside the lines, words and
// fractions in the line section, 3999 and 4000 discard steps, zero and
// negative counts, and the storing of indices outside the points; the cases
// here are the ones it leaves out, and the drawing of what loads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "figure_testing.h"
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/prismel.h"
#include "bodies/camera.h"
#include "figure/figure.h"
#include "math/matrix33.h"
#include "math/vector.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "render/world.h"

namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using Image = std::vector<uint8_t>;

std::string write_temp(const std::string& name, const std::string& text) {
  return write_figure_file("malformed", name, text);
}

// Seeded bytes: all 256 values, or only those that can begin no number and
// no count (no digit, sign or point, and no letter of "inf" or "nan").
std::string garbage(size_t n, bool anything) {
  std::string allowed;
  for (int c = 1; c < 256; ++c) {
    const bool numeric = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    const bool word = c == 'i' || c == 'I' || c == 'n' || c == 'N';
    if (!numeric && !word) allowed += static_cast<char>(c);
  }
  std::string out(n, '\0');
  uint64_t s = 0x9E3779B97F4A7C15ULL;
  for (char& c : out) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    const unsigned r = static_cast<unsigned>(s >> 33);
    c = anything ? static_cast<char>(r & 0xFF) : allowed[r % allowed.size()];
  }
  return out;
}

const std::string kTetraPoints = "1\t1\t1\n1\t-1\t-1\n-1\t1\t-1\n-1\t-1\t1\n";
const std::string kTetraLines = "0 1\n0 2\n0 3\n1 2\n1 3\n2 3\n";
const std::string kTetra = "4 6\n" + kTetraPoints + kTetraLines;

std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

std::string loaded_text(const std::string& path, int points, int lines) {
  return "Opening file <" + path + ">\nn_points = " + std::to_string(points) +
         "\nn_lines  = " + std::to_string(lines) + "\nDone.";
}

// The two camera positions the viewer starts from and jumps to with SPACE.
struct View {
  const char* name;
  Vector pos;
};
const View kViews[] = {{"start", Vector(0, 0, 28000)}, {"centre", Vector(0, 0, 0)}};
const char* const kModes[] = {"white", "red/green", "split"};

// Every line of the line list joins two point slots that this frame wrote.
void expect_lines_within_slots(const World& w) {
  for (int i = 0; i < w.world_line_index; ++i) {
    const int from = w.wline_from[i], to = w.wline_to[i];
    if (from == -1) continue;
    EXPECT_TRUE(from >= 0 && to >= 0 && from < w.world_point_index && to < w.world_point_index)
        << "line list entry " << i << " joins slots " << from << " and " << to << ", but only "
        << w.world_point_index << " slots were written";
  }
}

// One frame of the figure as the frame loop draws it: the box at the origin
// unturned, every line, the program's start scale. Returns the drawn page.
Image draw(World& world, const Figure& fig, int mode) {
  lines_to_draw = 65535;
  Vector pos(0, 0, 0);
  Matrix33 rot(1);
  world.Clear();
  world.Calc(fig, pos, rot, StereoMode(mode));
  expect_lines_within_slots(world);
  world.Print();
  const uint8_t* px = headless::page_pixels(headless::active_page());
  Image img(px, px + SCREEN_WIDTH * SCREEN_HEIGHT);
  world.Clear();
  return img;
}

int lit(const Image& img) {
  int n = 0;
  for (uint8_t p : img) n += p != 0;
  return n;
}

void expect_palette(const Image& img) {
  int outside = 0;
  for (uint8_t p : img) outside += p >= 16;
  EXPECT_EQ(outside, 0) << "pixels outside the 16 colours";
}

std::string first_difference(const Image& got, const Image& want, bool lit_only) {
  int n = 0;
  std::string first;
  for (size_t i = 0; i < got.size(); ++i) {
    const bool same = lit_only ? (got[i] != 0) == (want[i] != 0) : got[i] == want[i];
    if (same) continue;
    if (n++ == 0)
      first = " first at (" + std::to_string(i % SCREEN_WIDTH) + ", " +
              std::to_string(i / SCREEN_WIDTH) + "): " + std::to_string(got[i]) + " instead of " +
              std::to_string(want[i]);
  }
  return n == 0 ? "" : std::to_string(n) + " pixels differ," + first;
}

enum class Compare { none, pixels, lit_pixels };

// Files that load. `clean` is a well-formed file that must look the same in
// every view: exactly (pixels), or with every line in the same place but
// perhaps another colour (lit_pixels).
struct Loads {
  const char* name;
  std::string text;
  int points, lines;
  std::function<void(const Figure&)> check;
  std::string clean;
  Compare compare;
};

void PrintTo(const Loads& c, std::ostream* os) { *os << c.name; }

class MalformedLoads : public ::testing::TestWithParam<Loads>, protected FigureMachineTest {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }
};

TEST_P(MalformedLoads, LoadsAndDrawsInEveryView) {
  const Loads& c = GetParam();
  const std::string path = write_temp(c.name, c.text);
  Figure fig;
  const size_t before = headless::transcript().size();
  fig.Open(path.c_str());
  EXPECT_EQ(headless::transcript().substr(before), loaded_text(path, c.points, c.lines));
  ASSERT_EQ(fig.n_point, c.points);
  ASSERT_EQ(fig.n_line, c.lines);
  ASSERT_EQ(fig.mem_allocated, 1);
  if (c.check) c.check(fig);
  fig.scale = 10000;

  Figure clean;
  if (c.compare != Compare::none) {
    clean.Open(write_temp(std::string(c.name) + "_clean", c.clean).c_str());
    ASSERT_EQ(clean.mem_allocated, 1) << "the clean file did not load";
    clean.scale = 10000;
  }

  Camera camera(0.5236f);
  World world(camera);
  for (const View& view : kViews) {
    for (int mode = SM_MONO; mode < MAX_STEREO_MODE; ++mode) {
      SCOPED_TRACE(std::string(view.name) + " view, " + kModes[mode]);
      camera.Pos = view.pos;
      const Image got = draw(world, fig, mode);
      expect_palette(got);
      if (c.compare == Compare::none) continue;
      const Image want = draw(world, clean, mode);
      if (view.pos.z != 0) {
        ASSERT_GT(lit(want), 0) << "the clean figure is not in sight";
      }
      EXPECT_EQ(first_difference(got, want, c.compare == Compare::lit_pixels), "")
          << "the malformed figure does not look like the clean one";
    }
  }
}

void expect_tetra_read(const Figure& fig) {
  const float want[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fig.point[i].x, want[i][0]) << "point " << i;
    EXPECT_EQ(fig.point[i].y, want[i][1]) << "point " << i;
    EXPECT_EQ(fig.point[i].z, want[i][2]) << "point " << i;
  }
  const int lines[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(fig.fline[i].from, lines[i][0]) << "line " << i;
    EXPECT_EQ(fig.fline[i].to, lines[i][1]) << "line " << i;
  }
}

const std::string kStrayLines = "4 0\n0 4\n-2 1\n1 -3\n-32768 2\n3 32767\n";
// Numbers beyond the float range read as infinities; turned by the box,
// an infinity times a zero of the rotation is NaN.
const std::string kNonFinitePoints =
    "1e39\t0\t0\n0\t-1e39\t1\n1e39\t-1e39\t0\n1e300\t1e300\t-1e300\n";
const std::string kToNonFinite = "4 0\n5 1\n6 2\n7 3\n4 5\n6 7\n";

INSTANTIATE_TEST_SUITE_P(
    Files, MalformedLoads,
    ::testing::Values(
        // Colour numbers outside the palette still draw every line.
        Loads{"colours_minus5_and_99",
              "4 8\n" + kTetraPoints + "-1 -5\n0 1\n0 2\n0 3\n-1 99\n" + "1 2\n1 3\n2 3\n", 4, 8,
              [](const Figure& fig) {
                EXPECT_EQ(fig.fline[0].from, -1);
                EXPECT_EQ(fig.fline[0].to, -5);
                EXPECT_EQ(fig.fline[4].from, -1);
                EXPECT_EQ(fig.fline[4].to, 99);
              },
              kTetra, Compare::lit_pixels},
        // Indices at and past n_point, and below -1, draw nothing.
        Loads{"stray_indices", "4 12\n" + kTetraPoints + kTetraLines + kStrayLines, 4, 12,
              [](const Figure& fig) {
                EXPECT_EQ(fig.fline[6].from, 4);
                EXPECT_EQ(fig.fline[8].from, -2);
                EXPECT_EQ(fig.fline[10].from, -32768);
                EXPECT_EQ(fig.fline[11].to, 32767);
              },
              kTetra, Compare::pixels},
        // Points beyond the float range are never drawn, nor the lines to
        // them, and spoil no other line.
        Loads{"nonfinite_points",
              "8 12\n" + kTetraPoints + kNonFinitePoints + kTetraLines + kToNonFinite, 8, 12,
              [](const Figure& fig) {
                EXPECT_EQ(fig.point[4].x, INFINITY) << "1e39 is beyond the float range";
                EXPECT_EQ(fig.point[5].y, -INFINITY);
                EXPECT_EQ(fig.point[6].x, INFINITY);
                EXPECT_EQ(fig.point[6].y, -INFINITY);
                EXPECT_EQ(fig.point[7].z, -INFINITY);
              },
              "8 6\n" + kTetraPoints + repeat("0\t0\t0\n", 4) + kTetraLines, Compare::pixels},
        // Finite points that overflow once scaled, and points far out.
        Loads{"huge_points",
              "4 6\n3e38\t0\t0\n-3.4e38\t3.4e38\t1\n1e30\t1e30\t1e30\n0\t0\t-1e20\n" + kTetraLines,
              4, 6, nullptr, "", Compare::none},
        // CRLF line ends are whitespace like any other.
        Loads{"crlf", crlf(kTetra), 4, 6, expect_tetra_read, kTetra, Compare::pixels},
        Loads{"crlf_title", crlf("Tetrahedron\n" + kTetra), 4, 6, expect_tetra_read, kTetra,
              Compare::pixels},
        // 10 MB in front of the points that can begin no number: the reader
        // drops it all and takes the points behind it.
        Loads{"garbage_10mb_before_points",
              "4 6\n" + garbage(10 << 20, false) + "\n" + kTetraPoints + kTetraLines, 4, 6,
              expect_tetra_read, kTetra, Compare::pixels},
        // Everything after the last line entry is left unread.
        Loads{"garbage_10mb_after_lines", kTetra + garbage(10 << 20, true), 4, 6, expect_tetra_read,
              kTetra, Compare::pixels}),
    [](const ::testing::TestParamInfo<Loads>& info) { return std::string(info.param.name); });

// In a child: load, then draw what loaded in every view; say how it ended.
void load_and_draw_in_child(const std::string& path) {
  start_machine();
  headless::on_exit([](int status) {
    std::fprintf(stderr, "[transcript]%s[/transcript][exit_program %d]\n",
                 headless::transcript().c_str(), status);
  });
  Figure fig;
  fig.Open(path.c_str());
  fig.scale = 10000;
  Camera camera(0.5236f);
  World world(camera);
  for (const View& view : kViews) {
    camera.Pos = view.pos;
    for (int mode = SM_MONO; mode < MAX_STEREO_MODE; ++mode) expect_palette(draw(world, fig, mode));
  }
  std::fprintf(stderr, "[loaded %d %d and drawn]%s\n", fig.n_point, fig.n_line,
               ::testing::Test::HasFailure() ? "[with failures]" : "");
  std::fflush(stderr);
  std::_Exit(0);
}

// Files that end the program with status 0.
struct Fatal {
  const char* name;
  std::string text;
  std::string after_opening;  // printed after "Opening file <...>\n"; the path is appended
};

void PrintTo(const Fatal& c, std::ostream* os) { *os << c.name; }

class MalformedDeathTest : public ::testing::TestWithParam<Fatal> {};

TEST_P(MalformedDeathTest, EndsTheProgramWithItsMessage) {
  const Fatal& c = GetParam();
  const std::string path = write_temp(c.name, c.text);
  const std::string expected = "[transcript]Opening file <" + path + ">\n" + c.after_opening +
                               path + ">\n[/transcript][exit_program 0]";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(load_and_draw_in_child(path), ::testing::ExitedWithCode(0), HasSubstr(expected));
  // The reader gives up on junk before the counts after 5000 steps; it must
  // not wade through the rest of a large file.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

INSTANTIATE_TEST_SUITE_P(
    Files, MalformedDeathTest,
    ::testing::Values(Fatal{"counts_and_no_points", "4 6\n",
                            "n_points = 4\nn_lines  = 6\nERROR reading from file <"},
                      Fatal{"counts_and_no_points_crlf", "Tetrahedron\r\n4\r\n6\r\n",
                            "n_points = 4\nn_lines  = 6\nERROR reading from file <"},
                      Fatal{"points_and_no_lines", "4 6\n" + kTetraPoints,
                            "n_points = 4\nn_lines  = 6\nERROR reading from file <"},
                      Fatal{"garbage_10mb", garbage(10 << 20, false), "ERROR reading from file <"}),
    [](const ::testing::TestParamInfo<Fatal>& info) { return std::string(info.param.name); });

// 10 MB of arbitrary bytes: whichever way the load goes, it is one of the
// loader's own ends, and what loads draws.
TEST(MalformedDeathTest, ArbitraryBytesEndOneOfTheDefinedWays) {
  const std::string path = write_temp("random_10mb", garbage(10 << 20, true));
  const std::string opening = "[transcript]Opening file <" + path + ">\n";
  EXPECT_EXIT(
      load_and_draw_in_child(path), ::testing::ExitedWithCode(0),
      AnyOf(::testing::ContainsRegex("\\[loaded [0-9]+ [0-9]+ and drawn\\]\n"),
            HasSubstr("ERROR reading from file <" + path + ">\n[/transcript][exit_program 0]"),
            ::testing::ContainsRegex("Can't allocate '(point|line)' \\(size=[0-9]+\\)\n"
                                     "\\[/transcript\\]\\[exit_program 0\\]")));
}

}  // namespace
