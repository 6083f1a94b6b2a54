// The projection pass: where single points land, which are rejected, how the
// passes lay out the point slots and the line list, the line limit, and the
// full-buffer exits.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/prismel.h"
#include "platform/headless.h"
#include "render/world.h"
#include "world_support.h"

namespace {

// A death test matches its pattern against the child's stderr, while the program's own text goes
// to the headless transcript. Copying the transcript to stderr at exit is what lets the tests
// below see the "Can't continue" messages.
void ShowTranscriptOnExit() {
  headless::on_exit([](int) { std::fputs(headless::transcript().c_str(), stderr); });
}

// Base for the tests in this file that need a ready World: an unrotated camera at the origin with
// focal distance 300. The centre of projection therefore lies at (0, 0, -300), and a point's depth
// is its z + 300.
class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShowTranscriptOnExit();
    headless::reset();
    // Calc can lower this global to the figure's entry count, so each test starts again from the
    // largest 16-bit value, which sets no limit on the figures used here.
    lines_to_draw = 65535;
    PlaceCamera(camera, Vector(0, 0, 0), Matrix33(1), 300.0f);
    world = std::make_unique<World>(camera);
    // Calc without a mode takes the colour and the horizontal shift from the World as they stand,
    // so both need known values. The 15 is also the first colour entry the Walk cases expect.
    world->color = 15;
    world->screen_x_offset = 0;
  }

  // Declared before world because World keeps a reference to it: the camera must be built first
  // and destroyed last.
  Camera camera{0.5236f};
  std::unique_ptr<World> world;
  Vector origin{0, 0, 0};
  Matrix33 identity{1};
};

TEST_F(WorldTest, ConstructionSetsItsValuesAndTakesTheHundredthsAlone) {
  headless::reset();
  headless::set_clock(12, 34, 56, 78);
  // Cleared so that the 0.01 checked below must come from the constructor and not from an earlier
  // World.
  extern_dt = 0.0f;
  World w(camera);
  // Counted from the start of the hour, 12:34:56.78 would be 34 * 6000 + 56 * 100 + 78 = 209678.
  // The constructor stores just the 78.
  EXPECT_EQ(w.last_ti_hund, 78)
      << "the base of the first measurement is the hundredths field alone";
  EXPECT_FLOAT_EQ(w.aspectratio, 0.84f);
  EXPECT_FLOAT_EQ(w.eye_distance, 300.0f);
  EXPECT_FLOAT_EQ(extern_dt, 0.01f);
  // World must refer to the caller's camera and not copy it: Projection moves the camera after the
  // World is built and relies on Calc seeing the move.
  EXPECT_EQ(&w.camera, &camera);
  EXPECT_EQ(w.world_point_index, 0);
  EXPECT_EQ(w.world_line_index, 0);
  EXPECT_EQ(w.camera_eye_offset_Pos.x, 0.0f);
  EXPECT_EQ(w.camera_eye_offset_Pos.y, 0.0f);
  EXPECT_EQ(w.camera_eye_offset_Pos.z, 0.0f);
  ASSERT_NE(w.point_x, nullptr);
  ASSERT_NE(w.wline_to, nullptr);
  // All four buffers are heap blocks that hold 15000 16-bit entries.
  static_assert(MAX_POINT == 15000 && MAX_LINE == 15000);
  static_assert(sizeof(w.point_x[0]) == 2 && sizeof(w.wline_from[0]) == 2);
  for (const void* b : {w.point_x, w.point_y, w.wline_from, w.wline_to}) {
    ASSERT_NE(b, nullptr);
    // 15000 entries of 2 bytes are 30000 bytes. The allocator may round a block up, hence "at
    // least". The call is valid only for pointers that came from malloc, so this also ties the
    // buffers to the heap.
    EXPECT_GE(malloc_usable_size(const_cast<void*>(b)), 30000u);
  }
}

// ---------------------------------------------------------------------------
// Single points

