// ztkio.cpp - the simulated board's libztkio.so: the I/O driver interface,
// served by the board model in libztksimcore.so.  The wrappers cannot throw:
// the model functions they call are noexcept.  (iolib.h declares the driver
// functions as plain C functions, without noexcept, so the definitions are
// written the same way.)
#include "driver.hpp"
#include "iolib.h"
#include "ztkexport.h"

namespace drv = ztksim::driver;

extern "C" {

ZTK_EXPORT int _ztkio_hwm_sensor(int dwSensorID, char* pbText)
{
    return drv::hwmSensor(dwSensorID, pbText);
}
ZTK_EXPORT int _ztkio_hwm_name(int dwSensorID, char* pbText)
{
    return drv::hwmName(dwSensorID, pbText);
}
ZTK_EXPORT int _ztkio_get_caseopen(int* pdwStatus)
{
    return drv::getCaseOpen(pdwStatus);
}
ZTK_EXPORT int _ztkio_clear_caseopen(void)
{
    return drv::clearCaseOpen();
}
ZTK_EXPORT int _ztkio_wdt_config(int dwTimeBase, int dwCount)
{
    return drv::wdtConfig(dwTimeBase, dwCount);
}
ZTK_EXPORT int _ztkio_wdt_start(void)
{
    return drv::wdtStart();
}
ZTK_EXPORT int _ztkio_wdt_stop(void)
{
    return drv::wdtStop();
}
ZTK_EXPORT int _ztkio_wdt_reload(void)
{
    return drv::wdtReload();
}
ZTK_EXPORT int _ztkio_set_sled(int dwMode)
{
    return drv::setSled(dwMode);
}
ZTK_EXPORT int _ztkio_get_sled(int* pdwMode)
{
    return drv::getSled(pdwMode);
}
ZTK_EXPORT int _ztkio_get_swr(int* pdwStatus)
{
    return drv::getSwr(pdwStatus);
}
ZTK_EXPORT int _ztkio_read_gpi(int* pdwValue)
{
    return drv::readGpi(pdwValue);
}
ZTK_EXPORT int _ztkio_write_gpo(int dwValue)
{
    return drv::writeGpo(dwValue);
}

}  // extern "C"
