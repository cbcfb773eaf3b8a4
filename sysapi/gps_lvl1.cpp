// gps_lvl1.cpp - GPS receiver at the API level: the latest data of six
// NMEA 0183 sentence types.  Included by ztkapi.cpp.

#include "forwarding.h"

#include "entries/gps.def"
