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

  // The integration step both bodies take, dt seconds long: friction keeps
  // 1 - dt/10 of each velocity (none from dt = 10 on), then the
  // accelerations act; the position and the turn follow from the new
  // velocities, and the turn, built in `turn`, is applied on the right.
  void Step(float dt, const Vector& Acel, Vector& Vel, const Vector& AcelAng, Vector& VelAng,
            Vector& PosAng, Matrix33& turn);
};
