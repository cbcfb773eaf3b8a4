// Dispatch of vxa2260.so to its feature plug-ins, observed through recording
// doubles of every plug-in (LD_LIBRARY_PATH names only the doubles folder).
// Each case runs in its own process, so "not loaded" means this case's calls
// never opened the file.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "board_access.hpp"

namespace {

using boardtest::addr;
using boardtest::calls;
using boardtest::lastArgs;
using boardtest::loaded;
using Args = std::vector<long long>;

// Every double answers this unless a test programs otherwise, so a result
// that reaches the caller is visibly the plug-in's.
constexpr int kPluginResult = 42;

// A call that must reach `symbol` in its plug-in with exactly `args`.
struct Forwarded {
    // Label for SCOPED_TRACE, so that a failure inside the shared loop names the row it came from.
    std::string what;
    // The call is stored rather than made while the table is built, so that expectForwarded can
    // read the call count just before it runs. Lambdas that capture by reference need their
    // variables to outlive the table's run.
    std::function<int()> call;
    const char* symbol;
    // Compared as a whole vector, so length and order count as well as values. Pointers are
    // entered through addr(), which makes them comparable as integers.
    Args args;
};

// Runs the rows in order and checks three things for each: the plug-in's result came back, the
// named double was called exactly once more, and it saw exactly the listed arguments. A row may
// reuse a symbol that an earlier row has already called.
void expectForwarded(const std::vector<Forwarded>& table)
{
    // A null symbol programs the answer of every double. 42 is neither 0 nor one of the kit's
    // negative codes, so an answer that the board library made up itself cannot pass for a
    // forwarded one.
    brdrec_set_result(nullptr, kPluginResult);
    for (const Forwarded& c : table) {
        SCOPED_TRACE(c.what);
        // Counting from a snapshot keeps rows independent. When "cpu temp 1" and "cpu temp 2"
        // share a symbol, the first takes the count from 0 to 1 and the second from 1 to 2.
        const int before = calls(c.symbol);
        EXPECT_EQ(c.call(), kPluginResult);
        EXPECT_EQ(calls(c.symbol), before + 1);
        // Because the whole vector must match, an argument that the board library adds shows up
        // here: {1} would not equal {1, 8}.
        EXPECT_EQ(lastArgs(c.symbol), c.args);
    }
}

// A call that the board library must answer itself with `result`, reaching
// no plug-in.
struct Refused {
    std::string what;
    std::function<int()> call;
    // The code that the board library itself must return, such as -5 for something the platform
    // does not support or -4 for a parameter out of range.
    int result;
};

// Makes every call first and checks once at the end that no double was reached. A wrong result is
// reported by row, but a stray plug-in call is reported only for the table as a whole.
void expectRefused(const std::vector<Refused>& table)
{
    for (const Refused& c : table) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.result);
    }
    // This is the total for the process, not a difference. In a test that also forwards calls, the
    // refused table therefore has to run first.
    EXPECT_EQ(brdrec_total(), 0);
}

// The refusals must come from the board library's own knowledge of the board. The rows take
// numbers on both sides of the valid ones, for example 0 and 3 around the sensors 1 and 2, and the
// largest byte value, 255. The output variables are checked as well, since a refused call must not
// write to them.
TEST(HardwareMonitorDispatch, AbsentSensorsAndNumbersOutsideTheirSetNeverOpenThePlugin)
{
    // Marker values that must still be there after the refusals. -1.5 is exact in binary floating
    // point, so the plain equality check at the end is reliable.
    float f = -1.5f;
    unsigned short rpm = 0xA5A5;
    std::vector<Refused> table;
    for (unsigned char n : {0, 3, 255}) {
        // to_string promotes the byte to int, so the label shows "255" and not a raw character.
        const std::string no = std::to_string(n);
        // n is captured by value because the lambda runs later, inside expectRefused, when the
        // loop variable is gone. f and rpm can be captured by reference because they live until
        // the end of the test.
        table.push_back({"cpu temp " + no, [&, n] { return SUB(_subZTK_HWM_GetCpuTemp)(n, &f); }, -5});
        table.push_back({"sys temp " + no, [&, n] { return SUB(_subZTK_HWM_GetSysTemp)(n, &f); }, -5});
        table.push_back({"vcore " + no, [&, n] { return SUB(_subZTK_HWM_GetVcore)(n, &f); }, -5});
        table.push_back(
            {"power supply " + no, [&, n] { return SUB(_subZTK_HWM_GetPowerSupply)(n, &rpm); }, -5});
    }
    // This board has no CPU or system fans (bits 4-7) and no fans 5-8.
    for (unsigned char n : {0, 1, 2, 3}) {
        // 1 and 2 are refused here although the same numbers are valid for the temperature
        // sensors: the answer depends on the kind of sensor and not on the number alone.
        const std::string no = std::to_string(n);
        table.push_back({"cpu fan " + no, [&, n] { return SUB(_subZTK_HWM_GetCpuFan)(n, &rpm); }, -5});
        table.push_back({"sys fan " + no, [&, n] { return SUB(_subZTK_HWM_GetSysFan)(n, &rpm); }, -5});
    }
    // 1 to 4 are left out because those fans exist. 5 is the first number past them, 0 lies below
    // them, and 9 and 255 lie beyond the absent fans 5 to 8.
    for (unsigned char n : {0, 5, 6, 7, 8, 9, 255}) {
        const std::string no = std::to_string(n);
        table.push_back({"fan " + no, [&, n] { return SUB(_subZTK_HWM_GetFanSpeed)(n, &rpm); }, -5});
        table.push_back({"fan ex " + no, [&, n] { return SUB(_subZTK_HWM_GetFanSpeedEx)(n, &rpm, 1); }, -5});
    }
    expectRefused(table);
    // Stricter than the zero call count in expectRefused, which would not notice a plug-in that
    // was opened but never called.
    EXPECT_FALSE(loaded("vxa2260hwm.so"));
    EXPECT_EQ(f, -1.5f);
    EXPECT_EQ(rpm, 0xA5A5);
}

