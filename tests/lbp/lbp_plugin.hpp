// lbp_plugin.hpp - the LAN-bypass plug-in as the board library reaches it:
// opened by bare file name through the loader's search path, every entry
// point looked up by name with its type taken from the plug-in's header.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "plugin_entries.h"
#include "symlookup.h"

namespace lbptest {

// X(member, symbol) for every export of the plug-in.
#define LBP_EXPORTS(X)                                          \
    X(QueryDevices, _brdZTK_LBP_QueryDevices)                   \
    X(DeviceInfo, _brdZTK_LBP_DeviceInfo)                       \
    X(FactoryReset, _brdZTK_LBP_FactoryReset)                   \
    X(SaveConfig, _brdZTK_LBP_SaveConfig)                       \
    X(GetPairsStatus, _brdZTK_LBP_GetPairsStatus)               \
    X(SetPairBypass, _brdZTK_LBP_SetPairBypass)                 \
    X(SetAllPairs, _brdZTK_LBP_SetAllPairs)                     \
    X(SetJustOnPairs, _brdZTK_LBP_SetJustOnPairs)               \
    X(SetSystemOffPairs, _brdZTK_LBP_SetSystemOffPairs)         \
    X(SetPortDisconnect, _brdZTK_LBP_SetPortDisconnect)         \
    X(SetAllPortsDisconnect, _brdZTK_LBP_SetAllPortsDisconnect) \
    X(TimerConfig, _brdZTK_LBP_TimerConfig)                     \
    X(TimerStart, _brdZTK_LBP_TimerStart)                       \
    X(TimerStop, _brdZTK_LBP_TimerStop)                         \
    X(TimerTick, _brdZTK_LBP_TimerTick)                         \
    X(TimerStatus, _brdZTK_LBP_TimerStatus)                     \
    X(GetPathAddr, _get_path_addr)                              \
    X(CheckSlotExist, _check_slot_exist)

struct Plugin {
#define LBP_MEMBER(member, symbol) decltype(&::symbol) member = nullptr;
    LBP_EXPORTS(LBP_MEMBER)
#undef LBP_MEMBER

    // Opens "vxa2260lbp.so" and resolves every export; throws when the file
    // or a symbol is missing.  The plug-in stays loaded, as it does under the
    // board library.
    Plugin()
    {
        void* handle = dlopen("vxa2260lbp.so", RTLD_LAZY | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(std::string("dlopen vxa2260lbp.so: ") + dlerror());
#define LBP_RESOLVE(member, symbol) resolve(handle, #symbol, member);
        LBP_EXPORTS(LBP_RESOLVE)
#undef LBP_RESOLVE
    }

  private:
    template <typename Fn>
    static void resolve(void* handle, const char* name, Fn& fn)
    {
        fn = ztkdl::find<Fn>(handle, name);
        if (!fn) throw std::runtime_error(std::string("vxa2260lbp.so lacks ") + name);
    }
};

#undef LBP_EXPORTS

}  // namespace lbptest
