// hwmlib.cpp - hardware-monitor plug-in "vxa2260hwm.so".
//
// Turns the board library's hardware-monitor requests into sensor reads of
// libztkio and converts the driver's decimal text into the API's units:
// thousandths of a degree and millivolts become degrees and volts, fan
// speeds stay revolutions per minute, the power-supply input becomes whole
// volts.  The API library also calls the two sensor-text entry points
// directly.  Nothing is kept between calls.

#include <cstdlib>

#include "iolib.h"
#include "plugin_entries.h"
#include "ztkexport.h"
#include "ztkinc.h"

namespace {

// A family of numbered sensors: number n (1..count) reads sensor
// firstId + (n - 1) * stride.
struct SensorRange {
    int firstId;
    int count;
    int stride;
};

constexpr SensorRange kCpuTemp{HWMID_TEMP_CPU1, 2, 1};
constexpr SensorRange kSysTemp{HWMID_TEMP_SYS1, 2, 1};
constexpr SensorRange kVcore{HWMID_VCORE_CPU1, 2, 1};
constexpr SensorRange kCpuFan{HWMID_RPM_FanCpu1, 2, 1};
constexpr SensorRange kSysFan{HWMID_RPM_FanSys1, 2, 1};
// Each fan header carries two tachometers, A and B, side by side.
constexpr SensorRange kFanA{HWMID_RPM_Fan1A, 10, HWMID_RPM_Fan2A - HWMID_RPM_Fan1A};
constexpr SensorRange kFanB{HWMID_RPM_Fan1B, 10, HWMID_RPM_Fan2B - HWMID_RPM_Fan1B};
constexpr SensorRange kPsuVoltIn{HWMID_PSU1_VOLTIN, 2, HWMID_PSU2_VOLTIN - HWMID_PSU1_VOLTIN};
// Sequence 1 of a fan is its A tachometer, sequence 2 its B tachometer.
constexpr SensorRange kFanBySeq[] = {kFanA, kFanB};

constexpr int kNoSensor = -1;

// Sensor ID of number `n` in `range`, or kNoSensor when n is outside it, so
// that no ID beyond the driver's table is ever asked for.
constexpr int sensorOf(const SensorRange& range, unsigned n)
{
    return (n >= 1 && n <= static_cast<unsigned>(range.count))
               ? range.firstId + static_cast<int>(n - 1) * range.stride
               : kNoSensor;
}

constexpr bool isSensorId(int dwSensorID)
{
    return dwSensorID >= 0 && dwSensorID < HWMID_TOTAL;
}

// Conversions of the decoded driver integer.
float toUnits(int dwValue)
{
    return static_cast<float>(dwValue) / 1000.0f;
}  // milli-units to units
unsigned short toRpm(int dwValue)
{
    return static_cast<unsigned short>(dwValue);
}  // low 16 bits
unsigned short toWholeVolts(int dwValue)  // truncated toward zero, low 16 bits
{
    return static_cast<unsigned short>(static_cast<int>(toUnits(dwValue)));
}

// Reads sensor `dwSensorID`, decodes its text and stores convert(value) in
// *pOut.  An ID outside the table is -4 before the driver is asked; the
// driver's non-zero answer is passed on as it is and *pOut is left alone.
template <typename Out, typename Convert>
int readSensor(int dwSensorID, Out* pOut, Convert convert) noexcept
{
    if (!isSensorId(dwSensorID)) return ZTK_ERR_PARAM;
    char strSensor[ZTKIO_TEXT_SIZE] = {};
    const int dwDriver = _ztkio_hwm_sensor(dwSensorID, strSensor);
    if (dwDriver != 0) return dwDriver;
    // The driver promises a terminated text; a full buffer must still not
    // let the decoder run past it.
    strSensor[sizeof strSensor - 1] = '\0';
    *pOut = convert(std::atoi(strSensor));
    return ZTK_OK;
}

}  // namespace

extern "C" {

ZTK_EXPORT int _brdZTK_HWM_GetCpuTemp(unsigned char ubCpuNo, float* pfTemperature) noexcept
{
    return readSensor(sensorOf(kCpuTemp, ubCpuNo), pfTemperature, toUnits);
}

ZTK_EXPORT int _brdZTK_HWM_GetSysTemp(unsigned char ubSysNo, float* pfTemperature) noexcept
{
    return readSensor(sensorOf(kSysTemp, ubSysNo), pfTemperature, toUnits);
}

ZTK_EXPORT int _brdZTK_HWM_GetVcore(unsigned char ubCpuNo, float* pfVoltage) noexcept
{
    return readSensor(sensorOf(kVcore, ubCpuNo), pfVoltage, toUnits);
}

ZTK_EXPORT int _brdZTK_HWM_Get12V(float* pfVoltage) noexcept
{
    return readSensor(HWMID_VOLT_P12V, pfVoltage, toUnits);
}

ZTK_EXPORT int _brdZTK_HWM_Get5V(float* pfVoltage) noexcept
{
    return readSensor(HWMID_VOLT_P5V, pfVoltage, toUnits);
}

ZTK_EXPORT int _brdZTK_HWM_Get3V3(float* pfVoltage) noexcept
{
    return readSensor(HWMID_VOLT_P3V3, pfVoltage, toUnits);
}

ZTK_EXPORT int _brdZTK_HWM_Get5Vsb(float* pfVoltage) noexcept
{
    return readSensor(HWMID_VOLT_P5VSB, pfVoltage, toUnits);
}

ZTK_EXPORT int _brdZTK_HWM_Get3V3sb(float* pfVoltage) noexcept
{
    return readSensor(HWMID_VOLT_P3V3SB, pfVoltage, toUnits);
}

ZTK_EXPORT int _brdZTK_HWM_GetVbat(float* pfVoltage) noexcept
{
    return readSensor(HWMID_VOLT_VBAT, pfVoltage, toUnits);
}

ZTK_EXPORT int _brdZTK_HWM_GetCpuFan(unsigned char ubCpuNo, unsigned short* puwRpm) noexcept
{
    return readSensor(sensorOf(kCpuFan, ubCpuNo), puwRpm, toRpm);
}

ZTK_EXPORT int _brdZTK_HWM_GetSysFan(unsigned char ubSysNo, unsigned short* puwRpm) noexcept
{
    return readSensor(sensorOf(kSysFan, ubSysNo), puwRpm, toRpm);
}

ZTK_EXPORT int _brdZTK_HWM_GetFanSpeed(unsigned char ubFanNo, unsigned short* puwRpm) noexcept
{
    return readSensor(sensorOf(kFanA, ubFanNo), puwRpm, toRpm);
}

ZTK_EXPORT int _brdZTK_HWM_GetFanSpeedEx(unsigned char ubFanNo, unsigned short* puwRpm,
                                         unsigned char ubFanSeq) noexcept
{
    // The fan number is judged before the sequence.
    if (sensorOf(kFanA, ubFanNo) == kNoSensor) return ZTK_ERR_PARAM;
    if (ubFanSeq < 1 || ubFanSeq > 2) return ZTK_ERR_PARAM;
    return readSensor(sensorOf(kFanBySeq[ubFanSeq - 1], ubFanNo), puwRpm, toRpm);
}

ZTK_EXPORT int _brdZTK_HWM_GetPowerSupply(unsigned char ubPowerNo, unsigned short* puwVoltage) noexcept
{
    return readSensor(sensorOf(kPsuVoltIn, ubPowerNo), puwVoltage, toWholeVolts);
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
