// swr_lvl1.cpp - software-reset button at the API level.  Included by
// ztkapi.cpp.

extern "C" ZTK_EXPORT int ZTK_SWR_GetStatus(unsigned char* pubStatus) noexcept
{
    return forward<decltype(&ZTK_SWR_GetStatus)>("_subZTK_SWR_GetStatus", pubStatus);
}
