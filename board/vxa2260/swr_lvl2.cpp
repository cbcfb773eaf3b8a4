// swr_lvl2.cpp - software-reset-button dispatch to "vxa2260swr.so".  Part of
// the boardlib.cpp translation unit.

#include "boardframe.h"

extern "C" {

ZTK_EXPORT int _subZTK_SWR_GetStatus(unsigned char* pubStatus) noexcept
{
    return forward(kSwrPlugin, PLUGIN_ENTRY(_brdZTK_SWR_GetStatus), kForward, pubStatus);
}

// Button events come from the API library's own poller.
ZTK_EXPORT int _subZTK_SWR_SWResetCallback(INTRUSION_CALLBACK, unsigned short) noexcept
{
    return ZTK_ERR_NOTSUPP;
}

}  // extern "C"
