// model.cpp - the simulated VXA-2260 hardware.
#include "model.hpp"

#include "lcm.hpp"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace ztksim::detail {

// Entry i must be the name of Function value i, because functionIndex returns the position found
// here as the enum value. A name added here but not at the same place in the enum would shift
// every later one.
const char* const kFunctionNames[FunctionCount] = {
    "_ztkio_hwm_sensor",     "_ztkio_hwm_name",     "_ztkio_get_caseopen",   "_ztkio_clear_caseopen",
    "_ztkio_wdt_config",     "_ztkio_wdt_start",    "_ztkio_wdt_stop",       "_ztkio_wdt_reload",
    "_ztkio_set_sled",       "_ztkio_get_sled",     "_ztkio_get_swr",        "_ztkio_read_gpi",
    "_ztkio_write_gpo",      "_ztksmb_switch_slot", "_ztksmb_i2c_read_word", "_ztksmb_i2c_write_byte",
    "_ztksmb_i2c_read_byte",
};

namespace {

// The position in the table below is the sensor ID, and initModel copies the row with the same
// index. psuStatusSensor relies on that order: "PSU1 Status" is entry 44 and "PSU2 Status" is
// entry 44 + 9 = 53.
struct SensorDefault {
    const char* name;
    const char* text;
};

// Readings of a VXA-2260A at rest in a 25 degree room: temperatures in
// thousandths of a degree, voltages in millivolts, fans in rpm.  The CPU and
// system fan headers and fans 5..10 are not fitted and read 0 rpm.  The two
// power supplies are 230 V AC units: status word 0 (no fault), input
// 230000 mV, output 12 V in mV, currents in mA, input power in W.
constexpr SensorDefault kSensorDefaults[kSensorCount] = {
    {"CPU1 Temp", "45250"},  {"CPU2 Temp", "43000"},  {"SYS1 Temp", "36500"}, {"SYS2 Temp", "34750"},
    {"CPU1 Vcore", "1100"},  {"CPU2 Vcore", "1096"},  {"+12V", "12180"},      {"+5V", "5030"},
    {"+3.3V", "3310"},       {"+5Vsb", "5010"},       {"+3.3Vsb", "3300"},    {"Vbat", "3050"},
    {"DDR CH1", "1200"},     {"DDR CH2", "1200"},     {"DDR CH3", "1202"},    {"DDR CH4", "1198"},
    {"DDR CH5", "1200"},     {"DDR CH6", "1200"},     {"DDR CH7", "1201"},    {"DDR CH8", "1199"},
    {"CPU1 Fan", "0"},       {"CPU2 Fan", "0"},       {"SYS1 Fan", "0"},      {"SYS2 Fan", "0"},
    {"FAN1A", "8760"},       {"FAN1B", "8640"},       {"FAN2A", "8820"},      {"FAN2B", "8700"},
    {"FAN3A", "8580"},       {"FAN3B", "8520"},       {"FAN4A", "8790"},      {"FAN4B", "8610"},
    {"FAN5A", "0"},          {"FAN5B", "0"},          {"FAN6A", "0"},         {"FAN6B", "0"},
    {"FAN7A", "0"},          {"FAN7B", "0"},          {"FAN8A", "0"},         {"FAN8B", "0"},
    {"FAN9A", "0"},          {"FAN9B", "0"},          {"FAN10A", "0"},        {"FAN10B", "0"},
    {"PSU1 Status", "0"},    {"PSU1 Vin", "230000"},  {"PSU1 Vout", "12050"}, {"PSU1 Iin", "520"},
    {"PSU1 Iout", "8250"},   {"PSU1 Pin", "118"},     {"PSU1 Fan", "5400"},   {"PSU1 Temp1", "34000"},
    {"PSU1 Temp2", "38500"}, {"PSU2 Status", "0"},    {"PSU2 Vin", "229500"}, {"PSU2 Vout", "12040"},
    {"PSU2 Iin", "510"},     {"PSU2 Iout", "8100"},   {"PSU2 Pin", "116"},    {"PSU2 Fan", "5360"},
    {"PSU2 Temp", "33500"},  {"PSU2 Temp2", "37750"},
};

// A Command register triggers an action when written and holds no readable value, so
// initController does not mark it valid. None stands for a register the controller lacks.
enum class Access { None, Read, ReadWrite, Command };

struct RegisterRow {
    int reg;
    Access access;
    bool needsDisconnect;  // exists only on controllers with port disconnect
};

// Register map of the bypass controller; registers not listed are absent.
constexpr RegisterRow kRegisterMap[] = {
    {0x01, Access::Read, false},
    {0x02, Access::Read, false},
    {0x03, Access::Read, false},
    {0x04, Access::Read, false},
    {0x05, Access::Read, false},
    {0x06, Access::Read, false},
    {0x07, Access::Read, false},
    {0x08, Access::Read, false},
    {0x09, Access::Read, false},
    {0x0A, Access::Command, false},
    {0x0B, Access::Command, false},
    {0x0D, Access::Command, false},
    {0x0E, Access::Command, false},
    {0x10, Access::ReadWrite, false},
    {0x11, Access::ReadWrite, false},
    {0x12, Access::ReadWrite, false},
    {0x13, Access::ReadWrite, false},
    {0x14, Access::ReadWrite, true},
    // timer 1
    {0x20, Access::Read, false},
    {0x21, Access::ReadWrite, false},
    {0x22, Access::ReadWrite, false},
    {0x23, Access::Read, false},
    {0x24, Access::Command, false},
    {0x25, Access::Command, false},
    {0x26, Access::ReadWrite, true},
    {0x27, Access::ReadWrite, true},
    // timer 2
    {0x30, Access::Read, false},
    {0x31, Access::ReadWrite, false},
    {0x32, Access::ReadWrite, false},
    {0x33, Access::Read, false},
    {0x34, Access::Command, false},
    {0x35, Access::Command, false},
    {0x36, Access::ReadWrite, true},
    {0x37, Access::ReadWrite, true},
    // timer 3: no start register
    {0x40, Access::Read, false},
    {0x41, Access::ReadWrite, false},
    {0x42, Access::ReadWrite, false},
    {0x43, Access::Read, false},
    {0x45, Access::Command, false},
    {0x46, Access::ReadWrite, true},
    {0x47, Access::ReadWrite, true},
};

// Timer n counts in seconds; timer 3 in units of 5 seconds.
double timerUnit(int n)
{
    return n == 3 ? 5.0 : 1.0;
}

// Returns 0 for a register that is no timer's state register, so callers can test the result
// directly. For example, 0x30 gives 2, and 0x31 gives 0.
int timerOfStateRegister(int reg)
{
    for (int n = 1; n <= 3; ++n)
        if (reg == timerBase(n)) return n;
    return 0;
}

// For slot 0 the mask is 0 and the byte equals its offset. In slot 2 the mask is 0x22, so offset
// 0x05 holds 0x27, and a read shows which slot answered.
void defaultEeprom(uint8_t* bytes, int slot)
{
    // Board EEPROM: each byte holds its offset; slot n: offset XOR 0x11 n.
    for (int i = 0; i < kEepromSize; ++i) bytes[i] = static_cast<uint8_t>(i ^ (0x11 * slot));
}

Access registerAccess(int reg, bool portDisconnect)
{
    // The condition groups as (!needsDisconnect || portDisconnect). Register 0x14 therefore reads
    // as ReadWrite with port disconnect and as None without it.
    for (const RegisterRow& row : kRegisterMap)
        if (row.reg == reg) return !row.needsDisconnect || portDisconnect ? row.access : Access::None;
    return Access::None;
}

}  // namespace

