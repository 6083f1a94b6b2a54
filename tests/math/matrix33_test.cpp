/*
 * Checks the 3x3 matrix type: its constructors, its element-wise operators, the product, rotations
 * built from a vector, solving with UnRot, and printing. Exact results are compared bit for bit
 * and rounded ones within a tolerance. Two tests recompute the entries independently in double and
 * first make sure that their operands would expose float-by-float evaluation. The printing test
 * reads its output back from the headless platform's transcript.
 */
#include "math/matrix33.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "tests/math/math_testing.h"

namespace {

using Grid = float[3][3];

// Lets the product test reach elements by index. An array parameter is a pointer, so the caller's
// own grid is filled.
void to_grid(const Matrix33& m, Grid g) {
  const Vector* rows[3] = {&m.M1, &m.M2, &m.M3};
  for (int i = 0; i < 3; ++i) {
    g[i][0] = rows[i]->x;
    g[i][1] = rows[i]->y;
    g[i][2] = rows[i]->z;
  }
}

// Nine different entries show up any mix of rows and columns. The determinant is -3 + 12 - 9 = 0,
// and the UnRot test relies on that for its singular case.
const Matrix33 kCounting(Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9));

TEST(Matrix33Test, Constructors) {
  EXPECT_TRUE(SameBits(Matrix33(Vector(), Vector(), Vector()), Matrix33()));
  // A single number fills the diagonal and leaves the rest zero, so 0 gives the zero matrix and 1
  // the identity.
  EXPECT_TRUE(SameBits(Matrix33(), Matrix33(0)));
  EXPECT_TRUE(SameBits(Matrix33(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Matrix33(1)));
  EXPECT_TRUE(SameBits(Matrix33(Vector(3, 0, 0), Vector(0, 3, 0), Vector(0, 0, 3)), Matrix33(3)));
  EXPECT_TRUE(
      SameBits(Matrix33(Vector(-1, 0, 0), Vector(0, -1, 0), Vector(0, 0, -1)), Matrix33(-1)));
  // The vectors are rows.
  EXPECT_TRUE(SameBits(Vector(4, 5, 6), kCounting.M2));
}

TEST(Matrix33Test, ApplyingToVectors) {
  EXPECT_TRUE(SameBits(Vector(1, 4, 7), kCounting | Vector(1, 0, 0))) << "first column";
  EXPECT_TRUE(SameBits(Vector(1, 2, 3), kCounting & Vector(1, 0, 0))) << "first row";
  // | takes the dot product of each row with the vector, & that of each column. The first entries
  // are 1*1 + 2*2 + 3*3 = 14 here and 1*1 + 4*2 + 7*3 = 30 below.
  EXPECT_TRUE(SameBits(Vector(14, 32, 50), kCounting | Vector(1, 2, 3)));
  EXPECT_TRUE(SameBits(Vector(30, 36, 42), kCounting & Vector(1, 2, 3)));
}

TEST(Matrix33Test, ElementWiseOperators) {
  // Small whole numbers and halves are exact in float, which is what allows comparing bits here.
  const Matrix33 ones(Vector(1, 1, 1), Vector(1, 1, 1), Vector(1, 1, 1));
  EXPECT_TRUE(
      SameBits(Matrix33(Vector(2, 3, 4), Vector(5, 6, 7), Vector(8, 9, 10)), kCounting + ones));
  EXPECT_TRUE(
      SameBits(Matrix33(Vector(0, 1, 2), Vector(3, 4, 5), Vector(6, 7, 8)), kCounting - ones));
  EXPECT_TRUE(
      SameBits(Matrix33(Vector(-1, -2, -3), Vector(-4, -5, -6), Vector(-7, -8, -9)), -kCounting));
  EXPECT_TRUE(
      SameBits(Matrix33(Vector(2, 4, 6), Vector(8, 10, 12), Vector(14, 16, 18)), kCounting * 2.0f));
  EXPECT_TRUE(SameBits(Matrix33(Vector(0.5f, 1, 1.5f), Vector(2, 2.5f, 3), Vector(3.5f, 4, 4.5f)),
                       kCounting / 2.0f));

  Matrix33 t;
  t.Trasp(kCounting);
  EXPECT_TRUE(SameBits(Matrix33(Vector(1, 4, 7), Vector(2, 5, 8), Vector(3, 6, 9)), t));
}

// Each element of the product is one sum in double, rounded once; checked
// against a plain triple loop over the elements.
TEST(Matrix33Test, ProductMatchesAnIndependentEvaluation) {
  // The square of p is 1 + 2^-11 + 2^-24, one bit too long for a float. Element (1, 1) of a * b is
  // p*p - 1, so double keeps the 2^-24 and float steps lose it.
  const float p = 1.0f + std::ldexp(1.0f, -12);
  const Matrix33 a(Vector(p, -1, 0.1f), Vector(1.0f / 3, 7.25f, -2.5e-3f), Vector(1e4f, -p, 3));
  const Matrix33 b(Vector(p, 0.7f, -1), Vector(1, 1.0f / 7, 1e-3f), Vector(0, 9.5f, p));
  Grid ga, gb, gr;
  to_grid(a, ga);
  to_grid(b, gb);
  to_grid(a * b, gr);

  int differs_from_float_steps = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      // Widening one factor makes the whole product double, and the product of two floats is exact
      // there.
      for (int k = 0; k < 3; ++k) sum += static_cast<double>(ga[i][k]) * gb[k][j];
      EXPECT_EQ(static_cast<float>(sum), gr[i][j]) << "element (" << i + 1 << ", " << j + 1 << ")";
      // Storing into volatile floats forces each product to be rounded, so the compiler cannot
      // fuse or widen the steps.
      volatile float f0 = ga[i][0] * gb[0][j], f1 = ga[i][1] * gb[1][j], f2 = ga[i][2] * gb[2][j];
      const float float_steps = (f0 + f1) + f2;
      if (float_steps != static_cast<float>(sum)) ++differs_from_float_steps;
    }
  }
  EXPECT_GT(differs_from_float_steps, 0)
      << "the operands should tell float-by-float evaluation apart from double";

  const Vector v(0.3f, -2, 5);
  // The third component is about -61000, where neighbouring floats lie about 0.004 apart, hence
  // the wide tolerance.
  EXPECT_TRUE(Near(a | (b | v), (a * b) | v, 1e-2)) << "b acts first";
  EXPECT_FALSE(SameBits(a * b, b * a)) << "the product does not commute";
}

