#include "bodies/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/bodies/bodies_testing.h"

namespace {

constexpr int kPad8 = 0x48, kPad2 = 0x50, kPad4 = 0x4b, kPad6 = 0x4d, kPad7 = 0x47, kPad9 = 0x49,
              kPad0 = 0x52, kPadPlus = 0x4e, kPadMinus = 0x4a;

using CameraTest = BodyTest;

TEST_F(CameraTest, Construction) {
  const Camera cam(0.5236f);
  EXPECT_TRUE(SameBits(Vector(0, 0, 0), cam.Pos));
  EXPECT_EQ(0.5236f, cam.field_of_view);
  EXPECT_EQ(static_cast<float>(320.0 / std::tan(double(0.5236f))), cam.focal_dist);
  EXPECT_NEAR(554.2, cam.focal_dist, 0.1);
  // Half a turn about y: looking along world -z.
  EXPECT_TRUE(SameBits(rotation(Vector(0, 3.1416f, 0)), cam.Rot));
  EXPECT_TRUE(Near(Matrix33(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, -1)), cam.Rot, 1e-5));
  for (const Vector* v : {&cam.Acel, &cam.Vel, &cam.AcelAng, &cam.VelAng, &cam.PosAng})
    EXPECT_TRUE(SameBits(Vector(0, 0, 0), *v));
}

// Keys and what one teclado call makes of them, on a slanted camera so that
// its columns differ from its rows.
TEST_F(CameraTest, KeyBindings) {
  Camera cam(0.5236f);
  cam.Rot = rotation(Vector(0.3f, -0.5f, 0.7f));
  const Vector c1 = column(cam.Rot, 0), c2 = column(cam.Rot, 1), c3 = column(cam.Rot, 2);
  const Vector zero;
  const float k = 0.01f;
  struct Case {
    std::vector<int> keys;
    Vector acel;
    Vector acel_ang;
  };
  const std::vector<Case> cases = {
      {{}, zero, zero},
      {{kPad8}, zero, Vector(-k, 0, 0)},
      {{kPad2}, zero, Vector(k, 0, 0)},
      {{kPad4}, zero, Vector(0, -k, 0)},
      {{kPad6}, zero, Vector(0, k, 0)},
      {{kPad7}, zero, Vector(0, 0, k)},
      {{kPad9}, zero, Vector(0, 0, -k)},
      {{kPad8, kPad2}, zero, zero},
      {{kPad4, kPad6}, zero, zero},
      {{kPad7, kPad9}, zero, zero},
      {{kPad2, kPad6, kPad9}, zero, Vector(k, k, -k)},
      // Keypad 0: the same keys slide along the camera's own axes.
      {{kPad0}, zero, zero},
      {{kPad0, kPad4}, zero - c1 * 50, zero},
      {{kPad0, kPad6}, c1 * 50, zero},
      {{kPad0, kPad2}, zero - c2 * 50, zero},
      {{kPad0, kPad8}, c2 * 50, zero},
      {{kPad0, kPad4, kPad6}, zero, zero},
      {{kPad0, kPad6, kPad8}, c1 * 50 + c2 * 50, zero},
      {{kPad0, kPad7}, zero, zero},
      {{kPad0, kPad9}, zero, zero},
      // Forward and backward come last and replace.
      {{kPadPlus}, c3 * 50, zero},
      {{kPadMinus}, c3 * -50, zero},
      {{kPadPlus, kPadMinus}, c3 * -50, zero},
      {{kPad0, kPad4, kPadPlus}, c3 * 50, zero},
      {{kPad8, kPadPlus}, c3 * 50, Vector(-k, 0, 0)},
      // The grey cursor keys are other entries.
      {{0xc8, 0xd0, 0xcb, 0xcd, 0xd2}, zero, zero},
  };
  for (const auto& c : cases) {
    hold(c.keys);
    cam.Acel = Vector(9, 9, 9);  // stale values must not survive
    cam.AcelAng = Vector(9, 9, 9);
    cam.teclado();
    EXPECT_TRUE(SameBits(c.acel, cam.Acel)) << "Acel with " << names(c.keys);
    EXPECT_TRUE(SameBits(c.acel_ang, cam.AcelAng)) << "AcelAng with " << names(c.keys);
  }
}

TEST_F(CameraTest, OneFrameForwardFromRest) {
  Camera cam(0.5236f);
  const Matrix33 rot = cam.Rot;
  extern_dt = 1.0f;
  hold({kPadPlus});
  cam.Move();
  const Vector forward = column(rot, 2);
  EXPECT_TRUE(SameBits(forward * 50, cam.Vel));
  EXPECT_TRUE(SameBits(forward * 50, cam.Pos));
  EXPECT_NEAR(50.0, cam.Vel.mod(), 1e-4);
  EXPECT_TRUE(Near(Vector(0, 0, -50), cam.Pos, 1e-3)) << "the start view is along -z";
  EXPECT_TRUE(SameBits(rot, cam.Rot));
}

// One step from a moving, turning state, against the step worked out here:
// friction first, then the accelerations; position and turn from the new
// velocities; the turn on the right.
TEST_F(CameraTest, StepOrder) {
  Camera cam(0.5236f);
  cam.Rot = rotation(Vector(0.2f, 0.9f, -0.4f));
  cam.Pos = Vector(5, 6, 7);
  cam.Vel = Vector(30, -10, 4);
  cam.VelAng = Vector(0.02f, -0.03f, 0.05f);
  const Matrix33 rot = cam.Rot;
  const float dt = 0.37f;
  extern_dt = dt;
  hold({kPadPlus, kPad2, kPad9});
  cam.Move();

  const float f = friction_of(dt);
  const Vector acel = column(rot, 2) * 50;
  const Vector vel = Vector(30, -10, 4) * f + acel * dt;
  const Vector vel_ang = Vector(0.02f, -0.03f, 0.05f) * f + Vector(0.01f, 0, -0.01f) * dt;
  EXPECT_TRUE(SameBits(vel, cam.Vel));
  EXPECT_TRUE(SameBits(Vector(5, 6, 7) + vel * dt, cam.Pos));
  EXPECT_TRUE(SameBits(vel_ang, cam.VelAng));
  EXPECT_TRUE(SameBits(vel_ang * dt, cam.PosAng));
  EXPECT_TRUE(SameBits(rotation(vel_ang * dt), Solid::aux));
  EXPECT_TRUE(SameBits(rot * rotation(vel_ang * dt), cam.Rot));
}

// A turning key turns the camera about its own axis: keypad 6 about its
// second column, which the step then leaves in place.
TEST_F(CameraTest, TurnsAboutItsOwnAxes) {
  Camera cam(0.5236f);
  cam.Rot = rotation(Vector(0.6f, 0, 0.8f));
  const Vector own_x = column(cam.Rot, 0), own_y = column(cam.Rot, 1);
  extern_dt = 1.0f;
  hold({kPad6});
  for (int i = 0; i < 20; ++i) cam.Move();
  EXPECT_TRUE(Near(own_y, column(cam.Rot, 1), 1e-5)) << "own y axis stays";
  EXPECT_LT(own_x | column(cam.Rot, 0), 0.99f) << "the camera has turned";
}

}  // namespace
