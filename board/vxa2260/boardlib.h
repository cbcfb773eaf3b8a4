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

/* The entry points of the operation tables (include/entries/<family>.def):
 * _sub<name> with the parameters of the API function <name>, for every row
 * but those the API library hands to a plug-in directly. */
#define ZTK_OP(name, params, args) int _sub##name params ZTK_NOEXCEPT;
#define ZTK_PLUGIN_OP(name, params, args, check) ZTK_OP(name, params, args)
#define ZTK_SLOT_OP(name, params, args, check) ZTK_OP(name, params, args)
#define ZTK_MODULE_OP(name, params, args, check) ZTK_OP(name, params, args)
#define ZTK_READING_OP(name, params, args, reader, number) ZTK_OP(name, params, args)
#define ZTK_DIRECT_OP(name, params, args)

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
#include "entries/hwm.def"
/* Event callbacks run on the API library's own pollers: always -5. */
int _subZTK_HWM_IntrusionCallback(INTRUSION_CALLBACK pCallback, unsigned short uwmSec) ZTK_NOEXCEPT;

/* Watchdog: plug-in "vxa2260wdt.so". */
#include "entries/wdt.def"

/* GPIO: plug-in "vxa2260gpio.so"; _subZTK_GPIO_GetInfo needs none. */
#include "entries/gpio.def"
int _subZTK_GPIO_GpiCallback(GPI_CALLBACK pCallback, unsigned short uwmSec) ZTK_NOEXCEPT;

/* System LED: plug-in "vxa2260sled.so".  Reset button: "vxa2260swr.so". */
#include "entries/sled.def"
#include "entries/swr.def"
int _subZTK_SWR_SWResetCallback(INTRUSION_CALLBACK pCallback, unsigned short uwmSec) ZTK_NOEXCEPT;

/* LAN bypass: plug-in "vxa2260lbp.so".  -5 on a board without LAN bypass,
 * except for the just-on and system-off pair setters. */
#include "entries/lbp.def"
/* Not provided on this board: always -5. */
int _subZTK_LBP_SetFactortPairs(unsigned char ubSlot, unsigned char ubPairs) ZTK_NOEXCEPT;

/* Expansion EEPROMs: plug-in "vxa2260eep.so", where installed. */
#include "entries/eep.def"

/* LCD module: plug-in "vxa2260lcm.so", where installed.  Forwarded whether
 * or not the module is open; the API library keeps that state. */
int _subZTK_LCM_DeviceOpen(void) ZTK_NOEXCEPT;
int _subZTK_LCM_DeviceClose(void) ZTK_NOEXCEPT;
#include "entries/lcm.def"
int _subZTK_LCM_WriteString(unsigned char* pstrubString) ZTK_NOEXCEPT;
int _subZTK_LCM_KeysCallback(LCMKEY_CALLBACK pCallback, unsigned short uwmSec) ZTK_NOEXCEPT;

/* Power-supply units: plug-in "vxa2260psu.so", where installed. */
#include "entries/psu.def"

/* PoE ports: none on this board; always -5, outputs untouched. */
#include "entries/poe.def"

#undef ZTK_OP
#undef ZTK_PLUGIN_OP
#undef ZTK_MODULE_OP
#undef ZTK_DIRECT_OP
#undef ZTK_SLOT_OP
#undef ZTK_READING_OP

#ifdef __cplusplus
}
#endif

#endif /* ZTK_BOARDLIB_H */
