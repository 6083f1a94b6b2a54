/*
 * Checks the three-component vector type: arithmetic, dot and cross products, normalising,
 * clamping, comparisons and length. Most tests run a table of inputs and expected results,
 * compared bit for bit so that a changed rounding or the sign of a zero shows. Much of the care
 * goes into limits, where a float constant and the double of the same decimal differ. Clamping and
 * measuring can change the vector itself, so those tests also look at it after the call.
 */
#include "math/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/math/math_testing.h"

namespace {

TEST(VectorTest, DefaultIsZeroAndScalarAssignmentFillsAll) {
  EXPECT_TRUE(SameBits(Vector(0, 0, 0), Vector()));
  Vector v(1, 2, 3);
  // The old components are all different from 2.5, so one left unassigned would show.
  Vector& r = (v = 2.5f);
  EXPECT_TRUE(SameBits(Vector(2.5f, 2.5f, 2.5f), v));
  EXPECT_EQ(&v, &r) << "assignment should hand back this";
}

// The result is already computed when the table is built; the loop only compares.
struct BinaryCase {
  const char* what;
  Vector result;
  Vector expected;
};

TEST(VectorTest, ArithmeticOperators) {
  // & is the cross product and | the dot product. For a & b the components are 2*6 - 3*5 = -3, 3*4
  // - 1*6 = 6 and 1*5 - 2*4 = -3, and swapping the operands flips the signs.
  const Vector a(1, 2, 3), b(4, 5, 6);
  const std::vector<BinaryCase> cases = {
      {"a + b", a + b, Vector(5, 7, 9)},
      {"a + 1.5", a + 1.5f, Vector(2.5f, 3.5f, 4.5f)},
      {"-a", -a, Vector(-1, -2, -3)},
      {"a - b (this minus v)", a - b, Vector(-3, -3, -3)},
      {"a - 1", a - 1.0f, Vector(0, 1, 2)},
      {"a * b is component-wise", a * b, Vector(4, 10, 18)},
      {"a * 2", a * 2.0f, Vector(2, 4, 6)},
      {"a / 2", a / 2.0f, Vector(0.5f, 1, 1.5f)},
      {"(4,10,18) / b", Vector(4, 10, 18) / b, Vector(1, 2, 3)},
      {"x & y", Vector(1, 0, 0) & Vector(0, 1, 0), Vector(0, 0, 1)},
      {"y & x", Vector(0, 1, 0) & Vector(1, 0, 0), Vector(0, 0, -1)},
      {"y & z", Vector(0, 1, 0) & Vector(0, 0, 1), Vector(1, 0, 0)},
      {"a & b", a & b, Vector(-3, 6, -3)},
      {"b & a", b & a, Vector(3, -6, 3)},
  };
  for (const auto& c : cases) EXPECT_TRUE(SameBits(c.expected, c.result)) << c.what;
  EXPECT_EQ(32.0f, a | b) << "dot product of (1,2,3) and (4,5,6)";
}

TEST(VectorTest, OperandsAreLeftAlone) {
  // Left non-const on purpose of the test: an operator that changed its left operand would still
  // compile, and the check below would catch it.
  Vector a(1, 2, 3);
  const Vector b(4, 5, 6);
  (void)(a + b), (void)(a & b), (void)(a | b), (void)!a, (void)(a / b), (void)-a;
  EXPECT_TRUE(SameBits(Vector(1, 2, 3), a));
  EXPECT_TRUE(SameBits(Vector(4, 5, 6), b));
}

// Products are summed in double and rounded once. For these operands the
// float-by-float sum would lose the 2^-24 term of (1 + 2^-12)^2.
TEST(VectorTest, SumsOfProductsAreRoundedOnce) {
  const float p = 1.0f + std::ldexp(1.0f, -12);
  // Two terms 13 binary places apart fit easily in a float's 24 bits, so the expected value is
  // itself exact.
  const float exact = std::ldexp(1.0f, -11) + std::ldexp(1.0f, -24);  // (p*p - 1), a float

  // The volatile store forces p*p to be rounded to a float, giving 1 + 2^-11; the last term is
  // gone before the 1 is taken away.
  volatile float pp = p * p;  // float-by-float, for comparison
  const float float_by_float = pp - 1.0f;
  ASSERT_NE(exact, float_by_float) << "the operands should tell the two evaluations apart";

  EXPECT_EQ(exact, Vector(p, -1, 0) | Vector(p, 1, 0));
  // Each cross component is one expression too: x component = y*v.z - z*v.y.
  const Vector cross = Vector(0, p, 1) & Vector(0, 1, p);
  EXPECT_EQ(exact, cross.x) << "y*v.z - z*v.y with y = v.z = p, z = v.y = 1";
  EXPECT_EQ(0.0f, cross.y);
  EXPECT_EQ(0.0f, cross.z);
}

struct NormCase {
  Vector in;
  Vector expected;
  const char* why;
};

TEST(VectorTest, NormaliseHasAToleranceBand) {
  // nextafter towards zero gives the closest float below each limit, so the cases test both sides
  // of it. Lengths up to 0.001 and those between 0.999 and 1.001 come back unchanged; others are
  // divided by their length. So 0.9995 stays while 0.5 becomes 1.
  const float below_1001 = std::nextafter(1.001f, 0.0f);
  const float below_0999 = std::nextafter(0.999f, 0.0f);
  const float below_0001 = std::nextafter(0.001f, 0.0f);
  const std::vector<NormCase> cases = {
      {Vector(3, 4, 0), Vector(0.6f, 0.8f, 0), "length 5"},
      {Vector(0.5f, 0, 0), Vector(1, 0, 0), "short"},
      {Vector(2, 0, 0), Vector(1, 0, 0), "long"},
      {Vector(0, 0, 0), Vector(0, 0, 0), "zero is not divided"},
      {Vector(1, 0, 0), Vector(1, 0, 0), "unit"},
      {Vector(0, 0.9995f, 0), Vector(0, 0.9995f, 0), "inside the band"},
      {Vector(0.6f, 0, 0.8f) * 1.0008f, Vector(0.6f, 0, 0.8f) * 1.0008f, "inside the band"},
      {Vector(below_1001, 0, 0), Vector(below_1001, 0, 0), "just inside 1.001"},
      {Vector(0.999f, 0, 0), Vector(0.999f, 0, 0), "float 0.999 lies above the double 0.999"},
      {Vector(below_0001, 0, 0), Vector(below_0001, 0, 0), "0.001 or less is left alone"},
      {Vector(0.0006f, 0.0008f, 0) * 0.5f, Vector(0.0006f, 0.0008f, 0) * 0.5f, "tiny"},
      // The limits are double constants: the floats nearest to them lie
      // outside the band.
      {Vector(1.001f, 0, 0), Vector(1, 0, 0), "float 1.001 lies above the double 1.001"},
      {Vector(0, 0, below_0999), Vector(0, 0, 1), "just under 0.999"},
      {Vector(0, 0.001f, 0), Vector(0, 1, 0), "float 0.001 lies above the double 0.001"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(SameBits(c.expected, !c.in)) << c.why << ", input " << Show(c.in);
}

struct ClampCase {
  Vector in;
  float max;
  Vector expected;
};

TEST(VectorTest, ComoMuchoClampsInPlace) {
  // With a positive max each component is held between -max and max by itself, so the direction
  // may change. For max -2 the order of the two steps matters: 5 is first lowered to -2 and then
  // raised to 2, while -5 is only raised to 2.
  const std::vector<ClampCase> cases = {
      {Vector(3, -7, 0.5f), 2, Vector(2, -2, 0.5f)},
      {Vector(2, -2, 0), 2, Vector(2, -2, 0)},
      {Vector(-1, 1, 0), 0, Vector(-0.0f, 0, 0)},  // x takes -max, a negative zero
      // Negative max: first down to max, then up to -max.
      {Vector(5, -5, 0), -2, Vector(2, 2, 2)},
  };
  for (const auto& c : cases) {
    // The clamp works in place, so a copy keeps the table's input for the message.
    Vector v = c.in;
    v.como_mucho(c.max);
    EXPECT_TRUE(SameBits(c.expected, v)) << "input " << Show(c.in) << ", max " << c.max;
  }
}

TEST(VectorTest, Comparisons) {
  struct Case {
    Vector v;
    int dominante;
    int alguno_positivo;
  };
  // dominante gives the index of the component largest in magnitude, and a tie goes to the later
  // one: (2, 0, 2) gives 2 and the zero vector also 2. alguno_positivo gives 1 when some component
  // is above 0.001, with its sign counted, so (-5, 0, -0.5) gives 0.
  const std::vector<Case> cases = {
      {Vector(1, -5, 4), 1, 1},
      {Vector(1, 1, 0), 1, 1},
      {Vector(2, 0, 2), 2, 1},
      {Vector(0, 0, 0), 2, 0},
      {Vector(-3, 2, 1), 0, 1},
      {Vector(3, -3, 1), 1, 1},
      {Vector(0, 2, 2), 2, 1},
      {Vector(-5, 0, -0.5f), 0, 0},
      {Vector(-5, 0.5f, -1), 0, 1},
      {Vector(0, 0, 0.001f), 2, 1},  // the float 0.001 lies above the double 0.001
      {Vector(0.001f, 0, 0), 0, 1},
      {Vector(std::nextafter(0.001f, 0.0f), 0, 0), 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.dominante, c.v.dominante()) << "dominante of " << Show(c.v);
    EXPECT_EQ(c.alguno_positivo, c.v.alguno_positivo()) << "alguno_positivo of " << Show(c.v);
  }

  // One component above the number is enough. Signs count here, so the -3 in the last line does
  // not exceed 1.
  EXPECT_EQ(1, Vector(0, 2, 0) > 1.0f);
  EXPECT_EQ(1, Vector(0, 0, 1.5f) > 1.0f);
  EXPECT_EQ(0, Vector(1, 1, 1) > 1.0f) << "all components equal to r";
  EXPECT_EQ(0, Vector(-3, 0, 0.5f) > 1.0f);
}

TEST(VectorTest, ModClampsBeforeMeasuring) {
  Vector v(3, 4, 0);
  EXPECT_EQ(5.0f, v.mod());
  EXPECT_TRUE(SameBits(Vector(3, 4, 0), v));

  // mod first limits each component to 500000 either way, and the change remains in the vector.
  Vector big(7e5f, 0, 0);
  EXPECT_EQ(500000.0f, big.mod());
  EXPECT_TRUE(SameBits(Vector(500000, 0, 0), big)) << "the vector stays clamped";

  Vector huge(-1e30f, std::numeric_limits<float>::infinity(), 1);
  // The clamped squares sum to 5e11 + 1, and rounding that to float drops the 1, as floats of this
  // size lie 32768 apart. The root is then about 707107. The rounding comes before the root, so
  // the expected value has to follow the same order.
  const float squares = static_cast<float>(2 * 500000.0 * 500000.0 + 1);
  const float expected = static_cast<float>(std::sqrt(static_cast<double>(squares)));
  EXPECT_EQ(expected, huge.mod()) << "beyond float range once squared, if not clamped";
  EXPECT_TRUE(SameBits(Vector(-500000, 500000, 1), huge));
}

}  // namespace
