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

// Reads GPIO levels, drives outputs and reports input changes as three subcommands. Parsing fills
// one static GpioOptions and stores an action; the run functions do the work when that action is
// later invoked. Each opens a Session and asks for the pin counts first, because pin ranges and
// bit masks follow from them. Pins count from 1 while levels arrive packed in a word, so pin n is
// bit n-1 throughout. In monitor the library's callback passes messages through a pipe to the main
// loop, which compares each with the last levels it saw and prints the differences.
struct GpioOptions {
    unsigned group = 0;
    bool inputs = false;
    bool outputs = false;
    std::vector<std::string> pins;  // get: PIN; set: PIN=LEVEL
    std::string value;              // set --value HEX
    unsigned count = 0;             // monitor -n
    unsigned interval = 100;        // monitor, ms
};

// Each entry brings its own leading space: value 0x5 with count 3 gives " 1=1 2=0 3=1". A count of
// 0 gives an empty string.
std::string levelsText(unsigned value, unsigned count)
{
    std::string text;
    for (unsigned pin = 1; pin <= count; ++pin)
        text += " " + std::to_string(pin) + "=" + std::to_string((value >> (pin - 1)) & 1u);
    return text;
}

// "value" is the word as passed in, not masked to count, while "levels" has an entry just for pins
// 1 to count, keyed by the pin number as a string.
json levelsJson(unsigned value, unsigned count)
{
    json levels = json::object();
    for (unsigned pin = 1; pin <= count; ++pin) levels[std::to_string(pin)] = (value >> (pin - 1)) & 1u;
    return {{"value", value}, {"levels", levels}};
}

// A pin of the command line, 1 to the count the group reports; named
// twice is an error, since a second level for the same output would
// silently win.
unsigned pinNumber(const std::string& text, unsigned count, const char* side, std::vector<unsigned>& seen)
{
    // Tested before parsing, because with a count of 0 the range 1 to count would hold no valid
    // pin and a range error would mislead.
    if (count == 0)
        throw UsageError{std::string(side) + " pin " + text + ": this group has no " + side + "s"};
    const unsigned pin = parseNumber(text, std::string(side) + " pin", 1, count);
    // The parsed numbers are compared, not the texts, so two spellings of one pin would still
    // count as a duplicate. The caller must pass the same vector for all pins of one command.
    for (unsigned p : seen) {
        if (p == pin) throw UsageError{std::string(side) + " pin " + std::to_string(pin) + " is named twice"};
    }
    seen.push_back(pin);
    return pin;
}

// --- get ------------------------------------------------------------------------

