// gpio_lvl1.cpp - general-purpose inputs and outputs at the API level.
// The input-change poller reads the inputs through ZTK_GPIO_GpiRead.
// Included by ztkapi.cpp.

#include "forwarding.h"
#include "poller.h"

#include "entries/gpio.def"

// --- input-change events ---------------------------------------------------------

namespace {

// The inputs are read as group 0 and reported as group 1.  A failed read is
// no event.
bool gpiEvent(std::uint32_t& preStatus, GPI_MSG& msg)
{
    unsigned int udwGpiCurStatus = 0;
    // The result is tested first, so after a failed read the value is not compared and preStatus
    // keeps the last good level.
    if (ZTK_GPIO_GpiRead(0, &udwGpiCurStatus) != 0 || udwGpiCurStatus == preStatus) return false;
    msg.ubGroup = 1;
    // XOR leaves a 1 for each input that changed: going from 0x0F to 0x0D gives udwGpis 0x02 and
    // udwStatus 0x0D. It has to be taken before preStatus is overwritten, or it would be 0.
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
