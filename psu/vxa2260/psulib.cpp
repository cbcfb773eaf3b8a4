// psulib.cpp - power-supply plug-in "vxa2260psu.so".
//
// The board's two PMBus power supplies are read by the hardware monitor:
// nine sensors per supply in libztkio (status word, input and output
// voltage and current, input power, fan, two temperatures).  The plug-in
// turns their decimal texts into the API's records: millivolts, milliamperes
// and thousandths of a degree become volts, amperes and degrees; the input
// power is whole watts; fans are rpm; the status sensor carries the 16-bit
// STATUS_WORD.  Nothing is kept between calls.
//
// The driver has no sensor for the supplies' identification texts
// (manufacturer, model, serial, revision), so DeviceInfo is not supported.

#include <cstdlib>

#include "iolib.h"
#include "plugin_entries.h"
#include "pluginutil.h"
#include "ztkexport.h"
#include "ztkinc.h"

namespace {

struct PsuSensorIds {
    int status;
    int voltIn, currentIn, powerIn;
    int voltOut, currentOut;
    int fan, temp1, temp2;
};

// Supply n (1, 2) is row n - 1.
constexpr PsuSensorIds kPsus[] = {
    {HWMID_PSU1_STATUS, HWMID_PSU1_VOLTIN, HWMID_PSU1_CURRENTIN, HWMID_PSU1_POWERIN, HWMID_PSU1_VOLTOUT,
     HWMID_PSU1_CURRENTOUT, HWMID_PSU1_FAN, HWMID_PSU1_TEMP1, HWMID_PSU1_TEMP2},
    {HWMID_PSU2_STATUS, HWMID_PSU2_VOLTIN, HWMID_PSU2_CURRENTIN, HWMID_PSU2_POWERIN, HWMID_PSU2_VOLTOUT,
     HWMID_PSU2_CURRENTOUT, HWMID_PSU2_FAN, HWMID_PSU2_TEMP, HWMID_PSU2_TEMP2},
};
constexpr unsigned char kPsuCount = sizeof kPsus / sizeof kPsus[0];

constexpr unsigned char kInput = 0;
constexpr unsigned char kOutput = 1;

// The supply's sensor IDs; a number other than 1 or 2 is -4 before any
// driver call.
const PsuSensorIds& psu(unsigned char ubPsuNo)
{
    if (ubPsuNo < 1 || ubPsuNo > kPsuCount) throw ZTK_ERR_PARAM;
    return kPsus[ubPsuNo - 1];
}

// Decoded text of sensor `id`; a failing driver read raises its value
// unchanged, as the hardware-monitor plug-in returns it.
int reading(int id)
{
    char strSensor[ZTKIO_TEXT_SIZE] = {};
    if (const int dwDriver = _ztkio_hwm_sensor(id, strSensor)) throw dwDriver;
    // The driver promises a terminated text; a full buffer must still not
    // let the decoder run past it.
    strSensor[sizeof strSensor - 1] = '\0';
    return std::atoi(strSensor);
}

float milliToUnits(int dwValue)
{
    return static_cast<float>(dwValue) / 1000.0f;
}

// Every record is filled only after all of its sensors were read, so a
// failure leaves it as the caller had it.
using ztkplugin::guarded;

}  // namespace

extern "C" {

// Bit n - 1 for each supply whose status can be read.
ZTK_EXPORT int _brdZTK_PSU_QueryDevices(unsigned short* puwPsuDev) noexcept
{
    unsigned short mask = 0;
    for (unsigned n = 0; n < kPsuCount; ++n) {
        char strSensor[ZTKIO_TEXT_SIZE] = {};
        if (_ztkio_hwm_sensor(kPsus[n].status, strSensor) == 0)
            mask = static_cast<unsigned short>(mask | 1u << n);
    }
    *puwPsuDev = mask;
    return ZTK_OK;
}

ZTK_EXPORT int _brdZTK_PSU_DeviceInfo(PSU_INFO* pstuPsuInfo) noexcept
{
    return guarded([&] {
        psu(pstuPsuInfo->ubPsuNo);
        throw ZTK_ERR_NOTSUPP;
    });
}

ZTK_EXPORT int _brdZTK_PSU_SensorInfo(PSU_SENSORS* pstuPsuSensors) noexcept
{
    return guarded([&] {
        const PsuSensorIds& ids = psu(pstuPsuSensors->ubPsuNo);
        const int temp1 = reading(ids.temp1);
        const int temp2 = reading(ids.temp2);
        const int fan = reading(ids.fan);
        pstuPsuSensors->fTemp_1 = milliToUnits(temp1);
        pstuPsuSensors->fTemp_2 = milliToUnits(temp2);
        pstuPsuSensors->uwFanRpm = static_cast<unsigned short>(fan);
    });
}

// Input: volts, amperes and the watts the supply measures.  Output: the
// supply reports no output power, so watts are volts times amperes.
ZTK_EXPORT int _brdZTK_PSU_WattsInfo(PSU_WATTS* pstuWatts) noexcept
{
    return guarded([&] {
        const PsuSensorIds& ids = psu(pstuWatts->ubPsuNo);
        if (pstuWatts->ubInOut > kOutput) throw ZTK_ERR_PARAM;
        const bool input = pstuWatts->ubInOut == kInput;
        const float volts = milliToUnits(reading(input ? ids.voltIn : ids.voltOut));
        const float amperes = milliToUnits(reading(input ? ids.currentIn : ids.currentOut));
        const float watts = input ? static_cast<float>(reading(ids.powerIn)) : volts * amperes;
        pstuWatts->fVolts = volts;
        pstuWatts->fAmperes = amperes;
        pstuWatts->fWatts = watts;
    });
}

ZTK_EXPORT int _brdZTK_PSU_Status(unsigned char ubPsuNo, unsigned short* puwStatus) noexcept
{
    return guarded([&] { *puwStatus = static_cast<unsigned short>(reading(psu(ubPsuNo).status)); });
}

}  // extern "C"
