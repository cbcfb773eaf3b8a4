// ztksmb.cpp - the simulated board's libztksmb.so: the SMBus interface,
// served by the bus model in libztksimcore.so.  The wrappers cannot throw:
// the model functions they call are noexcept.
#include "driver.hpp"
#include "smblib.h"
#include "ztkexport.h"

namespace drv = ztksim::driver;

extern "C" {

ZTK_EXPORT int _ztksmb_switch_slot(int dwMuxAddr, int dwSlot)
{
    return drv::switchSlot(dwMuxAddr, dwSlot);
}
ZTK_EXPORT int _ztksmb_i2c_read_word(int dwAddr, int dwReg, unsigned char* pubWord)
{
    return drv::readWord(dwAddr, dwReg, pubWord);
}
ZTK_EXPORT int _ztksmb_i2c_write_byte(int dwAddr, int dwReg, int dwData)
{
    return drv::writeByte(dwAddr, dwReg, dwData);
}
ZTK_EXPORT int _ztksmb_i2c_read_byte(int dwAddr, int dwReg, unsigned char* pubData)
{
    return drv::readByte(dwAddr, dwReg, pubData);
}

}  // extern "C"
