// The rigid body that carries the figure, driven by forces.
//
// Without Ctrl, Q/A, W/S, E/D put a unit force on a point of the body, whose
// torque spins it about its own z, x, y axis. With either Ctrl held, the same
// keys push it along the world x, y, z axes with a force of 5.
#pragma once

#include "bodies/solid.h"
#include "math/matrix33.h"
#include "math/vector.h"

class Box : public Solid {
 public:
  float dt;        // time step of the latest Move
  Vector Acel;     // FSum / Masa, world axes
  Vector Vel;      // world axes
  Vector AcelAng;  // MSum / I, own axes
  Vector VelAng;   // own axes
  Vector PosAng;   // this step's turn as a rotation vector
  float Masa;
  Vector I;           // moments of inertia about the own axes
  Vector Pa, Pb, Pc;  // where Fa, Fb, Fc act, own coordinates
  Vector F;           // translating force, world axes
  Vector Fa, Fb, Fc;  // point forces, own axes
  Vector FSum;        // resultant force
  Vector M1, M2, M3;  // torques Pa x Fa, Pb x Fb, Pc x Fc
  Vector MSum;        // resultant torque

  Box();

  // One step of extern_dt seconds, driven by the keys held now.
  void Move();

  Matrix33 a;  // this step's turn

  // Rebuilds F, Fa, Fb and Fc from the key table.
  void teclado();
};
