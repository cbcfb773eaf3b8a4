// Layout of the records that cross library boundaries.  Every level of the
// kit and every application is compiled from the one header, so a field that
// moves between a C and a C++ build, or away from natural alignment, breaks
// data passed by value and through pointers.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>

#include "sdkinner.h"
#include "ztkinc.h"

namespace {

struct LayoutEntry {
    const char* name;
    size_t value;
};

#define FIELD(rec, field) {#rec "." #field, offsetof(rec, field)}
#define SIZE(rec) {#rec, sizeof(rec)}
const LayoutEntry cxxLayout[] = {
#include "layout_fields.inc"
    {nullptr, 0},
};
#undef FIELD
#undef SIZE

}  // namespace

extern "C" const LayoutEntry ztk_c_layout[];

TEST(RecordLayout, CAndCxxAgreeOnEverySizeAndOffset)
{
    std::map<std::string, size_t> c;
    for (const LayoutEntry* e = ztk_c_layout; e->name; ++e) c[e->name] = e->value;
    size_t compared = 0;
    for (const LayoutEntry* e = cxxLayout; e->name; ++e, ++compared) {
        ASSERT_TRUE(c.count(e->name)) << e->name;
        EXPECT_EQ(c[e->name], e->value) << e->name;
    }
    EXPECT_EQ(compared, c.size());
}

// Natural alignment, no packing: the places an application compiled by any
// conforming compiler expects.  The same figures hold for i386 and x86-64,
// since no record holds a type wider than 4 bytes.
struct Expected {
    const char* name;
    size_t actual;
    size_t want;
};

TEST(RecordLayout, NaturalAlignmentWithoutPacking)
{
    const Expected table[] = {
        {"sizeof INTRUSION_TIME", sizeof(INTRUSION_TIME), 8},
        {"GPI_MSG.udwGpis", offsetof(GPI_MSG, udwGpis), 4},
        {"GPI_MSG.udwStatus", offsetof(GPI_MSG, udwStatus), 8},
        {"GPI_MSG.stuTime", offsetof(GPI_MSG, stuTime), 12},
        {"sizeof GPI_MSG", sizeof(GPI_MSG), 20},
        {"INTRUSION_MSG.stuTime", offsetof(INTRUSION_MSG, stuTime), 8},
        {"sizeof INTRUSION_MSG", sizeof(INTRUSION_MSG), 16},
        {"LCMKEY_MSG.stuTime", offsetof(LCMKEY_MSG, stuTime), 2},
        {"sizeof LCMKEY_MSG", sizeof(LCMKEY_MSG), 10},
        {"BIOSID_LIB.libname", offsetof(BIOSID_LIB, libname), 33},
        {"sizeof BIOSID_LIB", sizeof(BIOSID_LIB), 83},
        {"LBP_TIMERCFG.uwTimeSec", offsetof(LBP_TIMERCFG, uwTimeSec), 2},
        {"LBP_TIMERCFG.ubAction", offsetof(LBP_TIMERCFG, ubAction), 4},
        {"LBP_TIMERCFG.ubEffect", offsetof(LBP_TIMERCFG, ubEffect), 5},
        {"sizeof LBP_TIMERCFG", sizeof(LBP_TIMERCFG), 6},
        {"DLL_VERSION.udwBoardProduct", offsetof(DLL_VERSION, udwBoardProduct), 8},
        {"DLL_VERSION.uwBoardBuild", offsetof(DLL_VERSION, uwBoardBuild), 16},
        {"sizeof DLL_VERSION", sizeof(DLL_VERSION), 20},
        {"WDT_INFO.uwCountMax", offsetof(WDT_INFO, uwCountMax), 2},
        {"sizeof WDT_INFO", sizeof(WDT_INFO), 6},
        {"LBPDEV_INFO.uwTimer1_MaxSec", offsetof(LBPDEV_INFO, uwTimer1_MaxSec), 8},
        {"sizeof LBPDEV_INFO", sizeof(LBPDEV_INFO), 14},
        {"sizeof PAIRS_STATUS", sizeof(PAIRS_STATUS), 6},
        {"PLATFORM_SCHEME.pl_slots", offsetof(PLATFORM_SCHEME, pl_slots), 34},
        {"PLATFORM_SCHEME.pl_hwm", offsetof(PLATFORM_SCHEME, pl_hwm), 36},
        {"sizeof PLATFORM_SCHEME", sizeof(PLATFORM_SCHEME), 44},
        {"sizeof PSU_INFO", sizeof(PSU_INFO), 133},
        {"PSU_WATTS.fVolts", offsetof(PSU_WATTS, fVolts), 4},
        {"PSU_SENSORS.uwFanRpm", offsetof(PSU_SENSORS, uwFanRpm), 12},
        {"sizeof LCM_INFO", sizeof(LCM_INFO), 8},
        {"sizeof GSV_DATA", sizeof(GSV_DATA), 2 + 24 * 20},
        {"ENGINE_INFO.udwTotalFuels", offsetof(ENGINE_INFO, udwTotalFuels), 8},
        {"sizeof ENGINE_INFO", sizeof(ENGINE_INFO), 32},
    };
    for (const Expected& e : table) EXPECT_EQ(e.actual, e.want) << e.name;
}

TEST(ResultMessages, TableOfTheKit)
{
    const struct {
        int code;
        const char* text;
    } table[] = {
        {0, ""},
        {-1, "Function Failure"},
        {-2, "Library file not found or not exist"},
        {-3, "Library not opened yet"},
        {-4, "Parameter invalid or out of range"},
        {-5, "This functions is not support of this platform"},
        {-6, "busy"},
        {-7, "the API library is not matched this platform"},
        {-8, ""},
        {1, ""},
        {-2147483647 - 1, ""},
    };
    for (const auto& row : table) EXPECT_STREQ(ZTK_ResultMessage(row.code), row.text) << row.code;
}
