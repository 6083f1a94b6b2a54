// Drawing a frame on the headless machine: the page flip and retrace wait,
// which lines are drawn, the time-step measurement, and whole frames in the
// three views compared with images computed independently here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/prismel.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "platform/speaker.h"
#include "render/world.h"
#include "world_support.h"

namespace {

using Image = std::vector<uint8_t>;  // SCREEN_WIDTH x SCREEN_HEIGHT, row-major

Image Blank() { return Image(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT, 0); }

Image PageImage(int page) {
  const uint8_t* p = headless::page_pixels(page);
  return Image(p, p + size_t(SCREEN_WIDTH) * SCREEN_HEIGHT);
}

void Plot(Image* img, long long x, long long y, uint8_t c) {
  if (x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT)
    (*img)[size_t(y) * SCREEN_WIDTH + x] = c;
}

// A line as the screen draws it, computed pixel by pixel: one pixel per step
// along the longer axis, the other coordinate rounded half up from the end
// with the smaller coordinate along the longer axis.
void Rasterise(Image* img, int x1, int y1, int x2, int y2, uint8_t c) {
  long long dx = x2 - x1, dy = y2 - y1;
  if (std::llabs(dx) >= std::llabs(dy)) {
    if (dx < 0) std::swap(x1, x2), std::swap(y1, y2), dx = -dx, dy = -dy;
    if (dx == 0) return Plot(img, x1, y1, c);
    for (long long x = x1; x <= x2; ++x)
      Plot(img, x, y1 + (long long)std::floor(double(x - x1) * dy / dx + 0.5), c);
  } else {
    if (dy < 0) std::swap(x1, x2), std::swap(y1, y2), dx = -dx, dy = -dy;
    for (long long y = y1; y <= y2; ++y)
      Plot(img, x1 + (long long)std::floor(double(y - y1) * dx / dy + 0.5), y, c);
  }
}

std::string Diff(const Image& got, const Image& want) {
  int n = 0;
  std::string first;
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      const size_t i = size_t(y) * SCREEN_WIDTH + x;
      if (got[i] == want[i]) continue;
      if (++n <= 5) {
        first += " (" + std::to_string(x) + "," + std::to_string(y) + "): got " +
                 std::to_string(got[i]) + " expected " + std::to_string(want[i]) + ";";
      }
    }
  }
  return n == 0 ? "" : std::to_string(n) + " pixels differ:" + first;
}

void EnterGraphics() {
  int gd = VGA, gm = VGAMED;
  initgraph(&gd, &gm, "");
  ASSERT_EQ(graphresult(), grOk);
}

class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::reset();
    EnterGraphics();
    lines_to_draw = 65535;
    world = std::make_unique<World>(camera);
  }

  // Fills the buffers by hand: points for slots 0, 1, ...; then the list.
  void Load(const std::vector<std::pair<int, int>>& points,
            const std::vector<std::pair<int, int>>& list) {
    world->Clear();
    for (size_t i = 0; i < points.size(); ++i) {
      world->point_x[i] = static_cast<int16_t>(points[i].first);
      world->point_y[i] = static_cast<int16_t>(points[i].second);
    }
    for (size_t i = 0; i < list.size(); ++i) {
      world->wline_from[i] = static_cast<int16_t>(list[i].first);
      world->wline_to[i] = static_cast<int16_t>(list[i].second);
    }
    world->world_point_index = static_cast<int16_t>(points.size());
    world->world_line_index = static_cast<int16_t>(list.size());
  }

  Camera camera{0.5236f};
  std::unique_ptr<World> world;
};

TEST_F(PrintTest, ShowsThePageDrawnLastAndDrawsTheOtherAfterOneRetrace) {
  Load({{0, 0}, {10, 10}, {100, 10}}, {{-1, 14}, {1, 2}});
  const long retraces = headless::retrace_count();
  world->Print();
  EXPECT_EQ(headless::retrace_count(), retraces + 1) << "one full retrace per frame";
  const int drawn = headless::active_page();
  const int shown = headless::visual_page();
  ASSERT_NE(drawn, shown) << "the frame must be drawn on the hidden page";
  EXPECT_EQ(PageImage(drawn)[10 * SCREEN_WIDTH + 50], 14);

  // Something left on the page about to be drawn again, and the cursor moved.
  setactivepage(shown);
  setcolor(9);
  line(0, 300, 600, 300);
  gotoxy(40, 20);

  Load({{0, 0}, {10, 100}, {100, 100}}, {{-1, 12}, {1, 2}});
  world->Print();
  EXPECT_EQ(headless::visual_page(), drawn) << "the page drawn by the previous call is shown";
  EXPECT_EQ(headless::active_page(), shown);
  EXPECT_EQ(PageImage(drawn)[10 * SCREEN_WIDTH + 50], 14) << "the shown page is left as drawn";
  const Image now = PageImage(shown);
  EXPECT_EQ(now[300 * SCREEN_WIDTH + 300], 0) << "the page is cleared before drawing";
  EXPECT_EQ(now[100 * SCREEN_WIDTH + 50], 12);
  EXPECT_EQ(now[10 * SCREEN_WIDTH + 50], 0);

  // Text printed after the frame starts in the top-left corner.
  cprintf("#");
  const Image text = PageImage(shown);
  int lit = 0;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 8; ++x) lit += text[size_t(y) * SCREEN_WIDTH + x] != 0;
  EXPECT_GT(lit, 0) << "expected the cursor at column 1, row 1 after Print";
}