void initController(Controller& c, const ControllerDef& def)
{
    const ControllerDef d = def;  // may be c.def itself, cleared below
    // Zeroing everything also sets each timer state to TimerIdle, which is 0, and clears the
    // deadlines and the saved copy.
    std::memset(&c, 0, sizeof c);
    c.present = 1;
    c.def = d;
    for (const RegisterRow& row : kRegisterMap) {
        bool exists = !row.needsDisconnect || d.portDisconnect;
        c.valid[row.reg] = exists && (row.access == Access::Read || row.access == Access::ReadWrite);
    }
    // The order of these nine bytes is the register order: they land in 0x01 to 0x09, the plain
    // read-only registers of the map. Moving one changes what a read of its register returns.
    const uint8_t ident[9] = {d.version[0],   d.version[1], d.modules,   d.systemOffPairs, d.justOnPairs,
                              d.runtimePairs, d.timer1Max,  d.timer2Max, d.timer3Max};
    std::memcpy(&c.value[0x01], ident, sizeof ident);
    // This must come after the identity bytes are in place, or the saved copy would lack them.
    std::memcpy(c.saved, c.value, sizeof c.saved);
}

namespace {

// The pair masks are ORed in, so pairs already in bypass stay there: with 0x01 in register 0x12
// and a timer mask of 0x06, the result is 0x07. The state becomes TimerExpired, which keeps
// settleAt from expiring the same run twice.
void expireTimer(Controller& c, int n)
{
    const int b = timerBase(n);
    c.value[b] = TimerExpired;
    // The effect of a run-out timer: its pairs go to bypass, its ports
    // disconnect.
    c.value[kRuntimeBypassReg] |= c.value[b + 1];
    if (c.def.portDisconnect) c.value[kRuntimeDisconnectReg] |= c.value[b + 6];
}

void startTimer(Controller& c, int n, double now, bool endless)
{
    const int b = timerBase(n);
    const uint8_t count = c.value[b + 2];
    // A start with count 0 leaves the timer idle, even if it was running before. Only
    // forceRegister passes endless, which lets count 0 run with a deadline of infinity.
    if (count == 0 && !endless) {
        c.value[b] = TimerIdle;
        return;
    }
    c.value[b] = TimerRunning;
    // The deadline is counted afresh from now, so a repeated start acts as a reload. settleAt
    // compares it with the board clock, so now must be board time, not plain monotonic time.
    c.timerDeadline[n] = now + timerSpan(c, n);
}

}  // namespace

