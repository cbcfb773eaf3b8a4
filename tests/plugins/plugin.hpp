// plugin.hpp - opens a feature plug-in the way the board library does (by
// bare file name through the loader's search path) and renders the
// simulated driver's call log as a short text for table rows.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "common/simlog.hpp"
#include "symlookup.h"
#include "ztksim/board.hpp"

namespace plugintest {

class Plugin {
  public:
    explicit Plugin(const char* strFile) : handle_(dlopen(strFile, RTLD_LAZY | RTLD_LOCAL))
    {
        if (handle_ == nullptr)
            throw std::runtime_error(std::string("cannot open ") + strFile + ": " + dlerror());
    }
    ~Plugin() { dlclose(handle_); }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Entry point `name`, typed by the caller: Fn is a function pointer type.
    template <typename Fn>
    Fn fn(const std::string& name) const
    {
        const Fn sym = ztkdl::find<Fn>(handle_, name.c_str());
        if (sym == nullptr) throw std::runtime_error("no entry point " + name);
        return sym;
    }

  private:
    void* handle_;
};

using ztktest::callLog;

}  // namespace plugintest