TEST_F(PrintTest, DrawsOnlyLinesWhoseEndsBothHaveX) {
  Load({{0, 0},
        {100, 100},        // 1
        {200, 100},        // 2
        {-10000, -10000},  // 3 rejected
        {300, -10000},     // 4 x kept: only x marks a rejected point
        {-10000, 150},     // 5
        {100, 200},        // 6
        {250, 260}},       // 7
       {{-1, 14},
        {1, 2},
        {1, 3},
        {3, 2},
        {1, 5},
        {5, 5},
        {2, 4},
        {-1, 12},
        {6, 7},
        {-1, 31},
        {7, 1}});
  world->Print();
  Image want = Blank();
  Rasterise(&want, 100, 100, 200, 100, 14);
  Rasterise(&want, 200, 100, 300, -10000, 14);
  Rasterise(&want, 100, 200, 250, 260, 12);
  Rasterise(&want, 250, 260, 100, 100, 31 & 15);
  const std::string d = Diff(PageImage(headless::active_page()), want);
  EXPECT_TRUE(d.empty()) << d;
}

TEST_F(PrintTest, ColourEntriesAloneClearThePageAndDrawNothing) {
  world->Print();
  const int next = 1 - headless::active_page();
  setactivepage(next);
  setcolor(15);
  line(0, 0, 639, 349);
  Load({{0, 0}, {10, 10}}, {{-1, 2}, {-1, 4}});
  world->Print();
  ASSERT_EQ(headless::active_page(), next);
  const std::string d = Diff(PageImage(next), Blank());
  EXPECT_TRUE(d.empty()) << d;
}

// Lines whose figure indices are outside the figure, with stale coordinates
// in every slot: only the figure's own lines may appear.
TEST_F(PrintTest, LinesOutsideTheFigureAreLeftOut) {
  PlaceCamera(camera, Vector(0, 0, 0), Matrix33(1), 300.0f);
  world->aspectratio = 1.0f;
  world->eye_distance = 0.0f;  // the two pictures differ by their shift alone
  for (int i = 0; i < MAX_POINT; ++i) world->point_x[i] = world->point_y[i] = 100;
  MemFigure f({{0, 0, 1000}, {200, 0, 1000}, {0, 200, 1000}},
              {L(0, 1), L(1, 3), L(3, 4), L(-3, 0), L(2, 9), L(1, 2)});
  Vector pos(0, 0, 0);
  Matrix33 rot(1);
  world->Clear();
  world->Calc(f.fig, pos, rot, SM_STEREO_LENS);
  world->Print();
  // 200 * 300 / 1300 = 46.15: the points land 46 pixels from the centre.
  Image want = Blank();
  for (int shift : {80, -80}) {
    const int cx = 320 + shift;
    Rasterise(&want, cx, 175, cx + 46, 175, 15);
    Rasterise(&want, cx + 46, 175, cx, 350 - 221, 15);
  }
  const std::string d = Diff(PageImage(headless::active_page()), want);
  EXPECT_TRUE(d.empty()) << d;
}

// ---------------------------------------------------------------------------
// The frame counter and the time step, from the start of the program. Print
// keeps its page and count from call to call for the whole process, so each
// of these runs in a process of its own.

class Findings {
 public:
  void Expect(bool ok, const std::string& what) {
    if (!ok) failures_ += what + "\n";
  }
  [[noreturn]] void Finish() {
    std::fputs(failures_.c_str(), stderr);
    std::exit(failures_.empty() ? 0 : 1);
  }

 private:
  std::string failures_;
};

int32_t HundredthsOfTheHour() {
  struct time t;
  gettime(&t);
  return t.ti_min * 6000 + t.ti_sec * 100 + t.ti_hund;
}

std::string F(float v) { return std::to_string(v); }

