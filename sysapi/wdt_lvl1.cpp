// wdt_lvl1.cpp - watchdog timer at the API level.  Included by ztkapi.cpp.

#include "forwarding.h"

extern "C" ZTK_EXPORT int ZTK_WDT_QueryInfo(WDT_INFO* pstuWdtInfo) noexcept
{
    return forward<decltype(&ZTK_WDT_QueryInfo)>("_subZTK_WDT_QueryInfo", pstuWdtInfo);
}

extern "C" ZTK_EXPORT int ZTK_WDT_Config(unsigned short uwCount, unsigned char ubTimeBase) noexcept
{
    return forward<decltype(&ZTK_WDT_Config)>("_subZTK_WDT_Config", uwCount, ubTimeBase);
}

extern "C" ZTK_EXPORT int ZTK_WDT_Start(void) noexcept
{
    return forward<decltype(&ZTK_WDT_Start)>("_subZTK_WDT_Start");
}

extern "C" ZTK_EXPORT int ZTK_WDT_Stop(void) noexcept
{
    return forward<decltype(&ZTK_WDT_Stop)>("_subZTK_WDT_Stop");
}

extern "C" ZTK_EXPORT int ZTK_WDT_Tick(void) noexcept
{
    return forward<decltype(&ZTK_WDT_Tick)>("_subZTK_WDT_Tick");
}
