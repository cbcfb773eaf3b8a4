// ztk.hpp - what the subcommands of the field tool share: failures and how
// they are reported, the library session, JSON output and the signals that
// end a long-running command.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ztkinc.h"

namespace ztk {

using nlohmann::json;

// Exit statuses: 0 success, 1 a device or API error, 2 a usage error.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A call of the API that did not return 0: what was being done, in the
// board's terms ("CPU 1 temperature", "output 3"), and the result.
struct ApiFailure {
    std::string what;
    int code;
};

// A command line that makes sense to the parser but not to the command,
// or a number outside what the device itself reports it takes.
struct UsageError {
    std::string message;
};

// A device that does not answer where the command line points ("no
// controller answers in slot 5"): exit 1, the whole message on one line.
struct DeviceAbsent {
    std::string message;
};

// Throws ApiFailure for any result other than 0.
void check(int rc, const std::string& what);

// The one line on stderr for a failure: "ztk: <what>: not present on this
// board" for -5, else "ztk: <what>: <result message> (<code>)".
void report(const ApiFailure& failure);
// The text after "<what>: " in that line, for tables that mark a failure.
std::string failureText(int code);

// ZTK_DLL_Init for the life of a command, ZTK_DLL_DeInit at its end.
// Commands that register callbacks unregister them before it ends.
class Session {
  public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// Prints a document on stdout, indented for people.
void printJson(const json& doc);

// SIGINT and SIGTERM, blocked in every thread and taken through a
// descriptor, so the kit's polling threads never run a handler and the
// command ends where it chooses to.  Construct before the Session, so the
// pollers inherit the blocked mask.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    int fd() const { return fd_; }
    // Waits up to timeoutMs (-1: without end) for a signal or for `otherFd`
    // (-1: none) to become readable.  True when a signal came.
    bool wait(int timeoutMs, int otherFd = -1, bool* otherReady = nullptr);

  private:
    int fd_ = -1;
};

// A parsed subcommand leaves the action it stands for here; main runs it
// after the whole command line was parsed, so a usage error never
// half-runs a command.
using Action = std::function<int()>;

void addBoardCommands(CLI::App& app, Action& action);      // info, sensors, led, case, reset-button, watchdog
void addGpioCommands(CLI::App& app, Action& action);       // gpio get|set|monitor
void addExpansionCommands(CLI::App& app, Action& action);  // psu, eeprom, bypass
void addLcmCommands(CLI::App& app, Action& action);        // lcm show|write|clear|backlight|keys

// -j/--json on a read command.
CLI::Option* addJsonFlag(CLI::App* cmd, bool& json);

// Decimal or 0x-hexadecimal text as a number from lo to hi; otherwise a
// UsageError "<what>: <text> is not a number from <lo> to <hi>".
unsigned parseNumber(const std::string& text, const std::string& what, unsigned lo, unsigned hi);

// An output level: 0, off or low; 1, on or high.
unsigned parseLevel(const std::string& text, const std::string& what);

// A slot (0 the mainboard, 1.. the cards) that a command line names and
// the board's discovery (`answering`, bit n for slot n) left empty:
// DeviceAbsent "no <device> answers in slot N".
void requireAnswering(unsigned slot, unsigned answering, const std::string& device);

// A change an operator cannot easily put back goes ahead with --yes, or
// when a person at a terminal answers y.  Made before the board is
// touched, it refuses at once (a UsageError that says how to go ahead)
// when there is neither; obtain() asks the person, once every argument has
// been checked.
class Confirmation {
  public:
    Confirmation(bool yes, std::string command, std::string change);
    void obtain() const;

  private:
    bool yes_;
    std::string command_, change_;
};

// The numbers of the set bits of `mask`, bit 0 numbered `first`: slots and
// EEPROM devices count from 0, supplies, pairs and ports from 1.
std::vector<unsigned> members(unsigned mask, unsigned first);
// The numbers joined by `separator`, or "none".
std::string listText(const std::vector<unsigned>& numbers, const char* separator = ", ");

// A reading in its unit's fixed number of decimals: 45.3 °C, 12.180 V,
// 8700 rpm.  JSON keeps the full value.
std::string valueText(double value, const char* unit);

// An option's value as parseNumber reads it (decimal, or hexadecimal after
// 0x, never octal), from lo to hi.
CLI::Validator numberIn(unsigned lo, unsigned hi);

// "0x0f" for width 2.
std::string hex(unsigned value, int width);

// The local time of an event message, "2024-05-01 12:00:00" for people
// and "2024-05-01T12:00:00+02:00" for JSON.
std::string eventTime(const INTRUSION_TIME& t);
std::string eventTimeIso(const INTRUSION_TIME& t);

}  // namespace ztk
