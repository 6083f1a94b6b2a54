#include "render/world.h"

float extern_dt = 0.0f;
