// cmd_board.cpp - the mainboard's own features: info, sensors, led, case,
// reset-button and watchdog.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "boardtables.hpp"
#include "ztk.hpp"
#include "ztkinc.h"

namespace ztk {

namespace {

using ztktools::Quantity;
using ztktools::SensorDef;

// The numbers are joined as they stand, without padding, so 1, 2 and 30 give "1.2.30". runInfo
// uses this for the API library and the board library alike.
std::string versionOf(unsigned major, unsigned minor, unsigned build)
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
}

// --- info ------------------------------------------------------------------

// A feature family and the harmless read that shows whether the board has
// it: -5 means absent.  The reset button and the LCD module have no such
// read (reading the button takes a pending press; opening the module takes
// it from whoever uses it), so info does not probe them.
struct Feature {
    // Member name under "features" in the JSON document; a duplicate would overwrite the earlier
    // entry there.
    const char* key;
    // Heads the text line, and names the feature when runInfo reports a failed probe.
    const char* name;
    // Fills a short description and JSON details when the read succeeds.
    int (*probe)(std::string& detail, json& details);
};

// The order here is the order of the text lines. The probes fill detail and details before anyone
// looks at the result code, so each starts from zeroed locals, and runInfo uses what they filled
// in after ZTK_OK alone.
const Feature kFeatures[] = {
    {"watchdog", "watchdog",
     [](std::string& detail, json& details) {
         WDT_INFO w{};
         const int rc = ZTK_WDT_QueryInfo(&w);
         detail = "up to " + std::to_string(w.uwCountMax) + " s";
         details = {{"count_max", w.uwCountMax}};
         return rc;
     }},
    {"gpio", "GPIO",
     [](std::string& detail, json& details) {
         unsigned char gpis = 0, gpos = 0;
         const int rc = ZTK_GPIO_GetInfo(0, &gpis, &gpos);
         detail = std::to_string(gpis) + " inputs, " + std::to_string(gpos) + " outputs";
         details = {{"inputs", gpis}, {"outputs", gpos}};
         // A query that succeeds but counts no inputs and no outputs is turned into "not
         // supported", so such a board is listed without GPIO. A real error code passes through
         // unchanged, as the first test fails.
         return rc == ZTK_OK && gpis == 0 && gpos == 0 ? ZTK_ERR_NOTSUPP : rc;
     }},
    {"led", "system LED",
     [](std::string&, json&) {
         // Read for the result code alone. The mode is dropped and detail stays empty, which makes
         // runInfo print "present".
         unsigned char mode = 0;
         return ZTK_SLED_GetSystemLED(&mode);
     }},
    {"bypass", "LAN bypass",
     [](std::string& detail, json& details) {
         unsigned short slots = 0;
         const int rc = ZTK_LBP_QueryDevices(&slots);
         // Bit 0 stands for slot 0 here, so a mask of 0x5 reads as slots 0 and 2. The power
         // supplies below count from 1 instead.
         detail = "controllers in slots " + listText(members(slots, 0));
         details = {{"slots", members(slots, 0)}};
         return rc;
     }},
    {"eeprom", "EEPROM",
     [](std::string& detail, json& details) {
         unsigned short devices = 0;
         const int rc = ZTK_EEP_QueryDevices(&devices);
         detail = "devices " + listText(members(devices, 0));
         details = {{"devices", members(devices, 0)}};
         return rc;
     }},
    {"psu", "power supplies",
     [](std::string& detail, json& details) {
         unsigned short psus = 0;
         const int rc = ZTK_PSU_QueryDevices(&psus);
         // With 1 as the number of the lowest bit, a mask of 0x3 gives supplies 1 and 2, the
         // numbering `ztk psu` uses too.
         detail = "supplies " + listText(members(psus, 1));
         details = {{"supplies", members(psus, 1)}};
         return rc;
     }},
    {"poe", "PoE",
     [](std::string& detail, json& details) {
         unsigned int ports = 0;
         const int rc = ZTK_POE_QueryDevices(&ports);
         // The text shows the mask as hex with eight digits, while the JSON carries the same value
         // as a plain number.
         detail = "ports mask " + hex(ports, 8);
         details = {{"ports_mask", ports}};
         return rc;
     }},
    {"ignition", "ignition",
     [](std::string&, json&) {
         unsigned short functions = 0;
         return ZTK_IGN_FuncSupport(&functions);
     }},
};

// These words are JSON names in both info and sensors, so changing one changes the output of two
// commands. Fan has no case of its own: it is what the default returns, and a new quantity would
// come out as "fan" until it gets a case.
const char* quantityKey(Quantity q)
{
    switch (q) {
        case Quantity::Temperature:
            return "temperature";
        case Quantity::Voltage:
            return "voltage";
        default:
            return "fan";
    }
}

// Versions and the capability mask are required: check throws when either read fails, and nothing
// is printed. The feature probes that follow may fail one by one; each failure is noted in its
// entry and the rest still run.
int runInfo(bool asJson)
{
    Session session;
    DLL_VERSION v{};
    check(ZTK_DLL_Version(&v), "library versions");
    unsigned mask = 0;
    check(ZTK_HWM_DevInfo(&mask), "hardware-monitor capabilities");

    int status = kExitOk;
    json doc = {
        {"board", {{"name", "VXA-" + std::to_string(v.udwBoardProduct)}, {"product", v.udwBoardProduct}}},
        {"api_library", versionOf(v.uwDllMajor, v.uwDllMinor, v.uwDllBuild)},
        {"board_library", versionOf(v.uwBoardMajor, v.uwBoardMinor, v.uwBoardBuild)},
        {"capabilities", {{"mask", mask}}},
    };
    // Text and JSON are built side by side and one of them is printed at the end, so both describe
    // the same single round of reads.
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, "%-16s VXA-%u (product %u)\n%-16s %s\n%-16s %s\n%-16s %s\n", "board",
                  v.udwBoardProduct, v.udwBoardProduct, "API library",
                  doc["api_library"].get<std::string>().c_str(), "board library",
                  doc["board_library"].get<std::string>().c_str(), "capabilities", hex(mask, 8).c_str());
    text += line;

