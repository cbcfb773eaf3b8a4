// hwmcheck - dumps every hardware-monitor sensor the driver can read,
// straight through the I/O driver library: one "name = reading" line per
// sensor, with the driver's own texts unchanged.  A sensor the board lacks
// (the power supplies' on a board without them, for one) fails its read and
// is left out silently.  Arguments are ignored.
//
// Exit status: 0 when at least one sensor was read; 2 when none could be
// (no driver answer to judge the board by).  The dump has no ALARM line.
#include <cstdio>
#include <cstring>

#include "checkstatus.h"
#include "iolib.h"

int main()
{
    puts("===>>> testing Hardware Monitor <<<===");
    int shown = 0;
    for (int id = HWMID_TEMP_CPU1; id < HWMID_TOTAL; ++id) {
        char name[ZTKIO_TEXT_SIZE];
        char reading[ZTKIO_TEXT_SIZE];
        memset(name, 0, sizeof name);
        memset(reading, 0, sizeof reading);
        _ztkio_hwm_name(id, name);
        if (_ztkio_hwm_sensor(id, reading) != 0) continue;
        printf("%s \t= %s\n", name, reading);
        ++shown;
    }
    return shown > 0 ? checkstatus::kPassed : checkstatus::kNothingRead;
}
