// board_access.hpp - the board library under test, opened by its path in the
// build tree so that the loader's search path holds only the plug-ins (or
// doubles) the test registration names.  Entry points are looked up by name
// and typed from the board library's own declarations.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "boardlib.h"
#include "common/process.hpp"
#include "recorder.hpp"
#include "symlookup.h"

namespace boardtest {

inline void* boardLibrary()
{
    static void* const handle =
        dlopen((ztktest::buildDir() + "/lib/vxa2260.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(std::string("vxa2260.so: ") + dlerror());
    return handle;
}

template <class Fn>
Fn boardEntry(const char* name)
{
    const Fn symbol = ztkdl::find<Fn>(boardLibrary(), name);
    if (!symbol) throw std::runtime_error(std::string("vxa2260.so lacks ") + name);
    return symbol;
}

}  // namespace boardtest

// SUB(_subZTK_WDT_Start)() calls the board library's entry point of that name.
#define SUB(fn) boardtest::boardEntry<decltype(&fn)>(#fn)