// The counterpart of the refusal test: the numbers left out there must get through, with the
// number and the caller's own pointer unchanged. Passing on the pointer itself matters, because a
// copy in a local variable of the board library would have another address and fail the
// comparison.
TEST(HardwareMonitorDispatch, PresentSensorsReachThePluginWithTheCallersArguments)
{
    // Only the addresses of these variables are checked, never their contents, so many rows can
    // share them.
    float f = 0;
    unsigned short rpm = 0;
    unsigned char status = 0;
    std::vector<Forwarded> table;
    for (unsigned char n : {1, 2}) {
        const std::string no = std::to_string(n);
        table.push_back({"cpu temp " + no,
                         [&, n] { return SUB(_subZTK_HWM_GetCpuTemp)(n, &f); },
                         "_brdZTK_HWM_GetCpuTemp",
                         {n, addr(&f)}});
        table.push_back({"sys temp " + no,
                         [&, n] { return SUB(_subZTK_HWM_GetSysTemp)(n, &f); },
                         "_brdZTK_HWM_GetSysTemp",
                         {n, addr(&f)}});
        table.push_back({"vcore " + no,
                         [&, n] { return SUB(_subZTK_HWM_GetVcore)(n, &f); },
                         "_brdZTK_HWM_GetVcore",
                         {n, addr(&f)}});
        table.push_back({"power supply " + no,
                         [&, n] { return SUB(_subZTK_HWM_GetPowerSupply)(n, &rpm); },
                         "_brdZTK_HWM_GetPowerSupply",
                         {n, addr(&rpm)}});
    }
    // Exactly the four numbers missing from the refused fan list, so the two tests together fix
    // both edges of the range.
    for (unsigned char n : {1, 2, 3, 4}) {
        table.push_back({"fan " + std::to_string(n),
                         [&, n] { return SUB(_subZTK_HWM_GetFanSpeed)(n, &rpm); },
                         "_brdZTK_HWM_GetFanSpeed",
                         {n, addr(&rpm)}});
    }
    // The fan's sensor sequence is the plug-in's to judge, whatever it is.
    for (unsigned char seq : {0, 2, 200}) {
        // The fan number stays at 3, which is present, so only the sequence varies. Even 200 has
        // to arrive as it is instead of being refused with -5 or -4.
        table.push_back({"fan ex 3 seq " + std::to_string(seq),
                         [&, seq] { return SUB(_subZTK_HWM_GetFanSpeedEx)(3, &rpm, seq); },
                         "_brdZTK_HWM_GetFanSpeedEx",
                         {3, addr(&rpm), seq}});
    }
    // The fixed voltages have no sensor number, so the caller's pointer is the only argument
    // expected.
    table.push_back({"12V", [&] { return SUB(_subZTK_HWM_Get12V)(&f); }, "_brdZTK_HWM_Get12V", {addr(&f)}});
    table.push_back({"5V", [&] { return SUB(_subZTK_HWM_Get5V)(&f); }, "_brdZTK_HWM_Get5V", {addr(&f)}});
    table.push_back({"3V3", [&] { return SUB(_subZTK_HWM_Get3V3)(&f); }, "_brdZTK_HWM_Get3V3", {addr(&f)}});
    table.push_back(
        {"5Vsb", [&] { return SUB(_subZTK_HWM_Get5Vsb)(&f); }, "_brdZTK_HWM_Get5Vsb", {addr(&f)}});
    table.push_back(
        {"3V3sb", [&] { return SUB(_subZTK_HWM_Get3V3sb)(&f); }, "_brdZTK_HWM_Get3V3sb", {addr(&f)}});
    table.push_back(
        {"Vbat", [&] { return SUB(_subZTK_HWM_GetVbat)(&f); }, "_brdZTK_HWM_GetVbat", {addr(&f)}});
    table.push_back({"case open",
                     [&] { return SUB(_subZTK_HWM_CaseOpenStatus)(&status); },
                     "_brdZTK_HWM_CaseOpenStatus",
                     {addr(&status)}});
    // The empty list requires that the double received no arguments.
    table.push_back({"clear case open",
                     [] { return SUB(_subZTK_HWM_ClearCaseOpenStatus)(); },
                     "_brdZTK_HWM_ClearCaseOpenStatus",
                     {}});
    expectForwarded(table);
}

