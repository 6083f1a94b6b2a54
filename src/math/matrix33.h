// 3x3 single-precision matrix of three Vector rows.
// Element (i, j) is component j of row i; `|` multiplies a column vector.
#pragma once

#include "math/vector.h"

class Matrix33 {
 public:
  Vector M1, M2, M3;

  constexpr Matrix33() = default;  // the zero matrix
  constexpr explicit Matrix33(int i) : M1(float(i), 0, 0), M2(0, float(i), 0), M3(0, 0, float(i)) {}
  constexpr Matrix33(const Vector& M1Val, const Vector& M2Val, const Vector& M3Val)
      : M1(M1Val), M2(M2Val), M3(M3Val) {}

  constexpr Matrix33(const Matrix33& m) = default;
  Matrix33& operator=(const Matrix33& m) = default;

  Matrix33 operator+(const Matrix33& m) const;
  Matrix33 operator-() const;
  Matrix33 operator-(const Matrix33& m) const;
  Matrix33 operator*(const Matrix33& m) const;  // this * m: m acts first
  Matrix33 operator*(float n) const;
  Matrix33 operator/(float n) const;
  Vector operator|(const Vector& v) const;  // this times column v
  Vector operator&(const Vector& v) const;  // transpose of this times v

  void Trasp(const Matrix33& m);  // this = transpose of m (m not this)
  void print() const;
  // The rotation by |PosAng| radians about PosAng's direction; exactly the
  // identity for a zero vector.
  void RotationMatrix(const Vector& PosAng);
  Vector UnRot(const Vector& v) const;  // u with this | u == v; 0 if singular
};
