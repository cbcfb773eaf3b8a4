// boardwatch.cpp - a small application of the ZTK kit: identifies the
// board, prints every sensor the board has, then reports general-purpose
// input changes for a while and cleans up.
//
//   boardwatch [SECONDS]     watch the inputs for SECONDS (default 5, 0..3600)
//
// Built against an installed kit with pkg-config (Makefile) or with CMake
// (find_package(ztkapi CONFIG REQUIRED)); see README.md in this folder.
// Exit status: 0 when everything ran, 1 when the kit failed, 2 for a bad
// command line.

#include <ztkinc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Bits of the hardware-monitor capability mask (ZTK_HWM_DevInfo).
constexpr unsigned kCpuTemp1 = 1u << 0;
constexpr unsigned kSysTemp1 = 1u << 2;
constexpr unsigned kFan1 = 1u << 8;
constexpr unsigned kFan5 = 1u << 22;
constexpr unsigned kVcore1 = 1u << 12;
constexpr unsigned kRail12V = 1u << 14;
constexpr unsigned kPsu1 = 1u << 20;

constexpr unsigned short kPollMs = 150;

std::atomic<unsigned> g_gpiEvents{0};

// Runs on the kit's polling thread, never on main's.
extern "C" void onGpiChange(GPI_MSG stuMsg)
{
    g_gpiEvents.fetch_add(1);
    const INTRUSION_TIME& t = stuMsg.stuTime;
    std::printf("GPI event: changed 0x%02x, levels 0x%02x at %04u-%02u-%02u %02u:%02u:%02u\n", stuMsg.udwGpis,
                stuMsg.udwStatus, t.uwYear, t.ubMonth, t.ubDay, t.ubHour, t.ubMinute, t.ubSecond);
    std::fflush(stdout);
}

void printFailure(const char* strWhat, int iResult)
{
    std::printf("%-22s error %d: %s\n", strWhat, iResult, ZTK_ResultMessage(iResult));
}

// Prints one reading, or the failure of its call.  Temperatures and
// voltages come as floats, fan speeds and the power supplies' input as
// whole numbers.
void printReading(const char* strWhat, int iResult, double value, const char* strUnit, int decimals)
{
    if (iResult != ZTK_OK) {
        printFailure(strWhat, iResult);
        return;
    }
    std::printf("%-22s %8.*f %s\n", strWhat, decimals, value, strUnit);
}

// Each reader fills its value through the pointer; the value is printed
// only after the call has returned.
void readFloat(const char* strWhat, int (*read)(float*) noexcept, const char* strUnit)
{
    float fValue = 0;
    const int iResult = read(&fValue);
    printReading(strWhat, iResult, fValue, strUnit, 2);
}

void readNumbered(const char* strFormat, unsigned char n, int (*read)(unsigned char, float*) noexcept,
                  const char* strUnit)
{
    char label[32];
    std::snprintf(label, sizeof label, strFormat, n);
    float fValue = 0;
    const int iResult = read(n, &fValue);
    printReading(label, iResult, fValue, strUnit, 2);
}

void readNumbered(const char* strFormat, unsigned char n,
                  int (*read)(unsigned char, unsigned short*) noexcept, const char* strUnit)
{
    char label[32];
    std::snprintf(label, sizeof label, strFormat, n);
    unsigned short uwValue = 0;
    const int iResult = read(n, &uwValue);
    printReading(label, iResult, uwValue, strUnit, 0);
}

