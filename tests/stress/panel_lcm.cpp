// panel_lcm.cpp - stand-in for the LCD-module plug-in "vxa2260lcm.so",
// which this kit does not ship: a module whose keys read a different
// non-zero byte on every read, so the key poller reports in every cycle.
#include <atomic>

#include "plugin_entries.h"
#include "ztkexport.h"

namespace {
std::atomic<unsigned> reads{0};
}

extern "C" ZTK_EXPORT int _brdZTK_LCM_DeviceOpen() noexcept
{
    return 0;
}

extern "C" ZTK_EXPORT int _brdZTK_LCM_DeviceClose() noexcept
{
    return 0;
}

extern "C" ZTK_EXPORT int _brdZTK_LCM_KeysStatus(unsigned char* pubKeys) noexcept
{
    *pubKeys = static_cast<unsigned char>(1u << (reads.fetch_add(1) % 4));
    return 0;
}