struct ProjectionCase {
  const char* name;
  Matrix33 rot;  // the camera's attitude, rows
  float focal;
  int x_offset;
  float aspect;
  Vector point;  // in world coordinates
  bool rejected;
  // The expected pixel as the 16-bit buffers hold it, so it may be negative or wrapped. Not looked
  // at when rejected is set, as both coordinates must then be -10000.
  int x, y;
};
void PrintTo(const ProjectionCase& c, std::ostream* os) { *os << c.name; }

// A camera attitude with scaled axes instead of a rotation. With 1e20 on the diagonal the product
// of the three is 1e60, far beyond the float limit of about 3.4e38.
Matrix33 Diag(float a, float b, float c) {
  return Matrix33(Vector(a, 0, 0), Vector(0, b, 0), Vector(0, 0, c));
}

// sqrt(12) rounded to float: with x = 3 and z = -2 the ray's squared length
// rounds to exactly 25, so the cone quotient is exactly 6 / (5 * 3) = 0.4.
const float kSqrt12 = static_cast<float>(std::sqrt(12.0));
// The next float towards zero shortens the ray a little, which lifts the quotient just over 0.4.
// The pair of cases pins the comparison: exactly 0.4 is rejected, the next step above is kept.
const float kBelowSqrt12 = std::nextafter(kSqrt12, 0.0f);

// With e = 2^-20 the terms of det_m sum to -(1+e)^3 + e^2 + (1+e)(1+2e) = -e^3:
// kept in extended precision, but lost to 0 in double, where (1+e)^3 needs
// 61 bits. Then aux_x = (1+3e) * 2^60 and aux_y = 2^40 + 2^20, both with
// zero low 16 bits.
constexpr float kE = 1.0f / (1 << 20);

// Expected pixels are x = trunc(320 + offset + f * X / depth) and y = 350 - trunc(aspect * f * Y /
// depth + 175). For (100, 50, 300) the depth is 600, so x = 320 + 50 = 370 and y = 350 - (25 +
// 175) = 150. For x = -661 the sum is -10.5, which truncates to -10 where rounding down would give
// -11.
std::vector<ProjectionCase> ProjectionCases() {
  const Matrix33 I(1);
  // The camera's axes are the columns of its matrix. Both matrices are diagonal, so a zero row is
  // also a zero axis, and the determinant becomes 0.
  const Matrix33 no_c2(Vector(1, 0, 0), Vector(0, 0, 0), Vector(0, 0, 1));
  const Matrix33 no_c1_c2(Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 0, 1));
  return {
      {"worked example", I, 300, 0, 1.0f, {100, 50, 300}, false, 370, 150},
      {"on the axis", I, 300, 0, 0.84f, {0, 0, 1000}, false, 320, 175},
      {"on the axis, shifted right", I, 300, 80, 0.84f, {0, 0, 1000}, false, 400, 175},
      {"on the axis, shifted left", I, 300, -80, 0.84f, {0, 0, 1000}, false, 240, 175},
      {"aspect ratio 1.0", I, 300, 0, 1.0f, {100, 51, 300}, false, 370, 150},
      {"aspect ratio 0.84 scales y only", I, 300, 0, 0.84f, {100, 51, 300}, false, 370, 154},
      {"negative x truncates toward zero", I, 300, 0, 1.0f, {-661, 0, 300}, false, -10, 175},
      {"x beyond 16 bits keeps the low 16 bits",
       I,
       30000,
       0,
       1.0f,
       {80000, 0, 30000},
       false,
       40320 - 65536,
       175},
      {"cone quotient exactly 0.4", I, 3, 0, 1.0f, {-3, -kSqrt12, -1}, true, 0, 0},
      {"cone quotient just above 0.4", I, 3, 0, 1.0f, {-3, -kBelowSqrt12, -1}, false, 315, 181},
      {"level with the centre of projection", I, 300, 0, 1.0f, {100, 0, -300}, true, 0, 0},
      {"behind the centre of projection", I, 300, 0, 1.0f, {0, 0, -1000}, true, 0, 0},
      {"at the centre of projection", I, 300, 0, 1.0f, {0, 0, -300}, true, 0, 0},
      {"focal distance 0", I, 0, 0, 1.0f, {0, 0, 1000}, true, 0, 0},
      {"det_m 0 with zero numerators", no_c1_c2, 300, 0, 1.0f, {0, 0, 1000}, false, 320, 175},
      // -3000 / 1e-5f = -3e8: the low 16 bits of -299999825 are 23983.
      {"det_m 0, y far off the page", no_c2, 300, 0, 1.0f, {0, 10, 300}, false, 320, -23633},
      // -1.3e6 / 1e-5f = -130000003072, past 32 bits; its low 16 bits + 175 give 24751.
      {"y beyond 32 bits keeps the low 16 bits",
       no_c2,
       1000,
       0,
       1.0f,
       {0, 1300, 1000},
       false,
       320,
       -24401},
      {"det_m in extended precision",
       Matrix33(Vector(1 + kE, -kE, 0), Vector(0, 1 + kE, 0), Vector(1, 0, 1)),
       1,
       0,
       1.0f,
       {1 + 2 * kE, kE, kE},
       false,
       0,
       175},
      {"infinite y is rejected", no_c2, 1e17f, 0, 1.0f, {0, 1e17f, 1e17f}, true, 0, 0},
      {"NaN x is rejected",
       Diag(1e20f, 1e20f, 1e20f),
       1e-10f,
       0,
       1.0f,
       {1e10f, 0, 1e10f},
       true,
       0,
       0},
  };
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one WorldTest already has.
class Projection : public WorldTest, public ::testing::WithParamInterface<ProjectionCase> {};

