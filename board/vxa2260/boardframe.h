// boardframe.h - the frame every family of the board library "vxa2260.so"
// is written in: the capability row selected at attach, the slot count
// `maxslots`, the feature plug-ins with their handle slots, their first-use
// open, and the dispatch frame of every forwarding entry point.
//
// Internal.  The library is one translation unit: boardlib.cpp defines the
// state declared here and includes the family files (*_lvl2.cpp), each of
// which includes this header as well, so that every family file also reads
// and compiles on its own.  The tests link the library's objects and reach
// the rows through it.
#ifndef ZTK_BOARDFRAME_H
#define ZTK_BOARDFRAME_H

#include <pthread.h>

#include <atomic>
#include <cstddef>

#include "biosidtable.h"
#include "boardlib.h"
#include "plugin_entries.h"
#include "sdkinner.h"
#include "symlookup.h"
#include "ztkexport.h"
#include "ztkinc.h"

// ---------------------------------------------------------------------------
// Board state, defined in boardlib.cpp and exported under its plain names
// for diagnostic tools that read it with dlsym.
// ---------------------------------------------------------------------------

// Helpers that other code may call but never looks up by name.
ZTK_EXPORT bool _inner_check_board(BIOSID_LIB stuBiosLib) noexcept;
ZTK_EXPORT void __clear_all_mutex() noexcept;
ZTK_EXPORT bool _search_SMBus_device(unsigned short* psmbbase) noexcept;
ZTK_EXPORT bool _first_uses_SMBus(unsigned short* psmbbase) noexcept;

extern "C" {

// Index of the capability row selected at attach.
ZTK_EXPORT extern std::atomic<unsigned char> ubSystemPlatformIndex;
// Attached; the "/dev/mem" descriptor held from attach to release (-1 when
// not open); a memory-mapped I/O window that no feature of this board maps.
ZTK_EXPORT extern std::atomic<bool> fBoardMatch;
ZTK_EXPORT extern std::atomic<int> hDevMem;
ZTK_EXPORT extern std::atomic<void*> pMemioPtr;

// One handle slot per feature family.  A filled slot is never closed: the
// plug-in stays loaded for the life of the process.
ZTK_EXPORT extern std::atomic<void*> pHwmHandle;
ZTK_EXPORT extern std::atomic<void*> pGpioHandle;
ZTK_EXPORT extern std::atomic<void*> pWdtHandle;
ZTK_EXPORT extern std::atomic<void*> pLcmHandle;
ZTK_EXPORT extern std::atomic<void*> pLbpHandle;
ZTK_EXPORT extern std::atomic<void*> pEepHandle;
ZTK_EXPORT extern std::atomic<void*> pPsuHandle;
ZTK_EXPORT extern std::atomic<void*> pSledHandle;
ZTK_EXPORT extern std::atomic<void*> pSwrHandle;
// Families for which this board has no plug-in; their slots stay empty.
ZTK_EXPORT extern std::atomic<void*> pMiscHandle, pPoeHandle, pBcmHandle, pIgnHandle, pGpsHandle, pGsrHandle,
    pCanHandle, pTssHandle;

// Lock registry: each lock and whether it is initialised.
ZTK_EXPORT extern pthread_mutex_t hwm_mutex, sio_mutex, gpio_mutex, pci_mutex, smb_mutex, mmio_mutex,
    tco_mutex, kcs_mutex, ast1400_mutex;
ZTK_EXPORT extern std::atomic<bool> flag_hwm_mutex, flag_sio_mutex, flag_gpio_mutex, flag_pci_mutex,
    flag_smb_mutex, flag_mmio_mutex, flag_tco_mutex, flag_kcs_mutex, flag_ast1400_mutex;

}  // extern "C"

