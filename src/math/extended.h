// The x87 80-bit extended type the reference steps compute in: the
// hardware's long double where it is that format, the software one where
// the build says long double is something else.
#pragma once

#if PRISMEL_SOFT_EXTENDED
#include "math/x87_extended.h"
using Extended = x87::Extended;
#else
#include <cfloat>
static_assert(LDBL_MANT_DIG == 64, "the reference steps are x87 extended precision");
using Extended = long double;
#endif