TEST_P(Projection, LandsOnItsPixelOrIsRejected) {
  const ProjectionCase& c = GetParam();
  PlaceCamera(camera, Vector(0, 0, 0), c.rot, c.focal);
  world->screen_x_offset = c.x_offset;
  world->aspectratio = c.aspect;
  MemFigure f({c.point}, {});
  world->Clear();
  world->Calc(f.fig, origin, identity);
  // One point takes two slots: slot 0 stays empty at the head of the pass and the point goes to
  // slot 1, which is read below.
  ASSERT_EQ(world->world_point_index, 2) << c.name;
  const int x = world->point_x[1], y = world->point_y[1];
  if (c.rejected) {
    EXPECT_EQ(x, -10000) << c.name << ": expected rejected, got (" << x << ", " << y << ")";
    EXPECT_EQ(y, -10000) << c.name << ": expected rejected, got (" << x << ", " << y << ")";
  } else {
    EXPECT_EQ(x, c.x) << c.name << ": expected (" << c.x << ", " << c.y << "), got (" << x << ", "
                      << y << ")";
    EXPECT_EQ(y, c.y) << c.name << ": expected (" << c.x << ", " << c.y << "), got (" << x << ", "
                      << y << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Projection, ::testing::ValuesIn(ProjectionCases()),
                         [](const ::testing::TestParamInfo<ProjectionCase>& info) {
                           // Test names may hold only letters, digits and underscores, so "aspect
                           // ratio 1.0" becomes "aspect_ratio_1_0". Case names must still differ
                           // after this replacement.
                           std::string s;
                           for (const char* p = info.param.name; *p; ++p)
                             s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return s;
                         });

TEST(ProjectionData, TheExactQuotientCaseReallyIsExact) {
  // The cone case above relies on these float roundings.
  const double b = 9.0 + double(kSqrt12) * kSqrt12 + 4.0;
  // One float step at sqrt(12) changes the square by about 1.65e-6, while floats just above 16 and
  // up to 32 lie about 1.9e-6 apart. Rounding could swallow the step, so both sides are checked.
  EXPECT_EQ(static_cast<float>(b), 25.0f);
  const double below = 9.0 + double(kBelowSqrt12) * kBelowSqrt12 + 4.0;
  EXPECT_LT(static_cast<float>(below), 25.0f);
}

// ---------------------------------------------------------------------------
// Layout of the buffers

using Entries = std::vector<std::pair<int, int>>;

// Copies the list only up to world_line_index, since entries beyond it may be left from earlier
// use.
Entries LineList(const World& w) {
  Entries e;
  for (int i = 0; i < w.world_line_index; ++i) e.push_back({w.wline_from[i], w.wline_to[i]});
  return e;
}

std::string Show(const Entries& e) {
  std::string s;
  for (auto [a, b] : e) s += "(" + std::to_string(a) + "," + std::to_string(b) + ")";
  return s;
}

TEST_F(WorldTest, TwoPassesLeaveOneEmptySlotEachAndOffsetTheirLines) {
  MemFigure f({{0, 0, 1000}, {100, 0, 1000}, {0, 100, 1000}}, {L(0, 1), L(-1, 7), L(1, 2)});
  world->Clear();
  world->color = 2;
  world->Calc(f.fig, origin, identity);
  EXPECT_EQ(world->world_point_index, 4) << "points in slots 1 to 3 after the empty slot 0";
  world->color = 4;
  world->Calc(f.fig, origin, identity);
  EXPECT_EQ(world->world_point_index, 8) << "second pass: slot 4 empty, points in 5 to 7";

  // A pass opens with (-1, color), and the figure's own colour entries are copied unchanged. Point
  // numbers are raised by the pass's first point slot, 1 and then 5, so L(1, 2) becomes (2, 3) and
  // later (6, 7).
  const Entries want = {{-1, 2}, {1, 2}, {-1, 7}, {2, 3}, {-1, 4}, {5, 6}, {-1, 7}, {6, 7}};
  EXPECT_EQ(LineList(*world), want)
      << "expected " << Show(want) << ", got " << Show(LineList(*world));
  EXPECT_EQ(world->point_x[1], 320);
  EXPECT_EQ(world->point_y[1], 175);
  // Nothing but the colour changed between the passes, so the same points must land on the same
  // pixels.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(world->point_x[5 + k], world->point_x[1 + k]) << "point " << k;
    EXPECT_EQ(world->point_y[5 + k], world->point_y[1 + k]) << "point " << k;
  }

  world->Clear();
  EXPECT_EQ(world->world_point_index, 0);
  EXPECT_EQ(world->world_line_index, 0);
}