    // The two arrays run in parallel: index i picks the quantity to filter by and the heading for
    // its line. A further quantity needs an entry in both and a larger loop bound.
    const Quantity kQuantities[] = {Quantity::Temperature, Quantity::Voltage, Quantity::Fan};
    const char* const kHeadings[] = {"temperatures", "voltages", "fans"};
    for (size_t i = 0; i < 3; ++i) {
        json keys = json::array();
        std::string labels;
        for (const SensorDef* s : ztktools::presentSensors(mask)) {
            // Each pass walks the same list and skips the other quantities, so sensors of one
            // quantity keep the order presentSensors gave them.
            if (s->quantity != kQuantities[i]) continue;
            keys.push_back(s->key);
            labels += (labels.empty() ? "" : ", ") + std::string(s->label);
        }
        // Stored even when no sensor matched: the JSON then holds an empty array where the text
        // says "none".
        doc["capabilities"][quantityKey(kQuantities[i])] = keys;
        std::snprintf(line, sizeof line, "%-16s %s\n", kHeadings[i],
                      labels.empty() ? "none" : labels.c_str());
        text += line;
    }

    json features = json::object();
    for (const Feature& f : kFeatures) {
        // Fresh for each feature, so that one probe's description cannot show up under the next.
        std::string detail;
        json details = json::object();
        const int rc = f.probe(detail, details);
        json entry = {{"present", rc == ZTK_OK}};
        if (rc == ZTK_OK) {
            // Merged on success alone. A failed probe has filled details as well, but from a call
            // that gave no valid data.
            entry.update(details);
            std::snprintf(line, sizeof line, "%-16s %s\n", f.name,
                          detail.empty() ? "present" : detail.c_str());
        } else if (rc == ZTK_ERR_NOTSUPP) {
            std::snprintf(line, sizeof line, "%-16s not present on this board\n", f.name);
        } else {
            // Any code other than success and "not supported" lands here. "present" stays false,
            // the error is added beside it, and the command ends with kExitFailure; a feature that
            // is merely absent leaves the exit status alone.
            entry["error"] = {{"code", rc}, {"message", ztktools::resultText(rc)}};
            report({f.name, rc});
            std::snprintf(line, sizeof line, "%-16s FAILED: %s\n", f.name, failureText(rc).c_str());
            status = kExitFailure;
        }
        features[f.key] = entry;
        text += line;
    }
    doc["features"] = features;
    if (asJson)
        printJson(doc);
    else
        std::cout << text;
    return status;
}

