// dropin.hpp - a folder on the loader's search path that starts empty, so a
// test can install a library file while the process runs.  Its path is the
// build's ZTK_DROPIN_DIR.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace dropin {

inline std::string dir()
{
    return ZTK_DROPIN_DIR;
}

// Empties the folder of `name` (left over from an aborted run) and creates it.
inline void clear(const std::string& name)
{
    mkdir(dir().c_str(), 0755);
    unlink((dir() + "/" + name).c_str());
}

// Installs `target` as `name` in the folder.
inline void install(const std::string& target, const std::string& name)
{
    if (symlink(target.c_str(), (dir() + "/" + name).c_str()) != 0)
        throw std::runtime_error("cannot install " + name);
}

}  // namespace dropin
