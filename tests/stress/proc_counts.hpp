// proc_counts.hpp - what a process holds, counted from /proc/self: open
// descriptors, memory mappings, threads and address space.
#pragma once

#include <dirent.h>

#include <fstream>
#include <string>
#include <thread>

namespace stress {

// Entries of a /proc folder, without "." and "..".
inline int entries(const char* dir)
{
    int n = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

struct ProcCounts {
    int fds = 0;
    int maps = 0;      // every mapping
    int fileMaps = 0;  // mappings of a file: libraries, "/dev/mem", the board's state
    int threads = 0;
    long vmKb = 0;  // address space reserved, thread stacks included
};

inline ProcCounts procCounts()
{
    ProcCounts c;
    // The folder's own descriptor is open while it is read: not counted.
    c.fds = entries("/proc/self/fd") - 1;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        ++c.maps;
        if (line.find(" /") != std::string::npos) ++c.fileMaps;
    }
    c.threads = entries("/proc/self/task");
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) c.vmKb = std::stol(line.substr(7));
    return c;
}

// The sanitizer runtimes replace the C library's allocator and map and
// unmap memory of their own as the process allocates and starts threads;
// ThreadSanitizer also starts a helper thread at the first thread creation.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLibcAllocator = false;
#else
constexpr bool kLibcAllocator = true;
#endif

// Starts and joins one thread, so a runtime's helper thread exists before
// threads are counted.
inline void settleThreads()
{
    std::thread([] {}).join();
}

}  // namespace stress
