// wdt.cpp - recording double of the watchdog plug-in "vxa2260wdt.so".
#include "double.hpp"

extern "C" {

// Logs watchdog calls; no timer runs, so a missed tick has no effect.
DOUBLE_EXPORT int _brdZTK_WDT_QueryInfo(WDT_INFO* pstuWdtInfo) noexcept
{
    return RECORD(pstuWdtInfo);
}

DOUBLE_EXPORT int _brdZTK_WDT_Config(unsigned short uwCount, unsigned char ubTimeBase) noexcept
{
    // Count and time base are logged unconverted: (30, 1) gives {30, 1}.
    return RECORD(uwCount, ubTimeBase);
}

DOUBLE_EXPORT int _brdZTK_WDT_Start(void) noexcept
{
    return RECORD();
}

DOUBLE_EXPORT int _brdZTK_WDT_Stop(void) noexcept
{
    return RECORD();
}

DOUBLE_EXPORT int _brdZTK_WDT_Tick(void) noexcept
{
    return RECORD();
}

}  // extern "C"
