// eep_lvl2.cpp - expansion-EEPROM dispatch to "vxa2260eep.so", where
// installed.  Part of the boardlib.cpp translation unit.
//
// Nothing is checked here, not even a row without LAN bypass: device
// numbers and addresses are the plug-in's to judge.  Every member hands the
// plug-in the board's slot count as its last argument `maxslots`.

#include "boardframe.h"

extern "C" {

// The third argument of forward() is the gate. kForward lets every request through, so a board
// whose slot count is 0xFFFF (no LAN bypass) still reaches the EEPROM plug-in, with 0xFFFF as
// `maxslots`. The LAN-bypass query answers -5 in the same case.
ZTK_EXPORT int _subZTK_EEP_QueryDevices(unsigned short* puwSlotsDev) noexcept
{
    return forward(kEepPlugin, PLUGIN_ENTRY(_brdZTK_EEP_QueryDevices), kForward, puwSlotsDev, maxslots());
}

ZTK_EXPORT int _subZTK_EEP_WriteByte(unsigned char ubDeviceNo, unsigned int udwAddr,
                                     unsigned char ubData) noexcept
{
    // What follows the gate is the plug-in's own argument list, in order: device, address, data,
    // then the slot count, which has to stay last.
    return forward(kEepPlugin, PLUGIN_ENTRY(_brdZTK_EEP_WriteByte), kForward, ubDeviceNo, udwAddr, ubData,
                   maxslots());
}

ZTK_EXPORT int _subZTK_EEP_WriteWord(unsigned char ubDeviceNo, unsigned int udwAddr,
                                     unsigned short uwData) noexcept
{
    return forward(kEepPlugin, PLUGIN_ENTRY(_brdZTK_EEP_WriteWord), kForward, ubDeviceNo, udwAddr, uwData,
                   maxslots());
}

ZTK_EXPORT int _subZTK_EEP_WriteDWord(unsigned char ubDeviceNo, unsigned int udwAddr,
                                      unsigned int udwData) noexcept
{
    return forward(kEepPlugin, PLUGIN_ENTRY(_brdZTK_EEP_WriteDWord), kForward, ubDeviceNo, udwAddr, udwData,
                   maxslots());
}

ZTK_EXPORT int _subZTK_EEP_WriteBlock(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short uwLength,
                                      unsigned char* pubBlock) noexcept
{
    // The length goes before the buffer pointer. Being an unsigned short it cannot exceed 65535
    // per call, and a length of 0 is handed on like any other value.
    return forward(kEepPlugin, PLUGIN_ENTRY(_brdZTK_EEP_WriteBlock), kForward, ubDeviceNo, udwAddr, uwLength,
                   pubBlock, maxslots());
}

ZTK_EXPORT int _subZTK_EEP_ReadByte(unsigned char ubDeviceNo, unsigned int udwAddr,
                                    unsigned char* pubData) noexcept
{
    // pubData is only passed along and is not written here, so a caller should look at the result
    // before using the value.
    return forward(kEepPlugin, PLUGIN_ENTRY(_brdZTK_EEP_ReadByte), kForward, ubDeviceNo, udwAddr, pubData,
                   maxslots());
}

ZTK_EXPORT int _subZTK_EEP_ReadWord(unsigned char ubDeviceNo, unsigned int udwAddr,
                                    unsigned short* puwData) noexcept
{
    return forward(kEepPlugin, PLUGIN_ENTRY(_brdZTK_EEP_ReadWord), kForward, ubDeviceNo, udwAddr, puwData,
                   maxslots());
}

ZTK_EXPORT int _subZTK_EEP_ReadDWord(unsigned char ubDeviceNo, unsigned int udwAddr,
                                     unsigned int* pudwData) noexcept
{
    return forward(kEepPlugin, PLUGIN_ENTRY(_brdZTK_EEP_ReadDWord), kForward, ubDeviceNo, udwAddr, pudwData,
                   maxslots());
}

ZTK_EXPORT int _subZTK_EEP_ReadBlock(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short uwLength,
                                     unsigned char* pubBlock) noexcept
{
    // The caller must supply a buffer large enough for uwLength, since neither the pointer nor the
    // length is tested before the plug-in gets them.
    return forward(kEepPlugin, PLUGIN_ENTRY(_brdZTK_EEP_ReadBlock), kForward, ubDeviceNo, udwAddr, uwLength,
                   pubBlock, maxslots());
}

ZTK_EXPORT int _subZTK_EEP_Erase(unsigned char ubDeviceNo) noexcept
{
    // Any device number from 0 to 255 is forwarded, so the plug-in alone decides whether an erase
    // request is refused.
    return forward(kEepPlugin, PLUGIN_ENTRY(_brdZTK_EEP_Erase), kForward, ubDeviceNo, maxslots());
}

}  // extern "C"