TEST(Matrix33Test, RotationOfZeroIsExactlyTheIdentity) {
  // Starting from a filled matrix shows that RotationMatrix overwrites all nine entries.
  Matrix33 m = kCounting;
  m.RotationMatrix(Vector(0, 0, 0));
  EXPECT_TRUE(SameBits(Matrix33(1), m));
  // Components whose squares vanish in float behave the same way.
  m.RotationMatrix(Vector(1e-30f, 0, 0));
  // The square of 1e-30 is below the smallest float, so the measured angle is zero. Near with
  // tolerance 0 asks for equal values but lets a zero have either sign.
  EXPECT_TRUE(Near(Matrix33(1), m, 0)) << "a turn far below float resolution";
}

TEST(Matrix33Test, QuarterTurnAboutZ) {
  // The float nearest to half pi is slightly too large, so its cosine is about -4e-8 and not zero;
  // the 1e-7 below allows for that.
  const float half_pi = std::numbers::pi_v<float> / 2;
  Matrix33 r;
  r.RotationMatrix(Vector(0, 0, half_pi));
  EXPECT_TRUE(Near(Matrix33(Vector(0, -1, 0), Vector(1, 0, 0), Vector(0, 0, 1)), r, 1e-7));
  EXPECT_TRUE(SameBits(Vector(0, 0, 1), r.M3)) << "the axis row is exact";
  EXPECT_TRUE(Near(Vector(0, 1, 0), r | Vector(1, 0, 0), 1e-7)) << "right-handed";
  EXPECT_TRUE(Near(Vector(-1, 0, 0), r | Vector(0, 1, 0), 1e-7));
}

TEST(Matrix33Test, RotationsAboutOtherAxes) {
  struct Case {
    Vector pos_ang;
    Vector in;
    Vector expected;
    const char* what;
  };
  // The vector's direction is the axis and its length the angle in radians. Three equal components
  // of third / sqrt(3) have the length third, and a third of a turn about the diagonal carries x
  // to y. In the last case (3, -4, 12) has length 13, so the scaling makes it one full turn.
  const float third = static_cast<float>(2 * std::numbers::pi / 3);
  const float s = third / std::sqrt(3.0f);
  const std::vector<Case> cases = {
      {Vector(0.5f, 0, 0), Vector(0, 1, 0), Vector(0, std::cos(0.5f), std::sin(0.5f)), "about x"},
      {Vector(0, -0.5f, 0), Vector(0, 0, 1), Vector(-std::sin(0.5f), 0, std::cos(0.5f)),
       "about -y"},
      {Vector(s, s, s), Vector(1, 0, 0), Vector(0, 1, 0), "a third about the diagonal"},
      {Vector(0, std::numbers::pi_v<float>, 0), Vector(1, 2, 3), Vector(-1, 2, -3),
       "half a turn about y"},
      {Vector(0, 0, 2 * std::numbers::pi_v<float>), Vector(1, 2, 3), Vector(1, 2, 3),
       "a full turn, not reduced"},
      {Vector(3, -4, 12) * static_cast<float>(2 * std::numbers::pi / 13), Vector(1, 2, 3),
       Vector(1, 2, 3), "a full turn about a slanted axis"},
  };
  for (const auto& c : cases) {
    Matrix33 r;
    r.RotationMatrix(c.pos_ang);
    EXPECT_TRUE(Near(c.expected, r | c.in, 2e-6)) << c.what;
    // & applies the transpose, which for a rotation is the inverse. Going there and back rounds
    // twice, hence the doubled tolerance.
    EXPECT_TRUE(Near(c.in, r & (r | c.in), 4e-6)) << c.what << ": & undoes |";
    EXPECT_TRUE(Near(c.in, r.UnRot(r | c.in), 4e-6)) << c.what << ": UnRot undoes |";
  }
}

