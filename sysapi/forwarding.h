// forwarding.h - the frames of the forwarders: an API function handed on
// to the board library, or to the hardware-monitor plug-in directly, with
// its arguments and its result unchanged.  Internal, one translation unit:
// see state.h.
#ifndef ZTK_SYSAPI_FORWARDING_H
#define ZTK_SYSAPI_FORWARDING_H

#include <dlfcn.h>

#include <type_traits>

#include "inflight.h"
#include "state.h"
#include "symlookup.h"

namespace {

using ztkdl::EntryPointT;
using ztkdl::lookup;

// The board library's entry point `sym`, typed like the declaration Fn.
template <class Fn>
EntryPointT<Fn> boardEntry(const char* sym)
{
    // A null handle would make dlsym search the whole process.
    void* handle = pLibHandle.load();
    if (!handle) throw ZTK_ERR_NOTOPEN;
    return lookup<Fn>(handle, sym);
}

// The frame of every forwarder: readiness (-3), lookup of `sym` in the board
// library (-5), the call with the caller's arguments unchanged, and its
// result unchanged whatever its sign.  The arguments must have exactly the
// declaration's parameter types, so a forwarder cannot convert one silently.
// A missing entry point is answered without raising it: families the board
// library lacks (the vehicle families on this board) are polled, and an
// exception thrown on every poll costs more than the rest of the call.
template <class Fn, class... A>
int forward(const char* sym, A... a) noexcept
{
    static_assert(std::is_same_v<EntryPointT<Fn>, int (*)(A...)>,
                  "a forwarder passes exactly the parameters of its declaration");
    return attachedCall([&] {
        // A null handle would make dlsym search the whole process.
        void* handle = pLibHandle.load();
        if (!handle) return ZTK_ERR_NOTOPEN;
        const EntryPointT<Fn> entry = ztkdl::find<EntryPointT<Fn>>(handle, sym);
        return entry ? entry(a...) : ZTK_ERR_NOTSUPP;
    });
}

// The frame of the LCD-module calls other than open and close: the module
// must be open (-3) before anything is looked up.
// Both checks answer -3, so the open check may come first.
template <class Fn, class... A>
int forwardLcm(const char* sym, A... a) noexcept
{
    return fLcmOpened.load() ? forward<Fn>(sym, a...) : ZTK_ERR_NOTOPEN;
}

// The hardware-monitor plug-in as this library opens it for the sensor
// texts (-5 when it cannot be opened).  A failed open is retried on the next
// call, so installing the plug-in later needs no restart.
inline void* hwmHandle()
{
    void* handle = ztkdl::openOnce(pHwmHandle, kHwmPlugin, RTLD_LAZY);
    if (!handle) throw ZTK_ERR_NOTSUPP;
    return handle;
}

// The frame of the two calls that go to the hardware-monitor plug-in
// directly, past the board library and its capability mask.
template <class Fn, class... A>
int forwardHwmPlugin(const char* sym, A... a) noexcept
{
    static_assert(std::is_same_v<EntryPointT<Fn>, int (*)(A...)>,
                  "a forwarder passes exactly the parameters of its declaration");
    return attachedCall([&] { return lookup<Fn>(hwmHandle(), sym)(a...); });
}

// The three frames, and each bound to an entry point's name, so that the
// argument list of a table row reads as the call: Bound<Fn, kToBoard>{sym}(a, b).
enum Route { kToBoard, kToOpenModule, kToHwmPlugin };

template <class Fn, Route R>
struct Bound {
    const char* sym;
    template <class... A>
    [[gnu::always_inline]] int operator()(A... a) const noexcept
    {
        if constexpr (R == kToBoard)
            return forward<Fn>(sym, a...);
        else if constexpr (R == kToOpenModule)
            return forwardLcm<Fn>(sym, a...);
        else
            return forwardHwmPlugin<Fn>(sym, a...);
    }
};

}  // namespace

// --- the rows of the operation tables (include/entries/<family>.def) -------------
//
// A family file includes its table where its forwarders belong; each row
// defines the API function `name` with the row's parameters.  The type is
// checked against the declaration in ztkinc.h, and the frame checks the
// arguments against the same declaration, so a row can differ from the
// public header in nothing but its parameter names.  The board library's
// entry point is _sub<name>, the hardware-monitor plug-in's _brd<name>;
// the board library's check is its own.
#define ZTK_FORWARDER(route, sym, name, params, args)                                        \
    static_assert(std::is_same_v<decltype(&name), int(*) params noexcept>,                   \
                  "the row of " #name " has the parameters of its declaration in ztkinc.h"); \
    extern "C" ZTK_EXPORT int name params noexcept                                           \
    {                                                                                        \
        return Bound<decltype(&name), route>{sym} args;                                      \
    }

#define ZTK_OP(name, params, args) ZTK_FORWARDER(kToBoard, "_sub" #name, name, params, args)
#define ZTK_PLUGIN_OP(name, params, args, check) ZTK_FORWARDER(kToBoard, "_sub" #name, name, params, args)
#define ZTK_SLOT_OP(name, params, args, check) ZTK_FORWARDER(kToBoard, "_sub" #name, name, params, args)
#define ZTK_READING_OP(name, params, args, reader, number) \
    ZTK_FORWARDER(kToBoard, "_sub" #name, name, params, args)
#define ZTK_MODULE_OP(name, params, args, check) \
    ZTK_FORWARDER(kToOpenModule, "_sub" #name, name, params, args)
#define ZTK_DIRECT_OP(name, params, args) ZTK_FORWARDER(kToHwmPlugin, "_brd" #name, name, params, args)

#endif  // ZTK_SYSAPI_FORWARDING_H
