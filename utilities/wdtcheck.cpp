// wdtcheck - configures, starts, reloads or stops the watchdog straight
// through the I/O driver library, without the API library.
//
//   wdtcheck -config SECONDS | -start | -reload | -stop
//
// Options are taken left to right; the last operation given is the one
// carried out, and anything unknown is skipped.  The watchdog keeps its
// configuration and running state in hardware between runs, so
// "-config 30" and a later "wdtcheck -start" make a timer of 30 seconds.
//
// SECONDS is decoded as atoi would, but with strtol, whose overflow is
// defined: an out-of-range text saturates instead of being undefined, and
// the count keeps the low 16 bits of the decoded number (the watchdog's
// counter is 16 bits wide), so 70000 gives 4464 and -1 gives 65535.
//
// A command-line fault ends with exit status -1 (255 to the shell); a
// completed operation ends with 0, also when the driver failed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iolib.h"

namespace {

constexpr int kSeconds = 1;  // watchdog time base of _ztkio_wdt_config

struct Action {
    const char* option;
    int (*call)();
    const char* done;
};
constexpr Action kActions[] = {
    {"-start", _ztkio_wdt_start, "==> WDT starting OK"},
    {"-reload", _ztkio_wdt_reload, "==> WDT reload OK"},
    {"-stop", _ztkio_wdt_stop, "==> WDT stop OK"},
};

const char* const kUsageLines[] = {
    "please setting the LD_LIBRARY_PATH for loarding library",
    "Please uses super-user account then runnning",
    "Usage: ./wdtcheck -config seconds",
    "       ./wdtcheck -start",
    "       ./wdtcheck -reload",
    "       ./wdtcheck -stop",
};

void __printf_usage()
{
    for (const char* line : kUsageLines) puts(line);
}

uint16_t timer_count(const char* text)
{
    return static_cast<uint16_t>(static_cast<unsigned long>(strtol(text, nullptr, 10)));
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        __printf_usage();
        return -1;
    }
    bool configure = false;
    const Action* action = nullptr;
    uint16_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (strcmp(arg, "-config") == 0) {
            if (i + 1 >= argc) {
                puts("<Warning> not input timer count");
                return -1;
            }
            count = timer_count(argv[++i]);
            printf("===> WDT sets %d seconds\n", count);
            configure = true;
            action = nullptr;
            continue;
        }
        for (const Action& a : kActions)
            if (strcmp(arg, a.option) == 0) {
                action = &a;
                configure = false;
            }
    }

    int rc;
    if (configure) {
        rc = _ztkio_wdt_config(kSeconds, count);
        if (rc == 0) printf("==> WDT set %d seconds OK\n", count);
    } else if (action) {
        rc = action->call();
        if (rc == 0) puts(action->done);
    } else {
        return -1;
    }
    if (rc != 0) printf("return error code %d\n", rc);
    return 0;
}
