// The stereo front end: which passes each mode runs, with which colour, eye
// offset and horizontal shift. Each mode's buffers are compared with single
// projection passes run by hand with the settings the mode must use.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/prismel.h"
#include "platform/headless.h"
#include "render/world.h"
#include "world_support.h"

namespace {

// Each mode is run through the stereo entry of one World and again, as a list of hand-set single
// passes, on a second World built on the same camera; the line and point buffers of the two must
// be equal. Run starts from fixed values of colour and shift, so a pass that leaves one of them
// alone shows in the result. Expected applies its passes in order without clearing in between,
// because the buffers grow from pass to pass and a shift carries over to the next. Both sides
// blank their empty slots before they are compared.
constexpr int kKeep = 12345;  // the pass leaves screen_x_offset as it was
constexpr int kBefore = 37;   // screen_x_offset before the call

// A negative eye distance turns the sign round: eye_sign -1 with -250 puts the eye at +250 along
// c1.
struct Pass {
  int color;
  int eye_sign;  // eye at camera.Pos + c1 * (eye_sign * eye_distance)
  int shift;     // or kKeep
};

struct Buffers {
  std::vector<std::pair<int, int>> lines;
  std::vector<std::pair<int, int>> points;  // slot by slot, the empty slots included as read
  bool operator==(const Buffers&) const = default;
};

// Copies just the used part of the buffers, up to the two index members, so entries left from an
// earlier run cannot make equal runs differ.
Buffers Snapshot(const World& w) {
  Buffers b;
  for (int i = 0; i < w.world_line_index; ++i) b.lines.push_back({w.wline_from[i], w.wline_to[i]});
  for (int i = 0; i < w.world_point_index; ++i) b.points.push_back({w.point_x[i], w.point_y[i]});
  return b;
}

// The empty slot in front of each pass has no defined content.
void ForgetEmptySlots(Buffers* b, int n_point) {
  // A pass takes n_point + 1 slots with the empty one first. For the cube's 8 points, two passes
  // fill 18 slots, and slots 0 and 9 are blanked.
  for (size_t i = 0; i < b->points.size(); i += size_t(n_point) + 1) b->points[i] = {0, 0};
}

std::string Describe(const std::vector<Pass>& passes) {
  std::string s;
  for (const Pass& p : passes) {
    s += "{colour " + std::to_string(p.color) + ", eye " + std::to_string(p.eye_sign) + ", shift " +
         (p.shift == kKeep ? std::string("unchanged") : std::to_string(p.shift)) + "}";
  }
  return s;
}

class StereoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::reset();
    lines_to_draw = 65535;
    // Turned about y so that the right axis c1 = (0.6, 0, -0.8) has two
    // components; looking along c3 = (0.8, 0, 0.6) at the origin.
    Aim(Matrix33(Vector(0.6f, 0, 0.8f), Vector(0, 1, 0), Vector(-0.8f, 0, 0.6f)));
    world = std::make_unique<World>(camera);
    oracle = std::make_unique<World>(camera);
  }

  void Aim(const Matrix33& rot) {
    // The third column of the rotation is the viewing direction. Standing 28000 back along it
    // keeps the origin in the middle: c3 = (0.8, 0, 0.6) gives the position (-22400, 0, -16800).
    const Vector c3(rot.M1.z, rot.M2.z, rot.M3.z);
    PlaceCamera(camera, c3 * -28000.0f, rot, camera.focal_dist);
  }

  // Read from the camera at each call, so the expected eye positions follow a later Aim.
  Vector c1() const { return Vector(camera.Rot.M1.x, camera.Rot.M2.x, camera.Rot.M3.x); }

  // The passes run by hand on a second World.
  Buffers Expected(const std::vector<Pass>& passes, float eye_distance) {
    oracle->Clear();
    oracle->aspectratio = world->aspectratio;
    // The same start as in Run: a pass marked kKeep must project with the 37 it finds, not with
    // zero.
    oracle->screen_x_offset = kBefore;
    for (const Pass& p : passes) {
      oracle->color = p.color;
      oracle->camera_eye_offset_Pos = p.eye_sign == 0
                                          ? Vector(0, 0, 0)
                                          : c1() * (p.eye_sign > 0 ? eye_distance : -eye_distance);
      // With kKeep the member keeps what the pass before it left there, just as in a mode that
      // does not touch it.
      if (p.shift != kKeep) oracle->screen_x_offset = p.shift;
      oracle->Calc(cube.fig, box_pos, box_rot);
    }
    Buffers b = Snapshot(*oracle);
    ForgetEmptySlots(&b, cube.fig.n_point);
    return b;
  }

  Buffers Run(int mode, float eye_distance) {
    world->Clear();
    world->eye_distance = eye_distance;
    world->screen_x_offset = kBefore;
    // None of the modes draws in colour 9, so a mode that forgot to set its colour would show up
    // in the line buffer.
    world->color = 9;
    // The cast lets numbers outside the enumeration through, such as -1 and 1000.
    world->Calc(cube.fig, box_pos, box_rot, static_cast<StereoMode>(mode));
    Buffers b = Snapshot(*world);
    ForgetEmptySlots(&b, cube.fig.n_point);
    return b;
  }

  Camera camera{0.5236f};
  std::unique_ptr<World> world, oracle;
  MemFigure cube{{{-1, -1, -1},
                  {1, -1, -1},
                  {1, 1, -1},
                  {-1, 1, -1},
                  {-1, -1, 1},
                  {1, -1, 1},
                  {1, 1, 1},
                  {-1, 1, 1}},
                 {L(0, 1), L(1, 2), L(2, 3), L(3, 0), L(-1, 14), L(4, 5), L(5, 6), L(6, 7), L(7, 4),
                  L(0, 4), L(1, 5), L(2, 6), L(3, 7)},
                 3000.0f};
  Vector box_pos{400, -200, 0};
  Matrix33 box_rot{Vector(0.8f, 0, 0.6f), Vector(0, 1, 0), Vector(-0.6f, 0, 0.8f)};
};

