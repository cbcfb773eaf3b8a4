// lbp_lvl2.cpp - LAN-bypass dispatch to "vxa2260lbp.so".  Part of the
// boardlib.cpp translation unit; reads and compiles on its own as well.
//
// Every member hands the plug-in the board's slot count as its last
// argument `maxslots`, read from the selected row at the time of the call.
// A row whose slot count is 0xFFFF has no bypass controllers: those members
// answer -5 without opening the plug-in, except the just-on and system-off
// pair setters, which are forwarded all the same.  Slot, pair, port and
// timer numbers are the plug-in's to judge.

#include "boardframe.h"

namespace {

int lan_bypass_present() noexcept
{
    return maxslots() == PL_SLOTS_NO_LBP ? ZTK_ERR_NOTSUPP : ZTK_OK;
}

}  // namespace

extern "C" {

#define ZTK_ROW_PLUGIN kLbpPlugin
#include "entries/lbp.def"
#undef ZTK_ROW_PLUGIN

// This board's controllers take no factory-default pair setting.
ZTK_EXPORT int _subZTK_LBP_SetFactortPairs(unsigned char, unsigned char) noexcept
{
    return ZTK_ERR_NOTSUPP;
}

}  // extern "C"