[[noreturn]] void FramesFromTheStart() {
  Findings check;
  headless::reset();
  int gd = VGA, gm = VGAMED;
  initgraph(&gd, &gm, "");
  Camera camera(0.5236f);
  headless::set_clock(12, 0, 1, 40);
  World world(camera);
  check.Expect(extern_dt == 0.01f, "constructor: extern_dt " + F(extern_dt) + ", expected 0.01");
  // Half a second of loading; the first measurement then runs against the
  // hundredths field alone (40), not the 140 of 1.40 s, and so is capped.
  delay(500);

  int32_t last_measured = 0;
  for (int call = 1; call <= 64; ++call) {
    if (call == 22) headless::set_clock(12, 59, 59, 90);
    if (call == 64) delay(1500);
    const float sentinel = -1.0f;
    extern_dt = sentinel;
    world.Clear();
    world.Print();
    const std::string at = "call " + std::to_string(call) + ": ";
    check.Expect(headless::visual_page() == (call - 1) % 2,
                 at + "shows page " + std::to_string(headless::visual_page()));
    check.Expect(headless::active_page() == call % 2,
                 at + "draws page " + std::to_string(headless::active_page()));

    const bool measures = call % 21 == 1;
    if (!measures) {
      check.Expect(extern_dt == sentinel, at + "measured, but only calls 1, 22, 43, 64 do");
      continue;
    }
    const int32_t now = HundredthsOfTheHour();
    float want = 1.0f;
    if (call == 43) {
      check.Expect(now < last_measured, at + "the scene should have crossed the hour");
      want = static_cast<float>(now + 360000 - last_measured) / 100.0f;
      check.Expect(want > 0.25f && want < 0.35f,
                   at + "21 frames should take about 0.3 s, not " + F(want));
    }
    check.Expect(extern_dt == want, at + "extern_dt " + F(extern_dt) + ", expected " + F(want));
    check.Expect(world.last_ti_hund == now, at + "last_ti_hund " +
                                                std::to_string(world.last_ti_hund) + ", expected " +
                                                std::to_string(now));
    last_measured = now;
  }
  check.Finish();
}

TEST(PrintFromTheStart, PagesAndTimeStepsOverTheFirstFrames) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FramesFromTheStart(), ::testing::ExitedWithCode(0), "");
}

[[noreturn]] void ShortFramesFromTheStart() {
  Findings check;
  headless::reset();
  Camera camera(0.5236f);
  headless::set_clock(12, 0, 0, 20);
  World world(camera);
  // At the start of an hour the hundredths field is the whole count.
  for (int call = 1; call <= 22; ++call) world.Print();
  const int32_t now = HundredthsOfTheHour();
  check.Expect(now == 20 + 31,
               "the virtual clock should stand at 0.51 s, not " + std::to_string(now));
  check.Expect(extern_dt == 30 / 100.0f, "call 22: extern_dt " + F(extern_dt) + ", expected 0.3");
  check.Finish();
}

TEST(PrintFromTheStart, MeasuresTheElapsedTimeOf21Frames) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ShortFramesFromTheStart(), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Whole frames against images computed here: a pinhole camera in double
// precision and the rasteriser above.

struct Scene {
  Camera camera{0.5236f};
  MemFigure cube{{{-1, -1, -1},
                  {1, -1, -1},
                  {1, 1, -1},
                  {-1, 1, -1},
                  {-1, -1, 1},
                  {1, -1, 1},
                  {1, 1, 1},
                  {-1, 1, 1}},
                 {L(0, 1), L(1, 2), L(2, 3), L(3, 0), L(0, 4), L(1, 5), L(-1, 14), L(2, 6), L(3, 7),
                  L(4, 5), L(5, 6), L(6, 7), L(7, 4)},
                 5000.0f};
  Vector box_pos{1337, -713, 2011};
  Matrix33 box_rot;

  Scene() {
    // Two turns of the 3-4-5 triangle, about y and then about x.
    const double a[3][3] = {{0.8, 0, 0.6}, {0, 1, 0}, {-0.6, 0, 0.8}};
    const double b[3][3] = {{1, 0, 0}, {0, 0.8, -0.6}, {0, 0.6, 0.8}};
    float r[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s += b[i][k] * a[k][j];
        r[i][j] = static_cast<float>(s);
      }
    box_rot = Matrix33(Vector(r[0][0], r[0][1], r[0][2]), Vector(r[1][0], r[1][1], r[1][2]),
                       Vector(r[2][0], r[2][1], r[2][2]));
    // The camera as the viewer starts: 28000 out along z, looking back at the origin.
    PlaceCamera(camera, Vector(0, 0, 28000),
                Matrix33(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, -1)), camera.focal_dist);
  }
};

struct Pixel {
  int x, y;
};