TEST(HardwareMonitorDispatch, DevInfoAnswersTheRowsMaskWithoutThePlugin)
{
    // Starts at 0, so a call that returned 0 without writing the mask would fail the next check.
    unsigned int mask = 0;
    EXPECT_EQ(SUB(_subZTK_HWM_DevInfo)(&mask), 0);
    // Bits 0 to 3 and 8 to 21 are set and bits 4 to 7 are clear. The clear bits match the CPU and
    // system fans that the refusal test expects to be absent.
    EXPECT_EQ(mask, 0x003FFF0Fu);
    EXPECT_FALSE(loaded("vxa2260hwm.so"));
}

// The board library fills in the product number and its own version, here 0.1.40, and puts 0 in
// the three Dll fields.
TEST(BoardVersion, ProductAndBoardVersionWithDllFieldsLeftToTheApiLibrary)
{
    DLL_VERSION v;
    // The version fields start at 0xFFFF because 0 is an expected answer: starting from 0 would
    // hide a field that was never written. The product number can start at 0, since 2260 is
    // expected there.
    v.uwDllMajor = v.uwDllMinor = v.uwDllBuild = 0xFFFF;
    v.udwBoardProduct = 0;
    v.uwBoardMajor = v.uwBoardMinor = v.uwBoardBuild = 0xFFFF;
    EXPECT_EQ(SUB(_subZTK_DLL_Version)(&v), 0);
    EXPECT_EQ(v.udwBoardProduct, 2260u);
    EXPECT_EQ(v.uwBoardMajor, 0);
    EXPECT_EQ(v.uwBoardMinor, 1);
    EXPECT_EQ(v.uwBoardBuild, 40);
    EXPECT_EQ(v.uwDllMajor, 0);
    EXPECT_EQ(v.uwDllMinor, 0);
    EXPECT_EQ(v.uwDllBuild, 0);
}

