// The software extended format against the hardware's long double, bit for
// bit: conversions, the four operations, comparisons and the roundings back.
#include "math/x87_extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// Runs each case twice, once in the processor's 80-bit format through long double and once through
// Extended, and requires identical bits. A Pair carries both forms of an operand from the same
// source value; check_ops applies every operator to two pairs, and results are reduced to an Image
// or to integer bits before they are compared. The tests differ mainly in how they choose
// operands: special values, arbitrary bit patterns, full 64-bit significands and sums that cancel.
// The assertion stops the build where long double has another significand width, as there would be
// no reference to compare with.
static_assert(LDBL_MANT_DIG == 64, "the hardware reference is the x87 format");

namespace {

using x87::Extended;

// Compared as integers, so +0 and -0 differ and a NaN equals only a NaN of the same sign and
// payload. 1.0 is 3FFF:8000000000000000.
struct Image {
  uint16_t se;
  uint64_t sig;
  bool operator==(const Image&) const = default;
};

Image image(long double x) {
  unsigned char b[sizeof(long double)] = {};
  // Only ten bytes hold the value. The rest of a long double is padding with unspecified content
  // and must stay out of the comparison.
  std::memcpy(b, &x, 10);
  Image i;
  std::memcpy(&i.sig, b, 8);
  std::memcpy(&i.se, b + 8, 2);
  return i;
}
Image image(const Extended& x) { return {x.sign_exponent(), x.significand()}; }

long double hardware(const Image& i) {
  unsigned char b[sizeof(long double)] = {};
  std::memcpy(b, &i.sig, 8);
  std::memcpy(b + 8, &i.se, 2);
  long double x;
  std::memcpy(&x, b, sizeof x);
  return x;
}

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
uint64_t bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}
float float_of(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
double double_of(uint64_t u) {
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

// Both ways of one value: as the hardware holds it and as the emulation does.
struct Pair {
  long double hw;
  Extended sw;
};

// Every operation and its roundings back, the emulation's against the
// hardware's; `what` names the case in a failure.
void check_ops(const Pair& a, const Pair& b, const char* what) {
  // The order +, -, *, / must be the same in both arrays and in names, since one index k serves
  // all three.
  const long double ops_hw[4] = {a.hw + b.hw, a.hw - b.hw, a.hw * b.hw, a.hw / b.hw};
  const Extended ops_sw[4] = {a.sw + b.sw, a.sw - b.sw, a.sw * b.sw, a.sw / b.sw};
  static const char* const names[4] = {"+", "-", "*", "/"};
  for (int k = 0; k < 4; ++k) {
    const Image h = image(ops_hw[k]), s = image(ops_sw[k]);
    // A fatal assertion leaves only check_ops, so a caller's loop goes on to its next case.
    ASSERT_TRUE(h == s) << what << " " << names[k] << ": hardware " << std::hex << h.se << ":"
                        << h.sig << " emulation " << s.se << ":" << s.sig << " of "
                        << image(a.hw).se << ":" << image(a.hw).sig << " and " << image(b.hw).se
                        << ":" << image(b.hw).sig;
    // The operand here is already rounded to 64 bits, so this checks a second rounding, down to 24
    // bits, and the next one down to 53.
    ASSERT_EQ(bits(static_cast<float>(ops_hw[k])), bits(static_cast<float>(ops_sw[k])))
        << what << " " << names[k] << " to float";
    ASSERT_EQ(bits(static_cast<double>(ops_hw[k])), bits(static_cast<double>(ops_sw[k])))
        << what << " " << names[k] << " to double";
  }
  // With a NaN operand the first five comparisons are false and != is true, so none can be derived
  // by negating another.
  ASSERT_EQ(a.hw < b.hw, a.sw < b.sw) << what << " <";
  ASSERT_EQ(a.hw > b.hw, a.sw > b.sw) << what << " >";
  ASSERT_EQ(a.hw <= b.hw, a.sw <= b.sw) << what << " <=";
  ASSERT_EQ(a.hw >= b.hw, a.sw >= b.sw) << what << " >=";
  ASSERT_EQ(a.hw == b.hw, a.sw == b.sw) << what << " ==";
  ASSERT_EQ(a.hw != b.hw, a.sw != b.sw) << what << " !=";
}

// Through memory, so that the compiler cannot fold a round trip away.
long double loaded(float f) {
  volatile long double x = f;
  return x;
}
long double loaded(double d) {
  volatile long double x = d;
  return x;
}

Pair from_float(float f) { return {loaded(f), Extended(f)}; }
Pair from_double(double d) { return {loaded(d), Extended(d)}; }
// Skips conversion, so it can supply significands that no float or double holds.
Pair from_image(const Image& i) { return {hardware(i), Extended::from_bits(i.se, i.sig)}; }

const std::vector<float>& special_floats() {
  static const std::vector<float> v = {
      0.0f, -0.0f, 1.0f, -1.0f, 0.4f, 3.0f, std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
      float_of(0xFFC00001u), float_of(0x7F800001u) /* signalling */, FLT_MAX, -FLT_MAX,
      FLT_MIN, std::numeric_limits<float>::denorm_min(), -float_of(0x007FFFFFu),
      float_of(0x3F800001u), float_of(0x3F7FFFFFu)};
  return v;
}

TEST(X87Extended, ConversionsFromFloatAndDoubleKeepTheValue) {
  for (float f : special_floats()) {
    SCOPED_TRACE(bits(f));
    EXPECT_TRUE(image(loaded(f)) == image(Extended(f)));
    EXPECT_EQ(bits(static_cast<float>(Extended(f))), bits(static_cast<float>(loaded(f))));
    const double d = f;
    EXPECT_TRUE(image(loaded(d)) == image(Extended(d)));
  }
  // The smallest and largest denormals, the largest finite value, a signalling NaN, a negative
  // quiet NaN and 0.4.
  for (uint64_t u : {0x0000000000000001ull, 0x000FFFFFFFFFFFFFull, 0x7FEFFFFFFFFFFFFFull,
                     0x7FF0000000000001ull, 0xFFF8000000000000ull, 0x3FD999999999999Aull}) {
    SCOPED_TRACE(u);
    EXPECT_TRUE(image(loaded(double_of(u))) == image(Extended(double_of(u))));
    EXPECT_EQ(bits(static_cast<double>(loaded(double_of(u)))),
              bits(static_cast<double>(Extended(double_of(u)))));
  }
}

TEST(X87Extended, SpecialValuesCombineAsOnTheHardware) {
  // Both orders of each pair run, 18 x 18 = 324 cases, because subtraction, division and the
  // choice between two NaNs can depend on the order.
  for (float x : special_floats())
    for (float y : special_floats()) check_ops(from_float(x), from_float(y), "special floats");
}

TEST(X87Extended, RandomFloatsAndDoublesAnyBits) {
  std::mt19937_64 rng(0x5eed);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t r = rng();
    check_ops(from_float(float_of(uint32_t(r))), from_float(float_of(uint32_t(r >> 32))),
              "random floats");
    check_ops(from_double(double_of(rng())), from_double(double_of(rng())), "random doubles");
  }
}

TEST(X87Extended, FullSignificandsRoundToNearestEven) {
  // Random 64-bit significands over the whole exponent range, and with
  // exponents close together so that sums cancel and carry, into and out of
  // the format's denormals and past its largest value.
  std::mt19937_64 rng(42);
  for (int i = 0; i < 200000; ++i) {
    // Bit 63 is the explicit integer bit. With a nonzero exponent the hardware treats a value
    // lacking it as an invalid operand.
    const uint64_t s1 = rng() | (1ull << 63), s2 = rng() | (1ull << 63);
    const int span = i % 4 == 0 ? 0x7FFE : 70;
    // The base lies near the bottom, near the top or at the bias 16383, which is the exponent of
    // 1.0.
    const int base = i % 3 == 0 ? 1 + int(rng() % 80) : i % 3 == 1 ? 0x7FFE - int(rng() % 80)
                                                                   : 16383;
    // With base 16383 and span 70 this gives 16313 to 16453. The clamp leaves out 0 and 0x7FFF, so
    // operands are normal and finite; denormals and infinities arise only as results.
    const int e1 = std::clamp(base + int(rng() % (2 * span + 1)) - span, 1, 0x7FFE);
    const int e2 = std::clamp(base + int(rng() % 140) - 70, 1, 0x7FFE);
    const uint16_t sign1 = uint16_t(rng() & 1) << 15, sign2 = uint16_t(rng() & 1) << 15;
    // Ties: the low bits of one operand cleared now and then.
    const uint64_t t2 = i % 5 == 0 ? s2 & ~((1ull << (rng() % 63)) - 1) : s2;
    check_ops(from_image({uint16_t(sign1 | e1), s1}), from_image({uint16_t(sign2 | e2), t2}),
              "full significands");
  }
}

TEST(X87Extended, DeterminantsThatNearlyCancel) {
  // Three float vectors close to one plane: the terms of the 3x3
  // determinant cancel to a few bits, as in the projection's reference.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-100.0f, 100.0f);
  std::uniform_real_distribution<float> tiny(-1e-5f, 1e-5f);
  for (int i = 0; i < 100000; ++i) {
    float a[3], b[3], c[3];
    for (int k = 0; k < 3; ++k) a[k] = u(rng), b[k] = u(rng);
    const float s = u(rng) / 100, t = u(rng) / 100;
    // Without the tiny term c would lie in the plane of a and b, up to float rounding, and the
    // exact determinant would be near zero while single products can pass a million.
    for (int k = 0; k < 3; ++k) c[k] = s * a[k] + t * b[k] + tiny(rng);
    // The argument only selects the type. Both types run the same expression in the same order,
    // which matters because each operation rounds.
    auto det = [&](auto E) {
      using T = decltype(E);
      return T(a[0]) * T(b[1]) * T(c[2]) + T(a[1]) * T(b[2]) * T(c[0]) +
             T(a[2]) * T(b[0]) * T(c[1]) - T(b[1]) * T(c[0]) * T(a[2]) -
             T(b[2]) * T(c[1]) * T(a[0]) - T(b[0]) * T(c[2]) * T(a[1]);
    };
    const long double h = det(0.0L);
    const Extended e = det(Extended());
    ASSERT_TRUE(image(h) == image(e)) << i;
    ASSERT_EQ(bits(static_cast<float>(h)), bits(static_cast<float>(e))) << i;
  }
}

TEST(X87Extended, ComparesWithADoubleExactly) {
  const Extended x = Extended(0.4f);  // a little above the double 0.4
  // Fails if the double is narrowed to float before comparing, as both sides would then be equal.
  EXPECT_TRUE(x > 0.4);
  EXPECT_FALSE(Extended(0.4) > 0.4);
  EXPECT_TRUE(Extended(0.4) == 0.4);
  EXPECT_TRUE(Extended(-0.0f) == 0.0);
  EXPECT_FALSE(Extended(-0.0f) > 0);
  EXPECT_FALSE(Extended(std::numeric_limits<float>::quiet_NaN()) > 0);
  EXPECT_FALSE(Extended(std::numeric_limits<float>::quiet_NaN()) == 0.0);
}

}  // namespace
