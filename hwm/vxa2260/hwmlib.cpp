// hwmlib.cpp - hardware-monitor plug-in "vxa2260hwm.so".
//
// Turns the board library's hardware-monitor requests into sensor reads of
// libztkio and converts the driver's decimal text into the API's units by
// the sensor catalogue's scale: thousandths of a degree and millivolts
// become degrees and volts, fan speeds stay revolutions per minute, the
// power-supply input becomes whole volts.  The API library also calls the
// two sensor-text entry points directly.  Nothing is kept between calls.

#include <cstdlib>

#include "catalogue/sensorcatalogue.h"
#include "iolib.h"
#include "plugin_entries.h"
#include "ztkexport.h"
#include "ztkinc.h"

namespace {

using Hwm = ztksensors::Reader;

// The catalogue's driver IDs are the driver's enumeration.
static_assert(ztksensors::find(Hwm::CpuTemp, 1)->driverId == HWMID_TEMP_CPU1);
static_assert(ztksensors::find(Hwm::SysTemp, 1)->driverId == HWMID_TEMP_SYS1);
static_assert(ztksensors::find(Hwm::Vcore, 1)->driverId == HWMID_VCORE_CPU1);
static_assert(ztksensors::find(Hwm::Rail12V, 0)->driverId == HWMID_VOLT_P12V);
static_assert(ztksensors::find(Hwm::Vbat, 0)->driverId == HWMID_VOLT_VBAT);
static_assert(ztksensors::find(Hwm::CpuFan, 1)->driverId == HWMID_RPM_FanCpu1);
static_assert(ztksensors::find(Hwm::SysFan, 1)->driverId == HWMID_RPM_FanSys1);
static_assert(ztksensors::find(Hwm::Fan, 1)->driverId == HWMID_RPM_Fan1A);
static_assert(ztksensors::find(Hwm::Fan, 10)->driverId == HWMID_RPM_Fan10A);
static_assert(ztksensors::find(Hwm::PowerSupplyInput, 2)->driverId == HWMID_PSU2_VOLTIN);

// Each fan header carries two tachometers, A and B, side by side; the
// catalogue names the A one.  Sequence 1 of a fan is A, sequence 2 is B.
constexpr int kRotorBOffset = HWMID_RPM_Fan1B - HWMID_RPM_Fan1A;

constexpr bool isSensorId(int dwSensorID)
{
    return dwSensorID >= 0 && dwSensorID < HWMID_TOTAL;
}

// The driver's integer in the sensor's unit: divided by its scale.
float inUnits(int dwValue, int dwScale)
{
    return static_cast<float>(dwValue) / static_cast<float>(dwScale);
}

// Stores the driver's integer as the API's value of the output's type.  A
// 16-bit value is the low 16 bits of the whole part, truncated toward zero;
// an integer in whole units is taken as it is.
void store(float* pOut, int dwValue, int dwScale)
{
    *pOut = inUnits(dwValue, dwScale);
}
void store(unsigned short* pOut, int dwValue, int dwScale)
{
    *pOut = static_cast<unsigned short>(
        dwScale == ztksensors::kWhole ? dwValue : static_cast<int>(inUnits(dwValue, dwScale)));
}

// Reads driver sensor `dwSensorID`, decodes its text and stores it in *pOut
// in the API's unit.  An ID outside the table is -4 before the driver is
// asked; the driver's non-zero answer is passed on as it is and *pOut is
// left alone.
template <typename Out>
int readDriver(int dwSensorID, int dwScale, Out* pOut) noexcept
{
    if (!isSensorId(dwSensorID)) return ZTK_ERR_PARAM;
    char strSensor[ZTKIO_TEXT_SIZE] = {};
    const int dwDriver = _ztkio_hwm_sensor(dwSensorID, strSensor);
    if (dwDriver != 0) return dwDriver;
    // The driver promises a terminated text; a full buffer must still not
    // let the decoder run past it.
    strSensor[sizeof strSensor - 1] = '\0';
    store(pOut, std::atoi(strSensor), dwScale);
    return ZTK_OK;
}

// Reads catalogue sensor `n` of `reader` (0 for a rail); a number the
// catalogue does not give the reader is -4, so that no ID beyond the
// driver's table is ever asked for.
template <typename Out>
int readSensor(Hwm reader, unsigned n, Out* pOut) noexcept
{
    const ztksensors::Sensor* sensor = ztksensors::find(reader, n);
    if (sensor == nullptr) return ZTK_ERR_PARAM;
    return readDriver(sensor->driverId, sensor->scale, pOut);
}

}  // namespace

