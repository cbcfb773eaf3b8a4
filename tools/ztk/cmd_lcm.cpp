// cmd_lcm.cpp - the front-panel LCD module: lcm show|write|clear|backlight|keys.
// Each command opens the module for its own length and closes it again.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "ztk.hpp"
#include "ztkinc.h"

namespace ztk {

namespace {

// The module's keypad, by the bit KeysStatus gives each key.
struct KeyName {
    unsigned char bit;
    const char* name;
};
// The table's order is the order in which names come out, in text and in JSON alike.
constexpr KeyName kKeys[] = {{0x01, "up"},   {0x02, "enter"}, {0x04, "exit"},
                             {0x08, "left"}, {0x10, "right"}, {0x20, "down"}};

// Tests each table entry against the bits, so 0x09 gives "up" and "left". A bit with no entry is
// dropped, and 0 gives an empty list, which the text output of the callers turns into "none".
std::vector<std::string> keyNames(unsigned char bits)
{
    std::vector<std::string> names;
    for (const KeyName& k : kKeys)
        if (bits & k.bit) names.push_back(k.name);
    return names;
}

// The library session with the module open.
class Module {
  public:
    // session_ is constructed before this body runs, so the library is initialised before the
    // module is opened. If the open fails, check() throws and ~Module does not run, but session_
    // is still destroyed and shuts the library down.
    Module() { check(ZTK_LCM_DeviceOpen(), "LCD module"); }
    // The body runs before session_ is destroyed, so the module is closed while the library is
    // still initialised.
    ~Module() { ZTK_LCM_DeviceClose(); }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