// --- sensors ---------------------------------------------------------------

struct SensorOptions {
    std::vector<std::string> keys;  // only these, in the table's order; all when empty
    bool raw = false;               // "KEY VALUE" lines at full precision, for scripts
};

// A supply's input voltage as `ztk psu` shows it: the supply's own record
// carries the full reading, the hardware monitor only whole volts.  The
// monitor's reading stands where the supply gives no record.
int readReading(const SensorDef& s, double* value)
{
    // Sensors with another reader skip this block and go straight to readSensor.
    if (s.reader == ztktools::Reader::PowerSupplyInput) {
        PSU_WATTS w{};
        w.ubPsuNo = s.number;
        w.ubInOut = 0;  // the input side
        // A failure here is not passed on. Control falls through to readSensor, and the caller
        // sees that call's code and value.
        if (ZTK_PSU_WattsInfo(&w) == ZTK_OK) {
            *value = ztktools::decimalOf(w.fVolts);
            return ZTK_OK;
        }
    }
    return ztktools::readSensor(s, value);
}

// The shortest text that reads back as the same double: 45.25, 8580.
std::string fullText(double value)
{
    char text[32];
    // Precision grows until the text converts back to the same value: 45.25 fails as "5e+01", "45"
    // and "45.2" and stops at four digits. Seventeen significant digits are enough for any finite
    // double, so the loop needs no further bound.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// The sensors named on the command line, each checked against those the
// board has before any is read.
std::vector<const SensorDef*> chosenSensors(unsigned mask, const std::vector<std::string>& keys)
{
    const std::vector<const SensorDef*> present = ztktools::presentSensors(mask);
    // No names means no filter, which is how a plain `ztk sensors` lists what the board has.
    if (keys.empty()) return present;
    std::vector<const SensorDef*> chosen;
    for (const std::string& key : keys) {
        bool found = false;
        // The comparison is with the sensors present, not the whole table, so a key that exists on
        // other boards is refused here too.
        for (const SensorDef* s : present) found = found || key == s->key;
        if (!found) {
            std::string known;
            for (const SensorDef* s : present) known += (known.empty() ? "" : ", ") + std::string(s->key);
            throw UsageError{"sensors: " + key + " is not a sensor of this board (" + known + ")"};
        }
    }
    // The outer loop runs over the board's sensors and not over the keys. That keeps the table's
    // order whatever order was typed, and the break lets a key given twice, as in "fan3 cpu1
    // fan3", select its sensor once.
    for (const SensorDef* s : present) {
        for (const std::string& key : keys) {
            if (key == s->key) {
                chosen.push_back(s);
                break;
            }
        }
    }
    return chosen;
}

// The session and the capability mask come first because the names are checked against that mask.
// A sensor that fails to read is marked and the loop goes on; the exit status remembers it.
int runSensors(const SensorOptions& o, bool asJson)
{
    Session session;
    unsigned mask = 0;
    check(ZTK_HWM_DevInfo(&mask), "hardware-monitor capabilities");
    int status = kExitOk;
    json list = json::array();
    // The selection is complete before the first pass of the loop, so an unknown name throws
    // before a line is printed.
    for (const SensorDef* s : chosenSensors(mask, o.keys)) {
        double value = 0;
        const int rc = readReading(*s, &value);
        const char* unit = s->unit;
        const std::string label = std::string(s->label) + ":";
        json entry = {{"sensor", s->key}, {"label", s->label}, {"quantity", quantityKey(s->quantity)}};
        std::string raw, column, rest;
        if (rc == ZTK_OK) {
            entry["value"] = value;
            entry["unit"] = unit;
            raw = fullText(value);
            column = valueText(value, unit);
            rest = unit;
        } else {
            entry["error"] = {{"code", rc}, {"message", ztktools::resultText(rc)}};
            report({std::string(s->label) + " " + quantityKey(s->quantity), rc});
            // In raw mode the line keeps its two fields, with FAILED in place of the number; the
            // reason goes out through report.
            raw = "FAILED";
            column = "FAILED";
            rest = failureText(rc);
            status = kExitFailure;
        }
        // The parser refuses --raw together with --json, so testing raw first cannot spoil a JSON
        // document. With --json the loop prints nothing and the list is written once at the end.
        if (o.raw)
            std::cout << s->key << " " << raw << "\n";
        else if (!asJson)
            std::printf("%-16s %10s %s\n", label.c_str(), column.c_str(), rest.c_str());
        list.push_back(entry);
    }
    if (asJson) printJson({{"sensors", list}});
    return status;
}

// --- led, case, reset-button -------------------------------------------------

int runLedGet(bool asJson)
{
    Session session;
    unsigned char mode = 0;
    check(ZTK_SLED_GetSystemLED(&mode), "system LED");
    const char* name = ztktools::ledModeName(mode);
    // A mode without a name is still shown: a value of 7 with no name prints as "mode 7", and in
    // JSON "name" is null beside the number.
    const std::string shown = name ? name : "mode " + std::to_string(mode);
    if (asJson)
        printJson({{"mode", mode}, {"name", name ? json(name) : json(nullptr)}});
    else
        std::cout << shown << "\n";
    return kExitOk;
}

int runLedSet(const std::string& modeName)
{
    const int mode = ztktools::ledModeOf(modeName);
    // The word is checked before the session opens, so a misspelt mode is refused without touching
    // the board. A negative result marks an unknown word, which is why mode is an int and is
    // narrowed only after this test.
    if (mode < 0) throw UsageError{"led set: " + modeName + " is not off, green or red"};
    Session session;
    check(ZTK_SLED_SetSystemLED(static_cast<unsigned char>(mode)), "system LED");
    return kExitOk;
}

int runCase(bool clear, bool asJson)
{
    Session session;
    unsigned char latched = 0;
    // Clearing has to come before the read: the state shown is then the one after the clear, which
    // is what lets the text below tell "cleared" from "set again".
    if (clear) check(ZTK_HWM_ClearCaseOpenStatus(), "case-open latch");
    check(ZTK_HWM_CaseOpenStatus(&latched), "case-open latch");
    if (asJson) {
        json doc = {{"latched", latched != 0}};
        // Says that the clear was asked for and accepted. "latched" can still be true next to it.
        if (clear) doc["cleared"] = true;
        printJson(doc);
    } else if (latched) {
        // A latch that sets again right after a clear means the case is
        // still open.
        std::cout << (clear ? "case-open latch: set again, the case is still open\n"
                            : "case-open latch: set, the case has been opened\n");
    } else {
        std::cout << (clear ? "case-open latch: cleared\n" : "case-open latch: clear\n");
    }
    return kExitOk;
}

int runResetButton(bool asJson)
{
    Session session;
    unsigned char pressed = 0;
    // This read takes a pending press, so it is made once and its result serves either form of
    // output.
    check(ZTK_SWR_GetStatus(&pressed), "reset button");
    if (asJson)
        printJson({{"pressed", pressed != 0}});
    else
        std::cout << (pressed ? "reset button: pressed\n" : "reset button: not pressed\n");
    return kExitOk;
}

// --- watchdog ------------------------------------------------------------------

constexpr unsigned char kTimeBaseSeconds = 1;

int runWatchdogInfo(bool asJson)
{
    Session session;
    // Zeroed before the call; the flag for minutes is turned into true or false for JSON and into
    // yes or no for text.
    WDT_INFO w{};
    check(ZTK_WDT_QueryInfo(&w), "watchdog");
    if (asJson) {
        printJson(
            {{"type", w.ubType}, {"count_max", w.uwCountMax}, {"minute_support", w.ubMinuteSupport != 0}});
    } else {
        std::printf("%-16s %u\n%-16s %u s\n%-16s %s\n", "type", w.ubType, "largest time-out", w.uwCountMax,
                    "minute base", w.ubMinuteSupport ? "yes" : "no");
    }
    return kExitOk;
}

int runWatchdogStart(unsigned seconds)
{
    Session session;
    // The watchdog's own largest time-out bounds the command line; a
    // larger count would be cut to the counter's width.
    WDT_INFO w{};
    check(ZTK_WDT_QueryInfo(&w), "watchdog");
    // The limit is known only after the query, so this check cannot be left to the parser. With a
    // largest count of 255, both 1 and 255 pass and 256 is refused, before anything is written.
    if (seconds < 1 || seconds > w.uwCountMax)
        throw UsageError{"watchdog start: SECONDS: " + std::to_string(seconds) +
                         " is not a time-out from 1 to " + std::to_string(w.uwCountMax) +
                         " (this watchdog's largest)"};
    // The time-out is set before the start, so the countdown begins with the new value. If setting
    // it fails, check throws and the watchdog is not started.
    check(ZTK_WDT_Config(static_cast<unsigned short>(seconds), kTimeBaseSeconds), "watchdog time-out");
    check(ZTK_WDT_Start(), "watchdog start");
    return kExitOk;
}

int runWatchdogStop()
{
    Session session;
    check(ZTK_WDT_Stop(), "watchdog stop");
    return kExitOk;
}

struct KeepaliveOptions {
    double interval = 1.0;
    unsigned count = 0;  // 0: until signalled
    bool stopOnExit = false;
};

// Ticks until the count is reached or a signal arrives, then stops the watchdog if asked. Without
// --stop-on-exit the countdown is left running on purpose, and the closing line says so.
int runKeepalive(const KeepaliveOptions& o)
{
    // Declared before the session, so it is constructed first and destroyed last.
    StopSignals signals;
    Session session;
    unsigned ticks = 0;
    // A tick at once, then one per interval; a signal ends the wait early.
    try {
        // The body runs before the first test, so a tick is sent even if a signal is already
        // pending. With a count of 3 it goes tick, wait, tick, wait, tick and ends without a last
        // wait. A count of 0 is not met by the first comparison, as ticks is already 1 then. The
        // wait is in milliseconds: 0.5 becomes 500.
        do {
            check(ZTK_WDT_Tick(), "watchdog keepalive");
            ++ticks;
        } while (ticks != o.count && !signals.wait(static_cast<int>(o.interval * 1000)));
    } catch (const ApiFailure&) {
        // Asked to leave the watchdog stopped: try that even when a tick failed.
        if (o.stopOnExit) ZTK_WDT_Stop();
        // Rethrows the failure of the tick. The result of the stop attempt above is ignored, so it
        // cannot replace the error that ended the loop.
        throw;
    }
    // On a normal end the stop is checked: if it fails, the exception leaves before the line that
    // would claim "stopped".
    if (o.stopOnExit) check(ZTK_WDT_Stop(), "watchdog stop");
    std::printf("watchdog keepalive: %u ticks; watchdog %s\n", ticks,
                o.stopOnExit ? "stopped" : "left running, the board resets when it runs out");
    return kExitOk;
}

}  // namespace

