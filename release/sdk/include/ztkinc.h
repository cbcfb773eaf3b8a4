/*
 * ztkinc.h - public interface of the ZTK board-support kit.
 *
 * An application links libztkapi and calls the ZTK_<FAMILY>_<Op> functions
 * declared here.  Every function returns one of the ZTK_* result codes below
 * and writes its outputs through the pointers the caller provides; no
 * function checks a pointer for null.  Records are plain C structures with
 * natural alignment: the same declarations are compiled into every level of
 * the kit, so an application must be built from this very header.
 *
 * Numbering used throughout: CPU, system sensor, fan, power supply, GPIO pin,
 * pair, port and timer numbers start at 1; slot 0 is the mainboard and slots
 * 1..8 are the expansion slots of this board.
 *
 * Compiles as C (C99 or later) and as C++.
 */
#ifndef ZTKINC_H
#define ZTKINC_H

#include <stdbool.h>

/* The kit's entry points never throw; C++ callers see that in the type. */
#ifdef __cplusplus
#define ZTK_NOEXCEPT noexcept
#else
#define ZTK_NOEXCEPT
#endif

/*
 * Version of this header, which is the version of the API library built
 * with it.  ZTK_VERSION_NUMBER orders releases: 0.1.32 is 1032; compare it
 * with ZTK_VERSION_AT_LEAST(0, 1, 32).  ABI promise: releases with the same
 * major and minor number keep every function, parameter, record layout and
 * result code, and add only; a program built against 0.1.x runs with any
 * later 0.1 library (ZTK_DLL_Version says which one it got).
 */
#define ZTK_VERSION_MAJOR 0
#define ZTK_VERSION_MINOR 1
#define ZTK_VERSION_PATCH 32
#define ZTK_VERSION_NUMBER (ZTK_VERSION_MAJOR * 1000000 + ZTK_VERSION_MINOR * 1000 + ZTK_VERSION_PATCH)
#define ZTK_VERSION_AT_LEAST(major, minor, patch) \
    (ZTK_VERSION_NUMBER >= (major) * 1000000 + (minor) * 1000 + (patch))

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Result codes                                                             */
/* ------------------------------------------------------------------------ */

#define ZTK_OK 0              /* success */
#define ZTK_ERR_FAILURE (-1)  /* "Function Failure" */
#define ZTK_ERR_NOLIB (-2)    /* "Library file not found or not exist" */
#define ZTK_ERR_NOTOPEN (-3)  /* "Library not opened yet" */
#define ZTK_ERR_PARAM (-4)    /* "Parameter invalid or out of range" */
#define ZTK_ERR_NOTSUPP (-5)  /* "This functions is not support of this platform" */
#define ZTK_ERR_BUSY (-6)     /* "busy" */
#define ZTK_ERR_MISMATCH (-7) /* "the API library is not matched this platform" */

/* Message of a result code as programs show it; "" for 0 and for any code
 * outside the table. */
static inline const char* ZTK_ResultMessage(int iResult)
{
    static const char* const aryMessages[] = {
        "",
        "Function Failure",
        "Library file not found or not exist",
        "Library not opened yet",
        "Parameter invalid or out of range",
        "This functions is not support of this platform",
        "busy",
        "the API library is not matched this platform",
    };
    return (iResult <= 0 && iResult >= -7) ? aryMessages[-iResult] : "";
}

/* ------------------------------------------------------------------------ */
/* Records of the board and expansion features                              */
/* ------------------------------------------------------------------------ */

/* Versions of the API library (0.1.32) and of the board library. */
typedef struct DEF_DLL_VERSION {
    unsigned short uwDllMajor;
    unsigned short uwDllMinor;
    unsigned short uwDllBuild;
    unsigned int udwBoardProduct; /* board product number, 2260 */
    unsigned short uwBoardMajor;
    unsigned short uwBoardMinor;
    unsigned short uwBoardBuild;
} DEF_DLL_VERSION;
typedef DEF_DLL_VERSION DLL_VERSION;

/* Watchdog capabilities, filled by ZTK_WDT_QueryInfo. */
typedef struct DEF_WDT_INFO {
    unsigned char ubType;
    unsigned short uwCountMax;     /* largest time-out count */
    unsigned char ubMinuteSupport; /* non-zero: a minute time base exists */
} DEF_WDT_INFO;
typedef DEF_WDT_INFO WDT_INFO;