namespace vxa2260 {

// ---------------------------------------------------------------------------
// Capability rows
// ---------------------------------------------------------------------------

constexpr std::size_t kPlatformRows = sizeof _hw_scheme / sizeof _hw_scheme[0];

// The rows that attach selects from and every entry point reads: the
// compiled-in table.  They are reached through this one pointer so that a
// white-box test can put in rows of a shape no row of this board has (a
// board without LAN bypass); the library itself never changes it.
extern std::atomic<const PLATFORM_SCHEME*> pPlatformRows;

inline const PLATFORM_SCHEME& selected_row() noexcept
{
    return pPlatformRows.load(
        std::memory_order_acquire)[ubSystemPlatformIndex.load(std::memory_order_acquire)];
}

// The slot count that the LAN-bypass and EEPROM plug-ins take as `maxslots`,
// read at the time of each call.
inline unsigned short maxslots() noexcept
{
    return selected_row().pl_slots;
}

// ---------------------------------------------------------------------------
// Dispatch frame
// ---------------------------------------------------------------------------

// A feature plug-in: the file the loader searches for, and its handle slot.
struct Plugin {
    const char* file;
    std::atomic<void*>* handle;
};

constexpr Plugin kHwmPlugin{"vxa2260hwm.so", &pHwmHandle};
constexpr Plugin kWdtPlugin{"vxa2260wdt.so", &pWdtHandle};
constexpr Plugin kGpioPlugin{"vxa2260gpio.so", &pGpioHandle};
constexpr Plugin kSledPlugin{"vxa2260sled.so", &pSledHandle};
constexpr Plugin kSwrPlugin{"vxa2260swr.so", &pSwrHandle};
constexpr Plugin kLbpPlugin{"vxa2260lbp.so", &pLbpHandle};
constexpr Plugin kEepPlugin{"vxa2260eep.so", &pEepHandle};
constexpr Plugin kLcmPlugin{"vxa2260lcm.so", &pLcmHandle};
constexpr Plugin kPsuPlugin{"vxa2260psu.so", &pPsuHandle};

// The entry point of a plug-in: its name, and its type from its declaration.
template <class Fn>
struct PluginEntry {
    constexpr explicit PluginEntry(const char* name) : symbol(name) {}
    const char* symbol;
};
#define PLUGIN_ENTRY(fn) ::vxa2260::PluginEntry<decltype(&fn)>(#fn)

// Every forwarding entry point: the request's check (0 to pass; evaluated by
// the caller, so a refused request never opens the plug-in), first-use open,
// the lookup on every call (a plug-in without the entry point answers -5 for
// that operation only), and the call with the arguments as received.  A
// failed open (-5) leaves the slot empty, so a plug-in installed meanwhile
// is picked up by the next call without a restart.  The
// plug-in's result comes back unchanged, whatever its value.  Nothing on
// the way can throw, so a refusal returns at once: an absent sensor or
// family is an ordinary answer, polled by pollers and field tools alike.
template <class Fn, class... Args>
int forward(const Plugin& plugin, PluginEntry<Fn> entry, int iCheck, Args... args) noexcept
{
    if (iCheck != ZTK_OK) return iCheck;
    void* handle = ztkdl::openOnce(*plugin.handle, plugin.file, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) return ZTK_ERR_NOTSUPP;
    const ztkdl::EntryPointT<Fn> subPtr = ztkdl::find<ztkdl::EntryPointT<Fn>>(handle, entry.symbol);
    return subPtr ? subPtr(args...) : ZTK_ERR_NOTSUPP;
}

constexpr int kForward = ZTK_OK;  // a member that checks nothing

// The dispatch frame bound to a plug-in entry point and the request's check,
// so that the argument list of a table row reads as the call; the slot
// count is appended for the LAN-bypass and EEPROM rows (WithSlots).
template <class Fn, bool WithSlots>
struct ToPlugin {
    const Plugin& plugin;
    const char* symbol;
    int iCheck;
    template <class... Args>
    [[gnu::always_inline]] int operator()(Args... args) const noexcept
    {
        if constexpr (WithSlots)
            return forward(plugin, PluginEntry<Fn>(symbol), iCheck, args..., maxslots());
        else
            return forward(plugin, PluginEntry<Fn>(symbol), iCheck, args...);
    }
};

}  // namespace vxa2260

// --- the rows of the operation tables (include/entries/<family>.def) -------------
//
// A family file defines ZTK_ROW_PLUGIN as its plug-in and includes its table
// inside its extern "C" block; each row that reaches a plug-in defines the
// member _sub<name> with the row's parameters, which evaluates the row's
// check and hands the request to the dispatch frame.  The other rows are
// members written out in the family file (or the API library's own).
#define ZTK_ROW_MEMBER(withSlots, name, params, args, check)                                         \
    ZTK_EXPORT int _sub##name params noexcept                                                        \
    {                                                                                                \
        return ToPlugin<decltype(&_brd##name), withSlots>{ZTK_ROW_PLUGIN, "_brd" #name, check} args; \
    }
#define ZTK_OP(name, params, args)
#define ZTK_DIRECT_OP(name, params, args)
#define ZTK_PLUGIN_OP(name, params, args, check) ZTK_ROW_MEMBER(false, name, params, args, check)
#define ZTK_MODULE_OP(name, params, args, check) ZTK_ROW_MEMBER(false, name, params, args, check)
#define ZTK_SLOT_OP(name, params, args, check) ZTK_ROW_MEMBER(true, name, params, args, check)
// A reading of the sensor catalogue is checked by the hardware-monitor family
// file's sensor_present, over its name Hwm for ztksensors::Reader.
#define ZTK_READING_OP(name, params, args, reader, number) \
    ZTK_ROW_MEMBER(false, name, params, args, sensor_present(Hwm::reader, number))

// The family files are parts of one translation unit with this frame and
// name its pieces unqualified.
using namespace vxa2260;

#endif  // ZTK_BOARDFRAME_H
