#include "bodies/solid.h"

// Constant-initialised, so it is the identity even for bodies built during
// static initialisation.
constinit Matrix33 Solid::aux(1);
