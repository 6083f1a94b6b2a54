// The x87 80-bit extended format in software, for targets whose long double
// is something else (wasm's is a 128-bit quad): a 64-bit significand with
// its integer bit, a 15-bit exponent, every operation rounded once to the
// nearest, ties to even, as the FPU does with its precision control at 64
// bits. Infinities, NaNs (propagated and made as the FPU makes them) and
// signed zeros behave as on the hardware, so results agree bit for bit.
#pragma once

#include <cstdint>

namespace x87 {

class Extended {
 public:
  Extended() = default;  // +0
  explicit Extended(float f);
  explicit Extended(double d);

  // One rounding to the nearest, ties to even.
  explicit operator float() const;
  explicit operator double() const;

  // The memory image: sign and biased exponent, and the significand with
  // its explicit integer bit.
  static Extended from_bits(uint16_t sign_exponent, uint64_t significand);
  uint16_t sign_exponent() const;
  uint64_t significand() const;

  friend Extended operator+(const Extended& a, const Extended& b);
  friend Extended operator-(const Extended& a, const Extended& b);
  friend Extended operator*(const Extended& a, const Extended& b);
  friend Extended operator/(const Extended& a, const Extended& b);
  Extended operator-() const;

  // Ordered comparisons: false when either side is a NaN.
  friend bool operator<(const Extended& a, const Extended& b);
  friend bool operator==(const Extended& a, const Extended& b);
  friend bool operator>(const Extended& a, const Extended& b) { return b < a; }
  friend bool operator<=(const Extended& a, const Extended& b) { return a < b || a == b; }
  friend bool operator>=(const Extended& a, const Extended& b) { return b < a || a == b; }
  friend bool operator!=(const Extended& a, const Extended& b) { return !(a == b); }
  // Against a double, which converts exactly.
  friend bool operator<(const Extended& a, double b) { return a < Extended(b); }
  friend bool operator>(const Extended& a, double b) { return Extended(b) < a; }
  friend bool operator==(const Extended& a, double b) { return a == Extended(b); }

  enum class Kind : uint8_t { zero, finite, infinite, nan };

 private:
  // A finite value is sig * 2^(exp - 63), sig's top bit set (also for the
  // format's denormals, whose exp lies below -16382). A NaN keeps the
  // significand it would be stored with.
  Kind kind_ = Kind::zero;
  bool neg_ = false;
  int32_t exp_ = 0;
  uint64_t sig_ = 0;

  friend struct Ops;
};

}  // namespace x87