int functionIndex(const std::string& name)
{
    for (int i = 0; i < FunctionCount; ++i)
        if (name == kFunctionNames[i]) return i;
    return -1;
}

// toDef and fromDef must copy the same fields; one added to only one of them is lost when a
// definition is converted there and back.
ControllerDef toDef(const BypassController& c)
{
    ControllerDef d{};
    d.version[0] = c.version[0];
    d.version[1] = c.version[1];
    d.modules = c.modules;
    d.systemOffPairs = c.systemOffPairs;
    d.justOnPairs = c.justOnPairs;
    d.runtimePairs = c.runtimePairs;
    d.timer1Max = c.timer1Max;
    d.timer2Max = c.timer2Max;
    d.timer3Max = c.timer3Max;
    d.portDisconnect = c.portDisconnect;
    return d;
}

BypassController fromDef(const ControllerDef& d)
{
    BypassController c;
    c.version[0] = d.version[0];
    c.version[1] = d.version[1];
    c.modules = d.modules;
    c.systemOffPairs = d.systemOffPairs;
    c.justOnPairs = d.justOnPairs;
    c.runtimePairs = d.runtimePairs;
    c.timer1Max = d.timer1Max;
    c.timer2Max = d.timer2Max;
    c.timer3Max = d.timer3Max;
    c.portDisconnect = d.portDisconnect != 0;
    return c;
}

void installController(Model& m, int slot, const ControllerDef& d)
{
    Slot& s = m.slots[slot];
    initController(s.ctl, d);
    // An EEPROM already in the slot keeps its contents when the controller is replaced. Slot 0 is
    // left out because initModel fills the board EEPROM itself.
    if (slot != 0 && !s.eepromPresent) {
        s.eepromPresent = 1;
        defaultEeprom(s.eeprom, slot);
    }
}

