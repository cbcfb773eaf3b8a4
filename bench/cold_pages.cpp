// cold_pages.cpp - the pages of memory one poll's read touches once its
// code and data have been used before: what a poller that wakes with cold
// caches has to fetch.  Run under `valgrind --tool=lackey --trace-mem=yes`
// (bench/cold_pages.sh does it all); the read is framed by two stores to a
// marker whose address goes to standard error, and the process's mappings
// are written to MAPS_FILE just before it, so that cold_pages.py can name
// the object behind every page.
//
//     cold_pages SOURCE MAPS_FILE
//
// SOURCE: gpi, case, reset, psu, ignition (the pollers' reads through the
// API), or driver (the simulated driver's _ztkio_read_gpi called directly).
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "ztkinc.h"

namespace {

volatile char gMarker[64];

unsigned int gGpi;
unsigned char gByte;
unsigned short gWord;
int gDriverValue;
int (*gReadGpi)(int*);

struct Source {
    const char* name;
    void (*read)();
};

const Source kSources[] = {
    {"gpi", [] { ZTK_GPIO_GpiRead(0, &gGpi); }},
    {"case", [] { ZTK_HWM_CaseOpenStatus(&gByte); }},
    {"reset", [] { ZTK_SWR_GetStatus(&gByte); }},
    {"psu",
     [] {
         ZTK_PSU_Status(1, &gWord);
         ZTK_PSU_Status(2, &gWord);
     }},
    {"ignition", [] { ZTK_IGN_GetKeyOnStat(&gByte); }},
    {"driver", [] { gReadGpi(&gDriverValue); }},
};

bool copyMaps(const char* to)
{
    FILE* in = std::fopen("/proc/self/maps", "r");
    FILE* out = std::fopen(to, "w");
    bool ok = in && out;
    char line[1024];
    while (ok && std::fgets(line, sizeof line, in)) ok = std::fputs(line, out) >= 0;
    if (in) std::fclose(in);
    if (out && std::fclose(out) != 0) ok = false;
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    const Source* source = nullptr;
    for (const Source& s : kSources)
        if (argc == 3 && std::strcmp(argv[1], s.name) == 0) source = &s;
    if (!source) {
        std::fprintf(stderr, "usage: cold_pages gpi|case|reset|psu|ignition|driver MAPS_FILE\n");
        return 2;
    }
    if (int r = ZTK_DLL_Init(); r != 0) {
        std::fprintf(stderr, "ZTK_DLL_Init: %d (run under ztksim run)\n", r);
        return 1;
    }
    // The first read opens the plug-in, and with it the driver library.
    ZTK_GPIO_GpiRead(0, &gGpi);
    // A null handle would make dlsym search the whole process.
    void* io = dlopen("libztkio.so", RTLD_LAZY | RTLD_NOLOAD);
    gReadGpi = io ? reinterpret_cast<int (*)(int*)>(dlsym(io, "_ztkio_read_gpi")) : nullptr;
    if (!gReadGpi) {
        std::fprintf(stderr, "libztkio.so is not loaded\n");
        return 1;
    }
    for (int i = 0; i < 3; ++i) source->read();
    if (!copyMaps(argv[2])) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(stderr, "marker %p\n", static_cast<void*>(const_cast<char*>(gMarker)));
    gMarker[0] = 1;
    source->read();
    gMarker[0] = 2;
    ZTK_DLL_DeInit();
    return 0;
}
