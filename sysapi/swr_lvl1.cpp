// swr_lvl1.cpp - software-reset button at the API level.  The reset-button
// poller reads it through ZTK_SWR_GetStatus.  Included by ztkapi.cpp.

#include "forwarding.h"
#include "poller.h"

#include "entries/swr.def"

// --- reset-button events -------------------------------------------------------------

namespace {

// A failed read counts as a released button.
bool swrEvent(std::uint32_t& preStatus, INTRUSION_MSG& msg)
{
    unsigned char ubStatus = 0;
    const std::uint32_t current = ZTK_SWR_GetStatus(&ubStatus) == 0 ? ubStatus : 0;
    return statusChanged(current, preStatus, msg);
}

using SwrEvents = EventSource<INTRUSION_MSG, TimerSlot::kSwr, swrEvent>;

}  // namespace

extern "C" ZTK_EXPORT int ZTK_SWR_IntrCallback(INTRUSION_CALLBACK pCallback, unsigned short uwmSec) noexcept
{
    return SwrEvents::registration(pCallback, uwmSec);
}
