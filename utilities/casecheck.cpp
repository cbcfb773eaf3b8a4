// casecheck - checks the case-open switch straight through the I/O driver
// library: the operator opens the case within the countdown of about five
// seconds and closes it again.
//
// The switch sets a latch that stays set until it is cleared, and sets
// again at once while the case stays open.  So the program clears the latch
// first, polls it every 100 ms (at most 51 polls), and once it has seen the
// case open keeps clearing it after every poll: the first clean poll then
// means the case was closed, which ends the test early.
//
// The driver's results are not consulted; only the latch values read count.
// Arguments are ignored.  The exit status is 0: the verdict is the last
// line, "OK" only when the case was both opened and closed.
#include <unistd.h>

#include <cstdio>

#include "iolib.h"

namespace {

constexpr int kWaitSeconds = 5;
constexpr int kPollsPerSecond = 10;
constexpr int kLastPoll = 50;  // polls 0..50: five seconds of countdown
constexpr useconds_t kPollInterval = 100 * 1000;

}  // namespace

int main()
{
    _ztkio_clear_caseopen();
    printf("===> wait %d seconds for Case-Open will open trigger .......\n", kWaitSeconds);

    bool opened = false;
    bool closed = false;
    int countdown = kWaitSeconds;
    for (int poll = 0;;) {
        if (poll % kPollsPerSecond == 0) {
            printf("%d. ", countdown--);
            fflush(stdout);
        }
        int status = 0;
        _ztkio_get_caseopen(&status);
        if (status != 0) {
            if (!opened) puts("\nThe case have been opened !!!");
            opened = true;
        } else if (opened) {
            printf("The case was closed");
            closed = true;
            break;
        }
        if (++poll > kLastPoll) break;
        usleep(kPollInterval);
        if (opened) {
            // While the case stays open the latch sets again right away;
            // only a closed case leaves it clear for the next poll.
            _ztkio_clear_caseopen();
            usleep(kPollInterval);
        }
    }

    printf("\n");
    puts(opened && closed ? "CaseOpen testing ---> OK" : "\033[1;31mCaseOpen testing ---> ALARM\033[0m");
    return 0;
}
