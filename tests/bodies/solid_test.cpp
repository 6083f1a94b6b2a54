// Kept apart from the camera tests: any camera step overwrites Solid::aux.
#include "bodies/solid.h"

#include <gtest/gtest.h>

#include "tests/math/math_testing.h"

namespace {

TEST(SolidTest, NewSolidStandsAtTheOriginUnturned) {
  const Solid s;
  EXPECT_TRUE(SameBits(Vector(0, 0, 0), s.Pos));
  EXPECT_TRUE(SameBits(Matrix33(1), s.Rot));
  const Vector p(3, -4, 5);
  EXPECT_TRUE(SameBits(p, (s.Rot | p) + s.Pos)) << "a body point lies where it is given";
}

TEST(SolidTest, AuxIsTheIdentityBeforeTheFirstCameraStep) {
  EXPECT_TRUE(SameBits(Matrix33(1), Solid::aux));
}

}  // namespace
