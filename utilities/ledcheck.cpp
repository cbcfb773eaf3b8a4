// ledcheck - cycles the system LED green, red/amber and off straight through
// the I/O driver library, reading each mode back; each of the first two
// modes stays on for 3 seconds so that the operator can watch the LED.  The
// LED ends off.  Arguments are ignored.
//
// Choices of this program:
// - The read-back starts as -1 (printed 0xFFFFFFFF) before every read, a
//   value that is no LED mode: a read that fails without writing it can
//   never pass as the mode just set, "off" included.
// - The exit status is 0: the run completed, and each line tells its own
//   verdict (OK or ALARM).
#include <unistd.h>

#include <cstdio>

#include "iolib.h"

namespace {

constexpr int kModes[] = {1, 2, 0};  // green, red/amber, off
constexpr unsigned kShowSeconds = 3;
constexpr int kNoReading = -1;

}  // namespace

int main()
{
    for (size_t i = 0; i < sizeof kModes / sizeof kModes[0]; ++i) {
        int mode = kModes[i];
        _ztkio_set_sled(mode);
        int read = kNoReading;
        _ztkio_get_sled(&read);
        printf(read == mode ? "dwValue=0x%02X, udwRead=0x%02X --> OK\n"
                            : "dwValue=0x%02X, udwRead=0x%02X, ALARM\n",
               static_cast<unsigned>(mode), static_cast<unsigned>(read));
        if (i + 1 < sizeof kModes / sizeof kModes[0]) sleep(kShowSeconds);
    }
    return 0;
}
