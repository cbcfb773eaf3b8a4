// lbp_lvl1.cpp - LAN-bypass controllers at the API level: the mainboard's
// (slot 0) and the expansion slots'.  The board library appends its slot
// count on the way down.  Included by ztkapi.cpp.

#include "forwarding.h"

#include "entries/lbp.def"

// Declared with C++ linkage: applications reach it through its mangled
// symbol only.  The board library's entry point has the plain name.
ZTK_EXPORT int ZTK_LBP_SetFactortPairs(unsigned char ubSlot, unsigned char ubPairs) noexcept
{
    // Without extern "C" the parameter types are part of the exported symbol, so changing one here
    // also breaks the linking of existing applications.
    return forward<decltype(&ZTK_LBP_SetFactortPairs)>("_subZTK_LBP_SetFactortPairs", ubSlot, ubPairs);
}
