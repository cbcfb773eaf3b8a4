// gpio_lvl2.cpp - GPIO dispatch to "vxa2260gpio.so".  Part of the
// boardlib.cpp translation unit; reads and compiles on its own as well.
//
// Pins are numbered from 1 to the row's input or output count.  The group
// number is passed on as given.

#include "boardframe.h"

namespace {

int pin_in_range(unsigned char ubPinNo, unsigned char ubPins) noexcept
{
    return ubPinNo > ubPins ? ZTK_ERR_PARAM : ZTK_OK;
}

// The pin is judged before the level.
int output_pin_and_level(unsigned char ubPinNo, unsigned char ubValue) noexcept
{
    if (ubPinNo > selected_row().pl_gpos) return ZTK_ERR_PARAM;
    return ubValue > 1 ? ZTK_ERR_PARAM : ZTK_OK;
}

}  // namespace

extern "C" {

// Answered from the capability row: the counts are known without the plug-in.
ZTK_EXPORT int _subZTK_GPIO_GetInfo(unsigned char, unsigned char* pubGpis, unsigned char* pubGpos) noexcept
{
    const PLATFORM_SCHEME& row = selected_row();
    *pubGpis = row.pl_gpis;
    *pubGpos = row.pl_gpos;
    return ZTK_OK;
}

#define ZTK_ROW_PLUGIN kGpioPlugin
#include "entries/gpio.def"
#undef ZTK_ROW_PLUGIN

// Input-change events come from the API library's own poller.
ZTK_EXPORT int _subZTK_GPIO_GpiCallback(GPI_CALLBACK, unsigned short) noexcept
{
    return ZTK_ERR_NOTSUPP;
}

}  // extern "C"
