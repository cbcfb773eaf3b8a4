/*
 * boardlib.h - entry points of the board library "vxa2260.so".
 *
 * The API library looks each of these up by its plain name and calls it
 * with the arguments of the ZTK_* function of the same name.  Every
 * _subZTK_* entry point checks the request against the capability row
 * selected at attach, opens the family's feature plug-in on first use and
 * returns the plug-in's result unchanged:
 *   -5  sensor or device absent on this board, number outside its set,
 *       plug-in not installed, or entry point missing from the plug-in;
 *   -4  GPIO pin above the board's pin count or output level above 1.
 * The LAN-bypass and EEPROM members append the board's slot count as the
 * plug-in's last argument `maxslots`.
 */
#ifndef ZTK_BOARDLIB_H
#define ZTK_BOARDLIB_H

#include "sdkinner.h"
#include "ztkinc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Attach: 0 attached; -7 "/dev/mem" cannot be opened; -1 the PCI lock cannot
 * be initialised.  A second attach without release returns 0 at once. */
int _subCheckBiosID(BIOSID_LIB stuBiosLib) ZTK_NOEXCEPT;
/* Release: closes the LCD module if its plug-in was ever opened, closes
 * "/dev/mem" and destroys the locks.  Plug-ins stay loaded. */
void _subReleaseMutex(void) ZTK_NOEXCEPT;
/* Board product 2260 and board-library version 0.1.40; the three DLL fields
 * are left 0 for the API library.  Always 0. */
int _subZTK_DLL_Version(DLL_VERSION* pstuDllVersion) ZTK_NOEXCEPT;

/* Hardware monitor: plug-in "vxa2260hwm.so". */
int _subZTK_HWM_DevInfo(unsigned int* pudwDevInfo) ZTK_NOEXCEPT;
int _subZTK_HWM_GetCpuTemp(unsigned char ubCpuNo, float* pfTemperature) ZTK_NOEXCEPT;
int _subZTK_HWM_GetSysTemp(unsigned char ubSysNo, float* pfTemperature) ZTK_NOEXCEPT;
int _subZTK_HWM_GetVcore(unsigned char ubCpuNo, float* pfVoltage) ZTK_NOEXCEPT;
int _subZTK_HWM_Get12V(float* pfVoltage) ZTK_NOEXCEPT;
int _subZTK_HWM_Get5V(float* pfVoltage) ZTK_NOEXCEPT;
int _subZTK_HWM_Get3V3(float* pfVoltage) ZTK_NOEXCEPT;
int _subZTK_HWM_Get5Vsb(float* pfVoltage) ZTK_NOEXCEPT;
int _subZTK_HWM_Get3V3sb(float* pfVoltage) ZTK_NOEXCEPT;
int _subZTK_HWM_GetVbat(float* pfVoltage) ZTK_NOEXCEPT;
int _subZTK_HWM_GetCpuFan(unsigned char ubCpuNo, unsigned short* puwRpm) ZTK_NOEXCEPT;
int _subZTK_HWM_GetSysFan(unsigned char ubSysNo, unsigned short* puwRpm) ZTK_NOEXCEPT;
int _subZTK_HWM_GetFanSpeed(unsigned char ubFanNo, unsigned short* puwRpm) ZTK_NOEXCEPT;
int _subZTK_HWM_GetFanSpeedEx(unsigned char ubFanNo, unsigned short* puwRpm,
                              unsigned char ubFanSeq) ZTK_NOEXCEPT;
int _subZTK_HWM_GetPowerSupply(unsigned char ubPowerNo, unsigned short* puwVoltage) ZTK_NOEXCEPT;
int _subZTK_HWM_CaseOpenStatus(unsigned char* pubStatus) ZTK_NOEXCEPT;
int _subZTK_HWM_ClearCaseOpenStatus(void) ZTK_NOEXCEPT;
/* Event callbacks run on the API library's own pollers: always -5. */
int _subZTK_HWM_IntrusionCallback(INTRUSION_CALLBACK pCallback, unsigned short uwmSec) ZTK_NOEXCEPT;

/* Watchdog: plug-in "vxa2260wdt.so". */
int _subZTK_WDT_QueryInfo(WDT_INFO* pstuWdtInfo) ZTK_NOEXCEPT;
int _subZTK_WDT_Config(unsigned short uwCount, unsigned char ubTimeBase) ZTK_NOEXCEPT;
int _subZTK_WDT_Start(void) ZTK_NOEXCEPT;
int _subZTK_WDT_Stop(void) ZTK_NOEXCEPT;
int _subZTK_WDT_Tick(void) ZTK_NOEXCEPT;

