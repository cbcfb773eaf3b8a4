// gsr_lvl1.cpp - G-sensor at the API level.  Included by ztkapi.cpp.

#include "forwarding.h"

#include "entries/gsr.def"