// Truncation of v, after making sure no rounding of the program can move it
// across an integer.
int Truncate(double v, const char* what) {
  const double frac = v - std::floor(v);
  EXPECT_TRUE(frac > 1e-3 && frac < 1 - 1e-3)
      << what << " " << v << " is too close to a pixel edge for this test";
  return static_cast<int>(std::trunc(v));
}

std::vector<Pixel> PinholeView(const Scene& s, double eye_offset, int shift, double aspect) {
  const Matrix33& R = s.camera.Rot;
  const double c1[3] = {R.M1.x, R.M2.x, R.M3.x}, c2[3] = {R.M1.y, R.M2.y, R.M3.y},
               c3[3] = {R.M1.z, R.M2.z, R.M3.z};
  const double f = s.camera.focal_dist;
  const double cam[3] = {s.camera.Pos.x, s.camera.Pos.y, s.camera.Pos.z};
  const Matrix33& B = s.box_rot;
  const double rows[3][3] = {
      {B.M1.x, B.M1.y, B.M1.z}, {B.M2.x, B.M2.y, B.M2.z}, {B.M3.x, B.M3.y, B.M3.z}};
  const double pos[3] = {s.box_pos.x, s.box_pos.y, s.box_pos.z};
  std::vector<Pixel> out;
  for (int k = 0; k < s.cube.fig.n_point; ++k) {
    const Vector& p = s.cube.fig.point[k];
    const double q[3] = {p.x * double(s.cube.fig.scale), p.y * double(s.cube.fig.scale),
                         p.z * double(s.cube.fig.scale)};
    double d[3];  // from the centre of projection to the point
    for (int i = 0; i < 3; ++i) {
      const double world = rows[i][0] * q[0] + rows[i][1] * q[1] + rows[i][2] * q[2] + pos[i];
      const double centre = cam[i] + c1[i] * eye_offset - c3[i] * f;
      d[i] = world - centre;
    }
    auto dot = [&](const double* u) { return d[0] * u[0] + d[1] * u[1] + d[2] * u[2]; };
    const double depth = dot(c3);
    EXPECT_GT(depth / std::sqrt(dot(d)), 0.45)
        << "point " << k << " must lie well inside the view cone";
    const double ax = f * dot(c1) / depth, ay = f * dot(c2) / depth;
    out.push_back({Truncate(320 + shift + ax, "x"), 350 - Truncate(aspect * ay + 175.0, "y")});
  }
  return out;
}

void DrawView(Image* img, const Scene& s, const std::vector<Pixel>& pts, uint8_t colour) {
  for (int i = 0; i < s.cube.fig.n_line; ++i) {
    const Line& l = s.cube.fig.fline[i];
    if (l.from == -1) {
      colour = uint8_t(l.to & 15);
      continue;
    }
    Rasterise(img, pts[l.from].x, pts[l.from].y, pts[l.to].x, pts[l.to].y, colour);
  }
}

struct ViewCase {
  const char* name;
  StereoMode mode;
  // (colour, eye offset sign, shift) of each picture, in drawing order
  std::vector<std::array<int, 3>> pictures;
};
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class Frames : public ::testing::TestWithParam<ViewCase> {};

TEST_P(Frames, MatchTheIndependentImage) {
  const ViewCase& c = GetParam();
  headless::reset();
  EnterGraphics();
  lines_to_draw = 65535;
  Scene s;
  World world(s.camera);
  world.Calc(s.cube.fig, s.box_pos, s.box_rot, c.mode);
  world.Print();
  const Image got = PageImage(headless::active_page());

  Image want = Blank();
  for (const auto& [colour, sign, shift] : c.pictures) {
    const auto pts =
        PinholeView(s, sign * double(world.eye_distance), shift, double(world.aspectratio));
    DrawView(&want, s, pts, uint8_t(colour));
  }
  const std::string d = Diff(got, want);
  EXPECT_TRUE(d.empty()) << c.name << ": " << d;
  if (!d.empty()) {
    const std::string path =
        ::testing::TempDir() + "world_frame_" + std::to_string(int(c.mode)) + ".png";
    headless::save_png(headless::active_page(), path);
    ADD_FAILURE() << "frame saved as " << path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Views, Frames,
    ::testing::Values(ViewCase{"mono", SM_MONO, {{15, 0, 0}}},
                      ViewCase{"red and green", SM_STEREO_COLOR, {{2, 1, 0}, {4, -1, 0}}},
                      ViewCase{"split", SM_STEREO_LENS, {{15, 1, 80}, {15, -1, -80}}}),
    [](const ::testing::TestParamInfo<ViewCase>& info) {
      return info.param.mode == SM_MONO           ? "mono"
             : info.param.mode == SM_STEREO_COLOR ? "color"
                                                  : "lens";
    });

}  // namespace
