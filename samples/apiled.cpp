// apiled.cpp - sample program: the system/status LED through the API.
//
//   apiled -green | -red | -off   set the LED, read it back, report
//   apiled -test [seconds]        cycle green, red/amber, off
//
// The exit status is the result code of the last API call (255 for -1);
// a command-line or initialisation fault ends with -1.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sample_common.h"
#include "ztkinc.h"

namespace {

constexpr unsigned char kLedOff = 0;
constexpr unsigned char kLedGreen = 1;
constexpr unsigned char kLedRed = 2;
constexpr unsigned char kTestCycle = 3;  // the program's own; never reaches the API
constexpr int kDefaultDelay = 2;

struct Action {
    const char* strOption;
    unsigned char ubMode;
};

constexpr Action kActions[] = {
    {"-green", kLedGreen},
    {"-red", kLedRed},
    {"-off", kLedOff},
    {"-test", kTestCycle},
};

// The steps of the test cycle, in order.
struct CycleStep {
    unsigned char ubMode;
    const char* strDone;
};

constexpr CycleStep kCycle[] = {
    {kLedGreen, "--> Set LED is Green"},
    {kLedRed, "--> Set LED is Red/Amber"},
    {kLedOff, "--> Set LED is Off"},
};

void __printf_usage()
{
    std::printf("Usage: apiled -green/-red/-off \t--> setting System/Status LED\n");
    std::printf("       apiled -test [seconds]\t\t--> for testing (default 2 seconds delay)\n");
}

void _printf_error_message(const char* strFunction, int iResult)
{
    ztksample::printErrorMessage(stdout, "ALARM: ", strFunction, iResult);
}

// Counts the seconds down on one line, one second per number.
void _show_delay(int dwSeconds)
{
    while (dwSeconds > 0) {
        std::printf("%d. ", dwSeconds);
        std::fflush(stdout);
        sleep(1);
        --dwSeconds;
    }
    std::printf("%d.\n", dwSeconds);
}

// Sets the mode and checks it by reading it back.  Returns the read's result.
int setAndVerify(unsigned char ubMode)
{
    int iResult = ZTK_SLED_SetSystemLED(ubMode);
    if (iResult != ZTK_OK) _printf_error_message("ZTK_SLED_SetSystemLED", iResult);

    // 0xFF is no mode, so a read that writes nothing can never match.
    unsigned char ubRead = 0xFF;
    iResult = ZTK_SLED_GetSystemLED(&ubRead);
    if (iResult != ZTK_OK) _printf_error_message("ZTK_SLED_GetSystemLED", iResult);

    // A failed read proves nothing, whatever it left in the byte.
    if (iResult == ZTK_OK && ubRead == ubMode)
        std::printf("Status LED setting OK\n");
    else
        std::printf("<Warning> Status LED setting failure\n");
    return iResult;
}

// Green, red/amber, off, with the delay shown between the steps; every step
// is taken even when the one before failed.  Returns the last set's result.
int runTestCycle(int dwDelay)
{
    int iResult = ZTK_OK;
    const size_t steps = sizeof kCycle / sizeof kCycle[0];
    for (size_t i = 0; i < steps; ++i) {
        iResult = ZTK_SLED_SetSystemLED(kCycle[i].ubMode);
        if (iResult == ZTK_OK)
            std::printf("%s\n", kCycle[i].strDone);
        else
            _printf_error_message("ZTK_SLED_SetSystemLED", iResult);
        if (i + 1 < steps) _show_delay(dwDelay);
    }
    return iResult;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        __printf_usage();
        return -1;
    }

    const Action* action = nullptr;
    for (const Action& a : kActions)
        if (std::strcmp(argv[1], a.strOption) == 0) action = &a;
    if (action == nullptr) {
        std::printf("<Error> Input parameter invaild \n");
        __printf_usage();
        return -1;
    }
    const int dwDelay = (action->ubMode == kTestCycle && argc > 2) ? std::atoi(argv[2]) : kDefaultDelay;

    int iResult = ZTK_DLL_Init();
    if (iResult != ZTK_OK) {
        _printf_error_message("ZTK_DLL_Init", iResult);
        std::printf("please confirm the API librraies is matched this platform\n");
        return -1;
    }

    iResult = action->ubMode == kTestCycle ? runTestCycle(dwDelay) : setAndVerify(action->ubMode);

    ZTK_DLL_DeInit();
    return iResult;
}
