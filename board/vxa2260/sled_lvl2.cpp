// sled_lvl2.cpp - system-LED dispatch to "vxa2260sled.so".  Part of the
// boardlib.cpp translation unit; reads and compiles on its own as well.
// The mode codes (0 off, 1 green, 2 red) are the same at every level and
// pass through unchecked.

#include "boardframe.h"

extern "C" {

#define ZTK_ROW_PLUGIN kSledPlugin
#include "entries/sled.def"
#undef ZTK_ROW_PLUGIN

}  // extern "C"