/* LAN-bypass controller of one slot, filled by ZTK_LBP_DeviceInfo.
 * Pair masks: bit 0 = pair 1, bit 1 = pair 2. */
typedef struct DEF_LBPDEV_INFO {
    unsigned char ubSlotIndex;
    unsigned char ubType;
    unsigned char ubVersion[2];
    unsigned char ubModules;
    unsigned char ubSystemOff_Pairs;
    unsigned char ubJustOn_Pairs;
    unsigned char ubRuntime_Pairs;
    unsigned short uwTimer1_MaxSec;
    unsigned short uwTimer2_MaxSec;
    unsigned short uwTimer3_MaxSec;
} DEF_LBPDEV_INFO;
typedef DEF_LBPDEV_INFO LBPDEV_INFO;

/* Bypass and disconnect settings of one slot, filled by
 * ZTK_LBP_GetPairsStatus.  Port masks: bit p-1 = port p. */
typedef struct DEF_PAIRS_STATUS {
    unsigned char ubSlotIndex;
    unsigned char ubSystemOff_PairsBypass;
    unsigned char ubJustOn_PairsBypass;
    unsigned char ubRuntime_PairsBypass;
    unsigned char ubJustOn_PortsDisconnect;
    unsigned char ubRuntime_PortsDisconnect;
} DEF_PAIRS_STATUS;
typedef DEF_PAIRS_STATUS PAIRS_STATUS;

/* Bypass-timer configuration, passed by value to ZTK_LBP_TimerConfig. */
typedef struct DEF_LBP_TIMERCFG {
    unsigned char ubTimerNo;  /* 1..3 */
    unsigned short uwTimeSec; /* time-out, seconds */
    unsigned char ubAction;   /* 1 bypass, 2 port disconnect */
    unsigned char ubEffect;   /* pair mask (action 1) or port mask (action 2) */
} DEF_LBP_TIMERCFG;
typedef DEF_LBP_TIMERCFG LBP_TIMERCFG;

/* Local calendar time of an event. */
typedef struct DEF_INTRUSION_TIME {
    unsigned short uwYear; /* full year, e.g. 2024 */
    unsigned char ubMonth; /* 1..12 */
    unsigned char ubDay;   /* 1..31 */
    unsigned char ubHour;
    unsigned char ubMinute;
    unsigned char ubSecond;
} DEF_INTRUSION_TIME;
typedef DEF_INTRUSION_TIME INTRUSION_TIME;

/* Case-open, reset-button, PSU and ignition events. */
typedef struct DEF_INTRUSION_MSG {
    unsigned int udwOccurItem; /* previous status XOR current status */
    unsigned int udwStatus;    /* current status */
    INTRUSION_TIME stuTime;
} DEF_INTRUSION_MSG;
typedef DEF_INTRUSION_MSG INTRUSION_MSG;

/* General-purpose-input events. */
typedef struct DEF_GPI_MSG {
    unsigned char ubGroup;
    unsigned int udwGpis;   /* inputs that changed */
    unsigned int udwStatus; /* current input levels, one bit per input */
    INTRUSION_TIME stuTime;
} DEF_GPI_MSG;
typedef DEF_GPI_MSG GPI_MSG;

/* LCD module identification. */
typedef struct DEF_LCM_INFO {
    unsigned short uwModeNo;
    unsigned short uwVersion;
    unsigned int udwBaudrate;
} DEF_LCM_INFO;
typedef DEF_LCM_INFO LCM_INFO;

/* LCD-module key events; both key fields carry the key bits as read. */
typedef struct DEF_LCMKEY_MSG {
    unsigned char ubKeys;
    unsigned char ubStatus;
    INTRUSION_TIME stuTime;
} DEF_LCMKEY_MSG;
typedef DEF_LCMKEY_MSG LCMKEY_MSG;

/* Power-supply identification texts; the caller sets ubPsuNo. */
typedef struct DEF_PSU_INFO {
    unsigned char ubPsuNo;
    unsigned char strubMfrId[33];
    unsigned char strubMfrModel[33];
    unsigned char strubMfrSerial[33];
    unsigned char strubMfrRevision[33];
} DEF_PSU_INFO;
typedef DEF_PSU_INFO PSU_INFO;

