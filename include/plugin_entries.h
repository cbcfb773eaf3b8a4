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

/* The entry points of the operation tables (include/entries/<family>.def):
 * _brd<name> with the parameters of the API function <name>, followed by
 * the slot count for the LAN-bypass and EEPROM rows.  Rows that the board
 * library answers itself have no plug-in entry point. */
#define ZTK_ROW_ARGS(...) __VA_ARGS__
#define ZTK_OP(name, params, args)
#define ZTK_PLUGIN_OP(name, params, args, check) int _brd##name params ZTK_NOEXCEPT;
#define ZTK_MODULE_OP(name, params, args, check) int _brd##name params ZTK_NOEXCEPT;
#define ZTK_DIRECT_OP(name, params, args) int _brd##name params ZTK_NOEXCEPT;
#define ZTK_READING_OP(name, params, args, reader, number) int _brd##name params ZTK_NOEXCEPT;
#define ZTK_SLOT_OP(name, params, args, check) \
    int _brd##name(ZTK_ROW_ARGS params, unsigned short maxslots) ZTK_NOEXCEPT;

/* "vxa2260hwm.so"; the API library calls the sensor-text entries itself,
 * past the board library. */
#include "entries/hwm.def"

/* "vxa2260wdt.so" */
#include "entries/wdt.def"

/* "vxa2260gpio.so" */
#include "entries/gpio.def"

/* "vxa2260sled.so" and "vxa2260swr.so" */
#include "entries/sled.def"
#include "entries/swr.def"

/* "vxa2260lbp.so".  Slot 0 is the mainboard's controller, slots 1..maxslots
 * the expansion cards' controllers behind the slot multiplexer.  -5 for a
 * slot above maxslots (or a missing feature), -4 for an argument out of
 * range, -1 for an empty slot or a transfer that failed three times, and the
 * SMBus library's own value when the multiplexer switch fails.  The entry
 * points serialise among themselves, within the process and with the other
 * processes on the board: an expansion-slot operation switches the
 * multiplexer and then relies on it for every following transfer. */
#include "entries/lbp.def"
/* Selects the way to the controller of ubSlot (switching the multiplexer for
 * an expansion slot) and stores its bus address. */
int _get_path_addr(unsigned char ubSlot, unsigned char* pubAddr) ZTK_NOEXCEPT;
/* 0 when a controller answers in ubSlot, -1 when none does, or the
 * multiplexer's failure value. */
int _check_slot_exist(unsigned char ubSlot) ZTK_NOEXCEPT;

/* "vxa2260eep.so" */
#include "entries/eep.def"

/* "vxa2260lcm.so" */
int _brdZTK_LCM_DeviceOpen(void) ZTK_NOEXCEPT;
int _brdZTK_LCM_DeviceClose(void) ZTK_NOEXCEPT;
#include "entries/lcm.def"
int _brdZTK_LCM_WriteString(unsigned char* pstrubString) ZTK_NOEXCEPT;

/* "vxa2260psu.so" */
#include "entries/psu.def"

#undef ZTK_ROW_ARGS
#undef ZTK_OP
#undef ZTK_PLUGIN_OP
#undef ZTK_MODULE_OP
#undef ZTK_DIRECT_OP
#undef ZTK_SLOT_OP
#undef ZTK_READING_OP

#ifdef __cplusplus
}
#endif

#endif /* ZTK_PLUGIN_ENTRIES_H */
