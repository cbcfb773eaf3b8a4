// cmd_expansion.cpp - the devices beside the mainboard's own monitor: psu,
// eeprom read|write|dump|list|erase and bypass list|show|set.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <vector>

#include "boardtables.hpp"
#include "supplies.hpp"
#include "ztk.hpp"
#include "ztkinc.h"

namespace ztk {

namespace {

// Pairs and ports by number, "1 2" or "none".
std::string pairText(unsigned mask)
{
    // Bit 0 is number 1, so a mask of 0x3 gives "1 2".
    return listText(members(mask, 1), " ");
}
std::vector<unsigned> pairNumbers(unsigned mask)
{
    // The JSON counterpart of pairText, with the same numbering from 1, so both outputs name a
    // pair alike.
    return members(mask, 1);
}

// The devices a family's query names (bit n is device n, or supply n + 1),
// the query's failure reported as `family`'s.
unsigned short answering(int (*query)(unsigned short*), const char* family)
{
    // Since check throws when the query fails, a returned 0 means that the query worked and
    // nothing answered. Callers can treat it as an empty list.
    unsigned short devices = 0;
    check(query(&devices), family);
    return devices;
}

// --- psu ------------------------------------------------------------------------

std::string text33(const unsigned char (&field)[33])
{
    // A field may be filled to its last byte without a terminating zero, so the length is bounded
    // at 33. Taking the array by reference makes a field of another size fail to compile.
    return std::string(reinterpret_cast<const char*>(field),
                       strnlen(reinterpret_cast<const char*>(field), 33));
}

// Reads each supply's records, then lets `attempt` decide record by record what is shown. A failed
// record costs its own lines and the exit status, while the other records and supplies are still
// printed.
int runPsu(bool asJson)
{
    Session session;
    const unsigned short present = answering(ZTK_PSU_QueryDevices, "power supplies");
    int status = kExitOk;
    // A record the supply does not give (-5) is left out; any other failure
    // is reported and marked.
    auto attempt = [&status](int rc, const std::string& what, json& entry, const char* key) {
        if (rc == ZTK_OK) return true;
        // "Not supported" adds no key, no report and no failure status. The caller still gets
        // false, since there is nothing to print.
        if (rc != ZTK_ERR_NOTSUPP) {
            report({what, rc});
            // The error object sits under the key the reading would have had, so a reader of the
            // JSON finds the failure in the expected place.
            entry[key] = {{"error", {{"code", rc}, {"message", ztktools::resultText(rc)}}}};
            status = kExitFailure;
        }
        return false;
    };
    json list = json::array();
    std::string text;
    char line[256];
    for (unsigned n : ztktools::suppliesIn(present)) {
        // Each record comes with a result code of its own, so the tests below look at the code
        // that belongs to the data they use.
        const ztktools::SupplyRecords r = ztktools::readSupply(n, true);
        const std::string name = "PSU " + std::to_string(n);
        json entry = {{"psu", n}};
        text += name + "\n";

        const unsigned short word = r.status;
        if (attempt(r.statusRc, name + " status", entry, "status_word")) {
            const std::vector<std::string> bits = ztktools::statusWordBits(word);
            entry["status_word"] = word;
            entry["status_bits"] = bits;
            std::string names;
            for (const std::string& b : bits) names += (names.empty() ? "" : " ") + b;
            // The word is shown as four hex digits with the names of its set bits in brackets. A
            // word of 0 has no names and reads "no fault".
            std::snprintf(line, sizeof line, "  %-14s %s (%s)\n", "status word", hex(word, 4).c_str(),
                          word ? names.c_str() : "no fault");
            text += line;
        } else {
            text += "  status word    FAILED\n";
        }

        const PSU_SENSORS& sensors = r.sensors;
        if (attempt(r.sensorsRc, name + " sensors", entry, "sensors")) {
            // Converted once, so that the JSON and the text are made from the same numbers.
            const double t1 = ztktools::decimalOf(sensors.fTemp_1), t2 = ztktools::decimalOf(sensors.fTemp_2);
            entry["temperatures_celsius"] = {t1, t2};
            entry["fan_rpm"] = sensors.uwFanRpm;
            std::snprintf(line, sizeof line, "  %-14s %s °C, %s °C\n  %-14s %s rpm\n", "temperatures",
                          valueText(t1, "°C").c_str(), valueText(t2, "°C").c_str(), "fan",
                          valueText(sensors.uwFanRpm, "rpm").c_str());
            text += line;
        }

        // One index ties together the side's name, its result code and its record; the name serves
        // as JSON key and as text heading.
        for (unsigned char side = 0; side < ztktools::kSupplySides; ++side) {
            const char* sideName = ztktools::kSupplySideNames[side];
            const PSU_WATTS& w = r.sides[side];
            // Skips this side alone: a supply without an input record can still show its output.
            if (!attempt(r.sidesRc[side], name + " " + sideName, entry, sideName)) continue;
            const double v = ztktools::decimalOf(w.fVolts), a = ztktools::decimalOf(w.fAmperes),
                         p = ztktools::decimalOf(w.fWatts);
            entry[sideName] = {{"volts", v}, {"amperes", a}, {"watts", p}};
            std::snprintf(line, sizeof line, "  %-14s %s V, %s A, %s W\n", sideName,
                          valueText(v, "V").c_str(), valueText(a, "A").c_str(), valueText(p, "W").c_str());
            text += line;
        }

        const PSU_INFO& id = r.identity;
        if (attempt(r.identityRc, name + " identification", entry, "identification")) {
            entry["identification"] = {{"manufacturer", text33(id.strubMfrId)},
                                       {"model", text33(id.strubMfrModel)},
                                       {"serial", text33(id.strubMfrSerial)},
                                       {"revision", text33(id.strubMfrRevision)}};
            std::snprintf(line, sizeof line, "  %-14s %s %s, serial %s, revision %s\n", "identification",
                          text33(id.strubMfrId).c_str(), text33(id.strubMfrModel).c_str(),
                          text33(id.strubMfrSerial).c_str(), text33(id.strubMfrRevision).c_str());
            text += line;
        }
        list.push_back(entry);
    }
    if (asJson)
        printJson({{"psus", list}});
    else
        std::cout << (list.empty() ? "no power supply answers\n" : text);
    // No supply answering is not an error: the list is empty, the text says so, and the status
    // stays kExitOk.
    return status;
}

// --- eeprom ---------------------------------------------------------------------

// Every EEPROM of this board holds 256 bytes.
constexpr unsigned kEepromSize = 256;

// Shared by the eeprom subcommands, each of which uses the part it has options for. The defaults
// make a plain read fetch one byte.
struct EepromOptions {
    unsigned device = 0;
    // Kept as text because its limit depends on how many bytes follow; eepromAddress parses it
    // once that number is known.
    std::string address;
    unsigned length = 1;
    unsigned width = 1;
    // Also text, since the largest value allowed depends on the width, which may be given later on
    // the command line.
    std::vector<std::string> values;
    bool yes = false;
};

// -w/--width: the bytes of one value, as the EEPROM calls take them.
CLI::Validator widthText()
{
    return CLI::Validator(
        [](std::string& text) {
            // An empty string accepts. The text itself is compared, so other spellings of the same
            // number, such as "0x2" or "04", are refused.
            return text == "1" || text == "2" || text == "4" ? std::string() : text + " is not 1, 2 or 4";
        },
        "");
}

std::string deviceName(unsigned device)
{
    return "EEPROM device " + std::to_string(device);
}

// The device must answer; a slot left without a card is said as such,
// not as the bus's failure.
void requireEeprom(unsigned device)
{
    // Asks the bus afresh, so it needs an open session. The commands call it before they read or
    // write.
    requireAnswering(device, answering(ZTK_EEP_QueryDevices, "EEPROMs"), "EEPROM");
}

// The address of a command line, with the span of `bytes` from it inside
// the device.
unsigned eepromAddress(const std::string& text, unsigned bytes, const char* command)
{
    // The range is checked here first, so that kEepromSize - addr in the next test lies between 1
    // and 256 and cannot wrap below zero.
    const unsigned addr = parseNumber(text, "ADDRESS", 0, kEepromSize - 1);
    // Comparing with the room left avoids adding two numbers that might overflow. From 0xfe there
    // are 256 - 254 = 2 bytes left: a word fits, a double word is refused.
    if (bytes > kEepromSize - addr)
        throw UsageError{std::string(command) + ": " + std::to_string(bytes) + " bytes from " + hex(addr, 2) +
                         " run past the last byte " + hex(kEepromSize - 1, 2)};
    return addr;
}

int runEepromList(bool asJson)
{
    Session session;
    // Devices count from 0, unlike power supplies, so the bit number is the device number to pass
    // to the other commands.
    const unsigned short devices = answering(ZTK_EEP_QueryDevices, "EEPROMs");
    if (asJson)
        printJson({{"devices", members(devices, 0)}});
    else
        std::cout << "devices: " << listText(members(devices, 0), " ") << "\n";
    return kExitOk;
}

// Arguments are checked first, before the session opens. Width 2 or 4 reads a single number, width
// 1 a block of bytes, and the two forms have different JSON: "value" against "bytes".
int runEepromRead(const EepromOptions& o, bool asJson)
{
    if (o.width != 1 && o.length != 1) throw UsageError{"eeprom read: --length goes with --width 1 only"};
    // At least one of the two factors is 1 after the check above, so the product is the span of
    // the read: 4 for one double word, 16 for sixteen bytes.
    const unsigned addr = eepromAddress(o.address, o.width * o.length, "eeprom read");
    Session session;
    requireEeprom(o.device);
    const unsigned char dev = static_cast<unsigned char>(o.device);
    const std::string what = deviceName(o.device);
    if (o.width != 1) {
        unsigned value = 0;
        if (o.width == 2) {
            // The call for a word needs a 16-bit variable; the result is widened so that both
            // widths share the output below.
            unsigned short w = 0;
            check(ZTK_EEP_ReadWord(dev, addr, &w), what);
            value = w;
        } else {
            check(ZTK_EEP_ReadDWord(dev, addr, &value), what);
        }
        if (asJson)
            printJson({{"device", o.device}, {"address", addr}, {"width", o.width}, {"value", value}});
        else
            std::cout << hex(value, static_cast<int>(o.width * 2)) << "\n";
        return kExitOk;
    }
    std::vector<unsigned char> bytes(o.length);
    // The parser limits the length to 256, so the cast keeps its value and the buffer has exactly
    // the size asked for.
    check(ZTK_EEP_ReadBlock(dev, addr, static_cast<unsigned short>(o.length), bytes.data()), what);
    if (asJson) {
        printJson({{"device", o.device}, {"address", addr}, {"bytes", bytes}});
    } else {
        std::string text;
        // hex puts "0x" in front, which substr(2) takes off again: 15 becomes "0x0f" and then
        // "0f".
        for (unsigned char b : bytes) text += (text.empty() ? "" : " ") + hex(b, 2).substr(2);
        std::cout << text << "\n";
    }
    return kExitOk;
}

// Works in a fixed order: parse the values and the address, open the session, see that the device
// answers, get the confirmation, write. A refusal at any step before the last leaves the EEPROM
// unchanged.
int runEepromWrite(const EepromOptions& o)
{
    // The largest value that fits the width. It makes the casts further down lossless, so 256 is
    // refused at width 1 instead of being stored as 0.
    const unsigned max = o.width == 1 ? 0xFFu : o.width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    if (o.width != 1 && o.values.size() != 1) throw UsageError{"eeprom write: one VALUE with --width 2 or 4"};
    std::vector<unsigned> values;
    for (const std::string& v : o.values) values.push_back(parseNumber(v, "VALUE", 0, max));
    // Width times count covers both forms: three single bytes give 3, one double word gives 4.
    const unsigned bytes = o.width * static_cast<unsigned>(values.size());
    const unsigned addr = eepromAddress(o.address, bytes, "eeprom write");
    const Confirmation confirmation(o.yes, "eeprom write",
                                    "this overwrites " + std::to_string(bytes) + " byte" +
                                        (bytes == 1 ? "" : "s") + " of " + deviceName(o.device) + " from " +
                                        hex(addr, 2));
    Session session;
    // Comes before the question, so nobody is asked to confirm a write to a device that does not
    // answer.
    requireEeprom(o.device);
    // Has to stay above the write calls: this is where the prepared confirmation is actually
    // obtained.
    confirmation.obtain();
    const unsigned char dev = static_cast<unsigned char>(o.device);
    const std::string what = deviceName(o.device);
    // With width 2 or 4 there is exactly one value, checked at the top, so values[0] is the whole
    // input. Width 1 uses the byte call for one value and the block call for several.
    if (o.width == 2) {
        check(ZTK_EEP_WriteWord(dev, addr, static_cast<unsigned short>(values[0])), what);
    } else if (o.width == 4) {
        check(ZTK_EEP_WriteDWord(dev, addr, values[0]), what);
    } else if (values.size() == 1) {
        check(ZTK_EEP_WriteByte(dev, addr, static_cast<unsigned char>(values[0])), what);
    } else {
        // Each number is narrowed to a byte; none exceeds 0xFF at width 1. The span check has
        // already held the block to at most 256 bytes.
        std::vector<unsigned char> block(values.begin(), values.end());
        check(ZTK_EEP_WriteBlock(dev, addr, static_cast<unsigned short>(block.size()), block.data()), what);
    }
    return kExitOk;
}

// The whole device in the layout of i2cdump: sixteen bytes a row, then the
// printable ones.
int runEepromDump(const EepromOptions& o, bool asJson)
{
    Session session;
    requireEeprom(o.device);
    std::vector<unsigned char> bytes(kEepromSize);
    // The whole device is read in one call before any output, so a failed read prints no partial
    // table.
    check(ZTK_EEP_ReadBlock(static_cast<unsigned char>(o.device), 0, kEepromSize, bytes.data()),
          deviceName(o.device));
    if (asJson) {
        printJson({{"device", o.device}, {"bytes", bytes}});
        return kExitOk;
    }
    std::string text = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
    char cell[8];
    // Sixteen rows, labelled 00, 10 and so on up to f0.
    for (unsigned row = 0; row < kEepromSize; row += 16) {
        std::snprintf(cell, sizeof cell, "%02x: ", row);
        text += cell;
        std::string printable;
        for (unsigned i = row; i < row + 16; ++i) {
            std::snprintf(cell, sizeof cell, "%02x ", bytes[i]);
            text += cell;
            // Bytes from 0x20 to 0x7e are shown as characters and the rest as a dot, so control
            // bytes do not reach the terminal: 0x41 shows as "A", 0x0a as ".".
            printable += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
        }
        // A row has 4 characters of label and 16 cells of 3, 52 in all; three more spaces put the
        // text in column 55, under the heading's second "0".
        text += "   " + printable + "\n";
    }
    std::cout << text;
    return kExitOk;
}

// Follows the order of runEepromWrite: the device must answer before the question is put, and the
// erase call comes after the consent.
int runEepromErase(const EepromOptions& o)
{
    const Confirmation confirmation(o.yes, "eeprom erase", "every byte becomes 0xff");
    Session session;
    requireEeprom(o.device);
    confirmation.obtain();
    check(ZTK_EEP_Erase(static_cast<unsigned char>(o.device)), deviceName(o.device));
    return kExitOk;
}

// --- bypass ---------------------------------------------------------------------

std::string slotName(unsigned slot)
{
    return "bypass slot " + std::to_string(slot);
}

// The controller of a slot, which must answer.
LBPDEV_INFO controllerIn(unsigned slot)
{
    // The slot is looked up among those that answer before its information is read, so an empty
    // slot is refused as such. Needs an open session.
    requireAnswering(slot, answering(ZTK_LBP_QueryDevices, "LAN bypass"), "controller");
    LBPDEV_INFO d{};
    check(ZTK_LBP_DeviceInfo(static_cast<unsigned char>(slot), &d), slotName(slot));
    return d;
}

std::string timerState(unsigned state)
{
    // 1 is the state in which the controller takes a tick.
    if (state == 0) return "idle";
    if (state == 1) return "running";
    // A number without a known meaning is shown as it is rather than forced into one of the two
    // names.
    return "state " + std::to_string(state);
}

std::string versionOf(const LBPDEV_INFO& d)
{
    // std::to_string sees the two bytes as integers, so 1 and 4 give "1.4" and not two control
    // characters.
    return std::to_string(d.ubVersion[0]) + "." + std::to_string(d.ubVersion[1]);
}

json deviceJson(const LBPDEV_INFO& d)
{
    // Used by list for each controller and by show as the base it adds to, so both have the same
    // member names. The maxima are the controller's own figures, a 0 included; the substitute
    // limits of timerMax are not shown here.
    return {{"slot", d.ubSlotIndex},
            {"type", d.ubType},
            {"version", versionOf(d)},
            {"modules", d.ubModules},
            {"bypass_capable",
             {{"system_off", pairNumbers(d.ubSystemOff_Pairs)},
              {"just_on", pairNumbers(d.ubJustOn_Pairs)},
              {"runtime", pairNumbers(d.ubRuntime_Pairs)}}},
            {"timer_max_seconds", {d.uwTimer1_MaxSec, d.uwTimer2_MaxSec, d.uwTimer3_MaxSec}}};
}

int runBypassList(bool asJson)
{
    Session session;
    const unsigned short slots = answering(ZTK_LBP_QueryDevices, "LAN bypass");
    json list = json::array();
    std::string text;
    int status = kExitOk;
    for (unsigned slot : members(slots, 0)) {
        LBPDEV_INFO d{};
        // The code is handled here instead of through check, so that one controller's failure
        // becomes an entry with an error and the remaining slots are still listed.
        const int rc = ZTK_LBP_DeviceInfo(static_cast<unsigned char>(slot), &d);
        char line[160];
        if (rc != ZTK_OK) {
            report({slotName(slot), rc});
            list.push_back(
                {{"slot", slot}, {"error", {{"code", rc}, {"message", ztktools::resultText(rc)}}}});
            std::snprintf(line, sizeof line, "slot %u: FAILED: %s\n", slot, failureText(rc).c_str());
            status = kExitFailure;
        } else {
            list.push_back(deviceJson(d));
            std::snprintf(line, sizeof line,
                          "slot %u: type %u, version %s, %u module%s, run-time bypass pairs %s\n", slot,
                          d.ubType, versionOf(d).c_str(), d.ubModules, d.ubModules == 1 ? "" : "s",
                          pairText(d.ubRuntime_Pairs).c_str());
        }
        text += line;
    }
    if (asJson)
        printJson({{"controllers", list}});
    else
        std::cout << (text.empty() ? "no LAN-bypass controller answers\n" : text);
    // kExitFailure if a controller failed to give its information; no controller at all still
    // counts as success.
    return status;
}

constexpr unsigned kTimers = 3;
// Timers 1 and 2 run on their own; timer 3 is only configured and stopped.
constexpr unsigned kStartableTimers = 2;
// A pair or port setting holds two bits.
constexpr unsigned kMaxMask = 0x3;
// The highest number --pair accepts. It matches the two bits of kMaxMask, so the two have to
// change together.
constexpr unsigned kPairs = 2;
// The same limit for the ports of --disconnect.
constexpr unsigned kPorts = 2;
// A timer's count is one byte, timer 3's in units of 5 seconds: the limit
// when the controller gives no maximum of its own.
constexpr unsigned kTimerCountMax = 255;
// Seconds per count of timer 3, which gives it a fallback limit of 255 * 5 = 1275 s.
constexpr unsigned kTimer3Unit = 5;

// The largest setting of timer n (1..3) in seconds, as the controller
// reports it.
unsigned timerMax(const LBPDEV_INFO& d, unsigned n)
{
    // n has to be 1 to 3, since any number other than 1 and 2 reads as timer 3. timerConfig parses
    // it within that range before calling.
    const unsigned reported = n == 1 ? d.uwTimer1_MaxSec : n == 2 ? d.uwTimer2_MaxSec : d.uwTimer3_MaxSec;
    // A reported 0 means no maximum was given, not a limit of zero. Timers 1 and 2 then get 255 s
    // and timer 3 gets 1275 s.
    if (reported != 0) return reported;
    return n == kTimers ? kTimerCountMax * kTimer3Unit : kTimerCountMax;
}

// Finishes its reads before the first line is printed, so a failing call ends the command without
// half a report.
int runBypassShow(unsigned slotNo, bool asJson)
{
    Session session;
    const unsigned char slot = static_cast<unsigned char>(slotNo);
    const std::string what = slotName(slotNo);
    const LBPDEV_INFO d = controllerIn(slotNo);
    PAIRS_STATUS p{};
    check(ZTK_LBP_GetPairsStatus(slot, &p), what + " pairs");
    unsigned char states[kTimers] = {};
    // The array counts from 0 and the controller's timers from 1, hence t + 1 in the call and in
    // the message.
    for (unsigned t = 0; t < kTimers; ++t)
        check(ZTK_LBP_TimerStatus(slot, static_cast<unsigned char>(t + 1), &states[t]),
              what + " timer " + std::to_string(t + 1));
    const unsigned short maxima[kTimers] = {d.uwTimer1_MaxSec, d.uwTimer2_MaxSec, d.uwTimer3_MaxSec};

    if (asJson) {
        // Starts from the members list also gives. "bypass_capable" says what the controller can
        // do; "bypass", added here, says what is set now.
        json doc = deviceJson(d);
        doc["bypass"] = {{"system_off", pairNumbers(p.ubSystemOff_PairsBypass)},
                         {"just_on", pairNumbers(p.ubJustOn_PairsBypass)},
                         {"runtime", pairNumbers(p.ubRuntime_PairsBypass)}};
        doc["disconnect"] = {{"just_on", pairNumbers(p.ubJustOn_PortsDisconnect)},
                             {"runtime", pairNumbers(p.ubRuntime_PortsDisconnect)}};
        json timers = json::array();
        for (unsigned t = 0; t < kTimers; ++t)
            timers.push_back({{"timer", t + 1}, {"state", states[t]}, {"max_seconds", maxima[t]}});
        doc["timers"] = timers;
        printJson(doc);
        return kExitOk;
    }
    std::printf("slot %u\n", slotNo);
    std::printf("  %-14s type %u, version %s, %u module%s\n", "controller", d.ubType, versionOf(d).c_str(),
                d.ubModules, d.ubModules == 1 ? "" : "s");
    // This line shows the abilities from the device information; the one after it shows the
    // current settings from the pairs status. The three situations are in the same order in both.
    std::printf("  %-14s system off: %s; just on: %s; run time: %s\n", "can bypass",
                pairText(d.ubSystemOff_Pairs).c_str(), pairText(d.ubJustOn_Pairs).c_str(),
                pairText(d.ubRuntime_Pairs).c_str());
    std::printf("  %-14s system off: %s; just on: %s; run time: %s\n", "pairs bypassed",
                pairText(p.ubSystemOff_PairsBypass).c_str(), pairText(p.ubJustOn_PairsBypass).c_str(),
                pairText(p.ubRuntime_PairsBypass).c_str());
    std::printf("  %-14s just on: %s; run time: %s\n", "ports cut",
                pairText(p.ubJustOn_PortsDisconnect).c_str(), pairText(p.ubRuntime_PortsDisconnect).c_str());
    for (unsigned t = 0; t < kTimers; ++t)
        std::printf("  %-14s %s, up to %u s\n", ("timer " + std::to_string(t + 1)).c_str(),
                    timerState(states[t]).c_str(), maxima[t]);
    return kExitOk;
}

// The command line of `bypass set` as typed. An empty string or vector means that the option was
// not given, which is why masks stay text: "--pairs 0" is a request to end bypassing, while
// leaving the option out changes nothing.
struct BypassSet {
    unsigned slot = 0;
    bool factoryReset = false;
    // Answers the question about the factory reset; alone it does not count as something to set.
    bool yes = false;
    std::string pairs, justOn, systemOff, ports;
    std::vector<std::string> pair, disconnect, timer;
    std::vector<unsigned> startTimer, stopTimer, tickTimer;
    bool save = false;
};

// "N=LEVEL", N from 1 to last.
std::pair<unsigned, unsigned char> numberSwitch(const std::string& arg, const char* option, unsigned last)
{
    // Splits at the first "=": "2=on" gives the number 2 and the level "on". What stands on either
    // side is checked by parseNumber and parseLevel.
    const size_t eq = arg.find('=');
    if (eq == std::string::npos)
        throw UsageError{std::string("bypass set ") + option + ": " + arg + " is not N=on or N=off"};
    const std::string what = std::string("bypass set ") + option;
    return {parseNumber(arg.substr(0, eq), what, 1, last),
            static_cast<unsigned char>(parseLevel(arg.substr(eq + 1), what + " " + arg.substr(0, eq)))};
}

// A mask of a setting, within the two bits it holds and within the pairs
// the controller says it can bypass there (`capable`).
unsigned char pairMask(const std::string& text, const char* option, unsigned capable)
{
    const std::string what = std::string("bypass set ") + option;
    const unsigned mask = parseNumber(text, what, 0, kMaxMask);
    // Refuses a bit that is set in the mask but not in `capable`. If the controller can bypass
    // pair 1 alone (0x1), a mask of 2 leaves 2 & ~1 = 2 and is refused, while 0 and 1 pass.
    if (mask & ~capable)
        throw UsageError{what + ": " + text + " names a pair this controller cannot bypass there (it can: " +
                         pairText(capable & kMaxMask) + ")"};
    return static_cast<unsigned char>(mask);
}

// "N:SECONDS:bypass|disconnect:MASK", against the controller's own limits.
LBP_TIMERCFG timerConfig(const std::string& arg, const LBPDEV_INFO& d)
{
    std::vector<std::string> parts;
    // Cuts the text at each colon. For the last part find gives npos, which min turns into the
    // length; `from` then becomes length + 1 and ends the loop. Empty parts are kept, so
    // "1::bypass:1" still has four and the missing seconds are refused by parseNumber.
    for (size_t from = 0, to; from <= arg.size(); from = to + 1) {
        to = std::min(arg.find(':', from), arg.size());
        parts.push_back(arg.substr(from, to - from));
    }
    // Tests the count first, since parts[2] may be read only when there are enough parts.
    if (parts.size() != 4 || (parts[2] != "bypass" && parts[2] != "disconnect"))
        throw UsageError{"bypass set --timer: " + arg + " is not N:SECONDS:bypass|disconnect:MASK"};
    LBP_TIMERCFG cfg{};
    const unsigned n = parseNumber(parts[0], "bypass set --timer " + arg + ": timer", 1, kTimers);
    cfg.ubTimerNo = static_cast<unsigned char>(n);
    // The limit belongs to the timer just parsed, so the number has to be read before the seconds.
    // Zero seconds is accepted.
    cfg.uwTimeSec = static_cast<unsigned short>(parseNumber(
        parts[1], "bypass set --timer " + arg + ": seconds of timer " + parts[0], 0, timerMax(d, n)));
    const bool bypass = parts[2] == "bypass";
    // The action decides how the mask is read: with 1 it names pairs and must fit what the
    // controller can bypass at run time; with 2 it names ports and is held to the two bits only.
    cfg.ubAction = bypass ? 1 : 2;
    cfg.ubEffect =
        bypass
            ? pairMask(parts[3], "--timer", d.ubRuntime_Pairs)
            : static_cast<unsigned char>(parseNumber(parts[3], "bypass set --timer: port mask", 0, kMaxMask));
    return cfg;
}

int runBypassSet(const BypassSet& o)
{
    // Everything is checked before the first write, the numbers against
    // the controller's own information, so a refused argument changes
    // nothing.
    for (const std::string& a : o.timer) {
        // Checks the shape alone, before the session opens: "1:30:bypass:1" has its three colons.
        // The values wait for timerConfig, which needs the controller's limits.
        if (std::count(a.begin(), a.end(), ':') != 3)
            throw UsageError{"bypass set --timer: " + a + " is not N:SECONDS:bypass|disconnect:MASK"};
    }
    // Each option that leads to a write has to appear here, or using it alone would be refused as
    // "nothing to set". The slot and --yes are left out because they change nothing by themselves.
    const bool any = o.factoryReset || !o.pairs.empty() || !o.justOn.empty() || !o.systemOff.empty() ||
                     !o.ports.empty() || !o.pair.empty() || !o.disconnect.empty() || !o.timer.empty() ||
                     !o.startTimer.empty() || !o.stopTimer.empty() || !o.tickTimer.empty() || o.save;
    if (!any) throw UsageError{"bypass set: nothing to set; see 'ztk bypass set --help'"};
    std::vector<std::pair<unsigned, unsigned char>> ports;
    // Ports are checked against a fixed limit, so this can happen before the session; the pairs
    // have to wait for the controller's information.
    for (const std::string& a : o.disconnect) ports.push_back(numberSwitch(a, "--disconnect", kPorts));
    // The 0 used for a missing --ports is a filler. Later code asks o.ports.empty() to tell it
    // from a mask of 0 that was typed.
    const unsigned char portsMask =
        o.ports.empty() ? 0
                        : static_cast<unsigned char>(parseNumber(o.ports, "bypass set --ports", 0, kMaxMask));
    // Optional because the factory reset is the one setting here that asks for consent.
    std::optional<Confirmation> confirmation;
    if (o.factoryReset)
        confirmation.emplace(o.yes, "bypass set --factory-reset",
                             "every setting of the controller in slot " + std::to_string(o.slot) +
                                 " returns to the factory's");

    Session session;
    const LBPDEV_INFO d = controllerIn(o.slot);
    std::vector<std::pair<unsigned, unsigned char>> pairs;
    for (const std::string& a : o.pair) {
        const auto p = numberSwitch(a, "--pair", kPairs);
        // Pair n is bit n - 1, so pair 2 tests 0x2.
        if (!(d.ubRuntime_Pairs & (1u << (p.first - 1))))
            throw UsageError{"bypass set --pair: this controller cannot bypass pair " +
                             std::to_string(p.first) +
                             " at run time (it can: " + pairText(d.ubRuntime_Pairs & kMaxMask) + ")"};
        // Kept in the order typed; if a pair is named twice, the later switch is written last.
        pairs.push_back(p);
    }
    const unsigned char pairsMask = o.pairs.empty() ? 0 : pairMask(o.pairs, "--pairs", d.ubRuntime_Pairs);
    const unsigned char justOnMask = o.justOn.empty() ? 0 : pairMask(o.justOn, "--just-on", d.ubJustOn_Pairs);
    const unsigned char offMask =
        o.systemOff.empty() ? 0 : pairMask(o.systemOff, "--system-off", d.ubSystemOff_Pairs);
    std::vector<LBP_TIMERCFG> timers;
    // Built in full before the first write, so a bad third timer also stops the first two from
    // being configured.
    for (const std::string& a : o.timer) timers.push_back(timerConfig(a, d));
    // The last step before the writes. The question comes after the checks, so consent is not
    // asked for a command that would then be refused.
    if (confirmation) confirmation->obtain();

    const unsigned char slot = static_cast<unsigned char>(o.slot);
    const std::string what = slotName(o.slot);
    // Goes first, because a later reset would undo the settings this same command makes. From here
    // on a failed call throws: the writes before it stay in place, and those after it, the save
    // included, are not made.
    if (o.factoryReset) check(ZTK_LBP_FactoryReset(slot), what + " factory reset");
    if (!o.systemOff.empty()) check(ZTK_LBP_SetSystemOffPairs(slot, offMask), what + " system-off pairs");
    if (!o.justOn.empty()) check(ZTK_LBP_SetJustOnPairs(slot, justOnMask), what + " just-on pairs");
    if (!o.pairs.empty()) check(ZTK_LBP_SetAllPairs(slot, pairsMask), what + " pairs");
    // After the mask of --pairs, so that for a pair named in both, the switch given with --pair is
    // the one written last.
    for (const auto& [pair, on] : pairs)
        check(ZTK_LBP_SetPairBypass(slot, static_cast<unsigned char>(pair), on),
              what + " pair " + std::to_string(pair));
    if (!o.ports.empty() || !ports.empty()) {
        // Writing one port replaces the controller's whole run-time
        // register, so --ports and every --disconnect go into one mask,
        // from the ports cut now (read after any factory reset), written
        // once.
        unsigned mask = portsMask;
        // The current state is needed only when no mask was given; with --ports the typed mask is
        // the starting point and replaces what was cut before.
        if (o.ports.empty()) {
            PAIRS_STATUS p{};
            check(ZTK_LBP_GetPairsStatus(slot, &p), what + " ports");
            mask = p.ubRuntime_PortsDisconnect & kMaxMask;
        }
        for (const auto& [port, on] : ports) {
            const unsigned bit = 1u << (port - 1);
            // Switches are applied one after another. Starting from port 1 cut (0x1), "2=on" gives
            // 0x3 and a following "1=off" gives 0x2.
            mask = on ? (mask | bit) : (mask & ~bit);
        }
        check(ZTK_LBP_SetAllPortsDisconnect(slot, static_cast<unsigned char>(mask)), what + " ports");
    }
    // Configured before the start calls below, so a timer started by the same command has its new
    // setting.
    for (const LBP_TIMERCFG& cfg : timers)
        check(ZTK_LBP_TimerConfig(slot, cfg), what + " timer " + std::to_string(cfg.ubTimerNo));
    // Stops come before starts, so naming one timer in both --stop-timer and --start-timer
    // restarts it.
    for (unsigned t : o.stopTimer)
        check(ZTK_LBP_TimerStop(slot, static_cast<unsigned char>(t)), what + " timer " + std::to_string(t));
    for (unsigned t : o.startTimer)
        check(ZTK_LBP_TimerStart(slot, static_cast<unsigned char>(t)), what + " timer " + std::to_string(t));
    // Ticks follow the starts, since a tick is taken by a running timer.
    for (unsigned t : o.tickTimer)
        check(ZTK_LBP_TimerTick(slot, static_cast<unsigned char>(t)), what + " timer " + std::to_string(t));
    // Comes last so that the save follows the other changes of this command; without --save the
    // controller is not asked to keep them.
    if (o.save) check(ZTK_LBP_SaveConfig(slot), what + " save");
    return kExitOk;
}

}  // namespace

// Sets up the parser and leaves the work to the stored actions, which read the static options when
// they run. Ranges that are fixed are checked by the parser here; those that depend on a width or
// on the controller are checked in the run functions.
void addExpansionCommands(CLI::App& app, Action& action)
{
    static bool asJson = false;
    // One object for the eeprom subcommands; an option that a subcommand does not offer keeps its
    // default.
    static EepromOptions e;
    static unsigned slot = 0;
    static BypassSet b;
    // A local string: it is used for help texts while this function runs and is not touched by the
    // stored actions.
    const std::string slots = "0 to " + std::to_string(ztktools::kLastSlot);

    CLI::App* psu = app.add_subcommand("psu", "Power supplies: status word, sensors, input and output power");
    addJsonFlag(psu, asJson);
    psu->callback([&action] { action = [] { return runPsu(asJson); }; });

    CLI::App* eep =
        app.add_subcommand("eeprom", "EEPROMs: device 0 on the mainboard, 1 to " +
                                         std::to_string(ztktools::kLastSlot) + " on expansion cards");
    eep->require_subcommand(1);
    // Gives read, write, dump and erase the same DEVICE argument. It has to be called before
    // ADDRESS is added, because positional arguments are filled in the order they are declared.
    const auto device = [&slots](CLI::App* cmd) {
        cmd->add_option("DEVICE", e.device, "Device number, " + slots)
            ->transform(numberIn(0, ztktools::kLastSlot))
            ->required();
    };
    CLI::App* list = eep->add_subcommand("list", "The devices that answer");
    addJsonFlag(list, asJson);
    list->callback([&action] { action = [] { return runEepromList(asJson); }; });
    CLI::App* read = eep->add_subcommand("read", "Read LENGTH bytes, or one word or double word, at ADDRESS");
    device(read);
    read->add_option("ADDRESS", e.address, "Byte address, 0 to 255")->required();
    // The range allows a whole device; whether the bytes fit behind ADDRESS is decided in
    // eepromAddress, so 256 passes only from address 0.
    read->add_option("-l,--length", e.length, "Bytes to read (default 1)")
        ->transform(numberIn(1, kEepromSize));
    read->add_option("-w,--width", e.width, "1, 2 or 4 bytes, little-endian (default 1)")->check(widthText());
    addJsonFlag(read, asJson);
    read->callback([&action] { action = [] { return runEepromRead(e, asJson); }; });
    CLI::App* write =
        eep->add_subcommand("write", "Write bytes (or one word or double word) from ADDRESS on");
    device(write);
    write->add_option("ADDRESS", e.address, "Byte address, 0 to 255")->required();
    // Takes one or more values as it fills a vector and is required, so runEepromWrite can rely on
    // at least one being there.
    write->add_option("VALUE", e.values, "Values, decimal or 0x hex")->required();
    write->add_option("-w,--width", e.width, "1, 2 or 4 bytes, little-endian (default 1)")
        ->check(widthText());
    write->add_flag("--yes", e.yes, "Really write (asked at a terminal otherwise)");
    write->callback([&action] { action = [] { return runEepromWrite(e); }; });
    CLI::App* dump = eep->add_subcommand("dump", "All 256 bytes, laid out like i2cdump");
    device(dump);
    addJsonFlag(dump, asJson);
    dump->callback([&action] { action = [] { return runEepromDump(e, asJson); }; });
    CLI::App* erase = eep->add_subcommand("erase", "Set every byte to 0xff");
    device(erase);
    erase->add_flag("--yes", e.yes, "Really erase (asked at a terminal otherwise)");
    erase->callback([&action] { action = [] { return runEepromErase(e); }; });

    CLI::App* lbp = app.add_subcommand("bypass", "LAN-bypass controllers: slot 0 on the mainboard, 1 to " +
                                                     std::to_string(ztktools::kLastSlot) + " on cards");
    lbp->require_subcommand(1);
    CLI::App* lbpList = lbp->add_subcommand("list", "The controllers that answer");
    addJsonFlag(lbpList, asJson);
    lbpList->callback([&action] { action = [] { return runBypassList(asJson); }; });
    CLI::App* show = lbp->add_subcommand("show", "A controller's information, pairs, ports and timers");
    // The slot of show has a variable of its own; set keeps its slot in the BypassSet object with
    // its other options.
    show->add_option("SLOT", slot, "Slot, " + slots)->transform(numberIn(0, ztktools::kLastSlot))->required();
    addJsonFlag(show, asJson);
    show->callback([&action] { action = [] { return runBypassShow(slot, asJson); }; });
    // The order promised in this help text is the order of the calls in runBypassSet, so the two
    // have to be changed together.
    CLI::App* set = lbp->add_subcommand("set", "Change a controller's settings, in the order listed here");
    set->add_option("SLOT", b.slot, "Slot, " + slots)
        ->transform(numberIn(0, ztktools::kLastSlot))
        ->required();
    set->add_flag("--factory-reset", b.factoryReset, "Restore the factory settings first (needs --yes)");
    set->add_flag("--yes", b.yes, "Really restore the factory settings (asked at a terminal otherwise)");
    set->add_option("--system-off", b.systemOff, "Pairs bypassed while the system is off (mask 0 to 3)");
    set->add_option("--just-on", b.justOn, "Pairs bypassed just after power-on (mask 0 to 3)");
    set->add_option("--pairs", b.pairs, "Pairs bypassed at run time (mask 0 to 3)");
    set->add_option("--pair", b.pair, "N=on|off: bypass pair N (1 or 2) at run time (repeatable)");
    set->add_option("--ports", b.ports, "Ports disconnected at run time (mask 0 to 3)");
    set->add_option("--disconnect", b.disconnect,
                    "N=on|off: disconnect port N (1 or 2) at run time, on top of --ports (repeatable)");
    set->add_option("--timer", b.timer,
                    "N:SECONDS:bypass|disconnect:MASK: configure timer N (1 to 3) for up to its largest "
                    "time (bypass show) (repeatable)");
    // Timer 3 can be stopped, so the range here goes to 3, while the start and tick options below
    // end at 2.
    set->add_option("--stop-timer", b.stopTimer, "Stop timer N, 1 to 3 (repeatable)")
        ->transform(numberIn(1, kTimers));
    set->add_option("--start-timer", b.startTimer, "Start timer N, 1 or 2 (repeatable)")
        ->transform(numberIn(1, kStartableTimers));
    set->add_option("--tick-timer", b.tickTimer, "Reload running timer N, 1 or 2 (repeatable)")
        ->transform(numberIn(1, kStartableTimers));
    set->add_flag("--save", b.save, "Save the settings in the controller, last");
    set->callback([&action] { action = [] { return runBypassSet(b); }; });
}

}  // namespace ztk
