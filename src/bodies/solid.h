// A place and an attitude in world space: the base of the moving bodies.
//
// A body point p lies at Rot | p + Pos, so the columns of Rot are the body's
// own axes in world coordinates. Each step's turn is applied on the right,
// Rot = Rot * R, which makes angular quantities body-axis quantities. Rot is
// never re-orthonormalised.
#pragma once

#include "math/matrix33.h"
#include "math/vector.h"

class Solid {
 public:
  Vector Pos;
  Matrix33 Rot;
  // The camera's per-step turn; the identity until the first Camera::Move.
  static Matrix33 aux;

  Solid() : Pos(0, 0, 0), Rot(1) {}
};
