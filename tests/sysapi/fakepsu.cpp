// fakepsu.cpp - test double of the power-supply plug-in "vxa2260psu.so",
// first on the loader's path in place of the shipped one, so a test sets a
// supply's status word without going through the sensors.  The status word of each power supply and
// the result of its read are set by the test through fakepsu_set, both at
// once.  The word is written even when the read is made to fail.
#include <mutex>

#include "plugin_entries.h"
#include "ztkexport.h"

namespace {
constexpr int kPsus = 2;
std::mutex lock;
unsigned short words[kPsus + 1];
int results[kPsus + 1];
}  // namespace

extern "C" ZTK_EXPORT void fakepsu_set(unsigned char ubPsuNo, unsigned short uwStatus, int result)
{
    if (ubPsuNo < 1 || ubPsuNo > kPsus) return;
    std::lock_guard<std::mutex> l(lock);
    words[ubPsuNo] = uwStatus;
    results[ubPsuNo] = result;
}

extern "C" ZTK_EXPORT int _brdZTK_PSU_Status(unsigned char ubPsuNo, unsigned short* puwStatus) noexcept
{
    if (ubPsuNo < 1 || ubPsuNo > kPsus) return -4;
    std::lock_guard<std::mutex> l(lock);
    *puwStatus = words[ubPsuNo];
    return results[ubPsuNo];
}