/* Power-supply electrical readings; the caller sets ubPsuNo and ubInOut. */
typedef struct DEF_PSU_WATTS {
    unsigned char ubPsuNo;
    unsigned char ubInOut;
    float fVolts;
    float fAmperes;
    float fWatts;
} DEF_PSU_WATTS;
typedef DEF_PSU_WATTS PSU_WATTS;

/* Power-supply temperatures and fan; the caller sets ubPsuNo. */
typedef struct DEF_PSU_SENSORS {
    unsigned char ubPsuNo;
    float fTemp_1;
    float fTemp_2;
    unsigned short uwFanRpm;
} DEF_PSU_SENSORS;
typedef DEF_PSU_SENSORS PSU_SENSORS;

/* Callbacks receive the whole message by value, on a polling thread of the
 * API library, never on the caller's thread. */
typedef void (*INTRUSION_CALLBACK)(INTRUSION_MSG stuMsg);
typedef void (*GPI_CALLBACK)(GPI_MSG stuMsg);
typedef void (*LCMKEY_CALLBACK)(LCMKEY_MSG stuMsg);

/* ------------------------------------------------------------------------ */
/* Records of the vehicle-computer families                                 */
/* ------------------------------------------------------------------------ */

typedef struct DEF_STARTUP_SCHEME {
    int dwMaxFailStartupCnt;
    int dwStartupWdtTime;
    int dwKeyOnDelayTime;
    int dwStartUpTime;
} DEF_STARTUP_SCHEME;
typedef DEF_STARTUP_SCHEME STARTUP_SCHEME;

typedef struct DEF_LOWPOWER_SCHEME {
    int dwDisabled;
    int dwLowmVolt;
    int dwHighmVolt;
    int dwConfirmTime;
} DEF_LOWPOWER_SCHEME;
typedef DEF_LOWPOWER_SCHEME LOWPOWER_SCHEME;

typedef struct DEF_SHUTDOWN_SCHEME {
    int dwMaxFailShutdownCnt;
    int dwKeyOffDelayTime;
    int dwShutdownTime;
} DEF_SHUTDOWN_SCHEME;
typedef DEF_SHUTDOWN_SCHEME SHUTDOWN_SCHEME;

typedef struct DEF_HEATER_SCHEME {
    int dwmCelsiusMin;
    int dwmCelsiusMax;
} DEF_HEATER_SCHEME;
typedef DEF_HEATER_SCHEME HEATER_SCHEME;

typedef struct DEF_IGN_VERSION {
    char strbDeviceID[30];
    char strbVersion[30];
} DEF_IGN_VERSION;
typedef DEF_IGN_VERSION IGN_VERSION;

typedef struct DEF_IGN_RUNTIME_INFO {
    int dwPowerState;
    int dwInputVoltage;
    int dwFailShutdownCnt;
    int dwFailStartupCnt;
    int dwShutdownFalg;
} DEF_IGN_RUNTIME_INFO;
typedef DEF_IGN_RUNTIME_INFO IGN_RUNTIME_INFO;

typedef struct DEF_VALUE_RANGE {
    int dwMinimum;
    int dwMaximum;
    int dwDefault;
} DEF_VALUE_RANGE;
typedef DEF_VALUE_RANGE VALUE_RANGE;

typedef struct DEF_RMC_DATA {
    char strLongitude[20];
    char strLatitude[20];
    char strSpeedKnots[10];
    char strStatus[10];
    char strUTCTime[15];
    char strUTCDate[15];
    char strCourse[10];
} DEF_RMC_DATA;
typedef DEF_RMC_DATA RMC_DATA;

typedef struct DEF_GGA_DATA {
    char strLongitude[20];
    char strLatitude[20];
    char strAltitude[10];
    char strGeoidalSeparation[10];
    char strHDOP[5];
    char strQuality[5];
    char strUTCTime[15];
    char strSatelitesUsed[5];
} DEF_GGA_DATA;
typedef DEF_GGA_DATA GGA_DATA;

typedef struct DEF_VTG_DATA {
    char strTrueCourse[10];
    char strMagneticCourse[10];
    char strSpeedKnots[10];
    char strSpeedKm[10];
    char strMode[5];
} DEF_VTG_DATA;
typedef DEF_VTG_DATA VTG_DATA;

typedef struct DEF_GLL_DATA {
    char strLongitude[20];
    char strLatitude[20];
    char strUTCTime[15];
    char strStatus[10];
} DEF_GLL_DATA;
typedef DEF_GLL_DATA GLL_DATA;

