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

// Rendering of a scenario (the output of Board::toJson) for people.
void printBoard(const std::string& scenarioJson, const std::string& statePath);
void printWatchdog(const std::string& scenarioJson);
void printFaults(const std::string& scenarioJson);
void printPsus(const std::string& scenarioJson);

}  // namespace ztksimtool
