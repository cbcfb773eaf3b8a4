// swr_lvl2.cpp - software-reset-button dispatch to "vxa2260swr.so".  Part of
// the boardlib.cpp translation unit.

#include "boardframe.h"

extern "C" {

#define ZTK_ROW_PLUGIN kSwrPlugin
#include "entries/swr.def"
#undef ZTK_ROW_PLUGIN

// Button events come from the API library's own poller.
ZTK_EXPORT int _subZTK_SWR_SWResetCallback(INTRUSION_CALLBACK, unsigned short) noexcept
{
    return ZTK_ERR_NOTSUPP;
}

}  // extern "C"
