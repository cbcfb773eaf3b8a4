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

ZTK_EXPORT int _subZTK_GPIO_GpoWrite(unsigned char ubGroup, unsigned int udwValue) noexcept
{
    return forward(kGpioPlugin, PLUGIN_ENTRY(_brdZTK_GPIO_GpoWrite), kForward, ubGroup, udwValue);
}

ZTK_EXPORT int _subZTK_GPIO_GpoPinWrite(unsigned char ubGroup, unsigned char ubPinNo,
                                        unsigned char ubValue) noexcept
{
    return forward(kGpioPlugin, PLUGIN_ENTRY(_brdZTK_GPIO_GpoPinWrite),
                   output_pin_and_level(ubPinNo, ubValue), ubGroup, ubPinNo, ubValue);
}

ZTK_EXPORT int _subZTK_GPIO_GpoRead(unsigned char ubGroup, unsigned int* pdwValue) noexcept
{
    return forward(kGpioPlugin, PLUGIN_ENTRY(_brdZTK_GPIO_GpoRead), kForward, ubGroup, pdwValue);
}

ZTK_EXPORT int _subZTK_GPIO_GpoPinRead(unsigned char ubGroup, unsigned char ubPinNo,
                                       unsigned char* pubValue) noexcept
{
    return forward(kGpioPlugin, PLUGIN_ENTRY(_brdZTK_GPIO_GpoPinRead),
                   pin_in_range(ubPinNo, selected_row().pl_gpos), ubGroup, ubPinNo, pubValue);
}

ZTK_EXPORT int _subZTK_GPIO_GpiRead(unsigned char ubGroup, unsigned int* pdwValue) noexcept
{
    return forward(kGpioPlugin, PLUGIN_ENTRY(_brdZTK_GPIO_GpiRead), kForward, ubGroup, pdwValue);
}

ZTK_EXPORT int _subZTK_GPIO_GpiPinRead(unsigned char ubGroup, unsigned char ubPinNo,
                                       unsigned char* pubValue) noexcept
{
    return forward(kGpioPlugin, PLUGIN_ENTRY(_brdZTK_GPIO_GpiPinRead),
                   pin_in_range(ubPinNo, selected_row().pl_gpis), ubGroup, ubPinNo, pubValue);
}

// Input-change events come from the API library's own poller.
ZTK_EXPORT int _subZTK_GPIO_GpiCallback(GPI_CALLBACK, unsigned short) noexcept
{
    return ZTK_ERR_NOTSUPP;
}

}  // extern "C"
