// eep_lvl1.cpp - expansion-card EEPROMs at the API level.  Included by
// ztkapi.cpp.

#include "forwarding.h"

extern "C" ZTK_EXPORT int ZTK_EEP_QueryDevices(unsigned short* puwSlotsDev) noexcept
{
    return forward<decltype(&ZTK_EEP_QueryDevices)>("_subZTK_EEP_QueryDevices", puwSlotsDev);
}

extern "C" ZTK_EXPORT int ZTK_EEP_WriteByte(unsigned char ubDeviceNo, unsigned int udwAddr,
                                            unsigned char ubData) noexcept
{
    return forward<decltype(&ZTK_EEP_WriteByte)>("_subZTK_EEP_WriteByte", ubDeviceNo, udwAddr, ubData);
}

extern "C" ZTK_EXPORT int ZTK_EEP_WriteWord(unsigned char ubDeviceNo, unsigned int udwAddr,
                                            unsigned short uwData) noexcept
{
    return forward<decltype(&ZTK_EEP_WriteWord)>("_subZTK_EEP_WriteWord", ubDeviceNo, udwAddr, uwData);
}

extern "C" ZTK_EXPORT int ZTK_EEP_WriteDWord(unsigned char ubDeviceNo, unsigned int udwAddr,
                                             unsigned int udwData) noexcept
{
    return forward<decltype(&ZTK_EEP_WriteDWord)>("_subZTK_EEP_WriteDWord", ubDeviceNo, udwAddr, udwData);
}

extern "C" ZTK_EXPORT int ZTK_EEP_WriteBlock(unsigned char ubDeviceNo, unsigned int udwAddr,
                                             unsigned short uwLength, unsigned char* pubBlock) noexcept
{
    return forward<decltype(&ZTK_EEP_WriteBlock)>("_subZTK_EEP_WriteBlock", ubDeviceNo, udwAddr, uwLength,
                                                  pubBlock);
}

extern "C" ZTK_EXPORT int ZTK_EEP_ReadByte(unsigned char ubDeviceNo, unsigned int udwAddr,
                                           unsigned char* pubData) noexcept
{
    return forward<decltype(&ZTK_EEP_ReadByte)>("_subZTK_EEP_ReadByte", ubDeviceNo, udwAddr, pubData);
}

extern "C" ZTK_EXPORT int ZTK_EEP_ReadWord(unsigned char ubDeviceNo, unsigned int udwAddr,
                                           unsigned short* puwData) noexcept
{
    return forward<decltype(&ZTK_EEP_ReadWord)>("_subZTK_EEP_ReadWord", ubDeviceNo, udwAddr, puwData);
}

extern "C" ZTK_EXPORT int ZTK_EEP_ReadDWord(unsigned char ubDeviceNo, unsigned int udwAddr,
                                            unsigned int* pudwData) noexcept
{
    return forward<decltype(&ZTK_EEP_ReadDWord)>("_subZTK_EEP_ReadDWord", ubDeviceNo, udwAddr, pudwData);
}

extern "C" ZTK_EXPORT int ZTK_EEP_ReadBlock(unsigned char ubDeviceNo, unsigned int udwAddr,
                                            unsigned short uwLength, unsigned char* pubBlock) noexcept
{
    return forward<decltype(&ZTK_EEP_ReadBlock)>("_subZTK_EEP_ReadBlock", ubDeviceNo, udwAddr, uwLength,
                                                 pubBlock);
}

extern "C" ZTK_EXPORT int ZTK_EEP_Erase(unsigned char ubDeviceNo) noexcept
{
    return forward<decltype(&ZTK_EEP_Erase)>("_subZTK_EEP_Erase", ubDeviceNo);
}
