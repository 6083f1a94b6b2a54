/*
 * Arithmetic on 3x3 matrices built from Vector's operations: sums and scalings go row by row, and
 * products are dot products of rows with columns. RotationMatrix fills the matrix from a vector
 * holding axis and angle, and | then turns a column by it. For a rotation, & turns it back, as the
 * transpose is the inverse. UnRot gets back by solving the linear system instead, so it also
 * serves matrices that are not rotations.
 */
#include "math/matrix33.h"

#include <cmath>

#include "platform/console.h"

namespace {

// The six-term determinant, in double.
double det3(double m11, double m12, double m13, double m21, double m22, double m23, double m31,
            double m32, double m33) {
  return m11 * m22 * m33 + m21 * m32 * m13 + m31 * m12 * m23 - m13 * m22 * m31 - m23 * m32 * m11 -
         m33 * m12 * m21;
}

}  // namespace

Matrix33 Matrix33::operator+(const Matrix33& m) const {
  return Matrix33(M1 + m.M1, M2 + m.M2, M3 + m.M3);
}

Matrix33 Matrix33::operator-() const { return Matrix33(-M1, -M2, -M3); }

Matrix33 Matrix33::operator-(const Matrix33& m) const {
  return Matrix33(M1 - m.M1, M2 - m.M2, M3 - m.M3);
}

Matrix33 Matrix33::operator*(const Matrix33& m) const {
  // Columns of m, so each element is one row-by-column sum.
  const Vector cx(m.M1.x, m.M2.x, m.M3.x);
  const Vector cy(m.M1.y, m.M2.y, m.M3.y);
  const Vector cz(m.M1.z, m.M2.z, m.M3.z);
  // Built in a local, so m may be this same matrix.
  Matrix33 r;
  r.M1 = Vector(M1 | cx, M1 | cy, M1 | cz);
  r.M2 = Vector(M2 | cx, M2 | cy, M2 | cz);
  r.M3 = Vector(M3 | cx, M3 | cy, M3 | cz);
  return r;
}

Matrix33 Matrix33::operator*(float n) const { return Matrix33(M1 * n, M2 * n, M3 * n); }

Matrix33 Matrix33::operator/(float n) const { return Matrix33(M1 / n, M2 / n, M3 / n); }

Vector Matrix33::operator|(const Vector& v) const { return Vector(M1 | v, M2 | v, M3 | v); }

Vector Matrix33::operator&(const Vector& v) const {
  // Adds up the rows weighted by v's components, which is the transpose times v without building
  // it. Each step rounds to float, so the last bits can differ from Trasp followed by |.
  Vector r = M1 * v.x;
  r = r + M2 * v.y;
  r = r + M3 * v.z;
  return r;
}

void Matrix33::Trasp(const Matrix33& m) {
  M1.x = m.M1.x;
  M1.y = m.M2.x;
  M1.z = m.M3.x;
  // Reads m.M1 after M1 has been written, which is why m must be another object.
  M2.x = m.M1.y;
  M2.y = m.M2.y;
  M2.z = m.M3.y;
  M3.x = m.M1.z;
  M3.y = m.M2.z;
  M3.z = m.M3.z;
}

void Matrix33::print() const {
  cprintf("%2.2f %2.2f %2.2f\n\r", M1.x, M1.y, M1.z);
  cprintf("%2.2f %2.2f %2.2f\n\r", M2.x, M2.y, M2.z);
  cprintf("%2.2f %2.2f %2.2f\n\r", M3.x, M3.y, M3.z);
}

void Matrix33::RotationMatrix(const Vector& PosAng) {
  float mod_v = static_cast<float>(std::sqrt(static_cast<double>(PosAng | PosAng)));
  const float cos_fi = static_cast<float>(std::cos(static_cast<double>(mod_v)));
  const float sin_fi = static_cast<float>(std::sin(static_cast<double>(mod_v)));
  // The axis of a zero turn is arbitrary; this divisor makes it (0, 0, 0),
  // which with cos 1 and sin 0 gives the identity exactly.
  if (mod_v == 0) mod_v = 1e-7f;
  const float u1 = PosAng.x / mod_v;
  const float u2 = PosAng.y / mod_v;
  const float u3 = PosAng.z / mod_v;

  const double c = cos_fi;
  const double s = sin_fi;
  const double t = 1.0 - c;
  const double d1 = u1, d2 = u2, d3 = u3;
  // Rodrigues' formula. A quarter turn about z, (0, 0, pi/2), has c near 0 and s near 1 and gives
  // rows close to (0, -1, 0), (1, 0, 0), (0, 0, 1), so | takes the x axis to y.
  M1.x = static_cast<float>(d1 * d1 + (1.0 - d1 * d1) * c);
  M1.y = static_cast<float>(d1 * d2 * t - d3 * s);
  M1.z = static_cast<float>(d3 * d1 * t + d2 * s);
  M2.x = static_cast<float>(d1 * d2 * t + d3 * s);
  M2.y = static_cast<float>(d2 * d2 + (1.0 - d2 * d2) * c);
  M2.z = static_cast<float>(d2 * d3 * t - d1 * s);
  M3.x = static_cast<float>(d3 * d1 * t - d2 * s);
  M3.y = static_cast<float>(d2 * d3 * t + d1 * s);
  M3.z = static_cast<float>(d3 * d3 + (1.0 - d3 * d3) * c);
}

Vector Matrix33::UnRot(const Vector& v) const {
  const float det = static_cast<float>(det3(M1.x, M1.y, M1.z, M2.x, M2.y, M2.z, M3.x, M3.y, M3.z));
  // Tested after rounding to float, so a determinant too small for a float counts as singular too.
  if (det == 0) return Vector(0, 0, 0);
  // Cramer: column k replaced by v.
  const float d1 = static_cast<float>(det3(v.x, M1.y, M1.z, v.y, M2.y, M2.z, v.z, M3.y, M3.z));
  const float d2 = static_cast<float>(det3(M1.x, v.x, M1.z, M2.x, v.y, M2.z, M3.x, v.z, M3.z));
  const float d3 = static_cast<float>(det3(M1.x, M1.y, v.x, M2.x, M2.y, v.y, M3.x, M3.y, v.z));
  return Vector(d1 / det, d2 / det, d3 / det);
}