typedef struct DEF_GSA_DATA {
    char strMode[5];
    char strType[5];
    unsigned char aryubSatelliteID[24];
    char strPDOP[10];
    char strHDOP[10];
    char strVDOP[10];
} DEF_GSA_DATA;
typedef DEF_GSA_DATA GSA_DATA;

typedef struct DEF_SATELITE_INFO {
    char strSateliteID[5];
    char strElevation[5];
    char strAzimuth[5];
    char strSNR[5];
} DEF_SATELITE_INFO;

typedef struct DEF_GSV_DATA {
    char bGPStotal;
    char bGLONASStotal;
    DEF_SATELITE_INFO stuGPS[12];
    DEF_SATELITE_INFO stuGLONASS[12];
} DEF_GSV_DATA;
typedef DEF_GSV_DATA GSV_DATA;

typedef struct DEF_AXIS_RAWDATA {
    short wXaxis;
    short wYaxis;
    short wZaxis;
    short wgRange; /* measuring range, g */
} DEF_AXIS_RAWDATA;
typedef DEF_AXIS_RAWDATA AXIS_RAWDATA;

typedef struct DEF_DRIVING_INFO {
    unsigned char ubSpeedKm; /* km/h */
    unsigned char ubAcceleratorPedal;
    unsigned char ubFuelLevel;
    float fTotalDistance;
    int dwSERV;
    unsigned char ubTachographKm;
    float fBatteryVolt; /* volts */
} DEF_DRIVING_INFO;
typedef DEF_DRIVING_INFO DRIVING_INFO;

typedef struct DEF_ENGINE_INFO {
    unsigned short uwEngineRPM;
    unsigned char ubEngineLoading;
    short wCoolantTemp;
    short wEIMT;
    unsigned int udwTotalFuels;
    unsigned int udwTotalHours;
    unsigned short uwETBP;
    float fEFR;
    float fEIFE;
    float fEODP;
} DEF_ENGINE_INFO;
typedef DEF_ENGINE_INFO ENGINE_INFO;

/* ------------------------------------------------------------------------ */
/* Library lifecycle                                                        */
/* ------------------------------------------------------------------------ */

/* Identifies the board by its BIOS ID, loads and attaches its board library.
 * 0 ready (also when already initialised); -7 board not identified or
 * rejected; -2 board library not loadable; -5 board library without its
 * attach entry point; -6 a board library is still attached. */
int ZTK_DLL_Init(void) ZTK_NOEXCEPT;
/* Detaches and unloads the board library.  Always 0.  Does not stop event
 * pollers: unregister callbacks first. */
int ZTK_DLL_DeInit(void) ZTK_NOEXCEPT;
/* Fills the API library version (0.1.32) and the board library's product
 * and version.  -3 not initialised; -5 board library lacks the query. */
int ZTK_DLL_Version(DLL_VERSION* pstuDllVersion) ZTK_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Hardware monitor.  Temperatures in degrees Celsius, voltages in volts,   */
/* fan speeds in rpm.  -3 not initialised; -5 sensor absent on this board   */
/* or number outside its set; a driver failure passes its value through.   */
/* ------------------------------------------------------------------------ */