// The camera's start attitude: the angle is a little more than pi.
TEST(Matrix33Test, TurnOf3_1416AboutY) {
  // 3.1416 exceeds pi by about 7.3e-6, which leaves sines of that size in the matrix and sets the
  // tolerance of 1e-5.
  Matrix33 r;
  r.RotationMatrix(Vector(0, 3.1416f, 0));
  EXPECT_TRUE(Near(Matrix33(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, -1)), r, 1e-5));
  EXPECT_LT(r.M1.z, 0.0f) << "sin(3.1416) is negative: " << Show(r);
}

// Each entry is one expression in double; for this input the float-step
// evaluation of the diagonal comes out one unit lower.
TEST(Matrix33Test, RotationEntriesAreRoundedOnce) {
  const Vector pos_ang(0x1.e4f768p-10f, 0x1.33b646p-2f, 0);
  Matrix33 r;
  r.RotationMatrix(pos_ang);

  // These steps must round where RotationMatrix does, as the results are compared for equality:
  // the squared length, the length, the cosine, the sine and the unit axis are each floats, and
  // only the final entries are worked out in double.
  const float mod_v = static_cast<float>(std::sqrt(static_cast<double>(pos_ang | pos_ang)));
  const float c = static_cast<float>(std::cos(static_cast<double>(mod_v)));
  const float s = static_cast<float>(std::sin(static_cast<double>(mod_v)));
  const float u1 = pos_ang.x / mod_v, u2 = pos_ang.y / mod_v;
  const double t = 1.0 - c;
  const float m11 = static_cast<float>(double(u1) * u1 + (1.0 - double(u1) * u1) * c);
  volatile float uu = u1 * u1;
  volatile float rest = (1.0f - uu) * c;
  // If this input no longer separated the two ways of rounding, the checks below would prove
  // nothing, so the test stops here.
  ASSERT_NE(m11, uu + rest) << "the input should tell the evaluations apart";

  EXPECT_EQ(m11, r.M1.x);
  EXPECT_EQ(static_cast<float>(double(u1) * u2 * t), r.M1.y);
  EXPECT_EQ(static_cast<float>(double(u2) * s), r.M1.z);
  EXPECT_EQ(static_cast<float>(-double(u2) * s), r.M3.x);
  EXPECT_EQ(c, r.M3.z) << "u3 = 0 leaves the cosine itself";
}

TEST(Matrix33Test, UnRotSolvesOrGivesZero) {
  EXPECT_TRUE(SameBits(Vector(0, 0, 0), Matrix33().UnRot(Vector(1, 2, 3)))) << "zero matrix";
  EXPECT_TRUE(SameBits(Vector(0, 0, 0), kCounting.UnRot(Vector(1, 2, 3)))) << "singular matrix";
  const Matrix33 diag(Vector(2, 0, 0), Vector(0, 4, 0), Vector(0, 0, 8));
  EXPECT_TRUE(SameBits(Vector(1, 1, 1), diag.UnRot(Vector(2, 4, 8))));
  // UnRot finds x with M | x equal to its argument. For x = (1, 2, 3) the rows give 1 + 2*2 = 5,
  // 2, and 3*2 + 3 = 9.
  const Matrix33 shear(Vector(1, 2, 0), Vector(0, 1, 0), Vector(0, 3, 1));
  EXPECT_TRUE(SameBits(Vector(1, 2, 3), shear.UnRot(Vector(5, 2, 9))));
  const Matrix33 mirror(Vector(0, 1, 0), Vector(1, 0, 0), Vector(0, 0, -1));
  EXPECT_TRUE(SameBits(Vector(2, 1, -3), mirror.UnRot(Vector(1, 2, 3)))) << "negative det";
}

TEST(Matrix33Test, PrintWritesThreeRows) {
  // The transcript is compared whole, so it has to start without earlier output.
  headless::reset();
  Matrix33(1).print();
  Matrix33(Vector(-1.5f, 12.345f, 0.004f), Vector(100, 0, -0.006f), Vector()).print();
  // Two decimals per number: 0.004 becomes 0.00, -0.006 becomes -0.01, and 12.345 goes up to 12.35
  // because its float lies slightly above.
  EXPECT_EQ(std::string("1.00 0.00 0.00\n\r0.00 1.00 0.00\n\r0.00 0.00 1.00\n\r"
                        "-1.50 12.35 0.00\n\r100.00 0.00 -0.01\n\r0.00 0.00 0.00\n\r"),
            headless::transcript());
}

}  // namespace
