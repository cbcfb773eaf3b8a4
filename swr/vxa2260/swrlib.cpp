// swrlib.cpp - software-reset-button plug-in "vxa2260swr.so".

#include "iolib.h"
#include "plugin_entries.h"
#include "pluginutil.h"
#include "ztkexport.h"
#include "ztkinc.h"

namespace {

// The driver's own failure values mean nothing to the API's callers: any
// non-zero answer is "Function Failure".
using ztkplugin::ioResult;

}  // namespace

extern "C" {

// Status 1 when the driver saw a press (any non-zero value), 0 otherwise;
// left as it was when the driver cannot be read.
ZTK_EXPORT int _brdZTK_SWR_GetStatus(unsigned char* pubStatus) noexcept
{
    int dwData = 0;
    const int iResult = ioResult(_ztkio_get_swr(&dwData));
    if (iResult == ZTK_OK) *pubStatus = dwData != 0 ? 1 : 0;
    return iResult;
}

}  // extern "C"
