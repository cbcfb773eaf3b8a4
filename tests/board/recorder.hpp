// recorder.hpp - what the plug-in doubles recorded, and whether a plug-in
// file is loaded in this process.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include "brdrec.h"

namespace boardtest {

// An address as the doubles record it.
inline long long addr(const void* p)
{
    return static_cast<long long>(reinterpret_cast<std::intptr_t>(p));
}

// Arguments of the last call of `symbol`; empty when it was never called.
inline std::vector<long long> lastArgs(const char* symbol)
{
    long long argv[BRDREC_MAX_ARGS];
    const int n = brdrec_last(symbol, argv, BRDREC_MAX_ARGS);
    return n < 0 ? std::vector<long long>{} : std::vector<long long>(argv, argv + n);
}

inline int calls(const char* symbol)
{
    return brdrec_count(symbol);
}

// True when `file` (a bare plug-in file name) is loaded in the process.
inline bool loaded(const char* file)
{
    void* handle = dlopen(file, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

}  // namespace boardtest
