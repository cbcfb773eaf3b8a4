// eep_plugin.hpp - the EEPROM plug-in as the board library reaches it:
// opened by bare file name, each entry point looked up by name with its type
// taken from the declaration; and the simulated bus log as short text.
#pragma once

#include <cstdio>
#include <string>

#include "plugin_entries.h"
#include "plugins/plugin.hpp"
#include "ztksim/board.hpp"

namespace eeptest {

constexpr unsigned short kMaxSlots = 8;  // the board row's slot count

struct Plugin {
    plugintest::Plugin so{"vxa2260eep.so"};
#define EEP_ENTRY(op) \
    decltype(&::_brdZTK_EEP_##op) op = so.fn<decltype(&::_brdZTK_EEP_##op)>("_brdZTK_EEP_" #op);
    EEP_ENTRY(QueryDevices)
    EEP_ENTRY(WriteByte)
    EEP_ENTRY(WriteWord)
    EEP_ENTRY(WriteDWord)
    EEP_ENTRY(WriteBlock)
    EEP_ENTRY(ReadByte)
    EEP_ENTRY(ReadWord)
    EEP_ENTRY(ReadDWord)
    EEP_ENTRY(ReadBlock)
    EEP_ENTRY(Erase)
#undef EEP_ENTRY
};

// One transfer as "sw 3", "rd AE:10", "wr AC:10=5A @3" (a card's EEPROM
// names the slot the multiplexer had connected), with " x" when it failed.
inline std::string describe(const ztksim::BusTransfer& t)
{
    char b[48];
    switch (t.op) {
        case ztksim::BusOp::Switch:
            std::snprintf(b, sizeof b, "sw %d", t.reg);
            break;
        case ztksim::BusOp::WriteByte:
            std::snprintf(b, sizeof b, "wr %02X:%02X=%02X", t.addr, t.reg, t.data);
            break;
        case ztksim::BusOp::ReadByte:
            std::snprintf(b, sizeof b, "rd %02X:%02X", t.addr, t.reg);
            break;
        case ztksim::BusOp::ReadWord:
            std::snprintf(b, sizeof b, "rw %02X:%02X", t.addr, t.reg);
            break;
    }
    std::string s = b;
    if (t.op != ztksim::BusOp::Switch && t.addr != 0xAE && t.addr != 0x6E) s += " @" + std::to_string(t.slot);
    if (t.result != 0) s += " x";
    return s;
}

}  // namespace eeptest