  private:
    Session session_;
};

// Needs a live Module in the caller; a failed read leaves as ApiFailure and never as an empty key
// set.
unsigned char readKeys()
{
    unsigned char keys = 0;
    check(ZTK_LCM_KeysStatus(&keys), "LCD keys");
    return keys;
}

int runShow(bool asJson)
{
    Module module;
    LCM_INFO info{};
    check(ZTK_LCM_DeviceInfo(&info), "LCD module");
    // Both reads come before any output, so a failure in either leaves stdout empty.
    const unsigned char keys = readKeys();
    if (asJson) {
        // The version word is split into high and low byte: 0x0102 becomes [1, 2] here and "1.2"
        // in the text form.
        printJson({{"lcm",
                    {{"module", info.uwModeNo},
                     {"version", {info.uwVersion >> 8, info.uwVersion & 0xFF}},
                     {"baud", info.udwBaudrate},
                     {"keys", keyNames(keys)}}}});
    } else {
        std::string held;
        for (const std::string& k : keyNames(keys)) held += (held.empty() ? "" : " ") + k;
        std::printf("LCD module %u, firmware %u.%u, %u baud\nkeys held: %s\n", info.uwModeNo,
                    info.uwVersion >> 8, info.uwVersion & 0xFF, info.udwBaudrate,
                    held.empty() ? "none" : held.c_str());
    }
    return kExitOk;
}

int runKeys(bool asJson)
{
    Module module;
    const std::vector<std::string> names = keyNames(readKeys());
    if (asJson) {
        printJson({{"keys", names}});
    } else {
        for (const std::string& n : names) std::cout << n << "\n";
        // Only the text form says "none"; the JSON form has an empty array instead.
        if (names.empty()) std::cout << "none\n";
    }
    return kExitOk;
}

struct WriteOptions {
    std::string text;
    unsigned column = 0, row = 0;
    // A separate flag is needed for the position because column 0, row 0 is both the default and a
    // place the user may ask for.
    bool at = false, clear = false, noWrap = false;
};

int runWrite(const WriteOptions& o)
{
    Module module;
    // The module checks the position against its screen, so it is set
    // before the clear: a position off the screen changes nothing.
    auto place = [&] {
        // The option checks keep both numbers within 0 to 255, so the narrowing loses nothing.
        check(ZTK_LCM_SetCursor(static_cast<unsigned char>(o.column), static_cast<unsigned char>(o.row)),
              "LCD cursor " + std::to_string(o.column) + "," + std::to_string(o.row));
    };
    // With neither a position nor --clear the cursor is not set, and the text goes on from where
    // the module has it.
    if (o.at) place();
    if (o.clear) {
        check(ZTK_LCM_DisplayClear(), "LCD clear");
        // Set again so that the text starts at the chosen place whatever the clear did to the
        // cursor. Without --column or --row this is 0,0, the top left.
        place();
    }
    check(ZTK_LCM_WrapCtrl(o.noWrap ? 0 : 1), "LCD wrap");
    // The options are const and the call is given a writable pointer, hence the copy.
    std::string text = o.text;
    check(ZTK_LCM_WriteString(text.data()), "LCD text");
    return kExitOk;
}

// The setting is checked before the module is touched.
int runBacklight(const std::string& setting)
{
    unsigned level = 0;
    const bool on = setting != "off";
    // Anything but the exact words "on" and "off" must be a number, so "ON" is a usage error while
    // "50" and "0x32" both give level 50.
    if (on && setting != "on") level = parseNumber(setting, "backlight level", 0, 100);
    Module module;
    // A plain "on" or "off" leaves the brightness setting alone. A level is set before the light
    // is switched on, and level 0 still counts as on.
    if (on && setting != "on") check(ZTK_LCM_Brightness(static_cast<unsigned char>(level)), "LCD brightness");
    check(ZTK_LCM_LightCtrl(on ? 1 : 0), "LCD backlight");
    return kExitOk;
}

}  // namespace

// Parsing only stores an action. The option variables below are static because main runs that
// action after this function has returned; for the same reason the inner lambdas need no capture.
void addLcmCommands(CLI::App& app, Action& action)
{
    CLI::App* lcm = app.add_subcommand("lcm", "The front-panel LCD module: its screen, backlight and keys");
    lcm->require_subcommand(1);

    static bool showJson = false, keysJson = false;
    CLI::App* show =
        lcm->add_subcommand("show", "Module number, firmware version, link speed and the keys held");
    addJsonFlag(show, showJson);
    show->callback([&action] { action = [] { return runShow(showJson); }; });

    CLI::App* keys = lcm->add_subcommand("keys", "The keys held now (and any pressed since the last read)");
    addJsonFlag(keys, keysJson);
    keys->callback([&action] { action = [] { return runKeys(keysJson); }; });

    static WriteOptions write;
    CLI::App* w = lcm->add_subcommand("write", "Write TEXT at the cursor, or at --column/--row");
    w->add_option("TEXT", write.text, "The text")->required();
    CLI::Option* column =
        w->add_option("--column", write.column, "Column, from 0")->check(CLI::Range(0, 255));
    CLI::Option* row = w->add_option("--row", write.row, "Row, from 0")->check(CLI::Range(0, 255));
    w->add_flag("--clear", write.clear, "Clear the screen first (the text starts at the top left)");
    w->add_flag("--no-wrap", write.noWrap, "Cut the text at the line's end instead of going on below");
    w->callback([&action, column, row] {
        // Counted inside the callback, when the command line has been read; either option alone is
        // enough, and the other then stays 0.
        write.at = column->count() > 0 || row->count() > 0;
        action = [] { return runWrite(write); };
    });

    lcm->add_subcommand("clear", "Clear the screen")->callback([&action] {
        action = [] {
            Module module;
            check(ZTK_LCM_DisplayClear(), "LCD clear");
            return kExitOk;
        };
    });

    static std::string backlight;
    CLI::App* b = lcm->add_subcommand("backlight", "Backlight on, off, or on at LEVEL percent (0 to 100)");
    b->add_option("on|off|LEVEL", backlight, "The setting")->required();
    b->callback([&action] { action = [] { return runBacklight(backlight); }; });
}

}  // namespace ztk