struct ModeCase {
  int mode;
  std::vector<Pass> passes;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "mode " << c.mode; }

// The last three cases lie outside the real modes, at the upper bound, below zero and far above,
// and must all fall back to the single mono pass.
std::vector<ModeCase> ModeCases() {
  const std::vector<Pass> mono = {{15, 0, 0}};
  return {
      {SM_MONO, mono},
      {SM_STEREO_COLOR, {{2, +1, kKeep}, {4, -1, kKeep}}},
      {SM_STEREO_LENS, {{15, +1, 80}, {15, -1, -80}}},
      {MAX_STEREO_MODE, mono},
      {-1, mono},
      {1000, mono},
  };
}

class StereoModes : public StereoTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(StereoModes, RunTheirPassesInOrder) {
  const ModeCase& c = GetParam();
  // The negative distance swaps the eyes, and at zero both eyes coincide while the two passes of a
  // stereo mode must still both run.
  for (float d : {250.0f, -250.0f, 0.0f}) {
    const Buffers got = Run(c.mode, d);
    const Buffers want = Expected(c.passes, d);
    EXPECT_EQ(got.lines, want.lines)
        << "mode " << c.mode << ", eye distance " << d << ": expected " << Describe(c.passes);
    EXPECT_EQ(got.points, want.points)
        << "mode " << c.mode << ", eye distance " << d << ": expected " << Describe(c.passes);

    // The members keep the values of the last pass.
    const Pass& last = c.passes.back();
    EXPECT_EQ(world->color, last.color) << "mode " << c.mode;
    // With kKeep in the last pass the value before the call must still stand; this holds because
    // the colour mode leaves the shift alone in both of its passes.
    EXPECT_EQ(world->screen_x_offset, last.shift == kKeep ? kBefore : last.shift)
        << "mode " << c.mode;
    const Vector eye = last.eye_sign == 0 ? Vector(0, 0, 0) : c1() * (last.eye_sign > 0 ? d : -d);
    EXPECT_EQ(world->camera_eye_offset_Pos.x, eye.x) << "mode " << c.mode;
    EXPECT_EQ(world->camera_eye_offset_Pos.y, eye.y) << "mode " << c.mode;
    EXPECT_EQ(world->camera_eye_offset_Pos.z, eye.z) << "mode " << c.mode;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StereoModes, ::testing::ValuesIn(ModeCases()),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                           // Test names may hold no minus sign, so -1 becomes "minus1".
                           const int m = info.param.mode;
                           return m < 0 ? "minus" + std::to_string(-m) : "mode" + std::to_string(m);
                         });

