/*
 * Checks how a box turns held keys into forces and how one step integrates them. The tests set the
 * keys with hold and the step length in the global extern_dt, then call Move, which reads the keys
 * itself before it updates velocity, position and attitude. Expected values are worked out beside
 * each check with the same float operations in the same order, because most comparisons are exact;
 * regrouping a product on either side can break them.
 */
#include "bodies/box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/bodies/bodies_testing.h"

namespace {

// The right Ctrl code is the left one with bit 0x80 added: 0x1d + 0x80 = 0x9d.
constexpr int kQ = 0x10, kA = 0x1e, kW = 0x11, kS = 0x1f, kE = 0x12, kD = 0x20, kLeftCtrl = 0x1d,
              kRightCtrl = 0x9d;

// A box starts with its own z axis pointing along world -z. The determinant is -1, so attitudes
// built from this matrix are reflections rather than pure rotations.
const Matrix33 kMirror(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, -1));

using BoxTest = BodyTest;

TEST_F(BoxTest, Construction) {
  const Box box;
  EXPECT_TRUE(SameBits(Vector(0, 0, -1000), box.Pos));
  EXPECT_TRUE(SameBits(kMirror, box.Rot));
  // The tests below divide by this mass and by the inertia of 300 as literals, so changing either
  // value in the box means changing them there too.
  EXPECT_EQ(5.0f, box.Masa);
  EXPECT_TRUE(SameBits(Vector(300, 300, 300), box.I));
  EXPECT_TRUE(SameBits(Vector(1, 0, 0), box.Pa));
  EXPECT_TRUE(SameBits(Vector(0, 1, 0), box.Pb));
  EXPECT_TRUE(SameBits(Vector(0, 0, 1), box.Pc));
  for (const Vector* v :
       {&box.Acel, &box.Vel, &box.AcelAng, &box.VelAng, &box.PosAng, &box.F, &box.Fa, &box.Fb,
        &box.Fc, &box.FSum, &box.M1, &box.M2, &box.M3, &box.MSum})
    EXPECT_TRUE(SameBits(Vector(0, 0, 0), *v));
  EXPECT_TRUE(SameBits(Matrix33(), box.a)) << "the scratch matrix starts as zero";
}

// Keys, the forces one teclado call makes of them, and the torques the step
// then takes from the point forces.
TEST_F(BoxTest, KeyBindings) {
  const Vector zero;
  struct Case {
    std::vector<int> keys;
    Vector f, fa, fb, fc;
    Vector msum;
  };
  // Each torque is the cross product of a force with its point of application. For Q, Pa (1, 0, 0)
  // x Fa (0, 1, 0) = (0, 0, 1).
  const std::vector<Case> cases = {
      {{}, zero, zero, zero, zero, zero},
      {{kQ}, zero, Vector(0, 1, 0), zero, zero, Vector(0, 0, 1)},
      {{kA}, zero, -Vector(0, 1, 0), zero, zero, Vector(0, 0, -1)},
      {{kW}, zero, zero, Vector(0, 0, 1), zero, Vector(1, 0, 0)},
      {{kS}, zero, zero, -Vector(0, 0, 1), zero, Vector(-1, 0, 0)},
      {{kE}, zero, zero, zero, Vector(1, 0, 0), Vector(0, 1, 0)},
      {{kD}, zero, zero, zero, -Vector(1, 0, 0), Vector(0, -1, 0)},
      // The negative forces are negated vectors, zeros included. The second
      // key of a pair replaces the first.
      {{kQ, kA}, zero, -Vector(0, 1, 0), zero, zero, Vector(0, 0, -1)},
      {{kW, kS}, zero, zero, -Vector(0, 0, 1), zero, Vector(-1, 0, 0)},
      {{kE, kD}, zero, zero, zero, -Vector(1, 0, 0), Vector(0, -1, 0)},
      {{kQ, kW, kE}, zero, Vector(0, 1, 0), Vector(0, 0, 1), Vector(1, 0, 0), Vector(1, 1, 1)},
      // Either Ctrl: forces of 5 along the world axes, no torque.
      {{kLeftCtrl}, zero, zero, zero, zero, zero},
      {{kLeftCtrl, kQ}, Vector(5, 0, 0), zero, zero, zero, zero},
      {{kRightCtrl, kA}, Vector(-5, 0, 0), zero, zero, zero, zero},
      {{kLeftCtrl, kW}, Vector(0, 5, 0), zero, zero, zero, zero},
      {{kRightCtrl, kS}, Vector(0, -5, 0), zero, zero, zero, zero},
      {{kLeftCtrl, kE}, Vector(0, 0, 5), zero, zero, zero, zero},
      {{kLeftCtrl, kRightCtrl, kD}, Vector(0, 0, -5), zero, zero, zero, zero},
      {{kLeftCtrl, kQ, kA}, zero, zero, zero, zero, zero},
      {{kRightCtrl, kQ, kW, kD}, Vector(5, 5, -5), zero, zero, zero, zero},
      {{kLeftCtrl, kQ, kA, kW, kS, kE, kD}, zero, zero, zero, zero, zero},
      // Right Alt and keypad Enter are not Ctrl.
      {{0xb8, 0x9c, kQ}, zero, Vector(0, 1, 0), zero, zero, Vector(0, 0, 1)},
  };
  for (const auto& c : cases) {
    Box box;
    hold(c.keys);
    box.F = box.Fa = box.Fb = box.Fc = Vector(9, 9, 9);  // stale values must not survive
    box.teclado();
    EXPECT_TRUE(SameBits(c.f, box.F)) << "F with " << names(c.keys);
    EXPECT_TRUE(SameBits(c.fa, box.Fa)) << "Fa with " << names(c.keys);
    EXPECT_TRUE(SameBits(c.fb, box.Fb)) << "Fb with " << names(c.keys);
    EXPECT_TRUE(SameBits(c.fc, box.Fc)) << "Fc with " << names(c.keys);
    // Move reads the still-held keys again, so the forces checked above are the ones it sums.
    box.Move();
    EXPECT_TRUE(SameBits(c.msum, box.MSum)) << "MSum with " << names(c.keys);
    // Only F reaches the sum that pushes the box; Fa, Fb and Fc contribute torque alone. Ctrl+Q
    // therefore gives an acceleration of 5 / 5 = 1.
    EXPECT_TRUE(SameBits(c.f, box.FSum)) << "FSum with " << names(c.keys);
    EXPECT_TRUE(SameBits(c.f / 5.0f, box.Acel)) << "Acel with " << names(c.keys);
    EXPECT_TRUE(SameBits(c.msum / Vector(300, 300, 300), box.AcelAng))
        << "AcelAng with " << names(c.keys);
  }
}

