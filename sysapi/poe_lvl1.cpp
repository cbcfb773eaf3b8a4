// poe_lvl1.cpp - power-over-Ethernet ports at the API level.  Included by
// ztkapi.cpp.

#include "forwarding.h"

#include "entries/poe.def"