// Covers entry points whose plug-in call takes the same arguments as the public one, with nothing
// added. Compare the expansion tests below, where one more argument is expected at the end.
TEST(FeatureDispatch, WatchdogGpioLedButtonLcdAndPsuPassTheirArgumentsThrough)
{
    // The test compares only the addresses of these records and reads none of them back, so
    // leaving them uninitialised affects no check.
    WDT_INFO wdt;
    unsigned int dw = 0;
    unsigned char ub = 0;
    unsigned short uw = 0;
    LCM_INFO lcm;
    unsigned char text[] = "VXA-2260";
    unsigned char msg[] = "boot";
    PSU_INFO psuInfo;
    PSU_SENSORS psuSensors;
    PSU_WATTS psuWatts;
    // Several values are chosen for their width. 700 does not fit in a byte and 115200 does not
    // fit in 16 bits, so a parameter that is too narrow would change them. 0x80000005 has its top
    // bit set: as an unsigned value it is recorded as 2147483653, whereas a pass through a signed
    // int would make it negative. Rows with several numbers mostly use different ones, as in {9,
    // 4, 1}, so that swapped arguments show.
    expectForwarded({
        {"wdt info", [&] { return SUB(_subZTK_WDT_QueryInfo)(&wdt); }, "_brdZTK_WDT_QueryInfo", {addr(&wdt)}},
        {"wdt config", [] { return SUB(_subZTK_WDT_Config)(700, 1); }, "_brdZTK_WDT_Config", {700, 1}},
        {"wdt start", [] { return SUB(_subZTK_WDT_Start)(); }, "_brdZTK_WDT_Start", {}},
        {"wdt stop", [] { return SUB(_subZTK_WDT_Stop)(); }, "_brdZTK_WDT_Stop", {}},
        {"wdt tick", [] { return SUB(_subZTK_WDT_Tick)(); }, "_brdZTK_WDT_Tick", {}},
        // The group number is never judged here.
        {"gpo write",
         [] { return SUB(_subZTK_GPIO_GpoWrite)(9, 0x80000005u); },
         "_brdZTK_GPIO_GpoWrite",
         {9, 0x80000005u}},
        {"gpo pin write",
         [] { return SUB(_subZTK_GPIO_GpoPinWrite)(9, 4, 1); },
         "_brdZTK_GPIO_GpoPinWrite",
         {9, 4, 1}},
        {"gpo read",
         [&] { return SUB(_subZTK_GPIO_GpoRead)(2, &dw); },
         "_brdZTK_GPIO_GpoRead",
         {2, addr(&dw)}},
        {"gpo pin read",
         [&] { return SUB(_subZTK_GPIO_GpoPinRead)(0, 4, &ub); },
         "_brdZTK_GPIO_GpoPinRead",
         {0, 4, addr(&ub)}},
        {"gpi read",
         [&] { return SUB(_subZTK_GPIO_GpiRead)(9, &dw); },
         "_brdZTK_GPIO_GpiRead",
         {9, addr(&dw)}},
        {"gpi pin read",
         [&] { return SUB(_subZTK_GPIO_GpiPinRead)(1, 3, &ub); },
         "_brdZTK_GPIO_GpiPinRead",
         {1, 3, addr(&ub)}},
        {"led set", [] { return SUB(_subZTK_SLED_SetSystemLED)(2); }, "_brdZTK_SLED_SetSystemLED", {2}},
        {"reset button",
         [&] { return SUB(_subZTK_SWR_GetStatus)(&ub); },
         "_brdZTK_SWR_GetStatus",
         {addr(&ub)}},
        {"lcm open", [] { return SUB(_subZTK_LCM_DeviceOpen)(); }, "_brdZTK_LCM_DeviceOpen", {}},
        {"lcm close", [] { return SUB(_subZTK_LCM_DeviceClose)(); }, "_brdZTK_LCM_DeviceClose", {}},
        {"lcm info",
         [&] { return SUB(_subZTK_LCM_DeviceInfo)(&lcm); },
         "_brdZTK_LCM_DeviceInfo",
         {addr(&lcm)}},
        {"lcm light", [] { return SUB(_subZTK_LCM_LightCtrl)(1); }, "_brdZTK_LCM_LightCtrl", {1}},
        {"lcm cursor", [] { return SUB(_subZTK_LCM_SetCursor)(15, 1); }, "_brdZTK_LCM_SetCursor", {15, 1}},
        {"lcm write",
         [&] { return SUB(_subZTK_LCM_WriteString)(text); },
         "_brdZTK_LCM_WriteString",
         {addr(text)}},
        {"lcm clear", [] { return SUB(_subZTK_LCM_DisplayClear)(); }, "_brdZTK_LCM_DisplayClear", {}},
        {"lcm brightness", [] { return SUB(_subZTK_LCM_Brightness)(200); }, "_brdZTK_LCM_Brightness", {200}},
        {"lcm reset", [] { return SUB(_subZTK_LCM_Reset)(); }, "_brdZTK_LCM_Reset", {}},
        {"lcm speed", [] { return SUB(_subZTK_LCM_SetSpeed)(115200); }, "_brdZTK_LCM_SetSpeed", {115200}},
        {"lcm wrap", [] { return SUB(_subZTK_LCM_WrapCtrl)(0); }, "_brdZTK_LCM_WrapCtrl", {0}},
        {"lcm cursor mode",
         [] { return SUB(_subZTK_LCM_CursorModeCtrl)(3); },
         "_brdZTK_LCM_CursorModeCtrl",
         {3}},
        {"lcm keys", [&] { return SUB(_subZTK_LCM_KeysStatus)(&ub); }, "_brdZTK_LCM_KeysStatus", {addr(&ub)}},
        {"lcm startup",
         [&] { return SUB(_subZTK_LCM_StartupMsg)(msg, 4); },
         "_brdZTK_LCM_StartupMsg",
         {addr(msg), 4}},
        {"psu query",
         [&] { return SUB(_subZTK_PSU_QueryDevices)(&uw); },
         "_brdZTK_PSU_QueryDevices",
         {addr(&uw)}},
        {"psu info",
         [&] { return SUB(_subZTK_PSU_DeviceInfo)(&psuInfo); },
         "_brdZTK_PSU_DeviceInfo",
         {addr(&psuInfo)}},
        {"psu sensors",
         [&] { return SUB(_subZTK_PSU_SensorInfo)(&psuSensors); },
         "_brdZTK_PSU_SensorInfo",
         {addr(&psuSensors)}},
        {"psu watts",
         [&] { return SUB(_subZTK_PSU_WattsInfo)(&psuWatts); },
         "_brdZTK_PSU_WattsInfo",
         {addr(&psuWatts)}},
        {"psu status", [&] { return SUB(_subZTK_PSU_Status)(2, &uw); }, "_brdZTK_PSU_Status", {2, addr(&uw)}},
    });
}

