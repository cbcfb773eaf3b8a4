// apigpio.cpp - sample program: general-purpose I/O of group 0 through the
// API, and GPI event callbacks.
//
//   apigpio -gpo -w -data hex               write the GPO register
//   apigpio -gpo -wpin 1..4 -set|-reset     write one GPO pin
//   apigpio -gpo|-gpi -r                    read the GPO/GPI register
//   apigpio -gpo|-gpi -rpin 1..4            read one pin
//   apigpio -callback                       event demonstration
//
// Options are taken left to right; a later one overrides an earlier one of
// the same kind, and unknown arguments are skipped.  The exit status is the
// result code of the operation (255 for -1); command-line faults end with -1.

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sample_common.h"
#include "ztkinc.h"

namespace {

constexpr unsigned char kGroup = 0;
constexpr unsigned char kLevelUnset = 0xFF;

enum class Direction { None, Gpo, Gpi };
enum class Operation { None, Read, Write, PinRead, PinWrite };

struct Options {
    Direction direction = Direction::None;
    Operation operation = Operation::None;
    int dwPin = 0;
    int dwData = 0;
    bool fData = false;
    unsigned char ubLevel = kLevelUnset;
    bool fCallback = false;
};

void __printf_usage()
{
    std::printf("Usage: apigpio -gpo -w -data hex \t\t--> write GPO data\n");
    std::printf("Usage: apigpio -gpo -wpin 1/../4 -set/-reset \t--> write GPO pin data\n");
    std::printf("       apigpio -gpo/-gpi -r \t\t\t--> read GPO/GPI data\n");
    std::printf("       apigpio -gpi -rpin 1/../4 \t\t--> read GPI pin data\n");
    std::printf("       apigpio -callback\n");
}

void _printf_error_message(const char* strFunction, int iResult)
{
    ztksample::printErrorMessage(stdout, "", strFunction, iResult);
}

// One hex digit, in either case; -1 for anything else.
int ascii_to_hex(char bChar)
{
    const int c = std::tolower(static_cast<unsigned char>(bChar));
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Hex digits without a prefix, wrapping at 32 bits; any other character
// makes the whole text -1 (so "0x2" is -1).
int str_to_hex(const char* strText)
{
    unsigned udwValue = 0;
    for (const char* p = strText; *p != '\0'; ++p) {
        const int dwDigit = ascii_to_hex(*p);
        if (dwDigit == -1) return -1;
        udwValue = udwValue * 16 + static_cast<unsigned>(dwDigit);
    }
    return static_cast<int>(udwValue);
}

// Base-16 strtol: blanks, a sign and a 0x prefix allowed; no digits give 0.
int hexNumber(const char* strText)
{
    return static_cast<int>(std::strtol(strText, nullptr, 16));
}

// Options without a value.
struct Flag {
    const char* strOption;
    void (*apply)(Options&);
};

constexpr Flag kFlags[] = {
    {"-gpo", [](Options& o) { o.direction = Direction::Gpo; }},
    {"-gpi", [](Options& o) { o.direction = Direction::Gpi; }},
    {"-r", [](Options& o) { o.operation = Operation::Read; }},
    {"-w", [](Options& o) { o.operation = Operation::Write; }},
    {"-set", [](Options& o) { o.ubLevel = 1; }},
    {"-reset", [](Options& o) { o.ubLevel = 0; }},
    {"-callback", [](Options& o) { o.fCallback = true; }},
};

// Options that consume the next argument and echo it at once.
struct ValueOption {
    const char* strOption;
    void (*apply)(Options&, const char*);
};

constexpr ValueOption kValueOptions[] = {
    {"-rpin",
     [](Options& o, const char* v) {
         o.operation = Operation::PinRead;
         o.dwPin = str_to_hex(v);
         std::printf("Read GPI/GPO Pin is %d\n", o.dwPin);
     }},
    {"-wpin",
     [](Options& o, const char* v) {
         o.operation = Operation::PinWrite;
         o.dwPin = hexNumber(v);
         std::printf("Write GPO Pin is %d\n", o.dwPin);
     }},
    {"-data",
     [](Options& o, const char* v) {
         o.fData = true;
         o.dwData = hexNumber(v);
         std::printf("Write Data=%d, 0x%02X\n", o.dwData, static_cast<unsigned>(o.dwData));
     }},
};

// Collects the options.  A value option with nothing after it is reported
// and makes the command line invalid (false).
bool parseOptions(int argc, char* argv[], Options& o)
{
    for (int i = 1; i < argc; ++i) {
        for (const Flag& f : kFlags)
            if (std::strcmp(argv[i], f.strOption) == 0) f.apply(o);
        for (const ValueOption& v : kValueOptions) {
            if (std::strcmp(argv[i], v.strOption) != 0) continue;
            if (i + 1 >= argc) {
                std::printf("<Warning> !!! %s needs a value\n", v.strOption);
                return false;
            }
            v.apply(o, argv[++i]);
        }
    }
    return true;
}

// Runs on the API library's polling thread.
void GpiCallback(GPI_MSG stuMsg)
{
    std::printf("GPI Item = %02X, Status = %02X, time is %04d/%02d/%02d %02d:%02d:%02d\n", stuMsg.udwGpis,
                stuMsg.udwStatus, stuMsg.stuTime.uwYear, stuMsg.stuTime.ubMonth, stuMsg.stuTime.ubDay,
                stuMsg.stuTime.ubHour, stuMsg.stuTime.ubMinute, stuMsg.stuTime.ubSecond);
}

// Drives a random output high about 2 s and 6 s after the start and low
// again 2 s later each time, while the callback reports what the inputs
// see (with the outputs looped back to the inputs, every change).
void _exec_callback()
{
    (void)ZTK_GPIO_GpoWrite(kGroup, 0);
    if (ZTK_GPIO_GpiCallback(GpiCallback, 150) != ZTK_OK) {
        std::printf("-----> hook GPI callback failure <-------\n");
        return;
    }
    std::printf("----> hook GPI Callback OK <----\n");
    std::printf("===> wait about 10 second time <===\n");

    int dwPin = 1;
    for (int dwTick = 100; dwTick >= 1; --dwTick) {
        if (dwTick == 80 || dwTick == 40) {
            std::srand(static_cast<unsigned>(std::time(nullptr)));
            dwPin = std::rand() % 4 + 1;
            std::printf("GPO-%d set to 1\n", dwPin);
            (void)ZTK_GPIO_GpoPinWrite(kGroup, static_cast<unsigned char>(dwPin), 1);
        }
        if (dwTick == 60 || dwTick == 20) {
            std::printf("GPO-%d set to 0\n", dwPin);
            (void)ZTK_GPIO_GpoPinWrite(kGroup, static_cast<unsigned char>(dwPin), 0);
        }
        usleep(100 * 1000);
    }

    if (ZTK_GPIO_GpiCallback(nullptr, 50) == ZTK_OK)
        std::printf("----> hook GPI Callback Disable OK <----\n");
}

// Carries out the operation; returns its result code, or -1 for an
// operation the direction cannot do.
int runOperation(const Options& o)
{
    const bool fGpi = o.direction == Direction::Gpi;
    const unsigned char ubPin = static_cast<unsigned char>(o.dwPin);  // low 8 bits: -1 reaches the API as 255
    int iResult = ZTK_OK;
    switch (o.operation) {
        case Operation::Read: {
            unsigned int udwValue = 0;
            iResult = fGpi ? ZTK_GPIO_GpiRead(kGroup, &udwValue) : ZTK_GPIO_GpoRead(kGroup, &udwValue);
            if (iResult != ZTK_OK)
                std::printf("return error %d\n", iResult);
            else
                std::printf("==> GPI/O read = 0x%02X\n", udwValue);
            break;
        }
        case Operation::Write:
            if (fGpi) {
                std::printf("<Warning> !!!  GPI not support write function\n");
                return -1;
            }
            iResult = ZTK_GPIO_GpoWrite(kGroup, static_cast<unsigned int>(o.dwData));
            if (iResult == ZTK_OK) std::printf("===> GPO wtite OK\n");
            break;
        case Operation::PinRead: {
            unsigned char ubValue = 0;
            iResult = fGpi ? ZTK_GPIO_GpiPinRead(kGroup, ubPin, &ubValue)
                           : ZTK_GPIO_GpoPinRead(kGroup, ubPin, &ubValue);
            if (iResult != ZTK_OK)
                std::printf("return error %d\n", iResult);
            else
                std::printf("==> GPI/O read pin%d = %d\n", o.dwPin, ubValue);
            break;
        }
        case Operation::PinWrite:
            if (fGpi) {
                std::printf("<Warning> !!!  GPI not support write function\033[0m\n");
                return -1;
            }
            if (o.ubLevel == kLevelUnset) {
                std::printf("<Warning> !!!  GPO pin write date not setting\n");
                return -1;
            }
            iResult = ZTK_GPIO_GpoPinWrite(kGroup, ubPin, o.ubLevel);
            if (iResult != ZTK_OK)
                std::printf("return error %d\n", iResult);
            else
                std::printf("==> GPI/O Write pin%d = %d OK\n", o.dwPin, o.ubLevel);
            break;
        case Operation::None:
            break;
    }
    return iResult;
}

// The command-line checks that need the library initialised first; prints
// the warning and returns false when the command line cannot be carried out.
bool checkCommand(const Options& o)
{
    const char* strWarning = nullptr;
    if (o.direction == Direction::None)
        strWarning = "<Warning> !!! please uses -gpo or -gpi ";
    else if (o.operation == Operation::None)
        strWarning = "<Warning> !!! please uses -r or -w ";
    else if (o.operation == Operation::Write && !o.fData)
        strWarning = "<Warning> !!! please uses -data hex";
    if (strWarning == nullptr) return true;
    std::printf("%s\n", strWarning);
    __printf_usage();
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        __printf_usage();
        return -1;
    }
    Options o;
    if (!parseOptions(argc, argv, o)) {
        __printf_usage();
        return -1;
    }

    int iResult = ZTK_DLL_Init();
    if (iResult != ZTK_OK) {
        _printf_error_message("ZTK_DLL_Init", iResult);
        std::printf("please confirm the API librraies is matched this platform\n");
        return -1;
    }

    if (o.fCallback) {
        _exec_callback();
        ZTK_DLL_DeInit();
        return 0;
    }
    iResult = checkCommand(o) ? runOperation(o) : -1;
    ZTK_DLL_DeInit();
    return iResult;
}
