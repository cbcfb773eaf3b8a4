/*
 * plugin_entries.h - the feature plug-ins' entry points as the board library
 * (and, for the two sensor-text calls, the API library) calls them.
 *
 * The board library never links a plug-in: it opens the file by name and
 * looks each entry point up with dlsym.  These declarations give every
 * lookup its function type, so a call with the wrong arguments is a compile
 * error rather than a crash; each plug-in includes them too, so a
 * definition that drifts from what the board library calls does not
 * compile.  Each entry point returns an int result code.
 * The LAN-bypass and EEPROM entry points take the board's slot count as their
 * last argument `maxslots`.
 */
#ifndef ZTK_PLUGIN_ENTRIES_H
#define ZTK_PLUGIN_ENTRIES_H

#include "ztkinc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "vxa2260hwm.so" */
int _brdZTK_HWM_GetCpuTemp(unsigned char ubCpuNo, float* pfTemperature) ZTK_NOEXCEPT;
int _brdZTK_HWM_GetSysTemp(unsigned char ubSysNo, float* pfTemperature) ZTK_NOEXCEPT;
int _brdZTK_HWM_GetVcore(unsigned char ubCpuNo, float* pfVoltage) ZTK_NOEXCEPT;
int _brdZTK_HWM_Get12V(float* pfVoltage) ZTK_NOEXCEPT;
int _brdZTK_HWM_Get5V(float* pfVoltage) ZTK_NOEXCEPT;
int _brdZTK_HWM_Get3V3(float* pfVoltage) ZTK_NOEXCEPT;
int _brdZTK_HWM_Get5Vsb(float* pfVoltage) ZTK_NOEXCEPT;
int _brdZTK_HWM_Get3V3sb(float* pfVoltage) ZTK_NOEXCEPT;
int _brdZTK_HWM_GetVbat(float* pfVoltage) ZTK_NOEXCEPT;
/* Called by the API library itself, past the board library. */
int _brdZTK_HWM_GetSensorReport(int dwSensorID, char* pbString) ZTK_NOEXCEPT;
int _brdZTK_HWM_GetSensorName(int dwSensorID, char* pbString) ZTK_NOEXCEPT;
int _brdZTK_HWM_GetCpuFan(unsigned char ubCpuNo, unsigned short* puwRpm) ZTK_NOEXCEPT;
int _brdZTK_HWM_GetSysFan(unsigned char ubSysNo, unsigned short* puwRpm) ZTK_NOEXCEPT;
int _brdZTK_HWM_GetFanSpeed(unsigned char ubFanNo, unsigned short* puwRpm) ZTK_NOEXCEPT;
int _brdZTK_HWM_GetFanSpeedEx(unsigned char ubFanNo, unsigned short* puwRpm,
                              unsigned char ubFanSeq) ZTK_NOEXCEPT;
int _brdZTK_HWM_GetPowerSupply(unsigned char ubPowerNo, unsigned short* puwVoltage) ZTK_NOEXCEPT;
int _brdZTK_HWM_CaseOpenStatus(unsigned char* pubStatus) ZTK_NOEXCEPT;
int _brdZTK_HWM_ClearCaseOpenStatus(void) ZTK_NOEXCEPT;

/* "vxa2260wdt.so" */
int _brdZTK_WDT_QueryInfo(WDT_INFO* pstuWdtInfo) ZTK_NOEXCEPT;
int _brdZTK_WDT_Config(unsigned short uwCount, unsigned char ubTimeBase) ZTK_NOEXCEPT;
int _brdZTK_WDT_Start(void) ZTK_NOEXCEPT;
int _brdZTK_WDT_Stop(void) ZTK_NOEXCEPT;
int _brdZTK_WDT_Tick(void) ZTK_NOEXCEPT;

/* "vxa2260gpio.so" */
int _brdZTK_GPIO_GpoWrite(unsigned char ubGroup, unsigned int udwValue) ZTK_NOEXCEPT;
int _brdZTK_GPIO_GpoPinWrite(unsigned char ubGroup, unsigned char ubPinNo,
                             unsigned char ubValue) ZTK_NOEXCEPT;
int _brdZTK_GPIO_GpoRead(unsigned char ubGroup, unsigned int* pdwValue) ZTK_NOEXCEPT;
int _brdZTK_GPIO_GpoPinRead(unsigned char ubGroup, unsigned char ubPinNo,
                            unsigned char* pubValue) ZTK_NOEXCEPT;
int _brdZTK_GPIO_GpiRead(unsigned char ubGroup, unsigned int* pdwValue) ZTK_NOEXCEPT;
int _brdZTK_GPIO_GpiPinRead(unsigned char ubGroup, unsigned char ubPinNo,
                            unsigned char* pubValue) ZTK_NOEXCEPT;

/* "vxa2260sled.so" and "vxa2260swr.so" */
int _brdZTK_SLED_SetSystemLED(unsigned char ubLedMode) ZTK_NOEXCEPT;
int _brdZTK_SLED_GetSystemLED(unsigned char* pubLedMode) ZTK_NOEXCEPT;
int _brdZTK_SWR_GetStatus(unsigned char* pubStatus) ZTK_NOEXCEPT;

/* "vxa2260lbp.so".  Slot 0 is the mainboard's controller, slots 1..maxslots
 * the expansion cards' controllers behind the slot multiplexer.  -5 for a
 * slot above maxslots (or a missing feature), -4 for an argument out of
 * range, -1 for an empty slot or a transfer that failed three times, and the
 * SMBus library's own value when the multiplexer switch fails.  The entry
 * points serialise among themselves, within the process and with the other
 * processes on the board: an expansion-slot operation switches the
 * multiplexer and then relies on it for every following transfer. */
