// wdt_lvl2.cpp - watchdog dispatch to "vxa2260wdt.so".  Part of the
// boardlib.cpp translation unit; reads and compiles on its own as well.  Every board has the watchdog; the count
// and time base are the plug-in's to judge.

#include "boardframe.h"

extern "C" {

ZTK_EXPORT int _subZTK_WDT_QueryInfo(WDT_INFO* pstuWdtInfo) noexcept
{
    return forward(kWdtPlugin, PLUGIN_ENTRY(_brdZTK_WDT_QueryInfo), kForward, pstuWdtInfo);
}

ZTK_EXPORT int _subZTK_WDT_Config(unsigned short uwCount, unsigned char ubTimeBase) noexcept
{
    return forward(kWdtPlugin, PLUGIN_ENTRY(_brdZTK_WDT_Config), kForward, uwCount, ubTimeBase);
}

ZTK_EXPORT int _subZTK_WDT_Start(void) noexcept
{
    return forward(kWdtPlugin, PLUGIN_ENTRY(_brdZTK_WDT_Start), kForward);
}

ZTK_EXPORT int _subZTK_WDT_Stop(void) noexcept
{
    return forward(kWdtPlugin, PLUGIN_ENTRY(_brdZTK_WDT_Stop), kForward);
}

ZTK_EXPORT int _subZTK_WDT_Tick(void) noexcept
{
    return forward(kWdtPlugin, PLUGIN_ENTRY(_brdZTK_WDT_Tick), kForward);
}

}  // extern "C"
