// nullentry_wdt.cpp - a watchdog plug-in whose entry points show the three
// answers a lookup can get:
//   _brdZTK_WDT_Stop   present, answers 7;
//   _brdZTK_WDT_Start  exported, but its IFUNC resolver finds no
//                      implementation, so the loader resolves it to null
//                      without reporting an error;
//   _brdZTK_WDT_Tick   not exported at all.

#include "plugin_entries.h"
#include "ztkexport.h"

namespace {

extern "C" int (*resolveNoImplementation())(void)
{
    return nullptr;
}

}  // namespace

extern "C" {

ZTK_EXPORT int _brdZTK_WDT_Stop(void) noexcept
{
    return 7;
}

ZTK_EXPORT int _brdZTK_WDT_Start(void) noexcept __attribute__((ifunc("resolveNoImplementation")));

}  // extern "C"
