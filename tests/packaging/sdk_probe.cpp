// Initialises the kit and prints what the API library answers:
//   init <result> version <result> <dll major.minor.build> board <product>
#include <cstdio>

#include "ztkinc.h"

int main()
{
    const int iInit = ZTK_DLL_Init();
    DLL_VERSION v = {};
    const int iVersion = ZTK_DLL_Version(&v);
    std::printf("init %d version %d %u.%u.%u board %u\n", iInit, iVersion, v.uwDllMajor, v.uwDllMinor,
                v.uwDllBuild, v.udwBoardProduct);
    ZTK_DLL_DeInit();
    return 0;
}
