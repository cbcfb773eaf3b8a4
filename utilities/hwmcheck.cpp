// hwmcheck - dumps every hardware-monitor sensor the driver can read,
// straight through the I/O driver library: one "name = reading" line per
// sensor, with the driver's own texts unchanged.  A sensor the board lacks
// (the power supplies' on a board without them, for one) fails its read and
// is left out silently.  Arguments are ignored.
//
// Choice of this program: the exit status is 0, also when no sensor could
// be read; the list itself is the result.
#include <cstdio>
#include <cstring>

#include "iolib.h"

int main()
{
    puts("===>>> testing Hardware Monitor <<<===");
    for (int id = HWMID_TEMP_CPU1; id < HWMID_TOTAL; ++id) {
        char name[ZTKIO_TEXT_SIZE];
        char reading[ZTKIO_TEXT_SIZE];
        memset(name, 0, sizeof name);
        memset(reading, 0, sizeof reading);
        _ztkio_hwm_name(id, name);
        if (_ztkio_hwm_sensor(id, reading) == 0) printf("%s \t= %s\n", name, reading);
    }
    return 0;
}