// For an expansion slot, clearing the whole entry also drops the EEPROM's silent, write-protect
// and busy state, so none of it carries over to a card installed later.
void removeController(Model& m, int slot)
{
    Slot& s = m.slots[slot];
    // An expansion card takes its EEPROM with it; the board EEPROM stays.
    if (slot != 0)
        std::memset(&s, 0, sizeof s);
    else
        std::memset(&s.ctl, 0, sizeof s.ctl);
}

void initModel(Model& m)
{
    std::memset(&m, 0, sizeof m);
    for (int i = 0; i < kSensorCount; ++i) {
        copyText(m.sensors[i].name, kSensorDefaults[i].name);
        copyText(m.sensors[i].text, kSensorDefaults[i].text);
        m.sensors[i].present = 1;
    }
    m.gpi = 0x0F;  // inputs pulled high
    m.wdt.timeBase = 1;
    const ControllerDef def = toDef(BypassController{});
    installController(m, 0, def);
    m.slots[0].eepromPresent = 1;
    defaultEeprom(m.slots[0].eeprom, 0);
    installController(m, 1, def);
    // Must be set before buildFirmware, which writes the UEFI variable only when it is present.
    m.uefiPresent = 1;
    buildFirmware(m, "VXA-2260A", FirmwareLayout::Tagged);
    m.release = static_cast<int32_t>(ReleaseFile::Lsb);
    m.devMem = 1;
    // Zero cannot mark a free entry, since 0 is the index of HwmSensor; after the memset each
    // entry would otherwise name that function.
    for (DriverFault& f : m.driverFaults) f.function = -1;
    m.driverFaultsArmed = 0;
    initLcm(m.lcm);
}

// takeDriverFault returns at once while this count is 0, so faults written to the array without a
// recount may never fire.
void noteDriverFaults(Model& m)
{
    int32_t armed = 0;
    for (const DriverFault& f : m.driverFaults) armed += f.function >= 0;
    m.driverFaultsArmed = armed;
}

double monotonicNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double monotonicCoarseNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A timer running without end also counts here, although it never expires. Idle and expired timers
// do not.
bool counting(const Model& m)
{
    if (m.wdt.running) return true;
    for (const Slot& s : m.slots) {
        if (!s.ctl.present) continue;
        for (int n = 1; n <= 3; ++n)
            if (s.ctl.value[timerBase(n)] == TimerRunning) return true;
    }
    return false;
}

double boardNow(const Model& m)
{
    return monotonicNow() + m.clockOffset;
}

bool settleAt(Model& m, double monotonic)
{
    const double now = monotonic + m.clockOffset;
    Watchdog& w = m.wdt;
    const bool reset = w.running && now >= w.deadline;
    if (reset) {
        // The watchdog's reset is the board's: what the reset clears goes to
        // its power-on value, as initModel has it.  The case switch is where
        // the operator left it, so an open case latches again at the next
        // read.  Sensors, inputs, bypass controllers, EEPROMs and firmware
        // keep their state.
        const int32_t ranOut = w.count;
        // Back-dates the reset to the moment the deadline passed, in whole seconds: if the board
        // clock is 9.6 s past it, the stamp is 9 s before the current wall-clock time.
        const int64_t when = static_cast<int64_t>(time(nullptr)) - static_cast<int64_t>(now - w.deadline);
        // This count, like ranOut and the deadline used for the time stamp, has to be read before
        // the watchdog is overwritten below.
        const uint32_t resets = w.resets + 1;
        m.led = 0;
        m.gpo = 0;
        m.caseLatched = 0;
        w = Watchdog{};
        w.timeBase = 1;
        w.resets = resets;
        w.lastResetTime = when;
        w.lastResetTimeout = ranOut;
    }
    // The bypass timers are checked against the same board time whether or not the watchdog fired.
    // One call expires every timer that is due, however far the clock has jumped.
    for (Slot& s : m.slots) {
        if (!s.ctl.present) continue;
        for (int n = 1; n <= 3; ++n)
            if (s.ctl.value[timerBase(n)] == TimerRunning && now >= s.ctl.timerDeadline[n])
                expireTimer(s.ctl, n);
    }
    return reset;
}

