#include "bodies/camera.h"

#include <cmath>

#include "app/keyb.h"
#include "render/world.h"

Camera::Camera(float field_of_viewVal) : dt(0) {
  field_of_view = field_of_viewVal;
  // A ray at field_of_view from the axis meets the plane at the screen edge.
  focal_dist = static_cast<float>(320.0 / std::tan(static_cast<double>(field_of_view)));
  // Half a turn about y: the camera looks along world -z.
  Rot.RotationMatrix(Vector(0, static_cast<float>(3.1416), 0));
  PosAng = 0.0f;
}

void Camera::Move() {
  dt = extern_dt;
  teclado();
  Step(dt, Acel, Vel, AcelAng, VelAng, PosAng, Solid::aux);
}

void Camera::teclado() {
  Acel = 0.0f;
  AcelAng = 0.0f;

  if (!key[0x52]) {                                          // keypad 0 up: the keys turn
    if (key[0x48]) AcelAng = AcelAng - Vector(0.01f, 0, 0);  // keypad 8
    if (key[0x50]) AcelAng = AcelAng + Vector(0.01f, 0, 0);  // keypad 2
    if (key[0x4b]) AcelAng = AcelAng - Vector(0, 0.01f, 0);  // keypad 4
    if (key[0x4d]) AcelAng = AcelAng + Vector(0, 0.01f, 0);  // keypad 6
    if (key[0x47]) AcelAng = AcelAng + Vector(0, 0, 0.01f);  // keypad 7
    if (key[0x49]) AcelAng = AcelAng - Vector(0, 0, 0.01f);  // keypad 9
  } else {  // keypad 0 held: the same keys slide along the own x and y axes
    const Vector c1(Rot.M1.x, Rot.M2.x, Rot.M3.x);
    const Vector c2(Rot.M1.y, Rot.M2.y, Rot.M3.y);
    if (key[0x4b]) Acel = Acel - c1 * 50.0f;  // keypad 4
    if (key[0x4d]) Acel = Acel + c1 * 50.0f;  // keypad 6
    if (key[0x50]) Acel = Acel - c2 * 50.0f;  // keypad 2
    if (key[0x48]) Acel = Acel + c2 * 50.0f;  // keypad 8
  }

  // Forward and backward replace any sideways push.
  const Vector c3(Rot.M1.z, Rot.M2.z, Rot.M3.z);
  if (key[0x4e]) Acel = c3 * 50.0f;   // keypad +
  if (key[0x4a]) Acel = c3 * -50.0f;  // keypad -
}
