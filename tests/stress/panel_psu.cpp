// panel_psu.cpp - stand-in for the power-supply plug-in "vxa2260psu.so",
// first on the loader's path in place of the shipped one: supply 1 flips its input-fault summary bit
// (13) on every read, so the power-supply poller reports in every cycle;
// supply 2 reads all clear.
#include <atomic>

#include "plugin_entries.h"
#include "ztkexport.h"

namespace {
std::atomic<unsigned> reads{0};
}

extern "C" ZTK_EXPORT int _brdZTK_PSU_Status(unsigned char ubPsuNo, unsigned short* puwStatus) noexcept
{
    if (ubPsuNo < 1 || ubPsuNo > 2) return -4;
    *puwStatus = ubPsuNo == 1 && reads.fetch_add(1) % 2 ? 0x2000 : 0;
    return 0;
}
