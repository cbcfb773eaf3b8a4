// supplies.cpp - the STATUS_WORD table and the reading of a supply's records.
#include "supplies.hpp"

namespace ztktools {

// The exporter serves the summary bits the kit's supply events report
// (input, temperature, output voltage, output current or power, fans) and
// the two that say the supply delivers nothing (off, power not good).  The
// agent alarms on the summary bits only: critical where the supply
// delivers nothing or nothing within bounds, major where it still does.
constexpr StatusBit kStatusWord[16] = {
    {0, "none-of-the-above", false, SupplyAlarm::None},
    {1, "cml", false, SupplyAlarm::None},
    {2, "temperature", true, SupplyAlarm::Major},
    {3, "vin-uv", false, SupplyAlarm::None},
    {4, "iout-oc", false, SupplyAlarm::None},
    {5, "vout-ov", false, SupplyAlarm::None},
    {6, "off", true, SupplyAlarm::None},
    {7, "busy", false, SupplyAlarm::None},
    {8, "unknown", false, SupplyAlarm::None},
    {9, "other", false, SupplyAlarm::None},
    {kStatusFans, "fans", true, SupplyAlarm::Major},
    {11, "power-not-good", true, SupplyAlarm::None},
    {12, "mfr", false, SupplyAlarm::None},
    {13, "input", true, SupplyAlarm::Critical},
    {14, "iout-pout", true, SupplyAlarm::Critical},
    {15, "vout", true, SupplyAlarm::Critical},
};

namespace {

// Readers index the table by bit number: a row out of place would name the
// wrong bit.
constexpr bool inBitOrder()
{
    for (unsigned i = 0; i < 16; ++i)
        if (kStatusWord[i].bit != i) return false;
    return true;
}
static_assert(inBitOrder(), "STATUS_WORD rows by bit number");

}  // namespace

const char* const kSupplySideNames[kSupplySides] = {"input", "output"};

std::vector<std::string> statusWordBits(unsigned word)
{
    std::vector<std::string> names;
    for (int bit = 15; bit >= 0; --bit) {
        if (word & (1u << bit)) names.push_back(kStatusWord[bit].name);
    }
    return names;
}
std::vector<unsigned> suppliesIn(unsigned short mask)
{
    std::vector<unsigned> supplies;
    for (unsigned n = 1; n <= 16; ++n)
        if (mask & (1u << (n - 1))) supplies.push_back(n);
    return supplies;
}

SupplyRecords readSupply(unsigned n, bool identity)
{
    SupplyRecords r;
    r.n = n;
    const unsigned char no = static_cast<unsigned char>(n);
    r.statusRc = ZTK_PSU_Status(no, &r.status);
    r.sensors.ubPsuNo = no;
    r.sensorsRc = ZTK_PSU_SensorInfo(&r.sensors);
    for (unsigned char side = 0; side < kSupplySides; ++side) {
        r.sides[side].ubPsuNo = no;
        r.sides[side].ubInOut = side;
        r.sidesRc[side] = ZTK_PSU_WattsInfo(&r.sides[side]);
    }
    if (identity) {
        r.identity.ubPsuNo = no;
        r.identityRc = ZTK_PSU_DeviceInfo(&r.identity);
    }
    return r;
}

}  // namespace ztktools
