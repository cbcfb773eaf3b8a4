// gpio_lvl1.cpp - general-purpose inputs and outputs at the API level.
// The input-change poller reads the inputs through ZTK_GPIO_GpiRead.
// Included by ztkapi.cpp.

#include "forwarding.h"
#include "poller.h"

extern "C" ZTK_EXPORT int ZTK_GPIO_GetInfo(unsigned char ubGroup, unsigned char* pubGpis,
                                           unsigned char* pubGpos) noexcept
{
    return forward<decltype(&ZTK_GPIO_GetInfo)>("_subZTK_GPIO_GetInfo", ubGroup, pubGpis, pubGpos);
}

extern "C" ZTK_EXPORT int ZTK_GPIO_GpoWrite(unsigned char ubGroup, unsigned int udwValue) noexcept
{
    return forward<decltype(&ZTK_GPIO_GpoWrite)>("_subZTK_GPIO_GpoWrite", ubGroup, udwValue);
}

extern "C" ZTK_EXPORT int ZTK_GPIO_GpoPinWrite(unsigned char ubGroup, unsigned char ubPinNo,
                                               unsigned char ubValue) noexcept
{
    return forward<decltype(&ZTK_GPIO_GpoPinWrite)>("_subZTK_GPIO_GpoPinWrite", ubGroup, ubPinNo, ubValue);
}

extern "C" ZTK_EXPORT int ZTK_GPIO_GpoRead(unsigned char ubGroup, unsigned int* pdwValue) noexcept
{
    return forward<decltype(&ZTK_GPIO_GpoRead)>("_subZTK_GPIO_GpoRead", ubGroup, pdwValue);
}

extern "C" ZTK_EXPORT int ZTK_GPIO_GpoPinRead(unsigned char ubGroup, unsigned char ubPinNo,
                                              unsigned char* pubValue) noexcept
{
    return forward<decltype(&ZTK_GPIO_GpoPinRead)>("_subZTK_GPIO_GpoPinRead", ubGroup, ubPinNo, pubValue);
}

extern "C" ZTK_EXPORT int ZTK_GPIO_GpiRead(unsigned char ubGroup, unsigned int* pdwValue) noexcept
{
    return forward<decltype(&ZTK_GPIO_GpiRead)>("_subZTK_GPIO_GpiRead", ubGroup, pdwValue);
}

extern "C" ZTK_EXPORT int ZTK_GPIO_GpiPinRead(unsigned char ubGroup, unsigned char ubPinNo,
                                              unsigned char* pubValue) noexcept
{
    return forward<decltype(&ZTK_GPIO_GpiPinRead)>("_subZTK_GPIO_GpiPinRead", ubGroup, ubPinNo, pubValue);
}

// --- input-change events ---------------------------------------------------------

namespace {

// The inputs are read as group 0 and reported as group 1.  A failed read is
// no event.
bool gpiEvent(std::uint32_t& preStatus, GPI_MSG& msg)
{
    unsigned int udwGpiCurStatus = 0;
    if (ZTK_GPIO_GpiRead(0, &udwGpiCurStatus) != 0 || udwGpiCurStatus == preStatus) return false;
    msg.ubGroup = 1;
    msg.udwGpis = preStatus ^ udwGpiCurStatus;
    msg.udwStatus = udwGpiCurStatus;
    preStatus = udwGpiCurStatus;
    return true;
}

// All four inputs high is the idle level, so the first reading that differs
// from it is reported.
using GpiEvents = EventSource<GPI_MSG, TimerSlot::kGpi, gpiEvent, 0x0F>;

}  // namespace

extern "C" ZTK_EXPORT int ZTK_GPIO_GpiCallback(GPI_CALLBACK pCallback, unsigned short uwmSec) noexcept
{
    return GpiEvents::registration(pCallback, uwmSec);
}
