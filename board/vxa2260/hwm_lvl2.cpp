// hwm_lvl2.cpp - hardware-monitor dispatch to "vxa2260hwm.so".  Part of the
// boardlib.cpp translation unit; reads and compiles on its own as well.
//
// A request is forwarded only when the board has the sensor: the sensor's
// bit in pl_hwm of the selected row.  A sensor number outside its set is an
// absent sensor (-5), not a bad parameter.

#include "boardframe.h"
#include "catalogue/sensorcatalogue.h"

namespace {

using Hwm = ztksensors::Reader;

// Sensor `ubNo` of `reader` (0 for a rail) is present when the catalogue
// gives it a capability bit and that bit is set in pl_hwm.
int sensor_present(Hwm reader, unsigned char ubNo) noexcept
{
    const ztksensors::Sensor* sensor = ztksensors::find(reader, ubNo);
    if (sensor == nullptr || sensor->bit == ztksensors::kUnannounced) return ZTK_ERR_NOTSUPP;
    return (selected_row().pl_hwm & (1u << sensor->bit)) ? ZTK_OK : ZTK_ERR_NOTSUPP;
}

}  // namespace

extern "C" {

ZTK_EXPORT int _subZTK_HWM_DevInfo(unsigned int* pudwDevInfo) noexcept
{
    *pudwDevInfo = selected_row().pl_hwm;
    return ZTK_OK;
}

#define ZTK_ROW_PLUGIN kHwmPlugin
#include "entries/hwm.def"
#undef ZTK_ROW_PLUGIN

// Case-open events come from the API library's own poller.
ZTK_EXPORT int _subZTK_HWM_IntrusionCallback(INTRUSION_CALLBACK, unsigned short) noexcept
{
    // The callback is neither stored nor called.
    return ZTK_ERR_NOTSUPP;
}

}  // extern "C"
