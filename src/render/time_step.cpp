// The World's time step, in a unit of its own: the bodies read it, and a
// reader should not have to link the whole World for it.
#include "render/world.h"

float extern_dt = 0.0f;
