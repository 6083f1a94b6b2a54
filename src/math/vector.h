// Three-component single-precision vector, the value type of all geometry.
// Every result is rounded to float when stored; expressions that combine
// several products are evaluated in double and rounded once.
#pragma once

class Vector {
 public:
  float x, y, z;

  constexpr Vector() : x(0), y(0), z(0) {}
  constexpr Vector(float cx, float cy, float cz) : x(cx), y(cy), z(cz) {}

  constexpr Vector(const Vector& v) = default;
  Vector& operator=(const Vector& v) = default;
  Vector& operator=(float n);

  Vector operator+(const Vector& v) const;
  Vector operator+(float n) const;
  Vector operator-() const;
  Vector operator-(const Vector& v) const;
  Vector operator-(float n) const;
  Vector operator*(const Vector& v) const;  // component-wise
  Vector operator*(float n) const;
  Vector operator/(float n) const;
  Vector operator/(const Vector& v) const;  // component-wise
  int operator>(float r) const;             // some component above r
  float operator|(const Vector& v) const;   // dot product
  Vector operator&(const Vector& v) const;  // cross product this x v
  // Unit length, except inside [0.999, 1.001] and at 0.001 or less, where
  // the vector comes back unchanged (and nothing is divided by zero).
  Vector operator!() const;

  // Each component: first down to max, then up to -max, in that order.
  void como_mucho(float max);
  int dominante() const;        // 0, 1, 2; y wins ties with x, z wins all ties
  int alguno_positivo() const;  // some component above 0.001
  float mod();                  // length, after clamping this to +-500000
};
