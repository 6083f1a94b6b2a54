// Three-component single-precision vector, the value type of all geometry.
// Every result is rounded to float when stored; expressions that combine
// several products are evaluated in double and rounded once.
#pragma once

class Vector {
public:
  float x, y, z;

  Vector() : x(0), y(0), z(0) {}
  Vector(float cx, float cy, float cz) : x(cx), y(cy), z(cz) {}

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
  Vector operator!() const;                 // normalised, with a tolerance band

  void como_mucho(float max);  // clamp each component to [-max, max]
  int dominante() const;       // index of the largest magnitude
  int alguno_positivo() const; // some component above 0.001
  float mod();                 // length, after clamping to +-500000
};
