/*
 * sdkinner.h - records shared by the API library and the board library.
 * Not part of the SDK given to applications.
 */
#ifndef ZTK_SDKINNER_H
#define ZTK_SDKINNER_H

#include "ztkinc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One row of the BIOS-ID mapping; passed by value to _subCheckBiosID. */
typedef struct DEF_BIOSID_LIB {
    char biosid[33];  /* BIOS ID text, NUL-terminated */
    char libname[50]; /* board-library file, loaded by bare name */
} DEF_BIOSID_LIB;
typedef DEF_BIOSID_LIB BIOSID_LIB;

/* One board's capability row. */
typedef struct DEF_PLATFORM_SCHEME {
    char biosid[33];
    unsigned short pl_slots; /* expansion slots (maxslots); 0xFFFF: no LAN bypass */
    unsigned int pl_hwm;     /* hardware-monitor capability mask */
    unsigned char pl_gpis;   /* general-purpose inputs */
    unsigned char pl_gpos;   /* general-purpose outputs */
} DEF_PLATFORM_SCHEME;
typedef DEF_PLATFORM_SCHEME PLATFORM_SCHEME;

/* Slot count that marks a board without LAN bypass. */
#define PL_SLOTS_NO_LBP 0xFFFFu

/* Bits of pl_hwm: a set bit means the sensor exists on the board. */
enum {
    PLHWM_CPU_TEMP1 = 1u << 0,
    PLHWM_CPU_TEMP2 = 1u << 1,
    PLHWM_SYS_TEMP1 = 1u << 2,
    PLHWM_SYS_TEMP2 = 1u << 3,
    PLHWM_CPU_FAN1 = 1u << 4,
    PLHWM_CPU_FAN2 = 1u << 5,
    PLHWM_SYS_FAN1 = 1u << 6,
    PLHWM_SYS_FAN2 = 1u << 7,
    PLHWM_FAN1 = 1u << 8, /* fans 1..4: bits 8..11 */
    PLHWM_VCORE1 = 1u << 12,
    PLHWM_VCORE2 = 1u << 13,
    PLHWM_P12V = 1u << 14,
    PLHWM_P5V = 1u << 15,
    PLHWM_P3V3 = 1u << 16,
    PLHWM_P5VSB = 1u << 17,
    PLHWM_P3V3SB = 1u << 18,
    PLHWM_VBAT = 1u << 19,
    PLHWM_PSU1 = 1u << 20,
    PLHWM_PSU2 = 1u << 21,
    PLHWM_FAN5 = 1u << 22 /* fans 5..8: bits 22..25 */
};

#ifdef __cplusplus
}
#endif

#endif /* ZTK_SDKINNER_H */
