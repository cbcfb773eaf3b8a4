// show.cpp - the board as tables for people, rendered from its scenario so
// that "show" and "save" never disagree.
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "model.hpp"
#include "tool.hpp"

namespace ztksimtool {
namespace {

using json = nlohmann::ordered_json;

// Indexed by the LED mode, so the order is fixed: 0, 1, 2. printBoard checks the range before it
// indexes and prints "unknown mode" for anything else.
const char* const kLedNames[] = {"off", "green", "red/amber"};

std::string localTime(int64_t t)
{
    // Zero or less stands for "no time recorded", so the epoch itself is never shown as a date.
    return t <= 0 ? "never" : timeText(static_cast<double>(t), false);
}

// Sensors 0..43 by range, then the nine of each power supply by their
// place in the supply's block.
struct SensorRange {
    // Highest sensor ID of the range, inclusive. The range starts right after the previous entry's
    // last ID.
    int last;
    SensorKind kind;
};
constexpr SensorKind kMilliDegrees = {"thousandths of a degree Celsius", "\u00b0C", 1000,
                                      "61000 for 61 \u00b0C"};
constexpr SensorKind kMillivolts = {"millivolts", "V", 1000, "12180 for 12.18 V"};
constexpr SensorKind kRpm = {"revolutions per minute", "rpm", 1, "8700"};
// Must stay in ascending order of last, because sensorKind takes the first entry that reaches the
// ID: 0..3 are temperatures, 4..19 voltages, 20..43 fan speeds.
constexpr SensorRange kBoardSensors[] = {{3, kMilliDegrees}, {19, kMillivolts}, {43, kRpm}};
// The position in this array is the sensor's place in its supply's block, so entries cannot be
// reordered on their own. Entry 0, the status word, is the one with divisor 0, which sends
// reading() down its status branch.
constexpr SensorKind kPsuSensors[ztksim::detail::kPsuSensors] = {
    {"the supply's STATUS_WORD in decimal", "", 0, "8192 for an input fault"},
    {"millivolts", "V", 1000, "230000 for 230 V"},
    kMillivolts,
    {"milliamperes", "A", 1000, "520 for 0.52 A"},
    {"milliamperes", "A", 1000, "8250 for 8.25 A"},
    {"watts", "W", 1, "118"},
    kRpm,
    kMilliDegrees,
    kMilliDegrees,
};

// "45.25 °C" from the driver text "45250"; "" for a text that is no whole
// number.
std::string reading(int id, const std::string& text)
{
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    // Rejects empty text, trailing characters ("45250x" leaves end at the x) and numbers out of
    // range. Empty text needs its own test, because there end already points at the terminator.
    if (text.empty() || *end || errno) return "(not a number)";
    const SensorKind& k = sensorKind(id);
    char b[64];
    // Divisor 0 marks a status word. This branch has to return before the division further down.
    if (k.divisor == 0) {
        std::string faults;
        for (const ztksim::detail::PsuFaultBit& f : ztksim::detail::kPsuFaults)
            if (n & f.bit) faults += (faults.empty() ? "" : ", ") + std::string(f.name);
        // Masking to 16 bits keeps the word at four digits even for a negative text: -1 shows as
        // 0xFFFF.
        std::snprintf(b, sizeof b, "status 0x%04llX (%s)", n & 0xFFFF,
                      faults.empty() ? "no fault" : faults.c_str());
        return b;
    }
    std::snprintf(b, sizeof b, "%.3f", static_cast<double>(n) / k.divisor);
    std::string v = b;
    // Strips trailing zeros: 45250 / 1000 gives "45.250", then "45.25". The decimal point that
    // %.3f writes stops the search, so zeros of the whole part survive: 8700 rpm goes from
    // "8700.000" to "8700." and loses the point in the next step.
    v.erase(v.find_last_not_of('0') + 1);
    if (v.back() == '.') v.pop_back();
    return v + " " + k.unit;
}

// Bits of a pair or port mask as 1-based numbers: "1, 2"; "none".
std::string maskText(int mask, const char* noun)
{
    // A negative mask is reg()'s answer for a register that is absent or not valid, which is
    // different from a mask of 0, "none".
    if (mask < 0) return "--";
    std::string list;
    // Bit 0 is number 1: mask 0x05 with the noun "pairs" gives "pairs 1, 3".
    for (int b = 0; b < 8; ++b)
        if (mask & (1 << b)) list += (list.empty() ? "" : ", ") + std::to_string(b + 1);
    return list.empty() ? "none" : std::string(noun) + " " + list;
}

// Printable rendering of raw bytes given as hex digits.
std::string printable(const std::string& hex)
{
    std::string s;
    // Takes two digits per byte; an odd digit at the end is ignored. std::stoi throws if a pair
    // does not start with a hex digit, so the text must be hex.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int v = std::stoi(hex.substr(i, 2), nullptr, 16);
        // Bytes outside 0x20..0x7E become a dot, so control characters never reach the terminal:
        // "1a5046" gives ".PF".
        s += v >= 0x20 && v < 0x7F ? std::string(1, static_cast<char>(v)) : ".";
    }
    return s;
}

// Value of register r, or -1 when the scenario has no entry for it or marks it not valid. Callers
// test for a negative result before they use the value as a mask, count or state.
int reg(const json& regs, int r)
{
    char k[16];
    // Must match the scenario's key spelling exactly: 0x and two lower-case digits, such as
    // "0x1f".
    std::snprintf(k, sizeof k, "0x%02x", r & 0xFF);
    auto it = regs.find(k);
    return it == regs.end() || !(*it)["valid"].get<bool>() ? -1 : (*it)["value"].get<int>();
}

std::string regText(const json& regs, int r)
{
    int v = reg(regs, r);
    if (v < 0) return "--";
    char b[16];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

// When the last board reset was and why: "never", or the time and the
// time-out that ran out.
std::string lastResetText(const json& w)
{
    const int64_t t = w["lastResetTime"].get<int64_t>();
    if (w["resets"].get<unsigned>() == 0 || t <= 0) return "never";
    // The time-out is optional in the scenario. With it the text reads "when its 30 s time-out ran
    // out", without it just "when its time-out ran out". The contains() test is needed because
    // operator[] on a const object must not be given a missing key.
    const json* timeout = w.contains("lastResetTimeout") ? &w["lastResetTimeout"] : nullptr;
    return localTime(t) + ", when its " + (timeout ? std::to_string(timeout->get<int>()) + " s " : "") +
           "time-out ran out";
}

void printWatchdogLines(const json& w)
{
    if (w["running"].get<bool>()) {
        const json& rem = w["remaining"];
        std::printf("  running, %.1f s left of %d s\n", rem.is_null() ? 0.0 : rem.get<double>(),
                    w["count"].get<int>());
    } else {
        std::printf("  stopped, time-out %d s (time base %d)\n", w["count"].get<int>(),
                    w["timeBase"].get<int>());
    }
    std::printf("  board resets by the watchdog: %u, last %s\n", w["resets"].get<unsigned>(),
                lastResetText(w).c_str());
}

// Power supplies from their status sensors: presence and the named
// STATUS_WORD summary bits.
void printPsuLines(const json& sensors)
{
    using namespace ztksim::detail;
    for (int psu = 1; psu <= kPsuCount; ++psu) {
        // The sensor number is used as a position in the array, so the scenario has to list its
        // sensors in ID order without gaps.
        const json& status = sensors[psuStatusSensor(psu)];
        if (!status["present"].get<bool>()) {
            std::printf("  PSU %d  absent\n", psu);
            continue;
        }
        // The cast keeps the low 16 bits, the width of STATUS_WORD: "8192" becomes 0x2000.
        const unsigned word =
            static_cast<uint16_t>(std::strtol(status["text"].get<std::string>().c_str(), nullptr, 10));
        std::string faults;
        for (const PsuFaultBit& b : kPsuFaults)
            if (word & b.bit) faults += (faults.empty() ? "" : ", ") + std::string(b.name);
        std::printf("  PSU %d  present, status word 0x%04X (%s)\n", psu, word,
                    faults.empty() ? "no fault" : faults.c_str());
    }
}

// Each controller's settings in words: the pairs that bypass and the ports
// that disconnect in each situation, and its three timers.
void printBypassLines(const json& slots)
{
    using ztksim::detail::timerBase;
    bool any = false;
    for (const json& s : slots) {
        if (s["controller"].is_null()) continue;
        any = true;
        const json& k = s["controller"];
        const json& regs = k["registers"];
        const int n = s["slot"].get<int>();
        // Register 0x14 being readable is taken as the sign that this controller can disconnect
        // ports; it also decides whether the timers below list a disconnect effect.
        const bool disconnect = reg(regs, 0x14) >= 0;
        std::printf("  slot %d (%s)\n", n, n == 0 ? "mainboard" : "card");
        std::printf("    bypass      system off: %s; just on: %s; run time: %s\n",
                    maskText(reg(regs, 0x10), "pairs").c_str(), maskText(reg(regs, 0x11), "pairs").c_str(),
                    maskText(reg(regs, 0x12), "pairs").c_str());
        if (disconnect)
            std::printf("    disconnect  just on: %s; run time: %s\n",
                        maskText(reg(regs, 0x13), "ports").c_str(),
                        maskText(reg(regs, 0x14), "ports").c_str());
        else
            std::printf("    disconnect  not on this controller\n");
        for (int t = 1; t <= 3; ++t) {
            static const char* const kStates[] = {"idle", "running", "run out"};
            // Each timer has a block of registers from its base: state at +0, pairs to bypass at
            // +1, count at +2 and ports to disconnect at +6.
            const int b = timerBase(t);
            const int st = reg(regs, b);
            const int count = reg(regs, b + 2);
            // Timer 3 counts in steps of 5 s, the others in seconds: a count of 12 is 60 s on
            // timer 3 and 12 s on timer 1.
            const int unit = t == 3 ? 5 : 1;
            // A state outside 0..2 is shown as its raw register value, for example "state 07", or
            // "state --" when the register cannot be read.
            std::string state = st >= 0 && st <= 2 ? kStates[st] : "state " + regText(regs, b);
            if (st == 1) {
                // The registers hold only the state and the set count; the time left comes from
                // the controller's timers list, matched by timer number. A null there means the
                // timer runs without end.
                for (const json& run : k["timers"])
                    if (run["timer"].get<int>() == t) {
                        char left[48];
                        if (run["remaining"].is_null())
                            std::snprintf(left, sizeof left, ", without end");
                        else
                            std::snprintf(left, sizeof left, ", %.1f s left", run["remaining"].get<double>());
                        state += left;
                    }
            }
            std::string effect = "bypass " + maskText(reg(regs, b + 1), "pairs");
            if (disconnect) effect += ", disconnect " + maskText(reg(regs, b + 6), "ports");
            std::printf("    timer %d     %s; count %s (%s s); on running out: %s\n", t, state.c_str(),
                        count < 0 ? "--" : std::to_string(count).c_str(),
                        count < 0 ? "--" : std::to_string(count * unit).c_str(), effect.c_str());
        }
    }
    if (!any) std::printf("  no controller\n");
}

void printEepromLines(const json& slots)
{
    bool any = false;
    for (const json& s : slots) {
        if (s["eeprom"].is_null()) continue;
        any = true;
        const int n = s["slot"].get<int>();
        const json& e = s["eepromSettings"];
        const std::string bytes = s["eeprom"].get<std::string>();
        std::string first;
        // Shows the first 16 bytes, each as two digits with a space between. The second condition
        // stops early when the stored content is shorter.
        for (size_t i = 0; i < 16 && 2 * i + 1 < bytes.size(); ++i)
            first += (i ? " " : "") + bytes.substr(2 * i, 2);
        // The cast to unsigned char is required because toupper is undefined for negative char
        // values.
        for (char& c : first) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Slot 0, the mainboard, has its EEPROM at 0xAE; cards have theirs at 0xAC. The write
        // cycle is stored in microseconds, so 5000 prints as 5 ms.
        std::printf("  %-4d 0x%02X  write cycle %g ms, %s, %s; 00: %s\n", n, n == 0 ? 0xAE : 0xAC,
                    e["writeCycleUs"].get<int>() / 1000.0,
                    e["writeProtect"].get<bool>() ? "write-protected" : "writable",
                    e["silent"].get<bool>() ? "silent" : "answers", first.c_str());
    }
    if (!any) std::printf("  none\n");
}

void printFaultLines(const json& f)
{
    bool any = false;
    for (const json& d : f["driver"]) {
        any = true;
        // A negative count means the fault stays in force; otherwise it is the number of calls it
        // still applies to. The transfer faults below use the same convention.
        int t = d["times"].get<int>();
        std::printf("  driver %s returns %d, %s\n", d["function"].get<std::string>().c_str(),
                    d["result"].get<int>(),
                    t < 0 ? "always" : ("next " + std::to_string(t) + " calls").c_str());
    }
    for (const json& d : f["transfers"]) {
        any = true;
        int t = d["times"].get<int>();
        int r = d["reg"].get<int>();
        // Default text for a negative register, which means the fault applies whatever register is
        // addressed.
        char which[24] = "any register";
        if (r >= 0) std::snprintf(which, sizeof which, "register 0x%02X", r & 0xFF);
        std::printf("  transfers to 0x%02X in slot %d, %s: %d, %s\n", d["addr"].get<int>(),
                    d["slot"].get<int>(), which, d["result"].get<int>(),
                    t < 0 ? "always" : ("next " + std::to_string(t)).c_str());
    }
    for (const json& d : f["switch"]) {
        any = true;
        std::printf("  multiplexer switch to slot %d fails with %d\n", d["slot"].get<int>(),
                    d["result"].get<int>());
    }
    const json& lcm = f["lcm"];
    // The three LCD settings are independent and can be combined on one line; a delay of 0 ms
    // counts as no fault.
    if (lcm["silent"].get<bool>() || lcm["badCrc"].get<bool>() || lcm["slowMs"].get<int>()) {
        any = true;
        std::printf("  LCD module:%s%s", lcm["silent"].get<bool>() ? " answers nothing" : "",
                    lcm["badCrc"].get<bool>() ? " answers with a damaged CRC" : "");
        if (lcm["slowMs"].get<int>()) std::printf(" answers %d ms late", lcm["slowMs"].get<int>());
        std::printf("\n");
    }
    if (!any) std::printf("  none\n");
}

// Indexed by the cursor style 0..3; printLcmLines checks the range first.
const char* const kCursorStyles[] = {"no cursor", "blinking block", "underscore",
                                     "blinking block and underscore"};

// The module's screen in a box, one row of the box per line.
void printLcmLines(const json& m)
{
    if (!m["present"].get<bool>()) {
        std::printf("  not fitted\n");
        return;
    }
    const json& cursor = m["cursor"];
    const int style = cursor["style"].get<int>();
    std::printf("  %s at %u baud, backlight %d %%, contrast %d\n", m["version"].get<std::string>().c_str(),
                m["baud"].get<unsigned>(), m["backlight"].get<int>(), m["contrast"].get<int>());
    std::printf("  cursor at column %d, row %d (%s)\n", cursor["column"].get<int>(), cursor["row"].get<int>(),
                style >= 0 && style <= 3 ? kCursorStyles[style] : "unknown style");
    // The frame is as wide as the module's column count. The lines are printed without padding, so
    // the right edge is straight only if each line holds exactly that many characters.
    const std::string edge = "  +" + std::string(m["columns"].get<size_t>(), '-') + "+\n";
    std::fputs(edge.c_str(), stdout);
    for (const json& line : m["lines"]) std::printf("  |%s|\n", line.get<std::string>().c_str());
    std::fputs(edge.c_str(), stdout);
}

}  // namespace

// Parses the scenario once and prints it section by section to standard output, sharing the line
// printers with the single-section functions below. Malformed JSON throws from parse(). The parsed
// object is const, so each key read with operator[] has to be present; optional parts are expected
// as null, not left out.
void printBoard(const std::string& scenarioJson, const std::string& statePath)
{
    const json j = json::parse(scenarioJson);
    std::printf("Simulated VXA-2260 board (%s)\n", statePath.c_str());
    // The word "never" from lastResetText is compared as a marker here, so its spelling must match
    // in both functions.
    const std::string lastReset = lastResetText(j["watchdog"]);
    std::printf("Last reset  %s\n\n", lastReset == "never" ? "none since the board was made"
                                                           : ("by the watchdog, " + lastReset).c_str());

    const json& fw = j["firmware"];
    std::printf("Firmware\n  BIOS ID %s (%s)\n", fw["biosId"].get<std::string>().c_str(),
                fw["layout"].get<std::string>().c_str());
    std::printf("  /dev/mem %s, release file %s\n", fw["devMem"].get<bool>() ? "allowed" : "denied",
                fw["release"].get<std::string>().c_str());
    // The variable is stored as hex digits, two per byte, hence the halved length in the output.
    if (fw["uefi"].is_null())
        std::printf("  UEFI variable PFID: none\n");
    else
        std::printf("  UEFI variable PFID: %zu bytes \"%s\"\n", fw["uefi"].get<std::string>().size() / 2,
                    printable(fw["uefi"].get<std::string>()).c_str());

    std::printf("\nSensors\n  %-3s %-29s %-12s %s\n", "ID", "Name", "Driver text", "Reading");
    for (const json& s : j["sensors"]) {
        const int id = s["id"].get<int>();
        const std::string text = s["text"].get<std::string>();
        if (s["present"].get<bool>())
            std::printf("  %-3d %-29s %-12s %s\n", id, s["name"].get<std::string>().c_str(), text.c_str(),
                        reading(id, text).c_str());
        else
            std::printf("  %-3d %-29s %s\n", id, s["name"].get<std::string>().c_str(), "(absent)");
    }

    const json& c = j["case"];
    // An open case shows the latch as set even when the stored latched flag is false.
    std::printf("\nCase        %s, latch %s\n", c["open"].get<bool>() ? "open" : "closed",
                c["open"].get<bool>() || c["latched"].get<bool>() ? "set" : "clear");
    int swr = j["resetButton"].get<int>();
    std::printf("Reset key   %s\n",
                swr ? ("press pending (reads " + std::to_string(swr) + ")").c_str() : "no press pending");
    const json& g = j["gpio"];
    const unsigned gpi = g["gpi"].get<unsigned>(), gpo = g["gpo"].get<unsigned>();
    const bool loop = g["loopback"].get<bool>();
    // With loopback on, the low four inputs are replaced by the low four outputs and the upper
    // bits stay: inputs 0xF3 with outputs 0x05 show as 0xF5.
    std::printf("GPIO        inputs 0x%02X, outputs 0x%02X, loopback %s\n",
                loop ? (gpi & ~0x0Fu) | (gpo & 0x0Fu) : gpi, gpo,
                loop ? "on (inputs 1..4 read outputs 1..4)" : "off");
    int led = j["led"].get<int>();
    std::printf("LED         %d (%s)\n", led, led >= 0 && led <= 2 ? kLedNames[led] : "unknown mode");
    std::printf("Watchdog\n");
    printWatchdogLines(j["watchdog"]);

    int mux = j["mux"].get<int>();
    // Multiplexer position 0 means that no slot is selected.
    std::printf("\nSMBus (multiplexer 0xE6 on %s)\n",
                mux ? ("slot " + std::to_string(mux)).c_str() : "no slot");
    std::printf("  %-4s %-18s %-20s %-16s %s\n", "Slot", "Devices", "Bypass controller", "10 11 12 13 14",
                "Timers 1/2/3");
    // One flag per slot 0..8. The slot number from the scenario is used as the index unchecked, so
    // it must lie in that range.
    bool shown[9] = {};
    for (const json& s : j["slots"]) {
        int n = s["slot"].get<int>();
        shown[n] = true;
        std::string devices = n == 0 ? "mainboard" : "card";
        if (!s["eeprom"].is_null()) devices += " + EEPROM";
        std::string ctl = "none", settings, timers;
        if (!s["controller"].is_null()) {
            const json& k = s["controller"];
            const json& regs = k["registers"];
            ctl = "v" + std::to_string(k["version"][0].get<int>()) + "." +
                  std::to_string(k["version"][1].get<int>()) +
                  (k["portDisconnect"].get<bool>() ? " disconnect" : " no disconnect");
            // Five fields in the order of the column heading, such as "03 00 00 -- --" when the
            // last two registers cannot be read.
            for (int r = 0x10; r <= 0x14; ++r) settings += regText(regs, r) + (r < 0x14 ? " " : "");
            for (int t = 1; t <= 3; ++t) {
                static const char* const states[] = {"idle", "running", "expired"};
                // State registers 0x20, 0x30 and 0x40 for timers 1, 2 and 3. A missing register
                // reads as -1 and shows as "?".
                int st = reg(regs, 0x10 + 0x10 * t);
                timers += (t > 1 ? "/" : "") + std::string(st >= 0 && st <= 2 ? states[st] : "?");
            }
        }
        std::printf("  %-4d %-18s %-20s %-16s %s\n", n, devices.c_str(), ctl.c_str(), settings.c_str(),
                    timers.c_str());
    }
    // Starts at 1 because slot 0 is the mainboard and is not a card slot that could be empty.
    for (int n = 1; n < 9; ++n)
        if (!shown[n]) std::printf("  %-4d %s\n", n, "empty");

    std::printf("\nLAN bypass\n");
    printBypassLines(j["slots"]);

    std::printf("\nEEPROMs (256 bytes each)\n");
    printEepromLines(j["slots"]);

    std::printf("\nPower supplies\n");
    printPsuLines(j["sensors"]);

    std::printf("\nLCD module\n");
    printLcmLines(j["lcm"]);

    std::printf("\nFaults\n");
    printFaultLines(j["faults"]);
}

void printLcm(const std::string& scenarioJson)
{
    const json j = json::parse(scenarioJson);
    std::printf("LCD module\n");
    printLcmLines(j["lcm"]);
}

// Power-supply IDs are tested first and wrap by the block size, so the same place in every
// supply's block gets the same kind: kPsuFirstSensor plus one whole block is again a status word.
// Lower IDs go through the board ranges. The reference points to constant data and stays valid for
// the whole run.
const SensorKind& sensorKind(int id)
{
    using ztksim::detail::kPsuFirstSensor;
    if (id >= kPsuFirstSensor) return kPsuSensors[(id - kPsuFirstSensor) % ztksim::detail::kPsuSensors];
    for (const SensorRange& r : kBoardSensors)
        if (id <= r.last) return r.kind;
    // Reached only by an ID above the last board range and below kPsuFirstSensor, so that each ID
    // has a kind.
    return kBoardSensors[0].kind;
}

std::string timeText(double unixSeconds, bool millis)
{
    // The cast drops the fraction; the milliseconds are later computed from what it dropped, so
    // 12.5 gives second 12 and ".500".
    const time_t whole = static_cast<time_t>(unixSeconds);
    struct tm tm;
    localtime_r(&whole, &tm);
    char b[48];
    const size_t n = strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
    // Appends at b + n, over the terminator strftime wrote. The cap at 999 keeps the field at
    // three digits.
    if (millis)
        std::snprintf(b + n, sizeof b - n, ".%03d",
                      std::min(999, static_cast<int>((unixSeconds - static_cast<double>(whole)) * 1000)));
    return b;
}

// Takes the whole scenario, not just the supplies, because printPsuLines finds each status sensor
// by its position in the full sensor list.
void printPsus(const std::string& scenarioJson)
{
    const json j = json::parse(scenarioJson);
    std::printf("Power supplies\n");
    printPsuLines(j["sensors"]);
}

void printWatchdog(const std::string& scenarioJson)
{
    const json j = json::parse(scenarioJson);
    std::printf("Watchdog\n");
    printWatchdogLines(j["watchdog"]);
}

void printFaults(const std::string& scenarioJson)
{
    const json j = json::parse(scenarioJson);
    std::printf("Faults\n");
    printFaultLines(j["faults"]);
}

}  // namespace ztksimtool