// Parsing only chooses: each callback stores a function in `action`, and no board call is made
// here. The stored lambdas capture nothing and read the static options when they run, so those
// must stay static. `action` is held by reference and has to outlive the parse.
void addBoardCommands(CLI::App& app, Action& action)
{
    // Options live as long as the parse; the actions copy what they need.
    static bool asJson = false;
    static bool clear = false;
    static std::string ledMode;
    static unsigned seconds = 0;
    static KeepaliveOptions keepalive;
    static SensorOptions sensorOptions;

    CLI::App* info = app.add_subcommand("info", "Board, library versions, sensors and features present");
    addJsonFlag(info, asJson);
    info->callback([&action] { action = [] { return runInfo(asJson); }; });

    CLI::App* sensors =
        app.add_subcommand("sensors", "Every sensor the board has (or those named), with value and unit");
    sensors->add_option("SENSOR", sensorOptions.keys, "Only these sensors, by key (cpu1, 12v, fan3, ...)");
    // The option is kept so that --raw can exclude it; runSensors relies on the two not being set
    // together.
    CLI::Option* json = addJsonFlag(sensors, asJson);
    sensors
        ->add_flag("-u,--raw", sensorOptions.raw,
                   "One \"KEY VALUE\" line per sensor, full precision, no unit")
        ->excludes(json);
    sensors->callback([&action] { action = [] { return runSensors(sensorOptions, asJson); }; });

    CLI::App* led = app.add_subcommand("led", "The system LED");
    // A bare `ztk led` is refused by the parser, so a callback of get or set is what fills
    // `action`.
    led->require_subcommand(1);
    CLI::App* ledGet = led->add_subcommand("get", "Print the LED mode");
    addJsonFlag(ledGet, asJson);
    ledGet->callback([&action] { action = [] { return runLedGet(asJson); }; });
    CLI::App* ledSet = led->add_subcommand("set", "Set the LED mode");
    // The parser takes any word here; runLedSet turns it into a mode or refuses it.
    ledSet->add_option("MODE", ledMode, "off, green or red (amber)")->required();
    ledSet->callback([&action] { action = [] { return runLedSet(ledMode); }; });

    CLI::App* caseCmd = app.add_subcommand("case", "The case-open latch");
    caseCmd->add_flag("--clear", clear, "Clear the latch first (it sets again while the case stays open)");
    addJsonFlag(caseCmd, asJson);
    caseCmd->callback([&action] { action = [] { return runCase(clear, asJson); }; });

    CLI::App* reset = app.add_subcommand("reset-button", "Whether the software-reset button was pressed");
    addJsonFlag(reset, asJson);
    reset->callback([&action] { action = [] { return runResetButton(asJson); }; });

    CLI::App* wdt = app.add_subcommand("watchdog", "The watchdog timer");
    wdt->require_subcommand(1);
    CLI::App* wdtInfo = wdt->add_subcommand("info", "Type and largest time-out");
    addJsonFlag(wdtInfo, asJson);
    wdtInfo->callback([&action] { action = [] { return runWatchdogInfo(asJson); }; });
    CLI::App* wdtStart = wdt->add_subcommand("start", "Set the time-out and start the countdown");
    // The range here is that of a 16-bit count, which keeps the cast in runWatchdogStart from
    // losing bits. The tighter limit of the actual watchdog is applied there.
    wdtStart
        ->add_option("SECONDS", seconds, "Time-out in seconds, up to the watchdog's largest (watchdog info)")
        ->transform(numberIn(1, 65535))
        ->required();
    wdtStart->callback([&action] { action = [] { return runWatchdogStart(seconds); }; });
    CLI::App* wdtStop = wdt->add_subcommand("stop", "Stop the countdown");
    wdtStop->callback([&action] { action = [] { return runWatchdogStop(); }; });
    CLI::App* wdtKeep = wdt->add_subcommand(
        "keepalive", "Restart the countdown every interval until SIGINT or SIGTERM (or COUNT ticks)");
    wdtKeep
        ->add_option("-i,--interval", keepalive.interval, "Seconds between ticks, 0.01 to 3600 (default 1)")
        ->check(CLI::Validator(
            [](std::string& text) {
                char* end = nullptr;
                const double seconds = std::strtod(text.c_str(), &end);
                // An empty result accepts the text, anything else is the error message. The test
                // on *end refuses trailing characters, as in "1s", and "nan" fails both
                // comparisons. The upper limit of 3600 s keeps the product with 1000 well inside
                // an int.
                return !text.empty() && *end == '\0' && seconds >= 0.01 && seconds <= 3600
                           ? std::string()
                           : text + " is not a number of seconds from 0.01 to 3600";
            },
            ""));
    // Zero cannot be typed, so it stays free to mean "until signalled" when the option is absent.
    wdtKeep->add_option("-n,--count", keepalive.count, "Stop after COUNT ticks")
        ->transform(numberIn(1, 1000000));
    wdtKeep->add_flag("--stop-on-exit", keepalive.stopOnExit,
                      "Stop the watchdog when ending (otherwise it keeps running and resets the board)");
    wdtKeep->callback([&action] { action = [] { return runKeepalive(keepalive); }; });
}

}  // namespace ztk
