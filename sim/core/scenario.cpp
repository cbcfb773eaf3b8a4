// scenario.cpp - the board as JSON: {"format": "ztksim-scenario",
// "version": 1, ...}.  Sections left out of a scenario keep the default
// board's values; a "slots" list names every slot that holds a device.
#include "scenario.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "lcm.hpp"
#include "model.hpp"

namespace ztksim::detail {
namespace {

using json = nlohmann::ordered_json;

// Written as the "format" member and compared exactly on reading, so changing this text makes
// files saved before the change unreadable.
constexpr const char* kFormat = "ztksim-scenario";

// A name's index is the stored layout number, so the order must follow the values of
// FirmwareLayout. Another name also needs the clamp to 0..2 in scenarioToJson widened, or that
// layout would be saved under the name at index 2.
const char* const kLayoutNames[] = {"tagged", "fixed-offset", "none"};
// Indexed by the model's release number in the same way as the layout names, with the same clamp
// on writing.
const char* const kReleaseNames[] = {"none", "centos", "lsb"};

// --- writing ------------------------------------------------------------------

std::string hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        // High digit first, the order bytesFromHex expects: 0xA5 becomes "a5".
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 0x0F]);
    }
    return s;
}

// Gives the one-byte, two-digit form that registerKey demands: register 16 becomes "0x10". The
// mask keeps the key at four characters whatever int is passed.
std::string regKey(int reg)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%02x", reg & 0xFF);
    return b;
}

// Copies a fixed-size text field up to its NUL, or up to max bytes when there is none, so a field
// that fills its array without a terminator is not read past its end.
std::string bounded(const char* s, size_t max)
{
    return std::string(s, strnlen(s, max));
}

// JSON has no number for infinity, so a countdown without end is written as null. A deadline that
// has passed but has not been settled yet gives a negative difference, which is written as 0.
json remainingJson(double remaining)
{
    return std::isfinite(remaining) ? json(std::max(0.0, remaining)) : json(nullptr);  // null: no end
}

