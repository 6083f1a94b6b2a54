#include "bodies/solid.h"

// Constant-initialised, so it is the identity even for bodies built during
// static initialisation.
constinit Matrix33 Solid::aux(1);

void Solid::Step(float dt, const Vector& Acel, Vector& Vel, const Vector& AcelAng, Vector& VelAng,
                 Vector& PosAng, Matrix33& turn) {
  float friction = static_cast<float>(1 - static_cast<double>(dt) / 10.0);
  if (friction < 0) friction = 0;
  Vel = Vel * friction;
  VelAng = VelAng * friction;
  Vel = Vel + Acel * dt;
  Pos = Pos + Vel * dt;
  VelAng = VelAng + AcelAng * dt;
  PosAng = VelAng * dt;
  turn.RotationMatrix(PosAng);
  Rot = Rot * turn;
}
