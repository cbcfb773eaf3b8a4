// swr_lvl1.cpp - software-reset button at the API level.  The reset-button
// poller reads it through ZTK_SWR_GetStatus.  Included by ztkapi.cpp.

#include "forwarding.h"
#include "poller.h"

extern "C" ZTK_EXPORT int ZTK_SWR_GetStatus(unsigned char* pubStatus) noexcept
{
    return forward<decltype(&ZTK_SWR_GetStatus)>("_subZTK_SWR_GetStatus", pubStatus);
}

// --- reset-button events -------------------------------------------------------------

namespace {

std::atomic<INTRUSION_CALLBACK> SwrCallback{nullptr};
pthread_t id_swrCB;
std::uint32_t udwSwrPreStatus = 0;

// A failed read counts as a released button.
bool swrEvent(std::uint32_t& preStatus, INTRUSION_MSG& msg)
{
    unsigned char ubStatus = 0;
    const std::uint32_t current = ZTK_SWR_GetStatus(&ubStatus) == 0 ? ubStatus : 0;
    return statusChanged(current, preStatus, msg);
}

void* swrCB_thread(void*);
constexpr auto swrPoller = Poller<INTRUSION_MSG>{}
                           .withCallback(SwrCallback)
                           .withThread(swrCB_thread, id_swrCB)
                           .withTimer(TimerSlot::kSwr)
                           .withPreStatus(udwSwrPreStatus)
                           .withEvent(swrEvent);
static_assert(swrPoller.wired(), "every part of the swr poller is wired");
void* swrCB_thread(void*)
{
    return pollLoop(swrPoller);
}

}  // namespace

extern "C" ZTK_EXPORT int ZTK_SWR_IntrCallback(INTRUSION_CALLBACK pCallback, unsigned short uwmSec) noexcept
{
    return registerPoller(swrPoller, pCallback, uwmSec);
}
