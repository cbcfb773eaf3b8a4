// fakeboard.hpp - the recording test double of the board library
// "vxa2260.so" and what tests share with it.
//
// The double exports the board library's entry points and records every
// call: the symbol that was reached and its arguments, encoded as 64-bit
// words (integers by value, pointers by address, records passed by value
// field by field).  Each entry point returns 0 unless a test sets another
// result.  Tests reach the recorder through the double's exported
// fakeboard_control(), looked up in the loaded "vxa2260.so".
//
// It is built in variants, each as "vxa2260.so" in a folder of its own that
// comes first on the loader's search path of its tests:
//   full      every entry point;
//   sparse    without _subZTK_GPIO_GpoWrite, _subZTK_DLL_Version and
//             _subReleaseMutex;
//   noattach  without _subCheckBiosID.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "sdkinner.h"
#include "symlookup.h"
#include "ztkinc.h"

namespace fakeboard {

constexpr int kMaxArgs = 8;

// Arguments of one call as words.
struct Args {
    int n = 0;
    std::uint64_t v[kMaxArgs] = {};
    void push(std::uint64_t x)
    {
        if (n < kMaxArgs) v[n++] = x;
    }
    bool operator==(const Args& o) const { return n == o.n && std::memcmp(v, o.v, sizeof v) == 0; }
};

inline std::uint64_t word(std::int64_t x)
{
    return static_cast<std::uint64_t>(x);
}

// Records passed by value are encoded field by field: padding bytes carry
// nothing and need not survive the copy.
inline void encodeRecord(Args& a, const LBP_TIMERCFG& r)
{
    a.push(r.ubTimerNo);
    a.push(r.uwTimeSec);
    a.push(r.ubAction);
    a.push(r.ubEffect);
}
inline void encodeRecord(Args& a, const STARTUP_SCHEME& r)
{
    a.push(word(r.dwMaxFailStartupCnt));
    a.push(word(r.dwStartupWdtTime));
    a.push(word(r.dwKeyOnDelayTime));
    a.push(word(r.dwStartUpTime));
}
inline void encodeRecord(Args& a, const SHUTDOWN_SCHEME& r)
{
    a.push(word(r.dwMaxFailShutdownCnt));
    a.push(word(r.dwKeyOffDelayTime));
    a.push(word(r.dwShutdownTime));
}
inline void encodeRecord(Args& a, const LOWPOWER_SCHEME& r)
{
    a.push(word(r.dwDisabled));
    a.push(word(r.dwLowmVolt));
    a.push(word(r.dwHighmVolt));
    a.push(word(r.dwConfirmTime));
}
inline void encodeRecord(Args& a, const HEATER_SCHEME& r)
{
    a.push(word(r.dwmCelsiusMin));
    a.push(word(r.dwmCelsiusMax));
}

template <class T>
void encode(Args& a, const T& x)
{
    if constexpr (std::is_pointer_v<T>)
        a.push(reinterpret_cast<std::uintptr_t>(x));
    else if constexpr (std::is_integral_v<T>)
        a.push(word(static_cast<std::int64_t>(x)));
    else
        encodeRecord(a, x);
}

template <class... T>
Args encodeAll(const T&... x)
{
    Args a;
    (encode(a, x), ...);
    return a;
}

// One recorded call.
struct Call {
    char sym[64];
    Args args;
};

// What the double offers its tests.  Plain function pointers: the double is
// a shared library of its own.
struct Control {
    void (*reset)();                              // forget calls and results
    int (*count)();                               // calls recorded since reset
    bool (*call)(int i, Call* out);               // the i-th call since reset
    int (*calls)(const char* sym);                // how often sym was reached since reset
    void (*setResult)(const char* sym, int res);  // sym answers res from now on
    BIOSID_LIB (*lastBiosLib)();                  // record of the last _subCheckBiosID
    // From now on sym runs hook first (null: no hook), on the calling
    // thread, inside the double: to hold a call in the library or call back.
    void (*setHook)(const char* sym, void (*hook)());
};

// Product and version the double's _subZTK_DLL_Version reports.
constexpr unsigned kProduct = 4321;
constexpr unsigned short kBoardMajor = 9, kBoardMinor = 8, kBoardBuild = 7;
// What it writes into the API library's fields, to be overwritten there.
constexpr unsigned short kDllScribble = 0xEEEE;

// The control interface of the "vxa2260.so" loaded in this process.  The
// returned handle keeps the double loaded, so its records outlive a
// ZTK_DLL_DeInit; tests take it once the API library has loaded it.
inline const Control& control(void** keep = nullptr)
{
    void* h = dlopen("vxa2260.so", RTLD_LAZY | RTLD_NOLOAD);
    if (!h) throw std::runtime_error("the board-library double is not loaded");
    auto fn = ztkdl::find<const Control* (*)()>(h, "fakeboard_control");
    if (!fn) throw std::runtime_error("the loaded vxa2260.so is not the test double");
    if (keep)
        *keep = h;
    else
        dlclose(h);
    return *fn();
}

}  // namespace fakeboard