struct WalkCase {
  const char* name;
  std::vector<Line> lines;
  uint16_t lines_to_draw;
  Entries want;  // after the pass colour 15
  uint16_t lines_to_draw_after;
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

// The limit counts lines, not colour entries: with a limit of 2, figure a yields two lines and the
// two colour entries before them. A limit above the number of entries is lowered to that number, 5
// for a and 2 for b, while smaller limits are left alone.
std::vector<WalkCase> WalkCases() {
  const std::vector<Line> a = {L(-1, 4), L(0, 1), L(-1, 5), L(1, 2), L(2, 0)};
  const std::vector<Line> b = {L(0, 1), L(-1, 9)};
  return {
      {"no lines: the pass colour alone", a, 0, {}, 0},
      {"one line: the colour entry after it is not read", a, 1, {{-1, 4}, {1, 2}}, 1},
      {"two lines", a, 2, {{-1, 4}, {1, 2}, {-1, 5}, {2, 3}}, 2},
      {"all three lines", a, 3, {{-1, 4}, {1, 2}, {-1, 5}, {2, 3}, {3, 1}}, 3},
      {"all lines, lowered to the entry count",
       a,
       65535,
       {{-1, 4}, {1, 2}, {-1, 5}, {2, 3}, {3, 1}},
       5},
      {"one above the entry count", a, 6, {{-1, 4}, {1, 2}, {-1, 5}, {2, 3}, {3, 1}}, 5},
      {"a trailing colour entry ends the walk", b, 65535, {{1, 2}, {-1, 9}}, 2},
      {"the limit reached before a trailing colour entry", b, 1, {{1, 2}}, 1},
  };
}

class Walk : public WorldTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(Walk, TakesLinesUpToTheLimitAndProjectsEveryPoint) {
  const WalkCase& c = GetParam();
  MemFigure f({{0, 0, 1000}, {100, 0, 1000}, {0, 100, 1000}}, c.lines);
  lines_to_draw = c.lines_to_draw;
  world->Clear();
  world->Calc(f.fig, origin, identity);
  // The pass colour comes first even when the limit is 0 and no figure entry follows.
  Entries want = {{-1, 15}};
  want.insert(want.end(), c.want.begin(), c.want.end());
  EXPECT_EQ(LineList(*world), want)
      << c.name << ": expected " << Show(want) << ", got " << Show(LineList(*world));
  EXPECT_EQ(lines_to_draw, c.lines_to_draw_after) << c.name;
  ASSERT_EQ(world->world_point_index, 4) << c.name << ": every point is projected";
  EXPECT_EQ(world->point_x[1], 320) << c.name;
  // The depth is 1300, so the height is 300 * 100 / 1300 = 23.08, times 0.84 is 19.38, and y = 350
  // - 194 = 156. This point must be projected even when the limit keeps out the lines that use it.
  EXPECT_EQ(world->point_y[3], 350 - int(0.84f * (300.0 * 100 / 1300) + 175.0)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Walk, ::testing::ValuesIn(WalkCases()));

// Figure lines naming points the figure does not have: never drawn, and
// never pointing at slots of another pass or past the points written.
TEST_F(WorldTest, LinesOutsideTheFigureNeverReachOtherSlots) {
  // Simply adding the base would do harm: L(-2, 1) would start with -1 in the first pass and read
  // as a colour entry, L(0, 3) would reach slot 4, which belongs to the second pass, and 32767 + 1
  // does not fit in 16 bits.
  const std::vector<Line> lines = {L(0, 1), L(0, 3), L(-2, 1), L(2, -5), L(32767, 0), L(1, 2)};
  MemFigure f({{0, 0, 1000}, {100, 0, 1000}, {0, 100, 1000}}, lines);
  // Stale coordinates everywhere, as a previous frame would leave them.
  for (int i = 0; i < MAX_POINT; ++i) world->point_x[i] = world->point_y[i] = 100;
  world->Clear();
  world->Calc(f.fig, origin, identity, SM_STEREO_LENS);

  const int bases[2] = {1, 5};
  ASSERT_EQ(world->world_point_index, 8);
  ASSERT_EQ(world->world_line_index, 2 * 7);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < lines.size(); ++k) {
      // A pass holds seven entries, its colour and six lines, so line k of a pass sits one place
      // after the colour entry.
      const int i = pass * 7 + 1 + int(k);
      const int from = world->wline_from[i], to = world->wline_to[i];
      const bool valid =
          lines[k].from >= 0 && lines[k].from < 3 && lines[k].to >= 0 && lines[k].to < 3;
      if (valid) {
        EXPECT_EQ(from, lines[k].from + bases[pass]) << "pass " << pass << ", line " << k;
        EXPECT_EQ(to, lines[k].to + bases[pass]) << "pass " << pass << ", line " << k;
        continue;
      }
      ASSERT_GE(from, 0) << "pass " << pass << ", line " << k
                         << " would be a colour entry or worse";
      ASSERT_LT(from, world->world_point_index) << "pass " << pass << ", line " << k;
      ASSERT_GE(to, 0) << "pass " << pass << ", line " << k;
      ASSERT_LT(to, world->world_point_index) << "pass " << pass << ", line " << k;
      // Print skips a line when either end has x = -10000, so one rejected end is enough to keep
      // it off the page.
      EXPECT_TRUE(world->point_x[from] == -10000 || world->point_x[to] == -10000)
          << "pass " << pass << ", line " << k << " (" << lines[k].from << "," << lines[k].to
          << ") would be drawn between slots " << from << " and " << to;
    }
  }
}