// Reads the sensors whose bits are set in the capability mask.
void printSensors(unsigned udwPresent)
{
    for (unsigned char n = 1; n <= 2; ++n) {
        if (udwPresent & (kCpuTemp1 << (n - 1)))
            readNumbered("CPU %u temperature", n, ZTK_HWM_GetCpuTemp, "C");
    }
    for (unsigned char n = 1; n <= 2; ++n) {
        if (udwPresent & (kSysTemp1 << (n - 1)))
            readNumbered("System %u temperature", n, ZTK_HWM_GetSysTemp, "C");
    }
    for (unsigned char n = 1; n <= 2; ++n) {
        if (udwPresent & (kVcore1 << (n - 1))) readNumbered("CPU %u core voltage", n, ZTK_HWM_GetVcore, "V");
    }
    struct Rail {
        const char* strName;
        int (*read)(float*) noexcept;
    };
    static const Rail rails[] = {
        {"+12 V", ZTK_HWM_Get12V},
        {"+5 V", ZTK_HWM_Get5V},
        {"+3.3 V", ZTK_HWM_Get3V3},
        {"+5 V standby", ZTK_HWM_Get5Vsb},
        {"+3.3 V standby", ZTK_HWM_Get3V3sb},
        {"Battery", ZTK_HWM_GetVbat},
    };
    for (unsigned i = 0; i < sizeof rails / sizeof rails[0]; ++i) {
        if (udwPresent & (kRail12V << i)) readFloat(rails[i].strName, rails[i].read, "V");
    }
    for (unsigned char n = 1; n <= 8; ++n) {
        const unsigned bit = n <= 4 ? kFan1 << (n - 1) : kFan5 << (n - 5);
        if (udwPresent & bit) readNumbered("Fan %u", n, ZTK_HWM_GetFanSpeed, "rpm");
    }
    for (unsigned char n = 1; n <= 2; ++n) {
        if (udwPresent & (kPsu1 << (n - 1))) readNumbered("PSU %u input", n, ZTK_HWM_GetPowerSupply, "V");
    }
}

// Registers the input callback, lets it report for `seconds`, unregisters.
// Unregistering waits for the polling thread to end, so no callback runs
// after it returns.
bool watchInputs(int seconds)
{
    unsigned char ubGpis = 0, ubGpos = 0;
    int iResult = ZTK_GPIO_GetInfo(0, &ubGpis, &ubGpos);
    if (iResult != ZTK_OK) {
        printFailure("GPIO info", iResult);
        return false;
    }
    unsigned udwLevels = 0;
    iResult = ZTK_GPIO_GpiRead(0, &udwLevels);
    if (iResult != ZTK_OK) {
        printFailure("GPI read", iResult);
        return false;
    }
    std::printf("GPI: %u inputs, levels 0x%02x; watching for %d s\n", ubGpis, udwLevels, seconds);
    std::fflush(stdout);

    iResult = ZTK_GPIO_GpiCallback(onGpiChange, kPollMs);
    if (iResult != ZTK_OK) {
        printFailure("GPI callback", iResult);
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    iResult = ZTK_GPIO_GpiCallback(nullptr, kPollMs);
    if (iResult != ZTK_OK) {
        printFailure("GPI unregister", iResult);
        return false;
    }
    std::printf("GPI events seen: %u\n", g_gpiEvents.load());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 5;
    if (argc > 2) {
        std::fprintf(stderr, "usage: boardwatch [SECONDS]\n");
        return 2;
    }
    if (argc == 2) {
        char* end = nullptr;
        const long value = std::strtol(argv[1], &end, 10);
        if (end == argv[1] || *end != '\0' || value < 0 || value > 3600) {
            std::fprintf(stderr, "boardwatch: SECONDS must be 0..3600, not \"%s\"\n", argv[1]);
            return 2;
        }
        seconds = static_cast<int>(value);
    }

    int iResult = ZTK_DLL_Init();
    if (iResult != ZTK_OK) {
        printFailure("Kit initialisation", iResult);
        return 1;
    }
    bool fOk = true;
    DLL_VERSION stuVersion = {};
    iResult = ZTK_DLL_Version(&stuVersion);
    if (iResult == ZTK_OK) {
        std::printf("ZTK kit %u.%u.%u, board %u library %u.%u.%u\n", stuVersion.uwDllMajor,
                    stuVersion.uwDllMinor, stuVersion.uwDllBuild, stuVersion.udwBoardProduct,
                    stuVersion.uwBoardMajor, stuVersion.uwBoardMinor, stuVersion.uwBoardBuild);
    } else {
        printFailure("Version", iResult);
        fOk = false;
    }

    unsigned udwPresent = 0;
    iResult = ZTK_HWM_DevInfo(&udwPresent);
    if (iResult == ZTK_OK) {
        printSensors(udwPresent);
    } else {
        printFailure("Sensor list", iResult);
        fOk = false;
    }

    fOk = watchInputs(seconds) && fOk;

    ZTK_DLL_DeInit();
    return fOk ? 0 : 1;
}