/* Capability mask of the board's sensors (bit table in the API guide). */
int ZTK_HWM_DevInfo(unsigned int* pudwDevInfo) ZTK_NOEXCEPT;
int ZTK_HWM_GetCpuTemp(unsigned char ubCpuNo, float* pfTemperature) ZTK_NOEXCEPT;
int ZTK_HWM_GetSysTemp(unsigned char ubSysNo, float* pfTemperature) ZTK_NOEXCEPT;
int ZTK_HWM_GetVcore(unsigned char ubCpuNo, float* pfVoltage) ZTK_NOEXCEPT;
int ZTK_HWM_Get12V(float* pfVoltage) ZTK_NOEXCEPT;
int ZTK_HWM_Get5V(float* pfVoltage) ZTK_NOEXCEPT;
int ZTK_HWM_Get3V3(float* pfVoltage) ZTK_NOEXCEPT;
int ZTK_HWM_Get5Vsb(float* pfVoltage) ZTK_NOEXCEPT;
int ZTK_HWM_Get3V3sb(float* pfVoltage) ZTK_NOEXCEPT;
int ZTK_HWM_GetVbat(float* pfVoltage) ZTK_NOEXCEPT;
int ZTK_HWM_GetCpuFan(unsigned char ubCpuNo, unsigned short* puwRpm) ZTK_NOEXCEPT;
int ZTK_HWM_GetSysFan(unsigned char ubSysNo, unsigned short* puwRpm) ZTK_NOEXCEPT;
int ZTK_HWM_GetFanSpeed(unsigned char ubFanNo, unsigned short* puwRpm) ZTK_NOEXCEPT;
/* ubFanSeq 1 = the fan's A sensor, 2 = its B sensor (-4 otherwise). */
int ZTK_HWM_GetFanSpeedEx(unsigned char ubFanNo, unsigned short* puwRpm, unsigned char ubFanSeq) ZTK_NOEXCEPT;
/* Input voltage of power supply 1 or 2, whole volts. */
int ZTK_HWM_GetPowerSupply(unsigned char ubPowerNo, unsigned short* puwVoltage) ZTK_NOEXCEPT;
/* 1 when the case-open latch is set, else 0. */
int ZTK_HWM_CaseOpenStatus(unsigned char* pubStatus) ZTK_NOEXCEPT;
int ZTK_HWM_ClearCaseOpenStatus(void) ZTK_NOEXCEPT;
/* Raw driver text of sensor 0..61 (-4 outside); pbString holds 30 bytes or
 * more.  Reads every sensor the driver knows, whatever the capability mask. */
int ZTK_HWM_GetSensorReport(int dwSensorID, char* pbString) ZTK_NOEXCEPT;
int ZTK_HWM_GetSensorName(int dwSensorID, char* pbString) ZTK_NOEXCEPT;
/* Case-open events every uwmSec (10..999) ms; null pCallback unregisters. */
int ZTK_HWM_IntrCallback(INTRUSION_CALLBACK pCallback, unsigned short uwmSec) ZTK_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Watchdog.  Time-out = uwCount units of ubTimeBase (1 = seconds).         */
/* ------------------------------------------------------------------------ */

int ZTK_WDT_QueryInfo(WDT_INFO* pstuWdtInfo) ZTK_NOEXCEPT;
int ZTK_WDT_Config(unsigned short uwCount, unsigned char ubTimeBase) ZTK_NOEXCEPT;
int ZTK_WDT_Start(void) ZTK_NOEXCEPT;
int ZTK_WDT_Stop(void) ZTK_NOEXCEPT;
int ZTK_WDT_Tick(void) ZTK_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* General-purpose I/O.  Pins 1..count; -4 for a pin above the count or an  */
/* output level above 1.                                                    */
/* ------------------------------------------------------------------------ */

int ZTK_GPIO_GetInfo(unsigned char ubGroup, unsigned char* pubGpis, unsigned char* pubGpos) ZTK_NOEXCEPT;
int ZTK_GPIO_GpoWrite(unsigned char ubGroup, unsigned int udwValue) ZTK_NOEXCEPT;
int ZTK_GPIO_GpoPinWrite(unsigned char ubGroup, unsigned char ubPinNo, unsigned char ubValue) ZTK_NOEXCEPT;
int ZTK_GPIO_GpoRead(unsigned char ubGroup, unsigned int* pdwValue) ZTK_NOEXCEPT;
int ZTK_GPIO_GpoPinRead(unsigned char ubGroup, unsigned char ubPinNo, unsigned char* pubValue) ZTK_NOEXCEPT;
int ZTK_GPIO_GpiRead(unsigned char ubGroup, unsigned int* pdwValue) ZTK_NOEXCEPT;
int ZTK_GPIO_GpiPinRead(unsigned char ubGroup, unsigned char ubPinNo, unsigned char* pubValue) ZTK_NOEXCEPT;
/* Input-change events every uwmSec (10..999) ms; null unregisters. */
int ZTK_GPIO_GpiCallback(GPI_CALLBACK pCallback, unsigned short uwmSec) ZTK_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* System LED (0 off, 1 green, 2 red/amber) and software-reset button.      */
/* ------------------------------------------------------------------------ */

int ZTK_SLED_SetSystemLED(unsigned char ubLedMode) ZTK_NOEXCEPT;
int ZTK_SLED_GetSystemLED(unsigned char* pubLedMode) ZTK_NOEXCEPT;
/* 1 when a press of the button is detected, else 0. */
int ZTK_SWR_GetStatus(unsigned char* pubStatus) ZTK_NOEXCEPT;
int ZTK_SWR_IntrCallback(INTRUSION_CALLBACK pCallback, unsigned short uwmSec) ZTK_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* LAN bypass.  Slot 0 = mainboard, 1..8 expansion slots (-5 above).        */
/* ------------------------------------------------------------------------ */

