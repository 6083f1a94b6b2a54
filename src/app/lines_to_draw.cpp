// The main module's line count, in a unit of its own: the World reads it,
// and a reader should not have to link the whole main module for it.
#include "app/prismel.h"

uint16_t lines_to_draw = 0;