// The board library checks pin and level before it turns to the plug-in. The limits are inclusive:
// pin 4 and level 1 pass, pin 5 and level 2 give -4. The refused rows must run before the
// forwarded ones, since those open the plug-in and raise the total call count.
TEST(FeatureDispatch, GpioPinAboveTheCountOrLevelAboveOneIsAParameterError)
{
    unsigned char ub = 0x5A;
    // "gpo pin 5" breaks only the pin limit and "gpo level 2", on the valid pin 4, only the level
    // limit, so each check is proved on its own. The 255 row breaks both.
    expectRefused({
        {"gpo pin 5", [] { return SUB(_subZTK_GPIO_GpoPinWrite)(0, 5, 1); }, -4},
        {"gpo level 2", [] { return SUB(_subZTK_GPIO_GpoPinWrite)(0, 4, 2); }, -4},
        {"gpo pin 255 level 255", [] { return SUB(_subZTK_GPIO_GpoPinWrite)(0, 255, 255); }, -4},
        {"gpo pin read 5", [&] { return SUB(_subZTK_GPIO_GpoPinRead)(0, 5, &ub); }, -4},
        {"gpi pin read 5", [&] { return SUB(_subZTK_GPIO_GpiPinRead)(0, 5, &ub); }, -4},
    });
    // Has to stand here, before the forwarded rows below load this very plug-in.
    EXPECT_FALSE(loaded("vxa2260gpio.so"));
    EXPECT_EQ(ub, 0x5A);
    // Pin 0 is below the bound, not above it, and goes to the plug-in.
    expectForwarded({
        {"gpo pin 0",
         [] { return SUB(_subZTK_GPIO_GpoPinWrite)(0, 0, 0); },
         "_brdZTK_GPIO_GpoPinWrite",
         {0, 0, 0}},
        {"gpi pin 0",
         [&] { return SUB(_subZTK_GPIO_GpiPinRead)(0, 0, &ub); },
         "_brdZTK_GPIO_GpiPinRead",
         {0, 0, addr(&ub)}},
        {"gpi pin 4",
         [&] { return SUB(_subZTK_GPIO_GpiPinRead)(0, 4, &ub); },
         "_brdZTK_GPIO_GpiPinRead",
         {0, 4, addr(&ub)}},
    });
}

// The group number has no effect on the answer: even 255 gets the same counts. The count of 4
// agrees with the highest pin number accepted in the test above.
TEST(FeatureDispatch, GpioInfoComesFromTheRowForAnyGroupWithoutThePlugin)
{
    for (unsigned char group : {0, 1, 9, 255}) {
        // Declared inside the loop so that each group starts from 0; a 4 left over from the
        // previous round could otherwise hide a call that wrote nothing.
        unsigned char gpis = 0, gpos = 0;
        EXPECT_EQ(SUB(_subZTK_GPIO_GetInfo)(group, &gpis, &gpos), 0);
        EXPECT_EQ(gpis, 4);
        EXPECT_EQ(gpos, 4);
    }
    EXPECT_FALSE(loaded("vxa2260gpio.so"));
}