/* Bit n set when a controller answers in slot n. */
int ZTK_LBP_QueryDevices(unsigned short* puwSlotsDev) ZTK_NOEXCEPT;
int ZTK_LBP_DeviceInfo(unsigned char ubSlot, LBPDEV_INFO* pstuDevInfo) ZTK_NOEXCEPT;
int ZTK_LBP_FactoryReset(unsigned char ubSlot) ZTK_NOEXCEPT;
int ZTK_LBP_SaveConfig(unsigned char ubSlot) ZTK_NOEXCEPT;
int ZTK_LBP_GetPairsStatus(unsigned char ubSlot, PAIRS_STATUS* pstuPairsStatus) ZTK_NOEXCEPT;
int ZTK_LBP_SetPairBypass(unsigned char ubSlot, unsigned char ubPairNo, unsigned char ubEnable) ZTK_NOEXCEPT;
int ZTK_LBP_SetAllPairs(unsigned char ubSlot, unsigned char ubStatus) ZTK_NOEXCEPT;
int ZTK_LBP_SetJustOnPairs(unsigned char ubSlot, unsigned char ubStatus) ZTK_NOEXCEPT;
int ZTK_LBP_SetSystemOffPairs(unsigned char ubSlot, unsigned char ubStatus) ZTK_NOEXCEPT;
int ZTK_LBP_SetPortDisconnect(unsigned char ubSlot, unsigned char ubPortNo, unsigned char ubEnable) ZTK_NOEXCEPT;
int ZTK_LBP_SetAllPortsDisconnect(unsigned char ubSlot, unsigned char ubStatus) ZTK_NOEXCEPT;
int ZTK_LBP_TimerConfig(unsigned char ubSlot, LBP_TIMERCFG stuLbpTimerCfg) ZTK_NOEXCEPT;
int ZTK_LBP_TimerStart(unsigned char ubSlot, unsigned char ubTimerNo) ZTK_NOEXCEPT;
int ZTK_LBP_TimerStop(unsigned char ubSlot, unsigned char ubTimerNo) ZTK_NOEXCEPT;
int ZTK_LBP_TimerTick(unsigned char ubSlot, unsigned char ubTimerNo) ZTK_NOEXCEPT;
int ZTK_LBP_TimerStatus(unsigned char ubSlot, unsigned char ubTimerNo, unsigned char* pubStatus) ZTK_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Expansion EEPROMs                                                        */
/* ------------------------------------------------------------------------ */

int ZTK_EEP_QueryDevices(unsigned short* puwSlotsDev) ZTK_NOEXCEPT;
int ZTK_EEP_WriteByte(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned char ubData) ZTK_NOEXCEPT;
int ZTK_EEP_WriteWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short uwData) ZTK_NOEXCEPT;
int ZTK_EEP_WriteDWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned int udwData) ZTK_NOEXCEPT;
int ZTK_EEP_WriteBlock(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short uwLength,
                       unsigned char* pubBlock) ZTK_NOEXCEPT;
int ZTK_EEP_ReadByte(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned char* pubData) ZTK_NOEXCEPT;
int ZTK_EEP_ReadWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short* puwData) ZTK_NOEXCEPT;
int ZTK_EEP_ReadDWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned int* pudwData) ZTK_NOEXCEPT;
int ZTK_EEP_ReadBlock(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short uwLength,
                      unsigned char* pubBlock) ZTK_NOEXCEPT;
int ZTK_EEP_Erase(unsigned char ubDeviceNo) ZTK_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Power supplies and PoE                                                   */
/* ------------------------------------------------------------------------ */

int ZTK_PSU_QueryDevices(unsigned short* puwPsuDev) ZTK_NOEXCEPT;
int ZTK_PSU_DeviceInfo(PSU_INFO* pstuPsuInfo) ZTK_NOEXCEPT;
int ZTK_PSU_SensorInfo(PSU_SENSORS* pstuPsuSensors) ZTK_NOEXCEPT;
int ZTK_PSU_WattsInfo(PSU_WATTS* pstuWatts) ZTK_NOEXCEPT;
/* PMBus STATUS_WORD of power supply ubPsuNo. */
int ZTK_PSU_Status(unsigned char ubPsuNo, unsigned short* puwStatus) ZTK_NOEXCEPT;
int ZTK_PSU_IntrCallback(INTRUSION_CALLBACK pCallback, unsigned short uwmSec) ZTK_NOEXCEPT;

