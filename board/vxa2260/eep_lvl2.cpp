// eep_lvl2.cpp - expansion-EEPROM dispatch to "vxa2260eep.so", where
// installed.  Part of the boardlib.cpp translation unit.
//
// Nothing is checked here, not even a row without LAN bypass: device
// numbers and addresses are the plug-in's to judge.  Every member hands the
// plug-in the board's slot count as its last argument `maxslots`.

#include "boardframe.h"

extern "C" {

#define ZTK_ROW_PLUGIN kEepPlugin
#include "entries/eep.def"
#undef ZTK_ROW_PLUGIN

}  // extern "C"
