/*
 * Component arithmetic in float, with dot and cross products worked out in double and rounded at
 * the end. Both ! and mod take the length as the root of the vector's dot product with itself, so
 * the squared length passes through float first. Assigning a number, como_mucho and, through it,
 * mod change the vector itself; the other operations leave it alone.
 */
#include "math/vector.h"

#include <cmath>

Vector& Vector::operator=(float n) {
  x = y = z = n;
  return *this;
}

Vector Vector::operator+(const Vector& v) const { return Vector(x + v.x, y + v.y, z + v.z); }

Vector Vector::operator+(float n) const { return Vector(x + n, y + n, z + n); }

Vector Vector::operator-() const { return Vector(-x, -y, -z); }

Vector Vector::operator-(const Vector& v) const { return Vector(x - v.x, y - v.y, z - v.z); }

Vector Vector::operator-(float n) const { return Vector(x - n, y - n, z - n); }

Vector Vector::operator*(const Vector& v) const { return Vector(x * v.x, y * v.y, z * v.z); }

Vector Vector::operator*(float n) const { return Vector(x * n, y * n, z * n); }

Vector Vector::operator/(float n) const { return Vector(x / n, y / n, z / n); }

Vector Vector::operator/(const Vector& v) const { return Vector(x / v.x, y / v.y, z / v.z); }

// The sign counts: (-5, 0, 0) > 1 gives 0.
int Vector::operator>(float r) const {
  if (x > r) return 1;
  if (y > r) return 1;
  if (z > r) return 1;
  return 0;
}

// Sums of products are rounded once, from double.
float Vector::operator|(const Vector& v) const {
  // A product of two floats is exact in double, so only the additions and the final cast round.
  return static_cast<float>(static_cast<double>(x) * v.x + static_cast<double>(y) * v.y +
                            static_cast<double>(z) * v.z);
}

Vector Vector::operator&(const Vector& v) const {
  return Vector(static_cast<float>(static_cast<double>(y) * v.z - static_cast<double>(z) * v.y),
                static_cast<float>(static_cast<double>(z) * v.x - static_cast<double>(x) * v.z),
                static_cast<float>(static_cast<double>(x) * v.y - static_cast<double>(y) * v.x));
}

Vector Vector::operator!() const {
  const float modulo = static_cast<float>(std::sqrt(static_cast<double>(*this | *this)));
  Vector result = *this;
  // Near-unit vectors are left alone so repeated normalising does not drift;
  // tiny ones so a zero vector is never divided.
  if (modulo > 1.001 || (modulo < 0.999 && modulo > 0.001)) {
    // For example, (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    result.x = result.x / modulo;
    result.y = result.y / modulo;
    result.z = result.z / modulo;
  }
  return result;
}

void Vector::como_mucho(float max) {
  // Needs max at zero or above: with -1, the second test would send every number to 1.
  if (x > max) x = max;
  if (x < -max) x = -max;
  if (y > max) y = max;
  if (y < -max) y = -max;
  if (z > max) z = max;
  if (z < -max) z = -max;
}

int Vector::dominante() const {
  const float a1 = std::fabs(x);
  const float a2 = std::fabs(y);
  // Signs are ignored: (2, -2, 1) gives 1 and (3, 1, -3) gives 2, as does the zero vector.
  if (a1 > a2) return std::fabs(z) >= a1 ? 2 : 0;
  return std::fabs(z) >= a2 ? 2 : 1;
}

int Vector::alguno_positivo() const {
  if (x > 0.001) return 1;
  if (y > 0.001) return 1;
  if (z > 0.001) return 1;
  return 0;
}

float Vector::mod() {
  // Keeps the squares far from float overflow.
  como_mucho(500000);
  // The squares now sum to 7.5e11 at most. A vector (600000, 0, 0) is left as (500000, 0, 0) and
  // gives 500000.
  return static_cast<float>(std::sqrt(static_cast<double>(*this | *this)));
}