void controllerWrite(Controller& c, int reg, uint8_t data, double now)
{
    switch (registerAccess(reg, c.def.portDisconnect)) {
        case Access::ReadWrite:
            // forceRegister can mark a register invalid; writes to it are then dropped until it is
            // made valid again.
            if (c.valid[reg]) c.value[reg] = data;
            return;
        case Access::None:
        case Access::Read:
            return;  // the controller acknowledges and ignores it
        case Access::Command:
            break;
    }
    if (reg == kFactoryResetReg) {
        // Any data other than 0x01 does nothing. The reset passes the controller's own definition,
        // and it also replaces the saved configuration with factory values.
        if (data == 0x01) initController(c, c.def);
        return;
    }
    if (reg == kSaveConfigReg) {
        if (data == 0x01) std::memcpy(c.saved, c.value, sizeof c.saved);
        return;
    }
    // Any data byte triggers start or stop. Timer 3 has no start here: 0x44 is not in the register
    // map, so such a write has already returned above.
    for (int n = 1; n <= 3; ++n) {
        const int b = timerBase(n);
        if (reg == b + 4) startTimer(c, n, now, false);  // start, and a tick while it runs
        if (reg == b + 5) c.value[b] = TimerIdle;
    }
}

// Bypasses the register map, so read-only and absent registers can be set too. The value is stored
// before the timer starts, but the count is taken from the timer's own count register, not from
// this call.
void forceRegister(Controller& c, int reg, uint8_t value, bool valid, double now)
{
    c.value[reg] = value;
    c.valid[reg] = valid;
    const int n = timerOfStateRegister(reg);
    if (n && value == TimerRunning) startTimer(c, n, now, true);
}

double timerSpan(const Controller& c, int n)
{
    const uint8_t count = c.value[timerBase(n) + 2];
    // A count of 12 gives 12 s on timer 1 and 60 s on timer 3. Infinity needs no special case in
    // settleAt, because the clock never reaches it.
    return count == 0 ? std::numeric_limits<double>::infinity() : count * timerUnit(n);
}

double timerRemaining(const Controller& c, int n, double now)
{
    if (c.value[timerBase(n)] != TimerRunning) return 0;
    // The clamp covers a deadline that has passed while settleAt has not yet run to mark the timer
    // expired.
    return std::max(0.0, c.timerDeadline[n] - now);
}

// With loopback on, gpi 0xFF and gpo 0x05 give 0xF5: the upper bits still come from gpi.
uint32_t gpiLevels(const Model& m)
{
    // Loopback wiring ties output n to input n on the four wired pins.
    return m.loopback ? (m.gpi & ~0x0Fu) | (m.gpo & 0x0Fu) : m.gpi;
}

bool eepromAnswers(const Slot& s, double now)
{
    return s.eepromPresent && !s.eepromSilent && now >= s.eepromBusyUntil;
}

void eepromWrite(Slot& s, int offset, uint8_t data, double now)
{
    if (s.eepromProtected) return;
    // The offset wraps at 256, so 0x100 writes byte 0.
    s.eeprom[offset & 0xFF] = data;
    // eepromAnswers refuses transfers until this time; a write time of 5000 us keeps the EEPROM
    // busy for 0.005 s. Both functions must be given the same clock. A protected write returns
    // earlier and starts no busy time.
    s.eepromBusyUntil = now + s.eepromWriteUs / 1e6;
}

uint16_t psuStatusWord(const Model& m, int psu)
{
    return static_cast<uint16_t>(std::strtol(m.sensors[psuStatusSensor(psu)].text, nullptr, 10));
}

