// swr.cpp - recording double of the reset-button plug-in "vxa2260swr.so".
#include "double.hpp"

extern "C" {

DOUBLE_EXPORT int _brdZTK_SWR_GetStatus(unsigned char* pubStatus) noexcept
{
    return RECORD(pubStatus);
}

}  // extern "C"
