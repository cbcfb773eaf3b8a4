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

}  // namespace eeptest
