// ledcheck - cycles the system LED green, red/amber and off straight through
// the I/O driver library, reading each mode back; each of the first two
// modes stays on for 3 seconds so that the operator can watch the LED.  The
// LED ends off.  Arguments are ignored.
//
// Choices of this program:
// - The read-back starts as -1 (printed 0xFFFFFFFF) before every read, a
//   value that is no LED mode: a read that fails without writing it can
//   never pass as the mode just set, "off" included.
// - Exit status: 0 when all three modes read back as set; 2 when every
//   read-back failed (the driver answered nothing); 1 after any other
//   ALARM line.  The lines themselves judge only the values read.
#include <unistd.h>

#include <cstdio>

#include "checkstatus.h"
#include "iolib.h"

namespace {

constexpr int kModes[] = {1, 2, 0};  // green, red/amber, off
constexpr unsigned kShowSeconds = 3;
constexpr int kNoReading = -1;

}  // namespace

int main()
{
    bool alarm = false;
    bool anyRead = false;
    for (size_t i = 0; i < sizeof kModes / sizeof kModes[0]; ++i) {
        int mode = kModes[i];
        _ztkio_set_sled(mode);
        int read = kNoReading;
        if (_ztkio_get_sled(&read) == 0) anyRead = true;
        if (read != mode) alarm = true;
        printf(read == mode ? "dwValue=0x%02X, udwRead=0x%02X --> OK\n"
                            : "dwValue=0x%02X, udwRead=0x%02X, ALARM\n",
               static_cast<unsigned>(mode), static_cast<unsigned>(read));
        if (i + 1 < sizeof kModes / sizeof kModes[0]) sleep(kShowSeconds);
    }
    if (!alarm) return checkstatus::kPassed;
    return anyRead ? checkstatus::kAlarm : checkstatus::kNothingRead;
}