int ZTK_POE_QueryDevices(unsigned int* pudwPorts) ZTK_NOEXCEPT;
int ZTK_POE_SetPortPower(unsigned char ubPort, unsigned char ubEnable) ZTK_NOEXCEPT;
int ZTK_POE_GetPortStatus(unsigned char ubPort, unsigned int* pudwStatus) ZTK_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* LCD module.  Every call but ZTK_LCM_DeviceOpen answers -3 while the      */
/* module is closed; a second open answers -6.                              */
/* ------------------------------------------------------------------------ */

int ZTK_LCM_DeviceOpen(void) ZTK_NOEXCEPT;
int ZTK_LCM_DeviceClose(void) ZTK_NOEXCEPT;
int ZTK_LCM_DeviceInfo(LCM_INFO* pstuLcmInfo) ZTK_NOEXCEPT;
int ZTK_LCM_LightCtrl(unsigned char ubOnOff) ZTK_NOEXCEPT;
int ZTK_LCM_SetCursor(unsigned char ubColumn, unsigned char ubRow) ZTK_NOEXCEPT;
int ZTK_LCM_WriteString(char* pstrubString) ZTK_NOEXCEPT;
int ZTK_LCM_DisplayClear(void) ZTK_NOEXCEPT;
int ZTK_LCM_Brightness(unsigned char ubBrightness) ZTK_NOEXCEPT;
int ZTK_LCM_Reset(void) ZTK_NOEXCEPT;
int ZTK_LCM_SetSpeed(unsigned int udwBaudrate) ZTK_NOEXCEPT;
int ZTK_LCM_WrapCtrl(unsigned char ubOnOff) ZTK_NOEXCEPT;
int ZTK_LCM_CursorModeCtrl(unsigned char ubcursorMode) ZTK_NOEXCEPT;
int ZTK_LCM_KeysStatus(unsigned char* pubKeys) ZTK_NOEXCEPT;
int ZTK_LCM_StartupMsg(unsigned char* pubMsg, unsigned char length) ZTK_NOEXCEPT;
int ZTK_LCM_KeysCallback(LCMKEY_CALLBACK pCallback, unsigned short uwmSec) ZTK_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Vehicle computers: ignition, GPS, G-sensor, CAN.  This board's library   */
/* provides none of them: -3 before initialisation, -5 after.               */
/* ------------------------------------------------------------------------ */

