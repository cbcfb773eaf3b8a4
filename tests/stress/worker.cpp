// worker.cpp - an application for the multi-process test: it initialises
// the API on the simulated board named by ZTKSIM_STATE and then owns one
// resource, writing it over and over and reading every value back, until
// the file STOP exists.  A value read back that is not the one just written
// means another process changed this process's resource, or the board lost
// the write.
//
//   stress_worker RESOURCE STOP
//     systemoff | juston | runtime   mainboard bypass setting 0x10 / 0x11 / 0x12
//     disconnect                     mainboard run-time port disconnect 0x14
//     led                            the system LED
//     gpo                            the GPIO output register
// Value i of the sequence is i % 4 (LED: i % 3).  At the end the program
// prints "steps N" with the number of values written.  Exit status 0 when
// every write and read-back agreed; 1 on the first that did not (with a
// line on standard error), 2 for a bad command line or a failed
// ZTK_DLL_Init.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ztkinc.h"

namespace {

constexpr unsigned char kMainboard = 0;

struct Resource {
    const char* name;
    int modulo;
    int (*write)(unsigned char);
    int (*read)(unsigned char*);
};

// The field of the mainboard's pair status that a setting reads back in.
template <unsigned char PAIRS_STATUS::*Field>
int pairsField(unsigned char* pubValue)
{
    PAIRS_STATUS stu;
    const int r = ZTK_LBP_GetPairsStatus(kMainboard, &stu);
    *pubValue = stu.*Field;
    return r;
}

const Resource kResources[] = {
    {"systemoff", 4, [](unsigned char v) { return ZTK_LBP_SetSystemOffPairs(kMainboard, v); },
     pairsField<&PAIRS_STATUS::ubSystemOff_PairsBypass>},
    {"juston", 4, [](unsigned char v) { return ZTK_LBP_SetJustOnPairs(kMainboard, v); },
     pairsField<&PAIRS_STATUS::ubJustOn_PairsBypass>},
    {"runtime", 4, [](unsigned char v) { return ZTK_LBP_SetAllPairs(kMainboard, v); },
     pairsField<&PAIRS_STATUS::ubRuntime_PairsBypass>},
    {"disconnect", 4, [](unsigned char v) { return ZTK_LBP_SetAllPortsDisconnect(kMainboard, v); },
     pairsField<&PAIRS_STATUS::ubRuntime_PortsDisconnect>},
    {"led", 3, [](unsigned char v) { return ZTK_SLED_SetSystemLED(v); },
     [](unsigned char* v) { return ZTK_SLED_GetSystemLED(v); }},
    {"gpo", 4, [](unsigned char v) { return ZTK_GPIO_GpoWrite(0, v); },
     [](unsigned char* v) {
         unsigned int udw = 0;
         const int r = ZTK_GPIO_GpoRead(0, &udw);
         *v = static_cast<unsigned char>(udw);
         return r;
     }},
};

}  // namespace

int main(int argc, char* argv[])
{
    const Resource* res = nullptr;
    if (argc == 3)
        for (const Resource& r : kResources)
            if (std::strcmp(argv[1], r.name) == 0) res = &r;
    if (!res) {
        std::fprintf(stderr, "usage: stress_worker RESOURCE STOP\n");
        return 2;
    }
    const char* stop = argv[2];
    if (const int r = ZTK_DLL_Init(); r != ZTK_OK) {
        std::fprintf(stderr, "ZTK_DLL_Init: %d\n", r);
        return 2;
    }
    int status = 0;
    int i = 0;
    for (; status == 0 && access(stop, F_OK) != 0; ++i) {
        const auto value = static_cast<unsigned char>(i % res->modulo);
        unsigned char back = 0xEE;
        const int w = res->write(value);
        const int r = res->read(&back);
        if (w != ZTK_OK || r != ZTK_OK || back != value) {
            std::fprintf(stderr, "%s step %d: wrote %u (%d), read %u (%d)\n", res->name, i, value, w, back,
                         r);
            status = 1;
        }
    }
    ZTK_DLL_DeInit();
    std::printf("steps %d\n", i);
    return status;
}