// ---------------------------------------------------------------------------
// Full buffers end the program

TEST_F(WorldTest, LineListFullEndsTheFrameWithStatus1) {
  // 14999 lines and the pass colour make 15000 entries, which equals MAX_LINE and already counts
  // as full. The exit happens in the death test's child process, so this process and its World
  // carry on.
  MemFigure mono_full({{0, 0, 1000}}, std::vector<Line>(14999, L(0, 0)));
  EXPECT_EXIT(world->Calc(mono_full.fig, origin, identity, SM_MONO), ::testing::ExitedWithCode(1),
              "Can't continue. Increase value of MAX_LINE");

  // Two passes of 7499 lines and one colour each again make 15000 entries.
  MemFigure stereo_full({{0, 0, 1000}}, std::vector<Line>(7499, L(0, 0)));
  for (StereoMode mode : {SM_STEREO_COLOR, SM_STEREO_LENS}) {
    lines_to_draw = 65535;
    world->Clear();
    EXPECT_EXIT(world->Calc(stereo_full.fig, origin, identity, mode), ::testing::ExitedWithCode(1),
                "Can't continue. Increase value of MAX_LINE")
        << "mode " << mode;
  }
}

TEST_F(WorldTest, OneEntryLessStillFits) {
  MemFigure mono({{0, 0, 1000}}, std::vector<Line>(14998, L(0, 0)));
  world->Calc(mono.fig, origin, identity, SM_MONO);
  EXPECT_EQ(world->world_line_index, 14999);

  MemFigure stereo({{0, 0, 1000}}, std::vector<Line>(7498, L(0, 0)));
  lines_to_draw = 65535;
  // The first walk left 14999 entries in use, and Calc appends. Without Clear the second walk
  // would run into the limit.
  world->Clear();
  world->Calc(stereo.fig, origin, identity, SM_STEREO_COLOR);
  EXPECT_EQ(world->world_line_index, 14998);
}