int ZTK_IGN_VersionInfo(IGN_VERSION* pstuIgnVersion) ZTK_NOEXCEPT;
int ZTK_IGN_SetStartupScheme(STARTUP_SCHEME stuStartupScheme) ZTK_NOEXCEPT;
int ZTK_IGN_GetStartupScheme(STARTUP_SCHEME* pstuStartupScheme) ZTK_NOEXCEPT;
int ZTK_IGN_SetShutdownScheme(SHUTDOWN_SCHEME stuShutdownScheme) ZTK_NOEXCEPT;
int ZTK_IGN_GetShutdownScheme(SHUTDOWN_SCHEME* pstuShutdownScheme) ZTK_NOEXCEPT;
int ZTK_IGN_SetLowPowerScheme(LOWPOWER_SCHEME stuLowPowerScheme) ZTK_NOEXCEPT;
int ZTK_IGN_GetLowPowerScheme(LOWPOWER_SCHEME* pstuLowPowerScheme) ZTK_NOEXCEPT;
int ZTK_IGN_LoadFactorySetting(void) ZTK_NOEXCEPT;
int ZTK_IGN_SaveToDefault(void) ZTK_NOEXCEPT;
int ZTK_IGN_SystemShutdown(void) ZTK_NOEXCEPT;
int ZTK_IGN_SetWakeupInput(unsigned char ubInput) ZTK_NOEXCEPT;
int ZTK_IGN_GetWakeupInput(unsigned char* pubInput) ZTK_NOEXCEPT;
int ZTK_IGN_GetKeyOnStat(unsigned char* pubStat) ZTK_NOEXCEPT;
int ZTK_IGN_FuncSupport(unsigned short* puwFunc) ZTK_NOEXCEPT;
int ZTK_IGN_StopStartupWdt(void) ZTK_NOEXCEPT;
int ZTK_IGN_ReloadStartupWdt(int dwSeconds) ZTK_NOEXCEPT;
int ZTK_IGN_RuntimeInfo(IGN_RUNTIME_INFO* pstuRuntimeInfo) ZTK_NOEXCEPT;
int ZTK_IGN_SetDigitalOut(unsigned int udwPinAssign, unsigned int udwDigitalOut) ZTK_NOEXCEPT;
int ZTK_IGN_GetDigitalOut(unsigned int udwPinAssign, unsigned int* pudwDigitalOut) ZTK_NOEXCEPT;
int ZTK_IGN_GetDigitalIn(unsigned int udwPinAssign, unsigned int* pudwDigitalIn) ZTK_NOEXCEPT;
int ZTK_IGN_SetPoePower(unsigned int udwPortAssign, unsigned int udwPowerEnable) ZTK_NOEXCEPT;
int ZTK_IGN_GetPoePower(unsigned int udwPortAssign, unsigned int* pudwPowerStatus) ZTK_NOEXCEPT;
int ZTK_IGN_QueryPoePorts(unsigned int* pudwPorts) ZTK_NOEXCEPT;
int ZTK_IGN_SetHeaterScheme(HEATER_SCHEME stuHeaterScheme) ZTK_NOEXCEPT;
int ZTK_IGN_GetHeaterScheme(HEATER_SCHEME* pstuHeaterScheme) ZTK_NOEXCEPT;
int ZTK_IGN_GetParamRange(unsigned char ubParam, VALUE_RANGE* pstuValueRange) ZTK_NOEXCEPT;
int ZTK_IGN_GetDigitalPins(unsigned int* pudwOutPins, unsigned int* pudwInPins) ZTK_NOEXCEPT;
/* Ignition-key events every uwmSec (10..999) ms; null unregisters. */
int ZTK_IGN_IntrCallback(INTRUSION_CALLBACK pCallback, unsigned short uwmSec) ZTK_NOEXCEPT;

int ZTK_GPS_GetGNRMC(RMC_DATA* pstuRmcData) ZTK_NOEXCEPT;
int ZTK_GPS_GetGNGGA(GGA_DATA* pstuGgaData) ZTK_NOEXCEPT;
int ZTK_GPS_GetGNVTG(VTG_DATA* pstuVtgData) ZTK_NOEXCEPT;
int ZTK_GPS_GetGNGLL(GLL_DATA* pstuGllData) ZTK_NOEXCEPT;
int ZTK_GPS_GetGNGSA(GSA_DATA* pstuGsaData) ZTK_NOEXCEPT;
int ZTK_GPS_GetGPGSV(GSV_DATA* pstuGsvData) ZTK_NOEXCEPT;

int ZTK_GSR_GetAxisData(AXIS_RAWDATA* pstuRawData) ZTK_NOEXCEPT;
int ZTK_GSR_GetAxisOffset(AXIS_RAWDATA* pstuRawData) ZTK_NOEXCEPT;
int ZTK_GSR_GetRegData(unsigned char ubReg, unsigned char* pubData) ZTK_NOEXCEPT;
int ZTK_GSR_SetRegData(unsigned char ubReg, unsigned char ubData) ZTK_NOEXCEPT;

int ZTK_CAN_ModuleInfo(char* pstrModuleInfo) ZTK_NOEXCEPT;
int ZTK_CAN_DrivingInfo(DRIVING_INFO* pstuDrivingInfo) ZTK_NOEXCEPT;
int ZTK_CAN_EngineInfo(ENGINE_INFO* pstuEngineInfo) ZTK_NOEXCEPT;
int ZTK_CAN_VehicleID(char* strVehicleID) ZTK_NOEXCEPT;
int ZTK_CAN_RawData(unsigned char* aryubRawData, unsigned char* pubAmount) ZTK_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */

/* Sets the factory-default bypass pairs of a slot.  Exported under its C++
 * (mangled) symbol only, so it is reachable from C++ through this
 * declaration; this board answers -5. */
int ZTK_LBP_SetFactortPairs(unsigned char ubSlot, unsigned char ubPairs) ZTK_NOEXCEPT;
#endif

#endif /* ZTKINC_H */
