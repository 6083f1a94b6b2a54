// The viewer, flown with the numeric keypad.
//
// Keypad 8/2, 4/6, 7/9 turn it about its own x, y, z axes; with keypad 0
// held, 4/6 and 2/8 push it along its own x and y axes instead; keypad + and
// - push it forward and backward along its own z axis, the viewing
// direction.
#pragma once

#include "bodies/solid.h"
#include "math/vector.h"

class Camera : public Solid {
 public:
  float focal_dist;     // eye to projection plane, in screen pixels
  float field_of_view;  // half the horizontal opening, radians
  float dt;             // time step of the latest Move
  Vector Acel;          // world axes, from the keys of this step
  Vector Vel;           // world axes
  Vector AcelAng;       // own axes, from the keys of this step
  Vector VelAng;        // own axes
  Vector PosAng;        // this step's turn as a rotation vector

  explicit Camera(float field_of_viewVal);

  // One step of extern_dt seconds, driven by the keys held now.
  void Move();
  // Rebuilds Acel and AcelAng from the key table.
  void teclado();
};
