// supplies.hpp - a power supply as the field tools see it: the bits of its
// PMBus STATUS_WORD with what each service makes of them, and one reading
// of its records.  `ztk psu`, ztk-exporter and ztk-snmp-agent all read a
// supply through this.
#pragma once

#include <string>
#include <vector>

#include "ztkinc.h"

namespace ztktools {

// What the SNMP agent's entity-state alarm makes of a STATUS_WORD bit.
enum class SupplyAlarm {
    None,      // not the agent's: it neither disables the supply nor alarms
    Major,     // the supply still delivers, but runs hot or its fan fails
    Critical,  // the supply delivers nothing, or nothing within bounds
};

struct StatusBit {
    unsigned bit;       // 0..15
    const char* name;   // `ztk psu`'s name, and the exporter's `fault` label
    bool served;        // ztk-exporter serves it as ztk_psu_fault{psu,fault}
    SupplyAlarm alarm;  // ztk-snmp-agent's alarm for it
};

// The sixteen bits, by bit number.
extern const StatusBit kStatusWord[16];

// The bit that says the supply's own fan fails.
constexpr unsigned kStatusFans = 10;

// Names of the set bits of a STATUS_WORD, most significant first.
std::vector<std::string> statusWordBits(unsigned word);

// PSU_WATTS.ubInOut: 0 the input side, 1 the output side.
constexpr unsigned char kSupplySides = 2;
extern const char* const kSupplySideNames[kSupplySides];  // "input", "output"

// The supplies a ZTK_PSU_QueryDevices answer names: bit n - 1 is supply n.
std::vector<unsigned> suppliesIn(unsigned short mask);

// One reading of each record of supply `n`.  Each record comes with the
// API's result of its call (one call each); a record is only meaningful
// where its result is ZTK_OK.
struct SupplyRecords {
    unsigned n = 0;
    int statusRc = ZTK_ERR_FAILURE;
    unsigned short status = 0;
    int sensorsRc = ZTK_ERR_FAILURE;
    PSU_SENSORS sensors{};
    int sidesRc[kSupplySides] = {ZTK_ERR_FAILURE, ZTK_ERR_FAILURE};
    PSU_WATTS sides[kSupplySides] = {};
    int identityRc = ZTK_ERR_FAILURE;  // read only when asked for
    PSU_INFO identity{};

    bool statusOk() const { return statusRc == ZTK_OK; }
};

// Reads the status word, the temperatures and fan, both sides and, with
// `identity`, the maker's identification, in that order.
SupplyRecords readSupply(unsigned n, bool identity = false);

}  // namespace ztktools