// Each plug-in call must carry the caller's arguments followed by the slot count, 8. For example,
// SetPairBypass(4, 2, 1) arrives as {4, 2, 1, 8}. In the port disconnect row {8, 3, 1, 8} the
// first 8 comes from the caller and the last is the one added.
TEST(ExpansionDispatch, LanBypassMembersAppendTheSlotCount)
{
    unsigned short mask = 0;
    LBPDEV_INFO info;
    PAIRS_STATUS pairs;
    unsigned char status = 0;
    // A time-out above 255 shows that the record is not cut to bytes.
    const LBP_TIMERCFG cfg{2, 300, 1, 3};
    // In the timer config row the record passed by value is recorded field by field: 2 is the
    // caller's first argument, then 2, 300, 1, 3 are the fields of cfg, then 8 is added. Cut to a
    // byte, 300 would arrive as 44.
    expectForwarded({
        {"query",
         [&] { return SUB(_subZTK_LBP_QueryDevices)(&mask); },
         "_brdZTK_LBP_QueryDevices",
         {addr(&mask), 8}},
        {"info",
         [&] { return SUB(_subZTK_LBP_DeviceInfo)(3, &info); },
         "_brdZTK_LBP_DeviceInfo",
         {3, addr(&info), 8}},
        {"factory reset",
         [] { return SUB(_subZTK_LBP_FactoryReset)(1); },
         "_brdZTK_LBP_FactoryReset",
         {1, 8}},
        {"save", [] { return SUB(_subZTK_LBP_SaveConfig)(0); }, "_brdZTK_LBP_SaveConfig", {0, 8}},
        {"pairs status",
         [&] { return SUB(_subZTK_LBP_GetPairsStatus)(2, &pairs); },
         "_brdZTK_LBP_GetPairsStatus",
         {2, addr(&pairs), 8}},
        {"pair bypass",
         [] { return SUB(_subZTK_LBP_SetPairBypass)(4, 2, 1); },
         "_brdZTK_LBP_SetPairBypass",
         {4, 2, 1, 8}},
        {"all pairs",
         [] { return SUB(_subZTK_LBP_SetAllPairs)(5, 3); },
         "_brdZTK_LBP_SetAllPairs",
         {5, 3, 8}},
        {"just-on pairs",
         [] { return SUB(_subZTK_LBP_SetJustOnPairs)(6, 1); },
         "_brdZTK_LBP_SetJustOnPairs",
         {6, 1, 8}},
        {"system-off pairs",
         [] { return SUB(_subZTK_LBP_SetSystemOffPairs)(7, 2); },
         "_brdZTK_LBP_SetSystemOffPairs",
         {7, 2, 8}},
        {"port disconnect",
         [] { return SUB(_subZTK_LBP_SetPortDisconnect)(8, 3, 1); },
         "_brdZTK_LBP_SetPortDisconnect",
         {8, 3, 1, 8}},
        {"all ports",
         [] { return SUB(_subZTK_LBP_SetAllPortsDisconnect)(1, 0xF); },
         "_brdZTK_LBP_SetAllPortsDisconnect",
         {1, 0xF, 8}},
        {"timer config",
         [&] { return SUB(_subZTK_LBP_TimerConfig)(2, cfg); },
         "_brdZTK_LBP_TimerConfig",
         {2, 2, 300, 1, 3, 8}},
        {"timer start",
         [] { return SUB(_subZTK_LBP_TimerStart)(3, 1); },
         "_brdZTK_LBP_TimerStart",
         {3, 1, 8}},
        {"timer stop", [] { return SUB(_subZTK_LBP_TimerStop)(3, 2); }, "_brdZTK_LBP_TimerStop", {3, 2, 8}},
        {"timer tick", [] { return SUB(_subZTK_LBP_TimerTick)(3, 3); }, "_brdZTK_LBP_TimerTick", {3, 3, 8}},
        // Slot and timer numbers are the plug-in's to judge.
        {"timer status",
         [&] { return SUB(_subZTK_LBP_TimerStatus)(200, 9, &status); },
         "_brdZTK_LBP_TimerStatus",
         {200, 9, addr(&status), 8}},
    });
}

// The same rule as for LAN bypass, with 8 added last, here with full 32-bit values. The erase row
// passes 9, which is above the count of 8, and it still goes down, so the board library does not
// compare the number with the count.
TEST(ExpansionDispatch, EepromMembersAppendTheSlotCount)
{
    unsigned short uw = 0;
    unsigned char ub = 0;
    unsigned int dw = 0;
    unsigned char block[16] = {};
    // 0xFFFFFFFF and 0xDEADBEEF must be recorded as unsigned values. If either went through a
    // signed int, it would be widened to a negative number, -1 in the first case, and the
    // comparison would fail.
    expectForwarded({
        {"query",
         [&] { return SUB(_subZTK_EEP_QueryDevices)(&uw); },
         "_brdZTK_EEP_QueryDevices",
         {addr(&uw), 8}},
        {"write byte",
         [] { return SUB(_subZTK_EEP_WriteByte)(1, 0x1FF, 0xAB); },
         "_brdZTK_EEP_WriteByte",
         {1, 0x1FF, 0xAB, 8}},
        {"write word",
         [] { return SUB(_subZTK_EEP_WriteWord)(2, 0x10, 0xBEEF); },
         "_brdZTK_EEP_WriteWord",
         {2, 0x10, 0xBEEF, 8}},
        {"write dword",
         [] { return SUB(_subZTK_EEP_WriteDWord)(3, 0xFFFFFFFFu, 0xDEADBEEFu); },
         "_brdZTK_EEP_WriteDWord",
         {3, 0xFFFFFFFFu, 0xDEADBEEFu, 8}},
        {"write block",
         [&] { return SUB(_subZTK_EEP_WriteBlock)(4, 0x20, 16, block); },
         "_brdZTK_EEP_WriteBlock",
         {4, 0x20, 16, addr(block), 8}},
        {"read byte",
         [&] { return SUB(_subZTK_EEP_ReadByte)(5, 7, &ub); },
         "_brdZTK_EEP_ReadByte",
         {5, 7, addr(&ub), 8}},
        {"read word",
         [&] { return SUB(_subZTK_EEP_ReadWord)(6, 8, &uw); },
         "_brdZTK_EEP_ReadWord",
         {6, 8, addr(&uw), 8}},
        {"read dword",
         [&] { return SUB(_subZTK_EEP_ReadDWord)(7, 9, &dw); },
         "_brdZTK_EEP_ReadDWord",
         {7, 9, addr(&dw), 8}},
        // A zero length goes down as it is; the plug-in decides what it means.
        {"read block",
         [&] { return SUB(_subZTK_EEP_ReadBlock)(8, 0, 0, block); },
         "_brdZTK_EEP_ReadBlock",
         {8, 0, 0, addr(block), 8}},
        {"erase", [] { return SUB(_subZTK_EEP_Erase)(9); }, "_brdZTK_EEP_Erase", {9, 8}},
    });
}