/* GPIO: plug-in "vxa2260gpio.so"; _subZTK_GPIO_GetInfo needs none. */
int _subZTK_GPIO_GetInfo(unsigned char ubGroup, unsigned char* pubGpis, unsigned char* pubGpos) ZTK_NOEXCEPT;
int _subZTK_GPIO_GpoWrite(unsigned char ubGroup, unsigned int udwValue) ZTK_NOEXCEPT;
int _subZTK_GPIO_GpoPinWrite(unsigned char ubGroup, unsigned char ubPinNo,
                             unsigned char ubValue) ZTK_NOEXCEPT;
int _subZTK_GPIO_GpoRead(unsigned char ubGroup, unsigned int* pdwValue) ZTK_NOEXCEPT;
int _subZTK_GPIO_GpoPinRead(unsigned char ubGroup, unsigned char ubPinNo,
                            unsigned char* pubValue) ZTK_NOEXCEPT;
int _subZTK_GPIO_GpiRead(unsigned char ubGroup, unsigned int* pdwValue) ZTK_NOEXCEPT;
int _subZTK_GPIO_GpiPinRead(unsigned char ubGroup, unsigned char ubPinNo,
                            unsigned char* pubValue) ZTK_NOEXCEPT;
int _subZTK_GPIO_GpiCallback(GPI_CALLBACK pCallback, unsigned short uwmSec) ZTK_NOEXCEPT;

/* System LED: plug-in "vxa2260sled.so".  Reset button: "vxa2260swr.so". */
int _subZTK_SLED_SetSystemLED(unsigned char ubLedMode) ZTK_NOEXCEPT;
int _subZTK_SLED_GetSystemLED(unsigned char* pubLedMode) ZTK_NOEXCEPT;
int _subZTK_SWR_GetStatus(unsigned char* pubStatus) ZTK_NOEXCEPT;
int _subZTK_SWR_SWResetCallback(INTRUSION_CALLBACK pCallback, unsigned short uwmSec) ZTK_NOEXCEPT;

/* LAN bypass: plug-in "vxa2260lbp.so".  -5 on a board without LAN bypass,
 * except for the just-on and system-off pair setters. */
int _subZTK_LBP_QueryDevices(unsigned short* puwSlotsDev) ZTK_NOEXCEPT;
int _subZTK_LBP_DeviceInfo(unsigned char ubSlot, LBPDEV_INFO* pstuDevInfo) ZTK_NOEXCEPT;
int _subZTK_LBP_FactoryReset(unsigned char ubSlot) ZTK_NOEXCEPT;
int _subZTK_LBP_SaveConfig(unsigned char ubSlot) ZTK_NOEXCEPT;
int _subZTK_LBP_GetPairsStatus(unsigned char ubSlot, PAIRS_STATUS* pstuPairsStatus) ZTK_NOEXCEPT;
int _subZTK_LBP_SetPairBypass(unsigned char ubSlot, unsigned char ubPairNo,
                              unsigned char ubEnable) ZTK_NOEXCEPT;
int _subZTK_LBP_SetAllPairs(unsigned char ubSlot, unsigned char ubStatus) ZTK_NOEXCEPT;
int _subZTK_LBP_SetJustOnPairs(unsigned char ubSlot, unsigned char ubStatus) ZTK_NOEXCEPT;
int _subZTK_LBP_SetSystemOffPairs(unsigned char ubSlot, unsigned char ubStatus) ZTK_NOEXCEPT;
int _subZTK_LBP_SetPortDisconnect(unsigned char ubSlot, unsigned char ubPortNo,
                                  unsigned char ubEnable) ZTK_NOEXCEPT;
int _subZTK_LBP_SetAllPortsDisconnect(unsigned char ubSlot, unsigned char ubStatus) ZTK_NOEXCEPT;
int _subZTK_LBP_TimerConfig(unsigned char ubSlot, LBP_TIMERCFG stuLbpTimerCfg) ZTK_NOEXCEPT;
int _subZTK_LBP_TimerStart(unsigned char ubSlot, unsigned char ubTimerNo) ZTK_NOEXCEPT;
int _subZTK_LBP_TimerStop(unsigned char ubSlot, unsigned char ubTimerNo) ZTK_NOEXCEPT;
int _subZTK_LBP_TimerTick(unsigned char ubSlot, unsigned char ubTimerNo) ZTK_NOEXCEPT;
int _subZTK_LBP_TimerStatus(unsigned char ubSlot, unsigned char ubTimerNo,
                            unsigned char* pubStatus) ZTK_NOEXCEPT;
