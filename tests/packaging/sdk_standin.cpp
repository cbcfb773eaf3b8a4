// A link-time stand-in for a library named "sdk-ztkapi-0.1.32.so".  Its
// answers differ from every answer of the kit's library, so a probe that
// prints them shows which library served it.
#include "ztkexport.h"
#include "ztkinc.h"

extern "C" {
ZTK_EXPORT int ZTK_DLL_Init(void) noexcept
{
    return 99;
}
ZTK_EXPORT int ZTK_DLL_DeInit(void) noexcept
{
    return 99;
}
ZTK_EXPORT int ZTK_DLL_Version(DLL_VERSION*) noexcept
{
    return 99;
}
}