extern "C" {

ZTK_EXPORT int _brdZTK_HWM_GetCpuTemp(unsigned char ubCpuNo, float* pfTemperature) noexcept
{
    return readSensor(Hwm::CpuTemp, ubCpuNo, pfTemperature);
}

ZTK_EXPORT int _brdZTK_HWM_GetSysTemp(unsigned char ubSysNo, float* pfTemperature) noexcept
{
    return readSensor(Hwm::SysTemp, ubSysNo, pfTemperature);
}

ZTK_EXPORT int _brdZTK_HWM_GetVcore(unsigned char ubCpuNo, float* pfVoltage) noexcept
{
    return readSensor(Hwm::Vcore, ubCpuNo, pfVoltage);
}

ZTK_EXPORT int _brdZTK_HWM_Get12V(float* pfVoltage) noexcept
{
    return readSensor(Hwm::Rail12V, 0, pfVoltage);
}

ZTK_EXPORT int _brdZTK_HWM_Get5V(float* pfVoltage) noexcept
{
    return readSensor(Hwm::Rail5V, 0, pfVoltage);
}

ZTK_EXPORT int _brdZTK_HWM_Get3V3(float* pfVoltage) noexcept
{
    return readSensor(Hwm::Rail3V3, 0, pfVoltage);
}

ZTK_EXPORT int _brdZTK_HWM_Get5Vsb(float* pfVoltage) noexcept
{
    return readSensor(Hwm::Rail5Vsb, 0, pfVoltage);
}

ZTK_EXPORT int _brdZTK_HWM_Get3V3sb(float* pfVoltage) noexcept
{
    return readSensor(Hwm::Rail3V3sb, 0, pfVoltage);
}

ZTK_EXPORT int _brdZTK_HWM_GetVbat(float* pfVoltage) noexcept
{
    return readSensor(Hwm::Vbat, 0, pfVoltage);
}

ZTK_EXPORT int _brdZTK_HWM_GetCpuFan(unsigned char ubCpuNo, unsigned short* puwRpm) noexcept
{
    return readSensor(Hwm::CpuFan, ubCpuNo, puwRpm);
}

ZTK_EXPORT int _brdZTK_HWM_GetSysFan(unsigned char ubSysNo, unsigned short* puwRpm) noexcept
{
    return readSensor(Hwm::SysFan, ubSysNo, puwRpm);
}

ZTK_EXPORT int _brdZTK_HWM_GetFanSpeed(unsigned char ubFanNo, unsigned short* puwRpm) noexcept
{
    return readSensor(Hwm::Fan, ubFanNo, puwRpm);
}

ZTK_EXPORT int _brdZTK_HWM_GetFanSpeedEx(unsigned char ubFanNo, unsigned short* puwRpm,
                                         unsigned char ubFanSeq) noexcept
{
    // The fan number is judged before the sequence.
    const ztksensors::Sensor* fan = ztksensors::find(Hwm::Fan, ubFanNo);
    if (fan == nullptr) return ZTK_ERR_PARAM;
    if (ubFanSeq < 1 || ubFanSeq > 2) return ZTK_ERR_PARAM;
    return readDriver(fan->driverId + (ubFanSeq - 1) * kRotorBOffset, fan->scale, puwRpm);
}

ZTK_EXPORT int _brdZTK_HWM_GetPowerSupply(unsigned char ubPowerNo, unsigned short* puwVoltage) noexcept
{
    return readSensor(Hwm::PowerSupplyInput, ubPowerNo, puwVoltage);
}

// The latch's read result is not consulted: a failed read leaves the status
// at 0, which reads as "no intrusion".
ZTK_EXPORT int _brdZTK_HWM_CaseOpenStatus(unsigned char* pubStatus) noexcept
{
    int dwStatus = 0;
    (void)_ztkio_get_caseopen(&dwStatus);
    *pubStatus = dwStatus != 0 ? 1 : 0;
    return ZTK_OK;
}

// Clearing cannot be confirmed: the latch sets again while the case stays
// open, so the next status read is the only verdict.
ZTK_EXPORT int _brdZTK_HWM_ClearCaseOpenStatus(void) noexcept
{
    (void)_ztkio_clear_caseopen();
    return ZTK_OK;
}

// The two text calls hand the caller's buffer (30 bytes or more) straight
// to the driver and return its verdict unchanged.
ZTK_EXPORT int _brdZTK_HWM_GetSensorReport(int dwSensorID, char* pbString) noexcept
{
    return isSensorId(dwSensorID) ? _ztkio_hwm_sensor(dwSensorID, pbString) : ZTK_ERR_PARAM;
}

ZTK_EXPORT int _brdZTK_HWM_GetSensorName(int dwSensorID, char* pbString) noexcept
{
    return isSensorId(dwSensorID) ? _ztkio_hwm_name(dwSensorID, pbString) : ZTK_ERR_PARAM;
}

}  // extern "C"
