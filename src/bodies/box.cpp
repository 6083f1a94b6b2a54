#include "bodies/box.h"

#include "app/keyb.h"
#include "render/world.h"

Box::Box() : dt(0) {
  Masa = 5.0f;
  Acel = Vel = Vector(0, 0, 0);
  Pos = Vector(0, 0, -1000);
  AcelAng = VelAng = PosAng = Vector(0, 0, 0);
  I = Vector(300, 300, 300);
  Pa = Vector(1, 0, 0);
  Pb = Vector(0, 1, 0);
  Pc = Vector(0, 0, 1);
  F = Fa = Fb = Fc = Vector(0, 0, 0);
  // Mirrored in z; every later step multiplies by proper rotations, so the
  // box stays mirrored.
  Rot = Matrix33(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, -1.0f));
}

void Box::Move() {
  dt = extern_dt;
  teclado();
  // The accelerations depend on the forces alone, not on the motion.
  FSum = F;
  M1 = Pa & Fa;
  M2 = Pb & Fb;
  M3 = Pc & Fc;
  MSum = (M1 + M2) + M3;
  Acel = FSum / Masa;
  AcelAng = MSum / I;
  Step(dt, Acel, Vel, AcelAng, VelAng, PosAng, a);
}

void Box::teclado() {
  F = Fa = Fb = Fc = Vector(0, 0, 0);

  if (key[0x1d] || key[0x9d]) {              // left or right Ctrl: translate
    if (key[0x10]) F = F + Vector(5, 0, 0);  // Q
    if (key[0x1e]) F = F - Vector(5, 0, 0);  // A
    if (key[0x11]) F = F + Vector(0, 5, 0);  // W
    if (key[0x1f]) F = F - Vector(0, 5, 0);  // S
    if (key[0x12]) F = F + Vector(0, 0, 5);  // E
    if (key[0x20]) F = F - Vector(0, 0, 5);  // D
  } else {                                   // turn: the later key of each pair wins
    if (key[0x10]) Fa = Vector(0, 1, 0);     // Q
    if (key[0x1e]) Fa = -Vector(0, 1, 0);    // A
    if (key[0x11]) Fb = Vector(0, 0, 1);     // W
    if (key[0x1f]) Fb = -Vector(0, 0, 1);    // S
    if (key[0x12]) Fc = Vector(1, 0, 0);     // E
    if (key[0x20]) Fc = -Vector(1, 0, 0);    // D
  }
}
