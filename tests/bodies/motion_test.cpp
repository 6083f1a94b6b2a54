// The integration step the camera and the box share, for each of them:
// friction, a step of zero, a step long enough to stop every old motion.
#include <gtest/gtest.h>

#include <vector>

#include "bodies/box.h"
#include "bodies/camera.h"
#include "tests/bodies/bodies_testing.h"

namespace {

// What differs between the bodies: how one is built, which keys push and
// turn it, and the accelerations those keys give it.
template <class B>
struct Body;

template <>
struct Body<Camera> {
  static Camera make() { return Camera(0.5236f); }
  static std::vector<int> push() { return {0x4e}; }        // keypad +
  static std::vector<int> turn() { return {0x48, 0x47}; }  // keypad 8 and 7
  static Vector push_acel(const Camera& c) { return column(c.Rot, 2) * 50; }
  static Vector turn_acel() { return Vector(-0.01f, 0, 0.01f); }
};

template <>
struct Body<Box> {
  static Box make() { return Box(); }
  static std::vector<int> push() { return {0x1d, 0x12}; }  // left Ctrl and E
  static std::vector<int> turn() { return {0x10, 0x11}; }  // Q and W
  static Vector push_acel(const Box&) { return Vector(0, 0, 1); }
  static Vector turn_acel() { return Vector(1, 0, 1) / Vector(300, 300, 300); }
};

template <class B>
class MotionTest : public BodyTest {};

using Bodies = ::testing::Types<Camera, Box>;
TYPED_TEST_SUITE(MotionTest, Bodies);

// No key: each step keeps the fraction 1 - dt/10 of both velocities, so the
// body slows down without reversing, and moves with the new velocity.
TYPED_TEST(MotionTest, CoastsToRest) {
  // 1.25000036 is a step whose friction differs when worked out in float.
  for (float dt : {0.01f, 0.3f, 1.0f, 1.25000036f}) {
    TypeParam body = Body<TypeParam>::make();
    body.Vel = Vector(120, -40, 7);
    body.VelAng = Vector(-0.2f, 0.05f, 0.1f);
    extern_dt = dt;
    const float f = friction_of(dt);
    for (int step = 0; step < 200; ++step) {
      const Vector vel = body.Vel, vel_ang = body.VelAng, pos = body.Pos;
      body.Move();
      ASSERT_TRUE(SameBits(vel * f, body.Vel)) << "dt " << dt << ", step " << step;
      ASSERT_TRUE(SameBits(vel_ang * f, body.VelAng)) << "dt " << dt << ", step " << step;
      ASSERT_TRUE(SameBits(pos + body.Vel * dt, body.Pos)) << "moves with the new velocity";
    }
    EXPECT_EQ(dt, body.dt);
    EXPECT_GT(body.Vel.x, 0);
    EXPECT_LT(body.Vel.y, 0);
    EXPECT_GT(body.VelAng.z, 0);
  }
}

// A step of zero moves and turns nothing, whatever is held; the keys are
// still read into the accelerations.
TYPED_TEST(MotionTest, ZeroStepMovesNothing) {
  using B = Body<TypeParam>;
  std::vector<int> both = B::push();
  for (int k : B::turn()) both.push_back(k);
  for (const std::vector<int>& keys : {B::push(), B::turn(), both}) {
    TypeParam body = B::make();
    body.Pos = Vector(1, 2, 3);
    body.Vel = Vector(10, 0, -5);
    body.VelAng = Vector(0.1f, 0.2f, 0.3f);
    const Matrix33 rot = body.Rot;
    const Vector push_acel = B::push_acel(body);
    extern_dt = 0.0f;
    this->hold(keys);
    body.Move();
    EXPECT_TRUE(SameBits(Vector(1, 2, 3), body.Pos)) << this->names(keys);
    EXPECT_TRUE(SameBits(Vector(10, 0, -5), body.Vel)) << this->names(keys);
    EXPECT_TRUE(SameBits(Vector(0.1f, 0.2f, 0.3f), body.VelAng)) << this->names(keys);
    EXPECT_TRUE(SameBits(rot, body.Rot)) << this->names(keys);
    if (keys == B::push()) {
      EXPECT_TRUE(SameBits(push_acel, body.Acel)) << "pushed";
    }
    if (keys == B::turn()) {
      EXPECT_TRUE(SameBits(B::turn_acel(), body.AcelAng)) << "turned";
    }
  }
}

// From dt = 10 on, friction keeps nothing of the old velocities: only this
// step's acceleration is left.
TYPED_TEST(MotionTest, LongStepLosesAllOldVelocity) {
  for (float dt : {10.0f, 12.5f}) {
    TypeParam body = Body<TypeParam>::make();
    body.Vel = Vector(300, -300, 300);
    body.VelAng = Vector(1, 1, 1);
    const Vector push_acel = Body<TypeParam>::push_acel(body);
    extern_dt = dt;
    this->hold(Body<TypeParam>::push());
    body.Move();
    EXPECT_TRUE(SameBits(push_acel * dt, body.Vel)) << "dt " << dt;
    EXPECT_TRUE(SameBits(Vector(0, 0, 0), body.VelAng)) << "dt " << dt;
  }
}

}  // namespace
