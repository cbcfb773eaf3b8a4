// resetcheck - checks the software-reset button straight through the I/O
// driver library: the operator presses the button within the countdown of
// about five seconds.  The button is polled every 100 ms, at most 51 times;
// the first non-zero status ends the test early.
//
// Only a status of exactly 1 counts as a press; any other non-zero value
// ends the wait as well but gives the ALARM line.  The verdict line judges
// only the status read; the driver's results decide nothing but the exit
// status.  Arguments are ignored.
//
// Exit status: 0 after the OK line; 2 after the ALARM line when the driver
// failed every read (the button could not be watched at all); 1 after any
// other ALARM line.
#include <unistd.h>

#include <cstdio>

#include "checkstatus.h"
#include "iolib.h"

namespace {

constexpr int kWaitSeconds = 5;
constexpr int kPollsPerSecond = 10;
constexpr int kLastPoll = 50;  // polls 0..50: five seconds of countdown
constexpr useconds_t kPollInterval = 100 * 1000;
constexpr int kPressed = 1;

}  // namespace

int main()
{
    printf("===> wait %d seconds for Software Reset Button trigger .......\n", kWaitSeconds);
    int status = 0;
    int countdown = kWaitSeconds;
    bool anyRead = false;
    for (int poll = 0;;) {
        if (poll % kPollsPerSecond == 0) {
            printf("%d. ", countdown--);
            fflush(stdout);
        }
        if (_ztkio_get_swr(&status) == 0) anyRead = true;
        if (status != 0) break;
        if (++poll > kLastPoll) break;
        usleep(kPollInterval);
    }

    printf("\n");
    puts(status == kPressed ? "Software/Reset button pressed ! --> OK"
                            : "\033[1;31mSoftware/Reset button not deteced ! --> ALARM\033[0m");
    if (status == kPressed) return checkstatus::kPassed;
    return anyRead ? checkstatus::kAlarm : checkstatus::kNothingRead;
}
