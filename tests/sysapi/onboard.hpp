// onboard.hpp - puts a program of the build tree on the simulated board, for
// the API library's benchmarks.
//
// Identification reads the firmware through "/dev/mem", which only the
// firmware stand-in libztkfw.so answers for the simulated board, and the
// API library finds the board library and plug-ins only through the
// loader's search path.  A program that calls reexecOnSimulatedBoard() first
// thing in main() runs itself again, when needed, with the stand-in
// preloaded (as "ztksim run" would) and the build tree's kit and simulator
// libraries first on the search path, so it works started directly
// (build/bench/bench_forwarding) as well as from the bench target.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace onboard {

// The build tree of the running program: the parent of its folder.
inline std::string buildDir()
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    std::string path(exe, static_cast<std::size_t>(n));
    path = path.substr(0, path.rfind('/'));
    return path.substr(0, path.rfind('/'));
}

// Returns once the program runs on the simulated board; otherwise
// re-executes it there.  extraLibDirs come first on the loader's search path
// (e.g. folders with plug-ins the kit does not ship).
inline void reexecOnSimulatedBoard(char** argv, const std::string& extraLibDirs = "")
{
    const std::string build = buildDir();
    std::string libs = build + "/lib:" + build + "/lib/ztksim";
    if (!extraLibDirs.empty()) libs = extraLibDirs + ":" + libs;
    const char* oldLibs = std::getenv("LD_LIBRARY_PATH");
    const bool pathReady = oldLibs && std::string(oldLibs).rfind(libs, 0) == 0;
    void* fw = dlopen("libztkfw.so", RTLD_LAZY | RTLD_NOLOAD);
    if (fw) dlclose(fw);
    if (pathReady && fw) return;
    // Marks the second start, which must have found everything in place.
    if (std::getenv("ZTK_ONBOARD_REEXEC")) {
        std::fprintf(stderr, "cannot put the program on the simulated board (libztkfw.so, %s)\n",
                     libs.c_str());
        std::exit(2);
    }
    setenv("ZTK_ONBOARD_REEXEC", "1", 1);
    if (oldLibs) libs += std::string(":") + oldLibs;
    setenv("LD_LIBRARY_PATH", libs.c_str(), 1);
    if (!fw) {
        std::string preload = build + "/lib/ztksim/libztkfw.so";
        if (const char* old = std::getenv("LD_PRELOAD")) preload += std::string(":") + old;
        setenv("LD_PRELOAD", preload.c_str(), 1);
    }
    execv("/proc/self/exe", argv);
    std::perror("cannot re-execute on the simulated board");
    std::exit(2);
}

}  // namespace onboard
