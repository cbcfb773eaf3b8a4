// eep_lvl1.cpp - expansion-card EEPROMs at the API level.  Included by
// ztkapi.cpp.

#include "forwarding.h"

#include "entries/eep.def"