int runGet(const GpioOptions& o, bool asJson)
{
    // Nothing is lost in the cast, since the --group option is limited to 0 to 255.
    const unsigned char group = static_cast<unsigned char>(o.group);
    Session session;
    unsigned char gpis = 0, gpos = 0;
    check(ZTK_GPIO_GetInfo(group, &gpis, &gpos), "GPIO");
    std::vector<unsigned> pins;
    // The return value is dropped on purpose: pinNumber also appends to pins, which the loop below
    // walks. All names are checked before the first pin is read. Without --outputs a pin means an
    // input.
    for (const std::string& p : o.pins)
        pinNumber(p, o.outputs ? gpos : gpis, o.outputs ? "output" : "input", pins);
    json doc = {{"group", o.group}};
    if (!pins.empty()) {
        // Single pins, like gpioget: their levels in the order asked for.
        json levels = json::object();
        std::string text;
        for (unsigned pin : pins) {
            unsigned char level = 0;
            const std::string what = std::string(o.outputs ? "output " : "input ") + std::to_string(pin);
            const unsigned char p = static_cast<unsigned char>(pin);
            check(o.outputs ? ZTK_GPIO_GpoPinRead(group, p, &level) : ZTK_GPIO_GpiPinRead(group, p, &level),
                  what);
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
    // Both words are read even when just one side will be shown; the flags choose what is printed,
    // not what is fetched.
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
        if (showInputs)
            std::printf("inputs  %s %s\n", hex(inputs, 2).c_str(), levelsText(inputs, gpis).c_str());
        if (showOutputs)
            std::printf("outputs %s %s\n", hex(outputs, 2).c_str(), levelsText(outputs, gpos).c_str());
    }
    return kExitOk;
}

// --- set ------------------------------------------------------------------------

int runSet(const GpioOptions& o)
{
    const unsigned char group = static_cast<unsigned char>(o.group);
    // Equal emptiness means that both forms were given or neither was. Past this line exactly one
    // of pins and value is filled, which the two write paths below rely on.
    if (o.pins.empty() == o.value.empty())
        throw UsageError{"gpio set: give PIN=LEVEL arguments or --value, one of the two"};
    // The form of the arguments is tested before the Session is opened, so a missing '=' is
    // reported without starting the library.
    for (const std::string& arg : o.pins) {
        if (arg.find('=') == std::string::npos) throw UsageError{"gpio set: " + arg + " is not PIN=LEVEL"};
    }
    Session session;
    // Every pin and level is checked against the group's outputs before
    // the first is driven.
    unsigned char gpis = 0, gpos = 0;
    check(ZTK_GPIO_GetInfo(group, &gpis, &gpos), "GPIO");
    struct PinLevel {
        unsigned pin, level;
    };
    std::vector<PinLevel> writes;
    std::vector<unsigned> seen;
    for (const std::string& arg : o.pins) {
        // The loop above guarantees an '='. The first one splits the argument, so "3=1=0" is pin 3
        // with the level text "1=0", which is left to parseLevel to judge.
        const size_t eq = arg.find('=');
        const unsigned pin = pinNumber(arg.substr(0, eq), gpos, "output", seen);
        writes.push_back({pin, parseLevel(arg.substr(eq + 1), "output " + std::to_string(pin))});
    }
    if (!o.value.empty()) {
        // The highest word the outputs can take: 4 outputs give 0xF, none gives 0. Shifting a
        // 32-bit value by 32 is undefined in C++, hence the separate case for 32 and more.
        const unsigned all = gpos >= 32 ? 0xFFFFFFFFu : (1u << gpos) - 1;
        const unsigned value = parseNumber(o.value, "gpio set --value", 0, all);
        check(ZTK_GPIO_GpoWrite(group, value), "outputs");
        return kExitOk;
    }
    // One call per pin, in command-line order, so the outputs change one after another; --value
    // hands them all over in a single call.
    for (const PinLevel& w : writes) {
        check(ZTK_GPIO_GpoPinWrite(group, static_cast<unsigned char>(w.pin),
                                   static_cast<unsigned char>(w.level)),
              "output " + std::to_string(w.pin));
    }
    return kExitOk;
}

// --- monitor --------------------------------------------------------------------

// The poller hands each message to the main thread through a pipe.  The
// write end never blocks: a poller stuck on a full pipe could not be
// joined when the monitor ends.
std::atomic<int> g_eventPipe{-1};

// Called from the library's poller, not from the main loop, so it does no more than copy the
// message into the pipe. If the pipe is full the message is dropped. The main loop compares with
// the last message it read, so a level that still differs is then reported with the next one that
// gets through.
extern "C" void onInputChange(GPI_MSG msg)
{
    const ssize_t ignored = write(g_eventPipe.load(), &msg, sizeof msg);
    (void)ignored;
}

int runMonitor(const GpioOptions& o, bool asJson)
{
    StopSignals signals;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw ApiFailure{"event pipe", ZTK_ERR_FAILURE};
    // Just the write end is made non-blocking. F_SETFL replaces the status flags, but
    // close-on-exec is a descriptor flag and stays set.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    // Stored before the callback is registered, so the poller does not find the initial -1 here.
    g_eventPipe = fds[1];
    // Declared before the Session, so its destructor runs after the Session's, and also when a
    // later step throws.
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
    // Bits above the group's inputs are masked out of comparisons and output: 8 inputs give 0xFF.
    const unsigned wired = gpis >= 32 ? 0xFFFFFFFFu : (1u << gpis) - 1;
    // The poller compares with a level it starts from whatever the inputs
    // were; the levels read here are the ones a change is reported against.
    unsigned last = 0;
    check(ZTK_GPIO_GpiRead(0, &last), "inputs");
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
        // Sleeps until a stop signal or a message arrives; a true result ends the monitor.
        if (signals.wait(-1, fds[0], &ready)) break;
        if (!ready) continue;
        GPI_MSG msg;
        if (read(fds[0], &msg, sizeof msg) != static_cast<ssize_t>(sizeof msg)) continue;
        // One message can carry several changes. With last 0x5 and a new status of 0x6 the result
        // is 0x3: input 1 fell and input 2 rose, which prints two lines.
        const unsigned changed = (msg.udwStatus ^ last) & wired;
        last = msg.udwStatus;
        for (unsigned pin = 1; pin <= gpis && !stop; ++pin) {
            if (!(changed & (1u << (pin - 1)))) continue;
            const unsigned level = (msg.udwStatus >> (pin - 1)) & 1u;
            if (asJson) {
                // One compact object per line, flushed by std::endl so that a program reading
                // through a pipe sees the change at once.
                std::cout << json{{"time", eventTimeIso(msg.stuTime)},
                                  {"input", pin},
                                  {"edge", level ? "rising" : "falling"},
                                  {"level", level},
                                  {"inputs", msg.udwStatus & wired}}
                                 .dump()
                          << std::endl;
            } else {
                std::printf("%s  input %u %-7s inputs %s\n", eventTime(msg.stuTime).c_str(), pin,
                            level ? "rising" : "falling", hex(msg.udwStatus & wired, 2).c_str());
                std::fflush(stdout);
            }
            // Counts printed changes, not messages, so COUNT can be reached in the middle of a
            // message and the rest of it goes unprinted. The default count of 0 does not match, as
            // seen is already 1 at the first comparison; that is how the monitor runs without a
            // limit.
            stop = ++seen == o.count;
        }
    }
    return kExitOk;
}

}  // namespace