// The word is kept as decimal sensor text, which psuStatusWord parses back: 0x2000 is stored as
// "8192".
void setPsuStatusWord(Model& m, int psu, uint16_t word)
{
    copyText(m.sensors[psuStatusSensor(psu)].text, std::to_string(word).c_str());
}

namespace {

void storeBiosId(Model& m, const std::string& id, FirmwareLayout layout)
{
    std::memset(m.biosId, 0, sizeof m.biosId);
    // A longer ID is cut so that the last byte stays zero from the memset and ends the string.
    std::memcpy(m.biosId, id.data(), std::min(id.size(), sizeof m.biosId - 1));
    m.layout = static_cast<int32_t>(layout);
}

// Which layout an F-segment image has and the BIOS ID it holds.
FirmwareLayout describeFirmware(const uint8_t* fseg, std::string& id)
{
    static const char kTag[] = "*PFID ";
    // The ID ends at the first byte outside 0x21 to 0x7A, at 32 characters or at the end of the
    // image. A space or a zero byte therefore terminates it.
    auto extract = [&](size_t at) {
        std::string out;
        while (at < kFsegSize && out.size() < 32 && fseg[at] >= 0x21 && fseg[at] <= 0x7A)
            out.push_back(static_cast<char>(fseg[at++]));
        return out;
    };
    // The first tag found decides the layout, even if no ID follows it; the fixed offset is tried
    // only when the image holds no tag. The bound keeps the six-byte compare inside the image.
    for (size_t p = 0; p + 6 <= kFsegSize; ++p) {
        if (std::memcmp(fseg + p, kTag, 6) == 0) {
            id = extract(p + 6);
            return FirmwareLayout::Tagged;
        }
    }
    id = extract(0xF58B);
    return id.empty() ? FirmwareLayout::None : FirmwareLayout::FixedOffset;
}

}  // namespace

void buildFirmware(Model& m, const std::string& id, FirmwareLayout layout)
{
    std::memset(m.fseg, 0, sizeof m.fseg);
    // The tagged record sits where this firmware keeps it, well away from
    // the fixed offset 0xF58B that older firmware uses.
    constexpr size_t kTagOffset = 0x6A30;
    constexpr size_t kFixedOffset = 0xF58B;
    // The trailing space ends the tagged ID for extract, which stops at any byte below 0x21.
    const std::string record = layout == FirmwareLayout::Tagged ? "*PFID " + id + " " : id;
    const size_t at = layout == FirmwareLayout::Tagged ? kTagOffset : kFixedOffset;
    if (layout != FirmwareLayout::None)
        std::memcpy(m.fseg + at, record.data(), std::min(record.size(), kFsegSize - at));
    storeBiosId(m, id, layout);
    // The variable gets the ID whatever the layout, even None. For "VXA-2260A" its length is 4 + 6
    // + 9 = 19 bytes; bytes beyond uefiLen keep old content and must not be read.
    if (m.uefiPresent) {
        const std::string u = uefiContent(id);
        m.uefiLen = static_cast<uint32_t>(std::min(u.size(), kUefiMax));
        std::memcpy(m.uefi, u.data(), m.uefiLen);
    }
}

// Call this after m.fseg has been replaced, so that biosId and layout match the new image. The
// UEFI variable is left as it is.
void adoptFirmwareImage(Model& m)
{
    std::string id;
    const FirmwareLayout layout = describeFirmware(m.fseg, id);
    storeBiosId(m, id, layout);
}

bool takeDriverFault(Model& m, int function, int& result)
{
    if (m.driverFaultsArmed <= 0) return false;
    for (DriverFault& f : m.driverFaults) {
        // The first matching entry wins. An entry with remaining 0 is skipped, and a negative
        // count never runs out.
        if (f.function != function || f.remaining == 0) continue;
        result = f.result;
        // With remaining 2, the first call leaves 1, the second frees the entry and lowers the
        // armed count, and a third finds no fault here. The count must drop with the entry to keep
        // the early return above correct.
        if (f.remaining > 0 && --f.remaining == 0) {
            f.function = -1;
            --m.driverFaultsArmed;
        }
        return true;
    }
    return false;
}

