// psu_lvl2.cpp - power-supply dispatch to "vxa2260psu.so", where installed.
// Part of the boardlib.cpp translation unit.  The unit number travels
// inside the records; nothing is checked or added.

#include "boardframe.h"

extern "C" {

#define ZTK_ROW_PLUGIN kPsuPlugin
#include "entries/psu.def"
#undef ZTK_ROW_PLUGIN

}  // extern "C"