// The F-segment as its non-zero runs (short zero gaps merged), since the
// image is mostly empty.
json imageJson(const uint8_t* fseg)
{
    // Each run holds an offset and its bytes in hex. Bytes outside the runs need no entry because
    // readFirmware clears the image before it copies the runs in.
    json runs = json::array();
    size_t i = 0;
    while (i < kFsegSize) {
        if (!fseg[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        size_t zeros = 0;
        // Looks ahead until 16 zeros in a row or the end of the image. A gap of up to 15 zeros
        // stays inside the run, while 16 start a new one. Non-zero bytes at 0x10 and 0x18 alone
        // give one run at offset 16 that is 9 bytes long.
        for (size_t j = i; j < kFsegSize && zeros < 16; ++j) {
            if (fseg[j]) {
                // Moves only on a non-zero byte, so the zeros scanned after the last one are left
                // out of the run.
                end = j + 1;
                zeros = 0;
            } else {
                ++zeros;
            }
        }
        runs.push_back({{"offset", i}, {"hex", hex(fseg + i, end - i)}});
        // The byte at i was non-zero, so end is at least i + 1 and the outer loop moves on each
        // time.
        i = end;
    }
    return runs;
}

// Takes the board time so that timer deadlines can be written as time left, which still has a
// meaning when the file is loaded at another time.
json controllerJson(const Controller& c, double now)
{
    json j;
    const ControllerDef& d = c.def;
    j["version"] = {d.version[0], d.version[1]};
    j["modules"] = d.modules;
    j["systemOffPairs"] = d.systemOffPairs;
    j["justOnPairs"] = d.justOnPairs;
    j["runtimePairs"] = d.runtimePairs;
    j["timer1Max"] = d.timer1Max;
    j["timer2Max"] = d.timer2Max;
    j["timer3Max"] = d.timer3Max;
    j["portDisconnect"] = d.portDisconnect != 0;
    json regs = json::object();
    json saved = json::object();
    for (int r = 0; r < kRegCount; ++r) {
        // A register is left out only when its value and its valid flag are both zero, which is
        // what readController gives a register that is not listed. An invalid register with a
        // leftover value is therefore kept.
        if (c.valid[r] || c.value[r]) regs[regKey(r)] = {{"value", c.value[r]}, {"valid", c.valid[r] != 0}};
        if (c.saved[r]) saved[regKey(r)] = c.saved[r];
    }
    // Both objects are written even when empty. If "registers" were missing, the reader would keep
    // the factory registers, and if "saved" were missing, it would copy the current registers.
    j["registers"] = regs;
    j["saved"] = saved;
    json timers = json::array();
    for (int n = 1; n <= 3; ++n)
        if (c.value[timerBase(n)] == TimerRunning)
            timers.push_back({{"timer", n}, {"remaining", remainingJson(timerRemaining(c, n, now))}});
    j["timers"] = timers;
    return j;
}

// --- reading ------------------------------------------------------------------

[[noreturn]] void fault(const std::string& where, const std::string& what)
{
    // Throws for all the checks below, with the path of the offending value in front, as in
    // "scenario: sensors[3].id: too large". It does not return, so callers use pointers and values
    // after a check without an else branch.
    throw std::invalid_argument("scenario: " + where + ": " + what);
}

// Returns null only for a missing key. A member whose value is JSON null gives a real pointer, so
// callers can tell the two apart. The pointer refers into obj and must not outlive it.
const json* member(const json& obj, const char* key)
{
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

const json& object(const json& j, const std::string& where)
{
    if (!j.is_object()) fault(where, "expected an object");
    return j;
}

const json& array(const json& j, const std::string& where)
{
    if (!j.is_array()) fault(where, "expected a list");
    return j;
}

// Both bounds are inclusive. A number written with a fraction or exponent, such as 1.0, is refused
// because the parser stores it as floating point.
int64_t integer(const json& j, const std::string& where, int64_t lo, int64_t hi)
{
    if (!j.is_number_integer()) fault(where, "expected an integer");
    // Compared before the conversion to a signed type: 18446744073709551615 would turn into -1,
    // which a fault's "times" accepts.
    if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(hi)) fault(where, "too large");
    const int64_t v = j.get<int64_t>();
    if (v < lo || v > hi) fault(where, "expected " + std::to_string(lo) + ".." + std::to_string(hi));
    return v;
}

bool boolean(const json& j, const std::string& where)
{
    if (!j.is_boolean()) fault(where, "expected true or false");
    return j.get<bool>();
}

// Reads a duration in seconds, whole or fractional. Null is refused here, so a caller that takes
// null as "no end" has to test for it first.
double number(const json& j, const std::string& where)
{
    if (!j.is_number()) fault(where, "expected a number");
    const double v = j.get<double>();
    if (!std::isfinite(v) || v < 0) fault(where, "expected a number of seconds, 0 or more");
    return v;
}

// The limit counts bytes, not characters on screen, and leaves out the terminator; callers with a
// fixed array pass its size less one. An embedded NUL is refused because the result is handed on
// as a C string, which would end there.
std::string text(const json& j, const std::string& where, size_t max)
{
    if (!j.is_string()) fault(where, "expected a text");
    std::string s = j.get<std::string>();
    if (s.size() > max || s.find('\0') != std::string::npos)
        fault(where, "longer than " + std::to_string(max) + " characters or holds a NUL");
    return s;
}

// Returns raw bytes in a string. They may include NULs, so callers must go by size() and not treat
// the result as a C string. The limit is in bytes, which is twice as many digits.
std::string bytesFromHex(const json& j, const std::string& where, size_t max)
{
    if (!j.is_string()) fault(where, "expected a text of hex digits");
    const std::string& s = j.get_ref<const std::string&>();
    if (s.size() % 2 || s.size() / 2 > max)
        fault(where, "expected an even number of hex digits, at most " + std::to_string(2 * max));
    std::string out;
    for (size_t i = 0; i < s.size(); i += 2) {
        unsigned v = 0;
        for (size_t k = i; k < i + 2; ++k) {
            const char c = s[k];
            // Digits of either case give 0..15, and 16 marks any other character for the check
            // below.
            unsigned d = c >= '0' && c <= '9'   ? c - '0'
                         : c >= 'a' && c <= 'f' ? c - 'a' + 10
                         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                : 16;
            if (d == 16) fault(where, "expected hex digits");
            // For "3f", v goes from 0 to 3 and then to 3 * 16 + 15 = 63.
            v = v * 16 + d;
        }
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// Returns the index of an exact, case-sensitive match, which is the number the model stores. The
// table's length is deduced from the array, so a longer table needs no change here.
template <size_t N>
int named(const json& j, const std::string& where, const char* const (&names)[N])
{
    if (j.is_string())
        for (size_t i = 0; i < N; ++i)
            if (j.get_ref<const std::string&>() == names[i]) return static_cast<int>(i);
    // Reached for an unknown name and for a value that is no text, so both get the list of
    // accepted names, for example "tagged, fixed-offset, none".
    std::string list;
    for (size_t i = 0; i < N; ++i) list += (i ? ", " : "") + std::string(names[i]);
    fault(where, "expected one of " + list);
}

int registerKey(const std::string& key, const std::string& where)
{
    // Two hex digits and nothing else: sscanf's %x would take a sign
    // ("0x-2") and give an index outside the register file.
    if (key.size() != 4 || key.compare(0, 2, "0x") != 0 ||
        !std::isxdigit(static_cast<unsigned char>(key[2])) ||
        !std::isxdigit(static_cast<unsigned char>(key[3])))
        fault(where, "register keys are written 0x00..0xff");
    // Gives 0..255; stoi cannot throw here, since both digits were checked. Upper-case digits pass
    // as well, so "0x1f" and "0x1F" are two keys for register 31, and the one later in the file
    // wins.
    return static_cast<int>(std::stoi(key.substr(2), nullptr, 16));
}

// Calls f(value, path) for a member that exists.
template <class F>
void with(const json& obj, const char* key, const std::string& where, F f)
{
    // A missing key leaves the target as it was, which is how values left out keep their defaults.
    // A null member still reaches f, so f has to accept or refuse it. The path gets no leading dot
    // at the top level: "firmware", then "firmware.uefi".
    if (const json* j = member(obj, key)) f(*j, where.empty() ? std::string(key) : where + "." + key);
}

void readFirmware(const json& j, const std::string& where, Model& m)
{
    object(j, where);
    // The ID and layout start from what the model holds, so a scenario that gives only one of them
    // is built with the current value of the other.
    std::string id = bounded(m.biosId, kBiosIdMax);
    FirmwareLayout layout = static_cast<FirmwareLayout>(m.layout);
    with(j, "biosId", where, [&](const json& v, const std::string& w) { id = text(v, w, kBiosIdMax - 1); });
    with(j, "layout", where, [&](const json& v, const std::string& w) {
        layout = static_cast<FirmwareLayout>(named(v, w, kLayoutNames));
    });
    // Has to stay after the ID and layout are read and before the members below, so that a
    // variable or image the scenario spells out has the last word over what is built from those
    // two.
    buildFirmware(m, id, layout);
    with(j, "devMem", where, [&](const json& v, const std::string& w) { m.devMem = boolean(v, w); });
    with(j, "release", where,
         [&](const json& v, const std::string& w) { m.release = named(v, w, kReleaseNames); });
    with(j, "uefi", where, [&](const json& v, const std::string& w) {
        // Null means that the variable does not exist. The old content is cleared in either case,
        // so no bytes of a longer earlier value remain behind a shorter one.
        m.uefiPresent = !v.is_null();
        std::memset(m.uefi, 0, sizeof m.uefi);
        m.uefiLen = 0;
        if (v.is_null()) return;
        const std::string raw = bytesFromHex(v, w, kUefiMax);
        std::memcpy(m.uefi, raw.data(), raw.size());
        m.uefiLen = static_cast<uint32_t>(raw.size());
    });
    with(j, "image", where, [&](const json& v, const std::string& w) {
        // A given image replaces the built one completely, and bytes outside its runs become zero.
        // It does not change the model's BIOS ID or layout, which still come from their own
        // members.
        std::memset(m.fseg, 0, sizeof m.fseg);
        // The call to array() in the loop condition also checks the type before the first element
        // is touched; the other list readers rely on the same pattern.
        for (size_t i = 0; i < array(v, w).size(); ++i) {
            const std::string wi = w + "[" + std::to_string(i) + "]";
            const json& run = object(v[i], wi);
            const json* off = member(run, "offset");
            const json* bytes = member(run, "hex");
            if (!off || !bytes) fault(wi, "a run needs offset and hex");
            const size_t at = static_cast<size_t>(integer(*off, wi + ".offset", 0, kFsegSize - 1));
            // The limit shrinks with the offset so that the copy below cannot pass the end of the
            // image: at kFsegSize - 2 a run may hold two bytes, or four digits. Where runs
            // overlap, the later one wins.
            const std::string raw = bytesFromHex(*bytes, wi + ".hex", kFsegSize - at);
            std::memcpy(m.fseg + at, raw.data(), raw.size());
        }
    });
}

void readSensors(const json& j, const std::string& where, Model& m)
{
    // Sensors are merged by ID into those already in the model. Sensors and members that are not
    // listed keep their values, unlike slots, where the list replaces everything. The set catches
    // an ID that is given twice.
    std::set<int64_t> seen;
    for (size_t i = 0; i < array(j, where).size(); ++i) {
        const std::string wi = where + "[" + std::to_string(i) + "]";
        const json& s = object(j[i], wi);
        const json* id = member(s, "id");
        if (!id) fault(wi, "a sensor needs its id");
        const int n = static_cast<int>(integer(*id, wi + ".id", 0, kSensorCount - 1));
        if (!seen.insert(n).second) fault(wi, "sensor " + std::to_string(n) + " given twice");
        Sensor& sensor = m.sensors[n];
        with(s, "name", wi, [&](const json& v, const std::string& w) {
            copyText(sensor.name, text(v, w, kTextSize - 1).c_str());
        });
        with(s, "text", wi, [&](const json& v, const std::string& w) {
            copyText(sensor.text, text(v, w, kTextSize - 1).c_str());
        });
        with(s, "present", wi, [&](const json& v, const std::string& w) { sensor.present = boolean(v, w); });
    }
}

void readController(const json& j, const std::string& where, Controller& c)
{
    object(j, where);
    // Starts from a default-constructed definition and not from a controller on the default board.
    // The steps after it depend on their order: definition, installation, registers, saved copy,
    // timers.
    BypassController def;
    with(j, "version", where, [&](const json& v, const std::string& w) {
        if (!v.is_array() || v.size() != 2) fault(w, "expected two version bytes");
        def.version[0] = static_cast<uint8_t>(integer(v[0], w + "[0]", 0, 255));
        def.version[1] = static_cast<uint8_t>(integer(v[1], w + "[1]", 0, 255));
    });
    struct ByteField {
        const char* key;
        uint8_t BypassController::*field;
    };
    // Settings that are one byte wide and share the range 0..255. A further one needs a row here
    // and a line in controllerJson, or it is lost when a board is saved and loaded.
    static const ByteField kFields[] = {
        {"modules", &BypassController::modules},
        {"systemOffPairs", &BypassController::systemOffPairs},
        {"justOnPairs", &BypassController::justOnPairs},
        {"runtimePairs", &BypassController::runtimePairs},
        {"timer1Max", &BypassController::timer1Max},
        {"timer2Max", &BypassController::timer2Max},
        {"timer3Max", &BypassController::timer3Max},
    };
    for (const ByteField& f : kFields)
        with(j, f.key, where, [&](const json& v, const std::string& w) {
            def.*f.field = static_cast<uint8_t>(integer(v, w, 0, 255));
        });
    with(j, "portDisconnect", where,
         [&](const json& v, const std::string& w) { def.portDisconnect = boolean(v, w); });

    // Installs the factory state derived from the definition. It must come before the sections
    // below, since it sets the registers, the saved copy and the timers that they replace.
    initController(c, toDef(def));

    with(j, "registers", where, [&](const json& v, const std::string& w) {
        // The section stands for the whole register file: registers it does not list become zero
        // and invalid, not factory values. An entry with a value but no "valid" stays invalid.
        std::memset(c.value, 0, sizeof c.value);
        std::memset(c.valid, 0, sizeof c.valid);
        for (const auto& [key, reg] : object(v, w).items()) {
            const std::string wr = w + "." + key;
            const int r = registerKey(key, wr);
            object(reg, wr);
            with(reg, "value", wr, [&](const json& x, const std::string& wx) {
                c.value[r] = static_cast<uint8_t>(integer(x, wx, 0, 255));
            });
            with(reg, "valid", wr,
                 [&](const json& x, const std::string& wx) { c.valid[r] = boolean(x, wx); });
        }
    });
    // Without a "saved" section the saved configuration equals the current registers. The copy
    // therefore has to follow the registers section, or it would hold the factory values.
    std::memcpy(c.saved, c.value, sizeof c.saved);
    with(j, "saved", where, [&](const json& v, const std::string& w) {
        std::memset(c.saved, 0, sizeof c.saved);
        for (const auto& [key, val] : object(v, w).items())
            c.saved[registerKey(key, w + "." + key)] =
                static_cast<uint8_t>(integer(val, w + "." + key, 0, 255));
    });
    // A running timer keeps its time left; one given without it runs from
    // its count, as a start would.
    for (int n = 1; n <= 3; ++n)
        if (c.value[timerBase(n)] == TimerRunning) c.timerDeadline[n] = timerSpan(c, n);
    // Comes after the loop above so that a stated time replaces the full span. The entries do not
    // start anything, since whether a timer runs depends on its state register alone. Until
    // placeScenario adds the board time, timerDeadline holds seconds left and not a point in time.
    with(j, "timers", where, [&](const json& v, const std::string& w) {
        for (size_t i = 0; i < array(v, w).size(); ++i) {
            const std::string wi = w + "[" + std::to_string(i) + "]";
            const json& t = object(v[i], wi);
            const json* n = member(t, "timer");
            if (!n) fault(wi, "a timer needs its number");
            const int k = static_cast<int>(integer(*n, wi + ".timer", 1, 3));
            with(t, "remaining", wi, [&](const json& x, const std::string& wx) {
                c.timerDeadline[k] = x.is_null() ? std::numeric_limits<double>::infinity() : number(x, wx);
            });
        }
    });
}

void readSlots(const json& j, const std::string& where, Model& m)
{
    // The list describes all slots, so the default board's devices are removed first and a slot
    // without an entry ends up empty.
    for (int s = 0; s < kSlotCount; ++s) std::memset(&m.slots[s], 0, sizeof m.slots[s]);
    std::set<int64_t> seen;
    for (size_t i = 0; i < array(j, where).size(); ++i) {
        const std::string wi = where + "[" + std::to_string(i) + "]";
        const json& e = object(j[i], wi);
        const json* n = member(e, "slot");
        if (!n) fault(wi, "an entry needs its slot number");
        const int s = static_cast<int>(integer(*n, wi + ".slot", 0, kSlotCount - 1));
        if (!seen.insert(s).second) fault(wi, "slot " + std::to_string(s) + " given twice");
        Slot& slot = m.slots[s];
        with(e, "controller", wi, [&](const json& v, const std::string& w) {
            // Null leaves the slot's cleared controller in place; scenarioToJson writes it for a
            // slot that holds only an EEPROM.
            if (!v.is_null()) readController(v, w, slot.ctl);
        });
        with(e, "eeprom", wi, [&](const json& v, const std::string& w) {
            if (v.is_null()) return;
            const std::string raw = bytesFromHex(v, w, kEepromSize);
            // bytesFromHex only limits the length from above, so a shorter content has to be
            // refused here; the copy below reads kEepromSize bytes.
            if (raw.size() != kEepromSize) fault(w, "an EEPROM holds 256 bytes");
            std::memcpy(slot.eeprom, raw.data(), kEepromSize);
            slot.eepromPresent = 1;
        });
        with(e, "eepromSettings", wi, [&](const json& v, const std::string& w) {
            object(v, w);
            // Works because "eeprom" was handled just before. The order of the two members in the
            // file does not matter, but the order of these calls does.
            if (!slot.eepromPresent) fault(w, "settings for a slot without an EEPROM");
            with(v, "writeProtect", w,
                 [&](const json& x, const std::string& wx) { slot.eepromProtected = boolean(x, wx); });
            with(v, "silent", w,
                 [&](const json& x, const std::string& wx) { slot.eepromSilent = boolean(x, wx); });
            with(v, "writeCycleUs", w, [&](const json& x, const std::string& wx) {
                slot.eepromWriteUs = static_cast<uint32_t>(integer(x, wx, 0, kEepromMaxWriteUs));
            });
        });
    }
}

json lcmJson(const LcmModule& m)
{
    const json lines = lcmScreen(m, LcmScreen::Now), boot = lcmScreen(m, LcmScreen::Boot);
    return {{"present", m.present != 0},
            {"version", bounded(m.version, kLcmVersionSize)},
            {"rows", m.rows},
            {"columns", m.columns},
            {"lines", lines},
            {"cursor", {{"column", m.cursorColumn}, {"row", m.cursorRow}, {"style", m.cursorStyle}}},
            {"backlight", m.backlight},
            {"contrast", m.contrast},
            {"baud", m.baud},
            {"boot",
             {{"lines", boot},
              {"cursorStyle", m.bootCursorStyle},
              {"backlight", m.bootBacklight},
              {"contrast", m.bootContrast}}}};
}

// Lines of the screen: at most `rows` texts of at most `columns`
// characters, each padded with blanks.
void readLcmLines(const json& v, const std::string& w, const LcmModule& m,
                  char (&out)[kLcmMaxRows][kLcmMaxColumns])
{
    if (array(v, w).size() > m.rows) fault(w, "more lines than the module has rows");
    std::memset(out, ' ', sizeof out);
    for (size_t r = 0; r < v.size(); ++r) {
        const std::string line = text(v[r], w + "[" + std::to_string(r) + "]", m.columns);
        std::memcpy(out[r], line.data(), line.size());
    }
}

void readLcm(const json& j, const std::string& where, LcmModule& m)
{
    object(j, where);
    auto byte = [](const json& v, const std::string& w, int hi) {
        return static_cast<uint8_t>(integer(v, w, 0, hi));
    };
    with(j, "present", where, [&](const json& v, const std::string& w) { m.present = boolean(v, w); });
    with(j, "version", where, [&](const json& v, const std::string& w) {
        const std::string t = text(v, w, kLcmVersionSize);
        std::memset(m.version, 0, sizeof m.version);
        std::memcpy(m.version, t.data(), t.size());
    });
    with(j, "rows", where, [&](const json& v, const std::string& w) { m.rows = byte(v, w, kLcmMaxRows); });
    with(j, "columns", where,
         [&](const json& v, const std::string& w) { m.columns = byte(v, w, kLcmMaxColumns); });
    if (m.rows == 0 || m.columns == 0) fault(where, "a module has at least one row and one column");
    with(j, "lines", where, [&](const json& v, const std::string& w) { readLcmLines(v, w, m, m.lines); });
    with(j, "cursor", where, [&](const json& v, const std::string& w) {
        object(v, w);
        with(v, "column", w,
             [&](const json& x, const std::string& wx) { m.cursorColumn = byte(x, wx, m.columns - 1); });
        with(v, "row", w,
             [&](const json& x, const std::string& wx) { m.cursorRow = byte(x, wx, m.rows - 1); });
        with(v, "style", w, [&](const json& x, const std::string& wx) {
            m.cursorStyle = byte(x, wx, ztklcm::kMaxCursorStyle);
        });
    });
    with(j, "backlight", where,
         [&](const json& v, const std::string& w) { m.backlight = byte(v, w, ztklcm::kMaxBacklight); });
    with(j, "contrast", where, [&](const json& v, const std::string& w) { m.contrast = byte(v, w, 255); });
    with(j, "baud", where, [&](const json& v, const std::string& w) {
        const int64_t baud = integer(v, w, 0, UINT32_MAX);
        if (std::none_of(std::begin(ztklcm::kBaudRates), std::end(ztklcm::kBaudRates),
                         [&](const ztklcm::BaudCode& b) { return b.baud == baud; }))
            fault(w, "the module runs at 19200 or 115200 baud");
        m.baud = static_cast<uint32_t>(baud);
    });
    with(j, "boot", where, [&](const json& v, const std::string& w) {
        object(v, w);
        with(v, "lines", w,
             [&](const json& x, const std::string& wx) { readLcmLines(x, wx, m, m.bootLines); });
        with(v, "cursorStyle", w, [&](const json& x, const std::string& wx) {
            m.bootCursorStyle = byte(x, wx, ztklcm::kMaxCursorStyle);
        });
        with(v, "backlight", w, [&](const json& x, const std::string& wx) {
            m.bootBacklight = byte(x, wx, ztklcm::kMaxBacklight);
        });
        with(v, "contrast", w,
             [&](const json& x, const std::string& wx) { m.bootContrast = byte(x, wx, 255); });
    });
}

void readLcmFaults(const json& j, const std::string& where, LcmModule& m)
{
    object(j, where);
    with(j, "silent", where, [&](const json& v, const std::string& w) { m.silent = boolean(v, w); });
    with(j, "badCrc", where, [&](const json& v, const std::string& w) { m.badCrc = boolean(v, w); });
    with(j, "slowMs", where, [&](const json& v, const std::string& w) {
        m.slowMs = static_cast<uint32_t>(integer(v, w, 0, kLcmMaxSlowMs));
    });
}

void readFaults(const json& j, const std::string& where, Model& m)
{
    object(j, where);
    auto times = [](const json& v, const std::string& w) {
        const int64_t t = integer(v, w, -1, std::numeric_limits<int32_t>::max());
        if (t == 0) fault(w, "times is -1 (always) or a positive count");
        return static_cast<int32_t>(t);
    };
    with(j, "driver", where, [&](const json& v, const std::string& w) {
        if (array(v, w).size() > kMaxFaults) fault(w, "too many faults");
        for (size_t i = 0; i < v.size(); ++i) {
            const std::string wi = w + "[" + std::to_string(i) + "]";
            const json& f = object(v[i], wi);
            const json* fn = member(f, "function");
            const json* res = member(f, "result");
            if (!fn || !res) fault(wi, "a driver fault needs function and result");
            const int idx = functionIndex(text(*fn, wi + ".function", 64));
            if (idx < 0) fault(wi + ".function", "unknown driver function");
            const int r = static_cast<int>(integer(*res, wi + ".result", INT32_MIN, INT32_MAX));
            if (r == 0) fault(wi + ".result", "an injected failure needs a non-zero result");
            DriverFault d{idx, r, -1};
            with(f, "times", wi, [&](const json& x, const std::string& wx) { d.remaining = times(x, wx); });
            m.driverFaults[i] = d;
        }
        noteDriverFaults(m);
    });
    with(j, "transfers", where, [&](const json& v, const std::string& w) {
        if (array(v, w).size() > kMaxFaults) fault(w, "too many faults");
        for (size_t i = 0; i < v.size(); ++i) {
            const std::string wi = w + "[" + std::to_string(i) + "]";
            const json& f = object(v[i], wi);
            const json* slot = member(f, "slot");
            const json* addr = member(f, "addr");
            if (!slot || !addr) fault(wi, "a transfer fault needs slot and addr");
            TransferFault t{1,
                            static_cast<int32_t>(integer(*slot, wi + ".slot", 0, kSlotCount - 1)),
                            static_cast<int32_t>(integer(*addr, wi + ".addr", 0, 255)),
                            -1,
                            -1,
                            -1};
            with(f, "reg", wi, [&](const json& x, const std::string& wx) {
                t.reg = static_cast<int32_t>(integer(x, wx, -1, 255));
            });
            with(f, "times", wi, [&](const json& x, const std::string& wx) { t.remaining = times(x, wx); });
            with(f, "result", wi, [&](const json& x, const std::string& wx) {
                t.result = static_cast<int32_t>(integer(x, wx, INT32_MIN, -1));
            });
            m.transferFaults[i] = t;
        }
    });
    with(j, "lcm", where, [&](const json& v, const std::string& w) { readLcmFaults(v, w, m.lcm); });
    with(j, "switch", where, [&](const json& v, const std::string& w) {
        for (size_t i = 0; i < array(v, w).size(); ++i) {
            const std::string wi = w + "[" + std::to_string(i) + "]";
            const json& f = object(v[i], wi);
            const json* slot = member(f, "slot");
            const json* res = member(f, "result");
            if (!slot || !res) fault(wi, "a switch fault needs slot and result");
            m.switchFault[integer(*slot, wi + ".slot", 0, kSlotCount - 1)] =
                static_cast<int32_t>(integer(*res, wi + ".result", INT32_MIN, -1));
        }
    });
}

}  // namespace

std::string scenarioToJson(const Model& m, double now)
{
    json j;
    j["format"] = kFormat;
    j["version"] = kScenarioVersion;
    json fw;
    fw["biosId"] = bounded(m.biosId, kBiosIdMax);
    fw["layout"] = kLayoutNames[std::clamp<int32_t>(m.layout, 0, 2)];
    fw["devMem"] = m.devMem != 0;
    fw["release"] = kReleaseNames[std::clamp<int32_t>(m.release, 0, 2)];
    fw["uefi"] = m.uefiPresent ? json(hex(m.uefi, std::min<size_t>(m.uefiLen, kUefiMax))) : json(nullptr);
    fw["image"] = imageJson(m.fseg);
    j["firmware"] = fw;
    json sensors = json::array();
    for (int i = 0; i < kSensorCount; ++i) {
        const Sensor& s = m.sensors[i];
        sensors.push_back({{"id", i},
                           {"name", bounded(s.name, kTextSize - 1)},
                           {"text", bounded(s.text, kTextSize - 1)},
                           {"present", s.present != 0}});
    }
    j["sensors"] = sensors;
    j["case"] = {{"open", m.caseOpen != 0}, {"latched", m.caseLatched != 0}};
    j["resetButton"] = m.swrPending;
    j["gpio"] = {{"gpi", m.gpi}, {"gpo", m.gpo}, {"loopback", m.loopback != 0}};
    j["led"] = m.led;
    j["watchdog"] = {{"timeBase", m.wdt.timeBase},
                     {"count", m.wdt.count},
                     {"running", m.wdt.running != 0},
                     {"remaining", m.wdt.running ? remainingJson(m.wdt.deadline - now) : json(0.0)},
                     {"resets", m.wdt.resets},
                     {"lastResetTime", m.wdt.lastResetTime},
                     {"lastResetTimeout", m.wdt.lastResetTimeout}};
    j["mux"] = m.muxSlot;
    json slots = json::array();
    for (int s = 0; s < kSlotCount; ++s) {
        const Slot& slot = m.slots[s];
        if (!slot.ctl.present && !slot.eepromPresent) continue;
        json entry = {{"slot", s},
                      {"controller", slot.ctl.present ? controllerJson(slot.ctl, now) : json(nullptr)},
                      {"eeprom", slot.eepromPresent ? json(hex(slot.eeprom, kEepromSize)) : json(nullptr)}};
        if (slot.eepromPresent)
            entry["eepromSettings"] = {{"writeProtect", slot.eepromProtected != 0},
                                       {"silent", slot.eepromSilent != 0},
                                       {"writeCycleUs", slot.eepromWriteUs}};
        slots.push_back(entry);
    }
    j["slots"] = slots;
    j["lcm"] = lcmJson(m.lcm);
    json faults;
    json driver = json::array();
    for (const DriverFault& d : m.driverFaults)
        if (d.function >= 0 && d.function < FunctionCount)
            driver.push_back(
                {{"function", kFunctionNames[d.function]}, {"result", d.result}, {"times", d.remaining}});
    json transfers = json::array();
    for (const TransferFault& t : m.transferFaults)
        if (t.used)
            transfers.push_back({{"slot", t.slot},
                                 {"addr", t.addr},
                                 {"reg", t.reg},
                                 {"times", t.remaining},
                                 {"result", t.result}});
    json sw = json::array();
    for (int s = 0; s < kSlotCount; ++s)
        if (m.switchFault[s]) sw.push_back({{"slot", s}, {"result", m.switchFault[s]}});
    faults["driver"] = driver;
    faults["transfers"] = transfers;
    faults["switch"] = sw;
    faults["lcm"] = {{"silent", m.lcm.silent != 0}, {"badCrc", m.lcm.badCrc != 0}, {"slowMs", m.lcm.slowMs}};
    j["faults"] = faults;
    // Texts of a captured board may hold any bytes; replace what is not
    // UTF-8 so that the file is always valid JSON.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

void scenarioFromJson(const std::string& text_, Model& m)
{
    json j;
    try {
        j = json::parse(text_);
    } catch (const json::exception& e) {
        throw std::invalid_argument(std::string("scenario: not valid JSON: ") + e.what());
    }
    object(j, "the document");
    const json* format = member(j, "format");
    if (!format || !format->is_string() || format->get<std::string>() != kFormat)
        fault("format", std::string("not a ") + kFormat + " file");
    const json* version = member(j, "version");
    if (!version || !version->is_number_integer() || version->get<int64_t>() != kScenarioVersion)
        fault("version", "this simulator reads version " + std::to_string(kScenarioVersion));

    initModel(m);
    try {
        with(j, "firmware", "", [&](const json& v, const std::string& w) { readFirmware(v, w, m); });
        with(j, "sensors", "", [&](const json& v, const std::string& w) { readSensors(v, w, m); });
        with(j, "case", "", [&](const json& v, const std::string& w) {
            object(v, w);
            with(v, "open", w, [&](const json& x, const std::string& wx) { m.caseOpen = boolean(x, wx); });
            with(v, "latched", w,
                 [&](const json& x, const std::string& wx) { m.caseLatched = boolean(x, wx); });
        });
        with(j, "resetButton", "", [&](const json& v, const std::string& w) {
            m.swrPending = static_cast<int32_t>(integer(v, w, INT32_MIN, INT32_MAX));
        });
        with(j, "gpio", "", [&](const json& v, const std::string& w) {
            object(v, w);
            with(v, "gpi", w, [&](const json& x, const std::string& wx) {
                m.gpi = static_cast<uint32_t>(integer(x, wx, 0, UINT32_MAX));
            });
            with(v, "gpo", w, [&](const json& x, const std::string& wx) {
                m.gpo = static_cast<uint32_t>(integer(x, wx, 0, UINT32_MAX));
            });
            with(v, "loopback", w,
                 [&](const json& x, const std::string& wx) { m.loopback = boolean(x, wx); });
        });
        with(j, "led", "", [&](const json& v, const std::string& w) {
            m.led = static_cast<int32_t>(integer(v, w, INT32_MIN, INT32_MAX));
        });
        with(j, "watchdog", "", [&](const json& v, const std::string& w) {
            object(v, w);
            Watchdog& d = m.wdt;
            with(v, "timeBase", w, [&](const json& x, const std::string& wx) {
                d.timeBase = static_cast<int32_t>(integer(x, wx, INT32_MIN, INT32_MAX));
            });
            with(v, "count", w, [&](const json& x, const std::string& wx) {
                d.count = static_cast<int32_t>(integer(x, wx, 0, 0xFFFF));
            });
            with(v, "running", w, [&](const json& x, const std::string& wx) { d.running = boolean(x, wx); });
            d.deadline = d.count;
            with(v, "remaining", w,
                 [&](const json& x, const std::string& wx) { d.deadline = number(x, wx); });
            with(v, "resets", w, [&](const json& x, const std::string& wx) {
                d.resets = static_cast<uint32_t>(integer(x, wx, 0, UINT32_MAX));
            });
            with(v, "lastResetTime", w, [&](const json& x, const std::string& wx) {
                d.lastResetTime = integer(x, wx, 0, INT64_MAX);
            });
            with(v, "lastResetTimeout", w, [&](const json& x, const std::string& wx) {
                d.lastResetTimeout = static_cast<int32_t>(integer(x, wx, 0, 0xFFFF));
            });
        });
        with(j, "mux", "", [&](const json& v, const std::string& w) {
            m.muxSlot = static_cast<int32_t>(integer(v, w, 0, kSlotCount - 1));
        });
        with(j, "slots", "", [&](const json& v, const std::string& w) { readSlots(v, w, m); });
        with(j, "lcm", "", [&](const json& v, const std::string& w) { readLcm(v, w, m.lcm); });
        with(j, "faults", "", [&](const json& v, const std::string& w) { readFaults(v, w, m); });
    } catch (const json::exception& e) {
        throw std::invalid_argument(std::string("scenario: ") + e.what());
    }
}

// Puts a freshly read scenario on the live board. It changes `loaded` as well, so it may be used
// only once for each load; a second call would add the board time to the deadlines again.
void placeScenario(Model& loaded, Model& live)
{
    // The scenario's times left start now, on the live board's clock.
    loaded.clockOffset = live.clockOffset;
    // Uses the live board's clock including its offset: with 5 seconds left and a board time of
    // 1200, the deadline becomes 1205. A timer without end stays at infinity after the addition.
    const double now = boardNow(live);
    if (loaded.wdt.running) loaded.wdt.deadline += now;
    for (Slot& s : loaded.slots)
        for (int n = 1; n <= 3; ++n)
            if (s.ctl.present && s.ctl.value[timerBase(n)] == TimerRunning) s.ctl.timerDeadline[n] += now;
    // Replaces the whole live model, so it comes last, once the offset and the deadlines in
    // `loaded` are final.
    live = loaded;
}

}  // namespace ztksim::detail
