// wdt_lvl1.cpp - watchdog timer at the API level.  Included by ztkapi.cpp.

#include "forwarding.h"

#include "entries/wdt.def"
