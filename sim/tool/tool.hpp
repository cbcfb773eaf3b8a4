// tool.hpp - pieces of the ztksim command-line tool.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ztksimtool {

// A fault of the command line: one line on standard error, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Args = std::vector<std::string>;

struct Context {
    std::string statePath;  // --state, else ZTKSIM_STATE, else the per-user default
    bool stateGiven = false;
};

struct Command {
    const char* name;
    const char* usage;
    const char* help;
    int (*run)(Context&, const Args&);
};

const std::vector<Command>& commands();

// Number parsing: decimal or 0x-prefixed hex, optional sign, whole text.
long long parseNumber(const std::string& text, const std::string& what, long long lo, long long hi);
// Hex with or without 0x.
uint32_t parseHex(const std::string& text, const std::string& what);
bool parseOnOff(const std::string& text, const std::string& what);

// What a sensor's driver text counts in, by sensor ID: data for "set
// sensor" and "show".
struct SensorKind {
    const char* driverUnit;  // what the driver's whole number counts
    const char* unit;        // shown unit; "" for a status word
    int divisor;             // driver number / divisor = value in `unit`; 0 for a status word
    const char* example;     // a value for messages
};
const SensorKind& sensorKind(int id);

// Local time "2026-01-31 12:00:00", with ".123" milliseconds when asked.
std::string timeText(double unixSeconds, bool millis);

// Rendering of a scenario (the output of Board::toJson) for people.
void printBoard(const std::string& scenarioJson, const std::string& statePath);
void printWatchdog(const std::string& scenarioJson);
void printFaults(const std::string& scenarioJson);
void printPsus(const std::string& scenarioJson);
void printLcm(const std::string& scenarioJson);

}  // namespace ztksimtool
