// gpio.cpp - recording double of the GPIO plug-in "vxa2260gpio.so".
#include "double.hpp"

extern "C" {

// Answers GPIO calls from the recorder and keeps no pin state, so a value written is not returned
// by a later read.
DOUBLE_EXPORT int _brdZTK_GPIO_GpoWrite(unsigned char ubGroup, unsigned int udwValue) noexcept
{
    return RECORD(ubGroup, udwValue);
}

DOUBLE_EXPORT int _brdZTK_GPIO_GpoPinWrite(unsigned char ubGroup, unsigned char ubPinNo,
                                           unsigned char ubValue) noexcept
{
    // Group, pin and value are logged unchecked: group 0, pin 4, value 1 gives {0, 4, 1}.
    return RECORD(ubGroup, ubPinNo, ubValue);
}

DOUBLE_EXPORT int _brdZTK_GPIO_GpoRead(unsigned char ubGroup, unsigned int* pdwValue) noexcept
{
    // *pdwValue is not written, so after a 0 answer the caller still sees its own initial value.
    return RECORD(ubGroup, pdwValue);
}

DOUBLE_EXPORT int _brdZTK_GPIO_GpoPinRead(unsigned char ubGroup, unsigned char ubPinNo,
                                          unsigned char* pubValue) noexcept
{
    return RECORD(ubGroup, ubPinNo, pubValue);
}

DOUBLE_EXPORT int _brdZTK_GPIO_GpiRead(unsigned char ubGroup, unsigned int* pdwValue) noexcept
{
    return RECORD(ubGroup, pdwValue);
}

DOUBLE_EXPORT int _brdZTK_GPIO_GpiPinRead(unsigned char ubGroup, unsigned char ubPinNo,
                                          unsigned char* pubValue) noexcept
{
    // Input and output reads have the same shape but separate log entries.
    return RECORD(ubGroup, ubPinNo, pubValue);
}

}  // extern "C"