// Empty handlers that give the registration calls a real, non-null function. The -5 expected below
// therefore cannot be the answer to a null pointer.
void noIntrusion(INTRUSION_MSG) {}
void noGpi(GPI_MSG) {}
void noKeys(LCMKEY_MSG) {}

// These entry points answer -5 for ordinary arguments, without calling a plug-in and without
// writing through the caller's pointers.
TEST(Stubs, CallbackRegistrationsFactoryPairsAndPoeAnswerNotSupportedAndTouchNothing)
{
    // Non-zero markers, so that a stub which cleared its output before refusing would be noticed.
    unsigned int ports = 0xC0FFEE, status = 0xC0FFEE;
    expectRefused({
        {"intrusion callback", [] { return SUB(_subZTK_HWM_IntrusionCallback)(noIntrusion, 100); }, -5},
        {"gpi callback", [] { return SUB(_subZTK_GPIO_GpiCallback)(noGpi, 150); }, -5},
        {"reset callback", [] { return SUB(_subZTK_SWR_SWResetCallback)(noIntrusion, 100); }, -5},
        {"lcm keys callback", [] { return SUB(_subZTK_LCM_KeysCallback)(noKeys, 100); }, -5},
        {"factory pairs", [] { return SUB(_subZTK_LBP_SetFactortPairs)(0, 3); }, -5},
        {"poe query", [&] { return SUB(_subZTK_POE_QueryDevices)(&ports); }, -5},
        {"poe power", [] { return SUB(_subZTK_POE_SetPortPower)(1, 1); }, -5},
        {"poe status", [&] { return SUB(_subZTK_POE_GetPortStatus)(1, &status); }, -5},
    });
    EXPECT_EQ(ports, 0xC0FFEEu);
    EXPECT_EQ(status, 0xC0FFEEu);
    // These are the plug-ins of the families whose registrations are tried above. Loading one of
    // them just to answer -5 would already be a failure, even with no call made.
    for (const char* file :
         {"vxa2260hwm.so", "vxa2260gpio.so", "vxa2260swr.so", "vxa2260lcm.so", "vxa2260lbp.so"})
        EXPECT_FALSE(loaded(file)) << file;
}

// The LED double has SetSystemLED but no GetSystemLED.
TEST(Dispatch, AnEntryPointMissingFromThePluginFailsThatOperationOnly)
{
    // Marker that must survive, because the missing entry point leaves nobody to fill in the mode.
    unsigned char mode = 0x77;
    brdrec_set_result(nullptr, kPluginResult);
    // This first call opens the plug-in, so the -5 that follows is due to the missing symbol and
    // not to a missing file.
    EXPECT_EQ(SUB(_subZTK_SLED_SetSystemLED)(1), kPluginResult);
    EXPECT_EQ(SUB(_subZTK_SLED_GetSystemLED)(&mode), -5);
    EXPECT_EQ(mode, 0x77);
    // Repeated after the failed lookup to show that the failure did not spoil the plug-in's handle
    // or the entry point that does exist.
    EXPECT_EQ(SUB(_subZTK_SLED_SetSystemLED)(2), kPluginResult);
    EXPECT_EQ(calls("_brdZTK_SLED_SetSystemLED"), 2);
    // Args{2} is a list with the single element 2, not two zeros: with braces, vector takes the
    // values as its contents.
    EXPECT_EQ(lastArgs("_brdZTK_SLED_SetSystemLED"), Args{2});
}

