/*
 * iolib.h - interface of libztkio, the board's I/O driver-access library
 * (hardware-monitor sensors, case-open latch, watchdog, system LED,
 * software-reset button, general-purpose I/O).
 *
 * Every function returns 0 on success and any other value on failure.
 * The library is the board maker's; on a development machine the simulated
 * board provides a library of the same file name, "libztkio.so".
 */
#ifndef ZTK_IOLIB_H
#define ZTK_IOLIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Sensor IDs of _ztkio_hwm_sensor / _ztkio_hwm_name. */
typedef enum DEF_HWM_SENEORITEM {
    HWMID_TEMP_CPU1 = 0, /* thousandths of a degree */
    HWMID_TEMP_CPU2,
    HWMID_TEMP_SYS1,
    HWMID_TEMP_SYS2,
    HWMID_VCORE_CPU1, /* millivolts */
    HWMID_VCORE_CPU2,
    HWMID_VOLT_P12V, /* millivolts */
    HWMID_VOLT_P5V,
    HWMID_VOLT_P3V3,
    HWMID_VOLT_P5VSB,
    HWMID_VOLT_P3V3SB,
    HWMID_VOLT_VBAT,
    HWMID_VOLT_DDRCH1, /* passed on unchanged */
    HWMID_VOLT_DDRCH2,
    HWMID_VOLT_DDRCH3,
    HWMID_VOLT_DDRCH4,
    HWMID_VOLT_DDRCH5,
    HWMID_VOLT_DDRCH6,
    HWMID_VOLT_DDRCH7,
    HWMID_VOLT_DDRCH8,
    HWMID_RPM_FanCpu1, /* revolutions per minute */
    HWMID_RPM_FanCpu2,
    HWMID_RPM_FanSys1,
    HWMID_RPM_FanSys2,
    HWMID_RPM_Fan1A, /* fan n: A at 22 + 2n, B at 23 + 2n */
    HWMID_RPM_Fan1B,
    HWMID_RPM_Fan2A,
    HWMID_RPM_Fan2B,
    HWMID_RPM_Fan3A,
    HWMID_RPM_Fan3B,
    HWMID_RPM_Fan4A,
    HWMID_RPM_Fan4B,
    HWMID_RPM_Fan5A,
    HWMID_RPM_Fan5B,
    HWMID_RPM_Fan6A,
    HWMID_RPM_Fan6B,
    HWMID_RPM_Fan7A,
    HWMID_RPM_Fan7B,
    HWMID_RPM_Fan8A,
    HWMID_RPM_Fan8B,
    HWMID_RPM_Fan9A,
    HWMID_RPM_Fan9B,
    HWMID_RPM_Fan10A,
    HWMID_RPM_Fan10B,
    HWMID_PSU1_STATUS,
    HWMID_PSU1_VOLTIN, /* millivolts; the other PSU sensors pass unchanged */
    HWMID_PSU1_VOLTOUT,
    HWMID_PSU1_CURRENTIN,
    HWMID_PSU1_CURRENTOUT,
    HWMID_PSU1_POWERIN,
    HWMID_PSU1_FAN,
    HWMID_PSU1_TEMP1,
    HWMID_PSU1_TEMP2,
    HWMID_PSU2_STATUS,
    HWMID_PSU2_VOLTIN,
    HWMID_PSU2_VOLTOUT,
    HWMID_PSU2_CURRENTIN,
    HWMID_PSU2_CURRENTOUT,
    HWMID_PSU2_POWERIN,
    HWMID_PSU2_FAN,
    HWMID_PSU2_TEMP,
    HWMID_PSU2_TEMP2,
    HWMID_TOTAL /* 62: the count of sensors, names none */
} DEF_HWM_SENEORITEM;

/* Size of the text buffers of _ztkio_hwm_sensor and _ztkio_hwm_name. */
#define ZTKIO_TEXT_SIZE 30

/* NUL-terminated decimal reading of a sensor; non-zero for an absent one. */
int _ztkio_hwm_sensor(int dwSensorID, char* pbText);
/* NUL-terminated display name of a sensor. */
int _ztkio_hwm_name(int dwSensorID, char* pbText);
/* *pdwStatus: 0 no intrusion latched, non-zero latched. */
int _ztkio_get_caseopen(int* pdwStatus);
/* Clears the latch; it sets again while the case stays open. */
int _ztkio_clear_caseopen(void);
/* Time-out of dwCount units of dwTimeBase (1 = seconds); does not start. */
int _ztkio_wdt_config(int dwTimeBase, int dwCount);
int _ztkio_wdt_start(void);
int _ztkio_wdt_stop(void);
/* Restarts the countdown from the configured time-out. */
int _ztkio_wdt_reload(void);
/* 0 off, 1 green, 2 red/amber. */
int _ztkio_set_sled(int dwMode);
int _ztkio_get_sled(int* pdwMode);
/* *pdwStatus 1 when a press of the software-reset button is detected. */
int _ztkio_get_swr(int* pdwStatus);
int _ztkio_read_gpi(int* pdwValue);
int _ztkio_write_gpo(int dwValue);

#ifdef __cplusplus
}
#endif

#endif /* ZTK_IOLIB_H */
