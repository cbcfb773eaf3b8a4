// gpio_lvl1.cpp - general-purpose inputs and outputs at the API level.
// Included by ztkapi.cpp.

extern "C" ZTK_EXPORT int ZTK_GPIO_GetInfo(unsigned char ubGroup, unsigned char* pubGpis,
                                           unsigned char* pubGpos) noexcept
{
    return forward<decltype(&ZTK_GPIO_GetInfo)>("_subZTK_GPIO_GetInfo", ubGroup, pubGpis, pubGpos);
}

extern "C" ZTK_EXPORT int ZTK_GPIO_GpoWrite(unsigned char ubGroup, unsigned int udwValue) noexcept
{
    return forward<decltype(&ZTK_GPIO_GpoWrite)>("_subZTK_GPIO_GpoWrite", ubGroup, udwValue);
}

extern "C" ZTK_EXPORT int ZTK_GPIO_GpoPinWrite(unsigned char ubGroup, unsigned char ubPinNo,
                                               unsigned char ubValue) noexcept
{
    return forward<decltype(&ZTK_GPIO_GpoPinWrite)>("_subZTK_GPIO_GpoPinWrite", ubGroup, ubPinNo, ubValue);
}

extern "C" ZTK_EXPORT int ZTK_GPIO_GpoRead(unsigned char ubGroup, unsigned int* pdwValue) noexcept
{
    return forward<decltype(&ZTK_GPIO_GpoRead)>("_subZTK_GPIO_GpoRead", ubGroup, pdwValue);
}

extern "C" ZTK_EXPORT int ZTK_GPIO_GpoPinRead(unsigned char ubGroup, unsigned char ubPinNo,
                                              unsigned char* pubValue) noexcept
{
    return forward<decltype(&ZTK_GPIO_GpoPinRead)>("_subZTK_GPIO_GpoPinRead", ubGroup, ubPinNo, pubValue);
}

extern "C" ZTK_EXPORT int ZTK_GPIO_GpiRead(unsigned char ubGroup, unsigned int* pdwValue) noexcept
{
    return forward<decltype(&ZTK_GPIO_GpiRead)>("_subZTK_GPIO_GpiRead", ubGroup, pdwValue);
}

extern "C" ZTK_EXPORT int ZTK_GPIO_GpiPinRead(unsigned char ubGroup, unsigned char ubPinNo,
                                              unsigned char* pubValue) noexcept
{
    return forward<decltype(&ZTK_GPIO_GpiPinRead)>("_subZTK_GPIO_GpiPinRead", ubGroup, ubPinNo, pubValue);
}
