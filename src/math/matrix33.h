// 3x3 single-precision matrix of three Vector rows.
#pragma once

#include "math/vector.h"

class Matrix33 {
public:
  Vector M1, M2, M3;

  Matrix33() = default;  // the zero matrix
  explicit Matrix33(int i);  // i on the diagonal
  Matrix33(const Vector& M1Val, const Vector& M2Val, const Vector& M3Val);

  Matrix33& operator=(const Matrix33& m) = default;

  Matrix33 operator+(const Matrix33& m) const;
  Matrix33 operator-() const;
  Matrix33 operator-(const Matrix33& m) const;
  Matrix33 operator*(const Matrix33& m) const;
  Matrix33 operator*(float n) const;
  Matrix33 operator/(float n) const;
  Vector operator|(const Vector& v) const;  // this times column v
  Vector operator&(const Vector& v) const;  // transpose of this times v

  void Trasp(const Matrix33& m);  // this = transpose of m (m not this)
  void print() const;
  void RotationMatrix(const Vector& PosAng);
  Vector UnRot(const Vector& v) const;  // u with this | u == v
};
