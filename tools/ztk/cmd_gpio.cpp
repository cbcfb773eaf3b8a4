// cmd_gpio.cpp - gpio get|set|monitor, in the manner of libgpiod's
// gpioget, gpioset and gpiomon.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <vector>

#include "ztk.hpp"
#include "ztkinc.h"

namespace ztk {

namespace {

// Reads, drives and watches digital pins from the command line. The parser fills one shared
// options object and leaves an action behind; when that action runs, its run function parses the
// remaining text, opens a Session and calls the library, with check turning bad results into
// exceptions. Pin numbers count from 1, so pin n is bit n-1 of a level word. Monitoring adds a
// second thread: the library's poller calls a callback that writes messages into a pipe, and the
// main loop waits on that pipe and on the stop signals together. There the order of construction
// matters, because teardown runs in reverse.
struct GpioOptions {
    unsigned group = 0;
    bool inputs = false;
    bool outputs = false;
    std::vector<std::string> pins;  // get: PIN; set: PIN=LEVEL
    std::string value;              // set --value HEX
    unsigned count = 0;             // monitor -n
    unsigned interval = 100;        // monitor, ms
};

// Every entry starts with a space, so callers join this directly to what precedes it. Value 0x5
// with count 4 gives " 1=1 2=0 3=1 4=0".
std::string levelsText(unsigned value, unsigned count)
{
    std::string text;
    for (unsigned pin = 1; pin <= count; ++pin)
        text += " " + std::to_string(pin) + "=" + std::to_string((value >> (pin - 1)) & 1u);
    return text;
}

// Keys are pin numbers as text, and the object sorts them as strings, so "10" comes before "2".
json levelsJson(unsigned value, unsigned count)
{
    json levels = json::object();
    for (unsigned pin = 1; pin <= count; ++pin) levels[std::to_string(pin)] = (value >> (pin - 1)) & 1u;
    return {{"value", value}, {"levels", levels}};
}

// --- get ------------------------------------------------------------------------

int runGet(const GpioOptions& o, bool asJson)
{
    const unsigned char group = static_cast<unsigned char>(o.group);
    std::vector<unsigned> pins;
    // Parsed before the Session opens, so a malformed pin is reported without touching the
    // library.
    for (const std::string& p : o.pins) pins.push_back(parseNumber(p, 255, "pin"));
    Session session;
    json doc = {{"group", o.group}};
    if (!pins.empty()) {
        // Single pins, like gpioget: their levels in the order asked for.
        json levels = json::object();
        std::string text;
        // Output is gathered first and printed after the loop, so a pin that fails prints no
        // partial result. A pin named twice appears twice in the text but once in the JSON.
        // Without the outputs flag, pins are read as inputs.
        for (unsigned pin : pins) {
            unsigned char level = 0;
            const std::string what = std::string(o.outputs ? "output " : "input ") + std::to_string(pin);
            const unsigned char p = static_cast<unsigned char>(pin);
            check(o.outputs ? ZTK_GPIO_GpoPinRead(group, p, &level) : ZTK_GPIO_GpiPinRead(group, p, &level), what);
            levels[std::to_string(pin)] = level;
            text += (text.empty() ? "" : " ") + std::to_string(level);
        }
        doc[o.outputs ? "outputs" : "inputs"] = {{"levels", levels}};
        if (asJson)
            printJson(doc);
        else
            std::cout << text << "\n";
        return kExitOk;
    }
    unsigned char gpis = 0, gpos = 0;
    check(ZTK_GPIO_GetInfo(group, &gpis, &gpos), "GPIO");
    unsigned inputs = 0, outputs = 0;
    check(ZTK_GPIO_GpiRead(group, &inputs), "inputs");
    check(ZTK_GPIO_GpoRead(group, &outputs), "outputs");
    // Both sides unless one was asked for.
    const bool showInputs = o.inputs || !o.outputs, showOutputs = o.outputs || !o.inputs;
    if (asJson) {
        if (showInputs) doc["inputs"] = levelsJson(inputs, gpis);
        if (showOutputs) doc["outputs"] = levelsJson(outputs, gpos);
        printJson(doc);
    } else {
        if (showInputs) std::printf("inputs  %s %s\n", hex(inputs, 2).c_str(), levelsText(inputs, gpis).c_str());
        if (showOutputs)
            std::printf("outputs %s %s\n", hex(outputs, 2).c_str(), levelsText(outputs, gpos).c_str());
    }
    return kExitOk;
}

// --- set ------------------------------------------------------------------------

int runSet(const GpioOptions& o)
{
    const unsigned char group = static_cast<unsigned char>(o.group);
    // Equal emptiness means that both forms were given or neither was; each is refused.
    if (o.pins.empty() == o.value.empty())
        throw UsageError{"gpio set: give PIN=LEVEL arguments or --value, one of the two"};
    struct PinLevel {
        unsigned pin, level;
    };
    std::vector<PinLevel> writes;
    // All arguments are parsed before the first write, so a bad third argument cannot leave the
    // first two pins already driven. "3=1" splits at the first equals sign into pin 3 and level 1;
    // an empty half is refused by parseNumber.
    for (const std::string& arg : o.pins) {
        const size_t eq = arg.find('=');
        if (eq == std::string::npos) throw UsageError{"gpio set: " + arg + " is not PIN=LEVEL"};
        writes.push_back({parseNumber(arg.substr(0, eq), 255, "pin"), parseNumber(arg.substr(eq + 1), 255, "level")});
    }
    const unsigned value = o.value.empty() ? 0 : parseNumber(o.value, 0xFFFFFFFFu, "value");
    Session session;
    // The option's text is tested, not the number, so --value 0 still writes and clears every bit.
    if (!o.value.empty()) {
        check(ZTK_GPIO_GpoWrite(group, value), "outputs");
        return kExitOk;
    }
    // Writes go out in the order given, so the last one wins for a repeated pin. A failure stops
    // the loop, and the pins before it keep their new levels.
    for (const PinLevel& w : writes) {
        check(ZTK_GPIO_GpoPinWrite(group, static_cast<unsigned char>(w.pin), static_cast<unsigned char>(w.level)),
              "output " + std::to_string(w.pin));
    }
    return kExitOk;
}

// --- monitor --------------------------------------------------------------------

// The poller hands each message to the main thread through a pipe.  The
// write end never blocks: a poller stuck on a full pipe could not be
// joined when the monitor ends.
std::atomic<int> g_eventPipe{-1};

extern "C" void onInputChange(GPI_MSG msg)
{
    // When the pipe is full the message is dropped. The main loop compares with the last status it
    // received, so a change that persists still shows up with the next message that gets through.
    const ssize_t ignored = write(g_eventPipe.load(), &msg, sizeof msg);
    (void)ignored;
}

// Locals are destroyed in reverse order: the callback is unregistered, the library closes, the
// pipe closes, and the signal descriptor goes last. Keep the declarations in this order.
int runMonitor(const GpioOptions& o, bool asJson)
{
    StopSignals signals;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw ApiFailure{"event pipe", ZTK_ERR_FAILURE};
    // Only the write end is non-blocking. The read end may block, so it is read only after wait
    // reports it ready.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    // Set before the callback is registered, since the callback takes its descriptor from here.
    g_eventPipe = fds[1];
    struct Closer {
        int* fds;
        ~Closer()
        {
            close(fds[0]);
            close(fds[1]);
        }
    } closer{fds};

    Session session;
    unsigned char gpis = 0, gpos = 0;
    check(ZTK_GPIO_GetInfo(0, &gpis, &gpos), "GPIO");
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. Four inputs give 0xF.
    const unsigned wired = gpis >= 32 ? 0xFFFFFFFFu : (1u << gpis) - 1;
    // The poller compares with a level it starts from whatever the inputs
    // were; the levels read here are the ones a change is reported against.
    unsigned last = 0;
    check(ZTK_GPIO_GpiRead(0, &last), "inputs");
    // The parser limits the interval to 10..999, so the narrowing loses nothing.
    const unsigned short interval = static_cast<unsigned short>(o.interval);
    check(ZTK_GPIO_GpiCallback(onInputChange, interval), "input events");
    // However the loop ends, the poller is gone (unregistering waits for
    // it) before the library closes and before the pipe it writes to.
    struct Registration {
        unsigned short interval;
        ~Registration() { ZTK_GPIO_GpiCallback(nullptr, interval); }
    } registration{interval};

    unsigned seen = 0;
    bool stop = false;
    while (!stop) {
        bool ready = false;
        // A stop signal takes precedence over an event that is ready at the same moment.
        if (signals.wait(-1, fds[0], &ready)) break;
        if (!ready) continue;
        GPI_MSG msg;
        if (read(fds[0], &msg, sizeof msg) != static_cast<ssize_t>(sizeof msg)) continue;
        // The exclusive or marks the pins that differ. With last 0x5, status 0x6 and four inputs
        // the result is 0x3: pin 1 fell and pin 2 rose.
        const unsigned changed = (msg.udwStatus ^ last) & wired;
        last = msg.udwStatus;
        // One message can carry several changes; each gets its own line and counts separately, and
        // the loop stops midway once the count is reached.
        for (unsigned pin = 1; pin <= gpis && !stop; ++pin) {
            if (!(changed & (1u << (pin - 1)))) continue;
            const unsigned level = (msg.udwStatus >> (pin - 1)) & 1u;
            const std::string time = eventTime(msg.stuTime);
            if (asJson) {
                // Compact form, one document per line, flushed each time so a reader on a pipe
                // gets every event at once.
                std::cout << json{{"time", time},
                                  {"input", pin},
                                  {"edge", level ? "rising" : "falling"},
                                  {"level", level},
                                  {"inputs", msg.udwStatus & wired}}
                                 .dump()
                          << std::endl;
            } else {
                std::printf("%s  input %u %-7s inputs %s\n", time.c_str(), pin, level ? "rising" : "falling",
                            hex(msg.udwStatus & wired, 2).c_str());
                // Without this, output to a pipe or file would sit in the stdio buffer.
                std::fflush(stdout);
            }
            // The count is raised before the comparison, so the default of 0 does not match the
            // first change and sets no limit.
            stop = ++seen == o.count;
        }
    }
    return kExitOk;
}

}  // namespace

void addGpioCommands(CLI::App& app, Action& action)
{
    // Static because the actions run after this function has returned; the lambdas can then use
    // both objects without capturing them. The subcommands share them, which works because only
    // one is accepted per command line.
    static GpioOptions o;
    static bool asJson = false;

    CLI::App* gpio = app.add_subcommand("gpio", "General-purpose inputs and outputs");
    gpio->require_subcommand(1);

    CLI::App* get = gpio->add_subcommand("get", "Levels of the inputs and outputs, or of the pins named");
    get->add_option("PIN", o.pins, "Pins to read (1..count); all when none is given");
    CLI::Option* in = get->add_flag("-i,--inputs", o.inputs, "Only the inputs (the default for PINs)");
    get->add_flag("-o,--outputs", o.outputs, "Only the outputs, as last written through the kit")->excludes(in);
    // The transform rewrites the text as decimal before the range check sees it: 0x10 becomes 16.
    get->add_option("-g,--group", o.group, "Group (default 0)")->transform(numberText())->check(CLI::Range(0u, 255u));
    addJsonFlag(get, asJson);
    // Runs during parsing and only stores the action; main calls it later.
    get->callback([&action] { action = [] { return runGet(o, asJson); }; });

    CLI::App* set = gpio->add_subcommand("set", "Drive outputs: PIN=LEVEL ..., or all at once with --value");
    set->add_option("PIN=LEVEL", o.pins, "Output pin and level 0 or 1");
    set->add_option("--value", o.value, "All outputs at once, one bit per output (e.g. 0x5)");
    set->add_option("-g,--group", o.group, "Group (default 0)")->check(CLI::Range(0u, 255u));
    set->callback([&action] { action = [] { return runSet(o); }; });

    CLI::App* monitor =
        gpio->add_subcommand("monitor", "One line per input change, until SIGINT or SIGTERM (or COUNT changes)");
    monitor->add_option("-n,--count", o.count, "End after COUNT changes")->transform(numberText())->check(CLI::Range(1u, 1000000u));
    monitor->add_option("-i,--interval", o.interval, "Polling interval in ms, 10..999 (default 100)")->transform(numberText())
        ->check(CLI::Range(10u, 999u));
    addJsonFlag(monitor, asJson);
    monitor->callback([&action] { action = [] { return runMonitor(o, asJson); }; });
}

}  // namespace ztk
