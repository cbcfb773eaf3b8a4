// fakelcm.cpp - test double of the LCD-module plug-in "vxa2260lcm.so",
// which this kit does not ship.  Open and close always succeed; the key
// byte and the result of the key read are set by the test through
// fakelcm_setKeys.  The key byte is written even when the read is made to
// fail, so a caller that uses it anyway shows.
#include <mutex>

#include "plugin_entries.h"
#include "ztkexport.h"

namespace {
std::mutex lock;
unsigned char keys;
int keysResult;
}  // namespace

// Key byte and read result change together.
extern "C" ZTK_EXPORT void fakelcm_setKeys(unsigned char ubKeys, int result)
{
    std::lock_guard<std::mutex> l(lock);
    keys = ubKeys;
    keysResult = result;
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
    std::lock_guard<std::mutex> l(lock);
    *pubKeys = keys;
    return keysResult;
}