void addGpioCommands(CLI::App& app, Action& action)
{
    // Static because the parser writes into these after this function has returned, and the stored
    // actions read them later still. The subcommands share the fields, which works because one
    // gpio subcommand is run at a time.
    static GpioOptions o;
    static bool asJson = false;

    CLI::App* gpio = app.add_subcommand("gpio", "General-purpose inputs and outputs");
    gpio->require_subcommand(1);

    CLI::App* get = gpio->add_subcommand("get", "Levels of the inputs and outputs, or of the pins named");
    get->add_option("PIN", o.pins, "Pins to read (1 to the group's count); all when none is given");
    CLI::Option* in = get->add_flag("-i,--inputs", o.inputs, "Only the inputs (the default for PINs)");
    get->add_flag("-o,--outputs", o.outputs, "Only the outputs, as last written through the kit")
        ->excludes(in);
    get->add_option("-g,--group", o.group, "Group (default 0)")->transform(numberIn(0, 255));
    addJsonFlag(get, asJson);
    // The callback merely records what to run. The inner lambda needs no capture since o and
    // asJson are static; the outer one holds a reference, so the caller's action must outlive
    // parsing.
    get->callback([&action] { action = [] { return runGet(o, asJson); }; });

    CLI::App* set = gpio->add_subcommand("set", "Drive outputs: PIN=LEVEL ..., or all at once with --value");
    set->add_option("PIN=LEVEL", o.pins, "Output pin and level: 0, 1, off, on, low or high");
    set->add_option("--value", o.value, "All outputs at once, one bit per output (e.g. 0x5)");
    set->add_option("-g,--group", o.group, "Group (default 0)")->transform(numberIn(0, 255));
    set->callback([&action] { action = [] { return runSet(o); }; });

    CLI::App* monitor = gpio->add_subcommand(
        "monitor", "One line per input change, until SIGINT or SIGTERM (or COUNT changes)");
    // Starts at 1, which keeps 0 free to mean no limit.
    monitor->add_option("-n,--count", o.count, "End after COUNT changes")->transform(numberIn(1, 1000000));
    monitor->add_option("-i,--interval", o.interval, "Polling interval in ms, 10 to 999 (default 100)")
        ->transform(numberIn(10, 999));
    addJsonFlag(monitor, asJson);
    monitor->callback([&action] { action = [] { return runMonitor(o, asJson); }; });
}

}  // namespace ztk
