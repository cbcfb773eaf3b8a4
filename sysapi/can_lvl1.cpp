// can_lvl1.cpp - CAN-bus vehicle data at the API level.  Included by
// ztkapi.cpp.

#include "forwarding.h"

#include "entries/can.def"