int _brdZTK_LBP_QueryDevices(unsigned short* puwSlotsDev, unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_DeviceInfo(unsigned char ubSlot, LBPDEV_INFO* pstuDevInfo,
                           unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_FactoryReset(unsigned char ubSlot, unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_SaveConfig(unsigned char ubSlot, unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_GetPairsStatus(unsigned char ubSlot, PAIRS_STATUS* pstuPairsStatus,
                               unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_SetPairBypass(unsigned char ubSlot, unsigned char ubPairNo, unsigned char ubEnable,
                              unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_SetAllPairs(unsigned char ubSlot, unsigned char ubStatus,
                            unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_SetJustOnPairs(unsigned char ubSlot, unsigned char ubStatus,
                               unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_SetSystemOffPairs(unsigned char ubSlot, unsigned char ubStatus,
                                  unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_SetPortDisconnect(unsigned char ubSlot, unsigned char ubPortNo, unsigned char ubEnable,
                                  unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_SetAllPortsDisconnect(unsigned char ubSlot, unsigned char ubStatus,
                                      unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_TimerConfig(unsigned char ubSlot, LBP_TIMERCFG stuLbpTimerCfg,
                            unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_TimerStart(unsigned char ubSlot, unsigned char ubTimerNo,
                           unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_TimerStop(unsigned char ubSlot, unsigned char ubTimerNo,
                          unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_TimerTick(unsigned char ubSlot, unsigned char ubTimerNo,
                          unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_TimerStatus(unsigned char ubSlot, unsigned char ubTimerNo, unsigned char* pubStatus,
                            unsigned short maxslots) ZTK_NOEXCEPT;
/* Selects the way to the controller of ubSlot (switching the multiplexer for
 * an expansion slot) and stores its bus address. */
int _get_path_addr(unsigned char ubSlot, unsigned char* pubAddr) ZTK_NOEXCEPT;
/* 0 when a controller answers in ubSlot, -1 when none does, or the
 * multiplexer's failure value. */
int _check_slot_exist(unsigned char ubSlot) ZTK_NOEXCEPT;

/* "vxa2260eep.so" */
int _brdZTK_EEP_QueryDevices(unsigned short* puwSlotsDev, unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_EEP_WriteByte(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned char ubData,
                          unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_EEP_WriteWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short uwData,
                          unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_EEP_WriteDWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned int udwData,
                           unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_EEP_WriteBlock(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short uwLength,
                           unsigned char* pubBlock, unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_EEP_ReadByte(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned char* pubData,
                         unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_EEP_ReadWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short* puwData,
                         unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_EEP_ReadDWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned int* pudwData,
                          unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_EEP_ReadBlock(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short uwLength,
                          unsigned char* pubBlock, unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_EEP_Erase(unsigned char ubDeviceNo, unsigned short maxslots) ZTK_NOEXCEPT;

/* "vxa2260lcm.so" */
int _brdZTK_LCM_DeviceOpen(void) ZTK_NOEXCEPT;
int _brdZTK_LCM_DeviceClose(void) ZTK_NOEXCEPT;
int _brdZTK_LCM_DeviceInfo(LCM_INFO* pstuLcmInfo) ZTK_NOEXCEPT;
int _brdZTK_LCM_LightCtrl(unsigned char ubOnOff) ZTK_NOEXCEPT;
int _brdZTK_LCM_SetCursor(unsigned char ubColumn, unsigned char ubRow) ZTK_NOEXCEPT;
int _brdZTK_LCM_WriteString(unsigned char* pstrubString) ZTK_NOEXCEPT;
int _brdZTK_LCM_DisplayClear(void) ZTK_NOEXCEPT;
int _brdZTK_LCM_Brightness(unsigned char ubBrightness) ZTK_NOEXCEPT;
int _brdZTK_LCM_Reset(void) ZTK_NOEXCEPT;
int _brdZTK_LCM_SetSpeed(unsigned int udwBaudrate) ZTK_NOEXCEPT;
int _brdZTK_LCM_WrapCtrl(unsigned char ubOnOff) ZTK_NOEXCEPT;
int _brdZTK_LCM_CursorModeCtrl(unsigned char ubcursorMode) ZTK_NOEXCEPT;
int _brdZTK_LCM_KeysStatus(unsigned char* pubKeys) ZTK_NOEXCEPT;
int _brdZTK_LCM_StartupMsg(unsigned char* pubMsg, unsigned char length) ZTK_NOEXCEPT;

/* "vxa2260psu.so" */
int _brdZTK_PSU_QueryDevices(unsigned short* puwPsuDev) ZTK_NOEXCEPT;
int _brdZTK_PSU_DeviceInfo(PSU_INFO* pstuPsuInfo) ZTK_NOEXCEPT;
int _brdZTK_PSU_SensorInfo(PSU_SENSORS* pstuPsuSensors) ZTK_NOEXCEPT;
int _brdZTK_PSU_WattsInfo(PSU_WATTS* pstuWatts) ZTK_NOEXCEPT;
int _brdZTK_PSU_Status(unsigned char ubPsuNo, unsigned short* puwStatus) ZTK_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* ZTK_PLUGIN_ENTRIES_H */
