// wdt_lvl2.cpp - watchdog dispatch to "vxa2260wdt.so".  Part of the
// boardlib.cpp translation unit; reads and compiles on its own as well.  Every board has the watchdog; the
// count and time base are the plug-in's to judge.

#include "boardframe.h"

extern "C" {

#define ZTK_ROW_PLUGIN kWdtPlugin
#include "entries/wdt.def"
#undef ZTK_ROW_PLUGIN

}  // extern "C"
