// sled_lvl1.cpp - front-panel system LED at the API level.  Included by
// ztkapi.cpp.

#include "forwarding.h"

#include "entries/sled.def"