TEST_F(BoxTest, OneFrameOfQFromRest) {
  Box box;
  // With a step of 1 and no earlier motion, angular acceleration, angular velocity and angle are
  // all the same number, 1/300.
  extern_dt = 1.0f;
  hold({kQ});
  box.Move();
  const float turn = 1.0f / 300;
  EXPECT_TRUE(SameBits(Vector(0, 0, turn), box.AcelAng));
  EXPECT_TRUE(SameBits(Vector(0, 0, turn), box.VelAng));
  EXPECT_TRUE(SameBits(kMirror * rotation(Vector(0, 0, turn)), box.Rot));
  const float c = std::cos(turn), s = std::sin(turn);
  EXPECT_TRUE(Near(Matrix33(Vector(c, -s, 0), Vector(s, c, 0), Vector(0, 0, -1)), box.Rot, 1e-7));
  EXPECT_TRUE(SameBits(Vector(0, 0, -1000), box.Pos)) << "a turning key does not push";
}

// One step from a moving, turning state, against the step worked out here.
TEST_F(BoxTest, StepOrder) {
  Box box;
  box.Rot = kMirror * rotation(Vector(-0.4f, 0.1f, 0.6f));
  box.Pos = Vector(10, -20, 30);
  box.Vel = Vector(3, 0.5f, -7);
  box.VelAng = Vector(0.004f, 0.002f, -0.001f);
  // Move overwrites Rot, so the starting attitude is kept for the expected product.
  const Matrix33 rot = box.Rot;
  const float dt = 0.73f;
  extern_dt = dt;
  hold({kE, kS});
  box.Move();

  const float f = friction_of(dt);
  const Vector vel = Vector(3, 0.5f, -7) * f;  // no translating force
  // S gives -1 about x and E gives +1 about y. With friction 1 - 0.73 / 10 = 0.927, the new x rate
  // is 0.004 * 0.927 - 0.73 / 300, about 0.00128.
  const Vector acel_ang = Vector(-1, 1, 0) / Vector(300, 300, 300);
  const Vector vel_ang = Vector(0.004f, 0.002f, -0.001f) * f + acel_ang * dt;
  EXPECT_TRUE(SameBits(vel, box.Vel));
  EXPECT_TRUE(SameBits(Vector(10, -20, 30) + vel * dt, box.Pos));
  EXPECT_TRUE(SameBits(acel_ang, box.AcelAng));
  EXPECT_TRUE(SameBits(vel_ang, box.VelAng));
  EXPECT_TRUE(SameBits(vel_ang * dt, box.PosAng));
  EXPECT_TRUE(SameBits(rotation(vel_ang * dt), box.a));
  // The step's turn multiplies on the right, which makes it a turn about the box's own axes.
  EXPECT_TRUE(SameBits(rot * rotation(vel_ang * dt), box.Rot));

  hold({kLeftCtrl, kE});
  // Both expectations must be computed before Move replaces Vel and Pos. The unit push is the Ctrl
  // force of 5 divided by the mass of 5.
  const Vector vel2 = box.Vel * f + Vector(0, 0, 1) * dt;
  const Vector pos2 = box.Pos + vel2 * dt;
  box.Move();
  EXPECT_TRUE(SameBits(vel2, box.Vel)) << "friction first, then the push";
  EXPECT_TRUE(SameBits(pos2, box.Pos)) << "position from the new velocity";
}

// Whatever the attitude, E turns the box about its own y axis and Ctrl+Q
// pushes it along world x.
TEST_F(BoxTest, OwnAxesForTurnsWorldAxesForPushes) {
  Box box;
  box.Rot = kMirror * rotation(Vector(0.9f, -0.3f, 0.5f));
  // The columns of Rot are the box's own axes in world coordinates.
  const Vector own_x = column(box.Rot, 0), own_y = column(box.Rot, 1);
  extern_dt = 1.0f;
  hold({kE});
  for (int i = 0; i < 100; ++i) box.Move();
  EXPECT_TRUE(Near(own_y, column(box.Rot, 1), 1e-5)) << "own y axis stays";
  // The dot product of two unit axes is the cosine of the angle between them, so below 0.99 means
  // a turn of more than about 8 degrees.
  EXPECT_LT(own_x | column(box.Rot, 0), 0.99f) << "the box has turned";

  const Vector pos = box.Pos;
  box.Vel = Vector(0, 0, 0);
  // The turning left over from the E frames is cleared, so the last step starts from rest and
  // shows the push alone.
  box.VelAng = Vector(0, 0, 0);
  hold({kLeftCtrl, kQ});
  box.Move();
  EXPECT_TRUE(SameBits(Vector(1, 0, 0), box.Vel));
  EXPECT_TRUE(SameBits(pos + Vector(1, 0, 0), box.Pos));
}

}  // namespace
