// Printing and comparison helpers for Vector and Matrix33 in tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>

#include "math/matrix33.h"
#include "math/vector.h"

// gtest finds these by argument-dependent lookup; %a-style hex would be
// exact, but nine significant digits already identify a float.
inline void PrintTo(const Vector& v, std::ostream* os) {
  // The precision stays set on the stream after the call, so whatever is printed there next uses
  // it too.
  os->precision(9);
  *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

// The rows go through the Vector printer, which gives both types the same digits.
inline void PrintTo(const Matrix33& m, std::ostream* os) {
  *os << "rows ";
  PrintTo(m.M1, os);
  *os << " ";
  PrintTo(m.M2, os);
  *os << " ";
  PrintTo(m.M3, os);
}

// Gives failure messages the same text that gtest itself would print for the value.
inline std::string Show(const Vector& v) { return testing::PrintToString(v); }
inline std::string Show(const Matrix33& m) { return testing::PrintToString(m); }

// Equal bit for bit, so -0 differs from +0 and rounding shows.
inline testing::AssertionResult SameBits(const Vector& expected, const Vector& actual) {
  // The raw bytes are compared, so a NaN equals itself when its bits match, which == would deny.
  if (std::memcmp(&expected, &actual, sizeof(Vector)) == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "expected " << Show(expected) << " bit for bit, got " << Show(actual);
}

inline testing::AssertionResult SameBits(const Matrix33& expected, const Matrix33& actual) {
  if (std::memcmp(&expected, &actual, sizeof(Matrix33)) == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "expected " << Show(expected) << " bit for bit, got " << Show(actual);
}

// The tolerance holds for each component, not for the length of the difference, and the bound
// itself still passes. A NaN fails, as its comparison is false. With tol 0 the values must be
// equal, but -0 and +0 still match, unlike in SameBits.
inline testing::AssertionResult Near(const Vector& expected, const Vector& actual, double tol) {
  if (std::fabs(expected.x - actual.x) <= tol && std::fabs(expected.y - actual.y) <= tol &&
      std::fabs(expected.z - actual.z) <= tol)
    return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "expected " << Show(expected) << " within " << tol << ", got " << Show(actual);
}

inline testing::AssertionResult Near(const Matrix33& expected, const Matrix33& actual, double tol) {
  // Only the verdict of the row comparisons is used; their messages are dropped, and a failure
  // shows both matrices whole.
  if (Near(expected.M1, actual.M1, tol) && Near(expected.M2, actual.M2, tol) &&
      Near(expected.M3, actual.M3, tol))
    return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "expected " << Show(expected) << " within " << tol << ", got " << Show(actual);
}