TEST_F(StereoTest, TheScenePutsTheEyesApart) {
  // Guards the scene of these tests: the two eyes must see different pictures.
  const Buffers right = Expected({{2, +1, 0}}, 250.0f);
  const Buffers left = Expected({{2, -1, 0}}, 250.0f);
  EXPECT_NE(right.points, left.points);
  // The blanked slots hold 0 and so pass this check along with the real points.
  for (auto [x, y] : right.points) EXPECT_NE(x, -10000) << "the whole cube must be in view";
}

TEST_F(StereoTest, NegativeEyeDistanceSwapsTheEyes) {
  const int n = cube.fig.n_point;
  const Buffers plus = Run(SM_STEREO_COLOR, 250.0f);
  const Buffers minus = Run(SM_STEREO_COLOR, -250.0f);
  // The sizes are settled first, since the loop below indexes both halves of the buffers.
  ASSERT_EQ(plus.points.size(), size_t(2 * (n + 1)));
  ASSERT_EQ(minus.points.size(), plus.points.size());
  // Point k - 1 sits in slot k for the first pass and in slot n + 1 + k for the second: with 8
  // points, corner 0 is in slots 1 and 10.
  for (int k = 1; k <= n; ++k) {
    EXPECT_EQ(minus.points[k], plus.points[n + 1 + k])
        << "green pass, point " << k - 1 << ", must view from the left eye";
    EXPECT_EQ(minus.points[n + 1 + k], plus.points[k]) << "red pass, point " << k - 1;
  }
  EXPECT_EQ(minus.lines, plus.lines) << "the colours stay green, then red";
}

TEST_F(StereoTest, LensModeWithEyesTogetherStillStands160PixelsApart) {
  const int n = cube.fig.n_point;
  const Buffers b = Run(SM_STEREO_LENS, 0.0f);
  ASSERT_EQ(b.points.size(), size_t(2 * (n + 1)));
  for (int k = 1; k <= n; ++k) {
    const auto right = b.points[k], left = b.points[n + 1 + k];
    ASSERT_NE(right.first, -10000) << "point " << k - 1;
    // Both eyes are in the same place, so only the shifts of +80 and -80 separate the pictures: 80
    // - (-80) = 160.
    EXPECT_EQ(right.first - left.first, 160) << "point " << k - 1;
    EXPECT_EQ(right.second, left.second) << "point " << k - 1;
  }
}

TEST_F(StereoTest, EachCallReadsTheCameraAndEyeDistanceAfresh) {
  // The result is dropped: this call is there to leave the old axis and eye distance behind in the
  // World, which the next call must not use again.
  Run(SM_STEREO_LENS, 250.0f);
  // Turned the other way about y, and the eyes moved closer.
  Aim(Matrix33(Vector(0.8f, 0, -0.6f), Vector(0, 1, 0), Vector(0.6f, 0, 0.8f)));
  const Buffers got = Run(SM_STEREO_LENS, 120.0f);
  EXPECT_EQ(got, Expected({{15, +1, 80}, {15, -1, -80}}, 120.0f));
}

}  // namespace