bool takeTransferFault(Model& m, int slot, int addr, int reg, int& result)
{
    for (TransferFault& f : m.transferFaults) {
        // A fault with reg -1 matches any register, so it hides a more specific one later in the
        // array.
        if (!f.used || f.slot != slot || f.addr != addr || (f.reg != -1 && f.reg != reg)) continue;
        result = f.result;
        // Only a positive count is used up; an entry in use with 0 or less keeps firing, whereas
        // takeDriverFault skips a 0.
        if (f.remaining > 0 && --f.remaining == 0) f.used = 0;
        return true;
    }
    return false;
}

uint32_t logTime(double monotonic)
{
    // The step through 64 bits makes the value wrap modulo 2^32, about every 49.7 days; converting
    // an out-of-range double straight to 32 bits is undefined.
    return static_cast<uint32_t>(static_cast<uint64_t>(monotonic * 1000.0));
}

double fromLogTime(uint32_t stamp, double monotonicNow)
{
    // Unsigned subtraction survives a wrap: stamp 4294967000 and a current value of 704 give an
    // age of 1000 ms. The stamp must not be later than monotonicNow, or it would seem almost 49.7
    // days old.
    const uint32_t age = logTime(monotonicNow) - stamp;  // modulo 2^32 ms
    return monotonicNow - age / 1000.0;
}

void logCall(Logs& l, double time, int function, std::initializer_list<int> args, int result,
             const Readback& read)
{
    // The log is a ring: once kLogSize entries exist, each new one overwrites the oldest. Slots
    // are reused, so every field a reader relies on has to be set again.
    CallEntry& e = l.calls[l.callTotal % kLogSize];
    e.timeMs = logTime(time);
    e.function = static_cast<int16_t>(function);
    e.nargs = 0;
    for (int a : args)
        if (e.nargs < 2) e.args[e.nargs++] = a;
    e.result = result;
    // A failed call wrote nothing the log could show.
    e.readKind = result == 0 ? read.kind : ReadNothing;
    if (e.readKind == ReadValue) e.read.value = read.value;
    if (e.readKind == ReadText) {
        // Text of exactly kLogTextSize bytes fills the field with no terminator and is not marked
        // as cut. Readers must therefore bound their reads by the field size.
        const size_t n = strnlen(read.text, kTextSize - 1);
        std::memcpy(e.read.text, read.text, std::min<size_t>(n, kLogTextSize));
        if (n < kLogTextSize) e.read.text[n] = '\0';
        if (n > kLogTextSize) e.readKind = ReadTextCut;
    }
    ++l.callTotal;
}

void logTransfer(Logs& l, double time, BusOp op, int addr, int reg, int data, int slot, int result, int read0,
                 int read1)
{
    TransferEntry& e = l.transfers[l.transferTotal % kLogSize];
    e.timeMs = logTime(time);
    const bool ok = result == 0;
    e.readCount = 0;
    // Bytes are packed from the front and -1 is skipped, so read0 0x34 with read1 -1 gives a count
    // of 1. A failed transfer records none.
    for (int b : {read0, read1})
        if (ok && b >= 0) e.read[e.readCount++] = static_cast<uint8_t>(b);
    e.op = static_cast<int16_t>(op);
    e.addr = static_cast<int16_t>(addr);
    e.reg = static_cast<int16_t>(reg);
    e.data = static_cast<int16_t>(data);
    e.slot = static_cast<int16_t>(slot);
    e.result = result;
    ++l.transferTotal;
}

// Longer text is cut to kTextSize - 1 bytes plus the terminator. The destination needs room for
// kTextSize bytes and must not overlap the source, because memcpy does not allow it.
void copyText(char* dst, const char* src)
{
    const size_t n = strnlen(src, kTextSize - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace ztksim::detail