// The README tells users the walks that fit (OneEntryLessStillFits and the
// test before it hold the World to them): a pass's colour entry and the
// figure's entries must stay below MAX_LINE places.
TEST(WorldLimits, TheReadmeStatesTheEntriesThatFitEachView) {
  // If the file cannot be opened the text stays empty, and the search at the end fails the test.
  std::ifstream in(PRISMEL_README);
  std::stringstream text;
  text << in.rdbuf();
  std::string readme = text.str();
  // Line breaks become spaces so that the sentence is found even where the README wraps it. An
  // indented continuation line would still break the match.
  for (char& c : readme)
    if (c == '\n') c = ' ';
  // With MAX_LINE at 15000 the white view takes 15000 - 2 = 14998 entries, and each of two passes
  // takes 14999 / 2 - 1 = 7498 by integer division.
  const int mono = MAX_LINE - 2, stereo = (MAX_LINE - 1) / 2 - 1;
  const std::string claim = "draws at most " + std::to_string(mono) +
                            " line entries in the white view and " + std::to_string(stereo) +
                            " in the two-eye views";
  EXPECT_NE(readme.find(claim), std::string::npos) << "README.md must say: " << claim;
}

TEST_F(WorldTest, PointSlotsFullEndTheFrameWithStatus1) {
  // The empty slot 0 and 14998 points fill 14999 slots, the most that fits. One point more reaches
  // 15000, equal to MAX_POINT, and ends the program.
  MemFigure fits(std::vector<Vector>(14998, Vector(0, 0, 1000)), {L(0, 1)});
  world->Calc(fits.fig, origin, identity, SM_MONO);
  EXPECT_EQ(world->world_point_index, 14999);

  world->Clear();
  MemFigure full(std::vector<Vector>(14999, Vector(0, 0, 1000)), {L(0, 1)});
  EXPECT_EXIT(world->Calc(full.fig, origin, identity, SM_MONO), ::testing::ExitedWithCode(1),
              "Can't continue. Increase value of MAX_POINT");
}

}  // namespace
