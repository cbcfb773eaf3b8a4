// simlog.hpp - the simulated board's logs as one line of text, so a test
// can compare the exact sequence of driver calls with one expected string.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "ztksim/board.hpp"

namespace ztktest {

// Driver calls since the log was last cleared, as "name(arg,arg)" joined
// with "; " (pointer arguments are not logged).
inline std::string callLog(const ztksim::Board& board)
{
    std::string log;
    for (const ztksim::DriverCall& c : board.calls()) {
        if (!log.empty()) log += "; ";
        log += c.function + "(";
        for (size_t i = 0; i < c.args.size(); ++i) log += (i ? "," : "") + std::to_string(c.args[i]);
        log += ")";
    }
    return log;
}

// How many times `function` was called since the log was last cleared.
inline int callsTo(const ztksim::Board& board, const std::string& function)
{
    int n = 0;
    for (const ztksim::DriverCall& c : board.calls()) n += c.function == function;
    return n;
}


inline std::string hex(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(v));
    return buf;
}

// One bus transfer as text: "switch 0xe6->3", "read-byte 0xae@0x10",
// "read-word 0x60@0x1 @3", "write-byte 0x60@0x12=0x3 @3", with " -> fail"
// when the SMBus library failed it.  A transfer to a card's device names
// the slot the multiplexer had connected ("@3"); the mainboard's own
// LAN-bypass controller (0x6e) and EEPROM (0xae) are wired directly, so
// theirs name none.
inline std::string transferText(const ztksim::BusTransfer& t)
{
    std::string s;
    switch (t.op) {
        case ztksim::BusOp::Switch:
            return "switch " + hex(t.addr) + "->" + std::to_string(t.reg) + (t.result != 0 ? " -> fail" : "");
        case ztksim::BusOp::ReadByte:
            s = "read-byte " + hex(t.addr) + "@" + hex(t.reg);
            break;
        case ztksim::BusOp::ReadWord:
            s = "read-word " + hex(t.addr) + "@" + hex(t.reg);
            break;
        case ztksim::BusOp::WriteByte:
            s = "write-byte " + hex(t.addr) + "@" + hex(t.reg) + "=" + hex(t.data);
            break;
    }
    if (t.addr != 0x6E && t.addr != 0xAE) s += " @" + std::to_string(t.slot);
    if (t.result != 0) s += " -> fail";
    return s;
}

// The transfers since the log was last cleared, one text each.
inline std::vector<std::string> transfers(const ztksim::Board& board)
{
    std::vector<std::string> all;
    for (const ztksim::BusTransfer& t : board.transfers()) all.push_back(transferText(t));
    return all;
}

// The same joined with "; ".
inline std::string busLog(const ztksim::Board& board)
{
    std::string log;
    for (const std::string& t : transfers(board)) log += (log.empty() ? "" : "; ") + t;
    return log;
}

}  // namespace ztktest
