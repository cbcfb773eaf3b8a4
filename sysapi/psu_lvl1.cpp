// psu_lvl1.cpp - power-supply units at the API level.  The power-supply
// poller reads both supplies through ZTK_PSU_Status.  Included by ztkapi.cpp.

#include "forwarding.h"
#include "poller.h"

#include "entries/psu.def"

// --- power-supply events ---------------------------------------------------------------

namespace {

// The summary bits of a PMBus STATUS_WORD that make up the event status, and
// where power supply 1's copy lands; power supply 2's lands one bit higher.
struct PsuStatusBit {
    unsigned short uwWordBit;
    std::uint32_t udwPsu1Bit;
};
constexpr PsuStatusBit kPsuStatusBits[] = {
    {0x2000, 0x001},  // input
    {0x0004, 0x004},  // temperature
    {0x8000, 0x010},  // output voltage
    {0x4000, 0x040},  // output current or power
    {0x0400, 0x100},  // fans
};
constexpr unsigned char kPsuCount = 2;

// Both power supplies in one status; a supply that cannot be read
// contributes nothing.
bool psuEvent(std::uint32_t& preStatus, INTRUSION_MSG& msg)
{
    std::uint32_t current = 0;
    for (unsigned char ubPsuNo = 1; ubPsuNo <= kPsuCount; ++ubPsuNo) {
        unsigned short uwStatus = 0;
        if (ZTK_PSU_Status(ubPsuNo, &uwStatus) != 0) continue;
        for (const PsuStatusBit& b : kPsuStatusBits)
            if (uwStatus & b.uwWordBit) current |= b.udwPsu1Bit << (ubPsuNo - 1);
    }
    return statusChanged(current, preStatus, msg);
}

using PsuEvents = EventSource<INTRUSION_MSG, TimerSlot::kPsu, psuEvent>;

}  // namespace

extern "C" ZTK_EXPORT int ZTK_PSU_IntrCallback(INTRUSION_CALLBACK pCallback, unsigned short uwmSec) noexcept
{
    return PsuEvents::registration(pCallback, uwmSec);
}
