// hwm_lvl1.cpp - hardware monitor at the API level: temperatures, voltages,
// fan speeds, power-supply input and the case-open latch.  The two sensor-
// text calls go to the hardware-monitor plug-in directly, so they read every
// sensor the driver knows, whatever the board's capability mask says.
// The case-open poller reads the latch through ZTK_HWM_CaseOpenStatus.
// Included by ztkapi.cpp.

#include "forwarding.h"
#include "poller.h"

#include "entries/hwm.def"

// --- case-open events --------------------------------------------------------------

namespace {

// A failed read counts as a closed case.
bool hwmEvent(std::uint32_t& preStatus, INTRUSION_MSG& msg)
{
    unsigned char ubStatus = 0;
    // The status byte is used only after a successful read. If the previous level was 1 and the
    // read fails, statusChanged gets 0 against 1, exactly as when the case is really closed, so
    // the two cannot be told apart in the message.
    const std::uint32_t current = ZTK_HWM_CaseOpenStatus(&ubStatus) == 0 ? ubStatus : 0;
    return statusChanged(current, preStatus, msg);
}

using HwmEvents = EventSource<INTRUSION_MSG, TimerSlot::kHwm, hwmEvent>;

}  // namespace

extern "C" ZTK_EXPORT int ZTK_HWM_IntrCallback(INTRUSION_CALLBACK pCallback, unsigned short uwmSec) noexcept
{
    return HwmEvents::registration(pCallback, uwmSec);
}
