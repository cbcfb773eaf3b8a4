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
    unsigned int pl_hwm;     /* hardware-monitor capability mask; a set bit means the
                                sensor exists, bits: catalogue/sensorcatalogue.h */
    unsigned char pl_gpis;   /* general-purpose inputs */
    unsigned char pl_gpos;   /* general-purpose outputs */
} DEF_PLATFORM_SCHEME;
typedef DEF_PLATFORM_SCHEME PLATFORM_SCHEME;

/* Slot count that marks a board without LAN bypass. */
#define PL_SLOTS_NO_LBP 0xFFFFu

#ifdef __cplusplus
}
#endif

#endif /* ZTK_SDKINNER_H */
