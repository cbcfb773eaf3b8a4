// double.hpp - what every plug-in double is made of: an exported entry
// point that reports its name and arguments to the recorder and returns the
// result the test programmed.  The doubles include the board library's own
// declarations of the plug-in entry points, so a double whose signature
// drifts from them does not compile.
#pragma once

#include <cstdint>
#include <type_traits>

#include "brdrec.h"
#include "plugin_entries.h"
#include "ztkinc.h"

#define DOUBLE_EXPORT __attribute__((visibility("default")))

namespace brddouble {

struct Args {
    long long v[BRDREC_MAX_ARGS];
    int n = 0;
    void push(long long x) { v[n++] = x; }
};

// The record travels by value: its four fields are what arrived.
inline void add(Args& a, LBP_TIMERCFG cfg)
{
    a.push(cfg.ubTimerNo);
    a.push(cfg.uwTimeSec);
    a.push(cfg.ubAction);
    a.push(cfg.ubEffect);
}

template <class T>
void add(Args& a, T x)
{
    if constexpr (std::is_pointer_v<T>)
        a.push(static_cast<long long>(reinterpret_cast<std::intptr_t>(x)));
    else
        a.push(static_cast<long long>(x));
}

template <class... T>
int record(const char* symbol, T... x)
{
    Args a;
    (add(a, x), ...);
    return brdrec_call(symbol, a.n, a.v);
}

}  // namespace brddouble

#define RECORD(...) brddouble::record(__func__ __VA_OPT__(, ) __VA_ARGS__)