/* Not provided on this board: always -5. */
int _subZTK_LBP_SetFactortPairs(unsigned char ubSlot, unsigned char ubPairs) ZTK_NOEXCEPT;

/* Expansion EEPROMs: plug-in "vxa2260eep.so", where installed. */
int _subZTK_EEP_QueryDevices(unsigned short* puwSlotsDev) ZTK_NOEXCEPT;
int _subZTK_EEP_WriteByte(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned char ubData) ZTK_NOEXCEPT;
int _subZTK_EEP_WriteWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short uwData) ZTK_NOEXCEPT;
int _subZTK_EEP_WriteDWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned int udwData) ZTK_NOEXCEPT;
int _subZTK_EEP_WriteBlock(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short uwLength,
                           unsigned char* pubBlock) ZTK_NOEXCEPT;
int _subZTK_EEP_ReadByte(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned char* pubData) ZTK_NOEXCEPT;
int _subZTK_EEP_ReadWord(unsigned char ubDeviceNo, unsigned int udwAddr,
                         unsigned short* puwData) ZTK_NOEXCEPT;
int _subZTK_EEP_ReadDWord(unsigned char ubDeviceNo, unsigned int udwAddr,
                          unsigned int* pudwData) ZTK_NOEXCEPT;
int _subZTK_EEP_ReadBlock(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short uwLength,
                          unsigned char* pubBlock) ZTK_NOEXCEPT;
int _subZTK_EEP_Erase(unsigned char ubDeviceNo) ZTK_NOEXCEPT;

/* LCD module: plug-in "vxa2260lcm.so", where installed.  Forwarded whether
 * or not the module is open; the API library keeps that state. */
int _subZTK_LCM_DeviceOpen(void) ZTK_NOEXCEPT;
int _subZTK_LCM_DeviceClose(void) ZTK_NOEXCEPT;
int _subZTK_LCM_DeviceInfo(LCM_INFO* pstuLcmInfo) ZTK_NOEXCEPT;
int _subZTK_LCM_LightCtrl(unsigned char ubOnOff) ZTK_NOEXCEPT;
int _subZTK_LCM_SetCursor(unsigned char ubColumn, unsigned char ubRow) ZTK_NOEXCEPT;
int _subZTK_LCM_WriteString(unsigned char* pstrubString) ZTK_NOEXCEPT;
int _subZTK_LCM_DisplayClear(void) ZTK_NOEXCEPT;
int _subZTK_LCM_Brightness(unsigned char ubBrightness) ZTK_NOEXCEPT;
int _subZTK_LCM_Reset(void) ZTK_NOEXCEPT;
int _subZTK_LCM_SetSpeed(unsigned int udwBaudrate) ZTK_NOEXCEPT;
int _subZTK_LCM_WrapCtrl(unsigned char ubOnOff) ZTK_NOEXCEPT;
int _subZTK_LCM_CursorModeCtrl(unsigned char ubcursorMode) ZTK_NOEXCEPT;
int _subZTK_LCM_KeysStatus(unsigned char* pubKeys) ZTK_NOEXCEPT;
int _subZTK_LCM_KeysCallback(LCMKEY_CALLBACK pCallback, unsigned short uwmSec) ZTK_NOEXCEPT;
int _subZTK_LCM_StartupMsg(unsigned char* pubMsg, unsigned char length) ZTK_NOEXCEPT;

/* Power-supply units: plug-in "vxa2260psu.so", where installed. */
int _subZTK_PSU_QueryDevices(unsigned short* puwPsuDev) ZTK_NOEXCEPT;
int _subZTK_PSU_DeviceInfo(PSU_INFO* pstuPsuInfo) ZTK_NOEXCEPT;
int _subZTK_PSU_SensorInfo(PSU_SENSORS* pstuPsuSensors) ZTK_NOEXCEPT;
int _subZTK_PSU_WattsInfo(PSU_WATTS* pstuWatts) ZTK_NOEXCEPT;
int _subZTK_PSU_Status(unsigned char ubPsuNo, unsigned short* puwStatus) ZTK_NOEXCEPT;

/* PoE ports: none on this board; always -5, outputs untouched. */
int _subZTK_POE_QueryDevices(unsigned int* pudwPorts) ZTK_NOEXCEPT;
int _subZTK_POE_SetPortPower(unsigned char ubPort, unsigned char ubEnable) ZTK_NOEXCEPT;
int _subZTK_POE_GetPortStatus(unsigned char ubPort, unsigned int* pudwStatus) ZTK_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* ZTK_BOARDLIB_H */
