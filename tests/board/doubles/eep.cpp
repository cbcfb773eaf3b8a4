// eep.cpp - recording double of the EEPROM plug-in "vxa2260eep.so".
#include "double.hpp"

extern "C" {

// Stands in for the EEPROM plug-in without storing any data: a write is not seen by a later read,
// and both just log their arguments and answer the programmed result. RECORD takes the log key
// from __func__, so the exported name is also the name tests must query. Arguments go in
// declaration order, and tests compare them by position.
DOUBLE_EXPORT int _brdZTK_EEP_QueryDevices(unsigned short* puwSlotsDev, unsigned short maxslots) noexcept
{
    return RECORD(puwSlotsDev, maxslots);
}

DOUBLE_EXPORT int _brdZTK_EEP_WriteByte(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned char ubData,
                                        unsigned short maxslots) noexcept
{
    // The unsigned values are widened to long long, so a ubData of 0xFF is logged as 255, not -1.
    return RECORD(ubDeviceNo, udwAddr, ubData, maxslots);
}

DOUBLE_EXPORT int _brdZTK_EEP_WriteWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short uwData,
                                        unsigned short maxslots) noexcept
{
    return RECORD(ubDeviceNo, udwAddr, uwData, maxslots);
}

DOUBLE_EXPORT int _brdZTK_EEP_WriteDWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned int udwData,
                                         unsigned short maxslots) noexcept
{
    return RECORD(ubDeviceNo, udwAddr, udwData, maxslots);
}

DOUBLE_EXPORT int _brdZTK_EEP_WriteBlock(unsigned char ubDeviceNo, unsigned int udwAddr,
                                         unsigned short uwLength, unsigned char* pubBlock,
                                         unsigned short maxslots) noexcept
{
    // The log shows which buffer and length were passed, not what the buffer held, because its
    // bytes are not copied.
    return RECORD(ubDeviceNo, udwAddr, uwLength, pubBlock, maxslots);
}

DOUBLE_EXPORT int _brdZTK_EEP_ReadByte(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned char* pubData,
                                       unsigned short maxslots) noexcept
{
    // Reading address 0x40 of device 3 with maxslots 0xFFFF logs {3, 0x40, address of the buffer,
    // 0xFFFF}.
    return RECORD(ubDeviceNo, udwAddr, pubData, maxslots);
}

DOUBLE_EXPORT int _brdZTK_EEP_ReadWord(unsigned char ubDeviceNo, unsigned int udwAddr,
                                       unsigned short* puwData, unsigned short maxslots) noexcept
{
    return RECORD(ubDeviceNo, udwAddr, puwData, maxslots);
}

DOUBLE_EXPORT int _brdZTK_EEP_ReadDWord(unsigned char ubDeviceNo, unsigned int udwAddr,
                                        unsigned int* pudwData, unsigned short maxslots) noexcept
{
    return RECORD(ubDeviceNo, udwAddr, pudwData, maxslots);
}

DOUBLE_EXPORT int _brdZTK_EEP_ReadBlock(unsigned char ubDeviceNo, unsigned int udwAddr,
                                        unsigned short uwLength, unsigned char* pubBlock,
                                        unsigned short maxslots) noexcept
{
    // uwLength is only logged; pubBlock stays unwritten even when the answer is 0.
    return RECORD(ubDeviceNo, udwAddr, uwLength, pubBlock, maxslots);
}

DOUBLE_EXPORT int _brdZTK_EEP_Erase(unsigned char ubDeviceNo, unsigned short maxslots) noexcept
{
    return RECORD(ubDeviceNo, maxslots);
}

}  // extern "C"
