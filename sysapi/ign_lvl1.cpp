// ign_lvl1.cpp - ignition and power control of vehicle computers at the API
// level.  Scheme records travel by value, as received.  The ignition-key
// poller reads the key through ZTK_IGN_GetKeyOnStat.  Included by
// ztkapi.cpp.

#include "forwarding.h"
#include "poller.h"

#include "entries/ign.def"

// --- ignition-key events --------------------------------------------------------------------

namespace {

// The key state reads inverted: a returned 0 is status 1.  A failed read
// counts as status 0.
bool ignEvent(std::uint32_t& preStatus, INTRUSION_MSG& msg)
{
    unsigned char ubStatus = 0;
    // XOR with 1 flips only the lowest bit: raw 0 becomes 1, raw 1 becomes 0, but a raw 2 would
    // become 3. The inversion sits inside the success branch; applied to a failed read's 0 as
    // well, it would report status 1 for every failure.
    const std::uint32_t current = ZTK_IGN_GetKeyOnStat(&ubStatus) == 0 ? (ubStatus ^ 1u) : 0;
    return statusChanged(current, preStatus, msg);
}

using IgnEvents = EventSource<INTRUSION_MSG, TimerSlot::kIgn, ignEvent>;

}  // namespace

extern "C" ZTK_EXPORT int ZTK_IGN_IntrCallback(INTRUSION_CALLBACK pCallback, unsigned short uwmSec) noexcept
{
    return IgnEvents::registration(pCallback, uwmSec);
}