// One entry point passes its arguments through and the other adds the slot count, so both forms of
// forwarding are covered. The board library must not translate a result, even when it equals one
// of its own codes such as -4 or -5.
TEST(Dispatch, WhateverThePluginReturnsReachesTheCallerUnchanged)
{
    unsigned short mask = 0;
    // 100000 needs more than 16 bits and INT_MIN and INT_MAX use the whole int, so a result
    // narrowed on the way back would differ.
    for (int value : {-1, -4, -5, -7, 0, 1, 255, 100000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(value);
        // Naming a symbol programs that double alone, so both are set again for every value.
        brdrec_set_result("_brdZTK_WDT_Start", value);
        brdrec_set_result("_brdZTK_LBP_QueryDevices", value);
        EXPECT_EQ(SUB(_subZTK_WDT_Start)(), value);
        EXPECT_EQ(SUB(_subZTK_LBP_QueryDevices)(&mask), value);
    }
}

TEST(Release, ClosesTheLcdModuleExactlyWhenItsPluginHasBeenOpened)
{
    // Nothing has opened the LCD plug-in: release leaves it alone.
    SUB(_subReleaseMutex)();
    // The count alone could be 0 because the double ignored the call; the load check on the next
    // line also rules out that release opened the plug-in merely to close the module.
    EXPECT_EQ(calls("_brdZTK_LCM_DeviceClose"), 0);
    EXPECT_FALSE(loaded("vxa2260lcm.so"));

    // Any LCD call opens the plug-in, even without the module being opened;
    // from then on every release closes the module and ignores a failure.
    brdrec_set_result("_brdZTK_LCM_DeviceClose", -1);
    // The 0 is the double's answer when nothing is programmed for it; this test sets a result only
    // for DeviceClose.
    EXPECT_EQ(SUB(_subZTK_LCM_LightCtrl)(1), 0);
    // Confirms that the close counted next is triggered by the plug-in being open and not by an
    // earlier DeviceOpen.
    EXPECT_EQ(calls("_brdZTK_LCM_DeviceOpen"), 0);
    SUB(_subReleaseMutex)();
    EXPECT_EQ(calls("_brdZTK_LCM_DeviceClose"), 1);
    SUB(_subReleaseMutex)();
    // The second release closes again although the first close answered -1: neither the failure
    // nor the earlier release makes the library forget the plug-in.
    EXPECT_EQ(calls("_brdZTK_LCM_DeviceClose"), 2);
}

// Many threads make the first calls of several families at the same moment
// and keep calling; under ThreadSanitizer this also proves that the handle
// slots are shared safely.
TEST(Concurrency, FirstCallsFromManyThreadsAllReachThePlugins)
{
    // 16 threads with 100 rounds make 1600 calls of each entry point, the exact figure checked at
    // the end.
    constexpr int kThreads = 16, kRounds = 100;
    brdrec_set_result(nullptr, kPluginResult);
    // The entry points are looked up before any thread starts. This leaves the first opening of
    // the plug-ins as the contested step, and it keeps boardEntry's exception for a missing symbol
    // on the main thread; thrown inside a std::thread, it would end the process.
    auto cpuTemp = SUB(_subZTK_HWM_GetCpuTemp);
    auto wdtTick = SUB(_subZTK_WDT_Tick);
    auto lbpQuery = SUB(_subZTK_LBP_QueryDevices);
    auto lcmKeys = SUB(_subZTK_LCM_KeysStatus);
    auto psuStatus = SUB(_subZTK_PSU_Status);
    auto eepRead = SUB(_subZTK_EEP_ReadByte);

    // Starting gate. Creating threads takes time, so without it the first thread could have opened
    // every plug-in before the last one existed, and the first calls would not collide.
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Capturing by reference is valid because the threads are joined before these locals go
        // out of scope.
        threads.emplace_back([&] {
            // Each thread has its own output variables, so the test adds no data race of its own
            // that ThreadSanitizer could report.
            float f;
            unsigned short uw;
            unsigned char ub;
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                // A braced list is evaluated from left to right, so every thread goes through the
                // six families in the same order and they meet at the first use of each one.
                const int results[] = {cpuTemp(1, &f), wdtTick(),         lbpQuery(&uw),
                                       lcmKeys(&ub),   psuStatus(1, &uw), eepRead(1, 2, &ub)};
                // Workers only count mismatches; the main thread makes the one check after the
                // join, so a broken run does not print thousands of failures.
                for (int r : results)
                    if (r != kPluginResult) ++wrong;
            }
        });
    }
    go.store(true);
    // Joining comes before the checks below, because the counts are final only when every thread
    // has finished.
    for (std::thread& t : threads) t.join();

    // Covers 16 × 100 × 6 = 9600 results. A thread that saw a half-opened plug-in and got an error
    // code instead of 42 would be counted here.
    EXPECT_EQ(wrong.load(), 0);
    // The exact count adds what the results cannot show: no call reached its double twice.
    for (const char* symbol : {"_brdZTK_HWM_GetCpuTemp", "_brdZTK_WDT_Tick", "_brdZTK_LBP_QueryDevices",
                               "_brdZTK_LCM_KeysStatus", "_brdZTK_PSU_Status", "_brdZTK_EEP_ReadByte"})
        EXPECT_EQ(calls(symbol), kThreads * kRounds) << symbol;
}

}  // namespace
