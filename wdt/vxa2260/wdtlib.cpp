// wdtlib.cpp - watchdog plug-in "vxa2260wdt.so".
//
// Each request is one call of libztkio's watchdog functions.  Only the
// driver knows whether the timer runs, so Start, Stop, Tick and Config are
// passed on in any order and any number of times; the count and the time
// base reach the driver unchecked, even a count above the advertised
// maximum.

#include "iolib.h"
#include "plugin_entries.h"
#include "pluginutil.h"
#include "ztkexport.h"
#include "ztkinc.h"

namespace {

// This board's watchdog: type 2, up to 600 units, seconds only.
constexpr WDT_INFO kWatchdogInfo = {2, 600, 0};

// The driver's own failure values mean nothing to the API's callers: any
// non-zero answer is "Function Failure".
using ztkplugin::ioResult;

}  // namespace

extern "C" {

// Answered from the board's data; the driver is not asked.
ZTK_EXPORT int _brdZTK_WDT_QueryInfo(WDT_INFO* pstuWdtInfo) noexcept
{
    *pstuWdtInfo = kWatchdogInfo;
    return ZTK_OK;
}

// The driver takes the time base first and the count second.
ZTK_EXPORT int _brdZTK_WDT_Config(unsigned short uwCount, unsigned char ubTimeBase) noexcept
{
    return ioResult(_ztkio_wdt_config(ubTimeBase, uwCount));
}

ZTK_EXPORT int _brdZTK_WDT_Start(void) noexcept
{
    return ioResult(_ztkio_wdt_start());
}

ZTK_EXPORT int _brdZTK_WDT_Stop(void) noexcept
{
    return ioResult(_ztkio_wdt_stop());
}

// A tick restarts the countdown from the configured time-out.
ZTK_EXPORT int _brdZTK_WDT_Tick(void) noexcept
{
    return ioResult(_ztkio_wdt_reload());
}

}  // extern "C"
