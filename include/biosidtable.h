/*
 * biosidtable.h - the compiled-in board tables, shared by the API library
 * (BIOS-ID mapping, prefixes, UEFI command) and the board library
 * (capability rows and masks).  Every table is constant data with one
 * definition in the program that includes it (C++17 inline variables), so a
 * library, or a test linking the library's objects, never holds two copies
 * that could differ.
 */
#ifndef ZTK_BIOSIDTABLE_H
#define ZTK_BIOSIDTABLE_H

#include "sdkinner.h"

/* BIOS ID -> board library.  Lookups take the first equal row, so row 4,
 * which repeats row 1, is never chosen. */
inline constexpr BIOSID_LIB biosid_mapping[5] = {
    {"VXA-2260A", "vxa2260.so"},
    {"VXA-2260B", "vxa2260.so"},
    {"VXA-2260C", "vxa2260.so"},
    {"VXA-2260D", "vxa2260.so"},
    {"VXA-2260B", "vxa2260.so"},
};

/* BIOS-ID prefixes of the maker's board families. */
inline constexpr char bios_leading[7][10] = {"VXA-", "QJ-", "TRM-", "TRP-", "KDW-", "HSG-", "VXB-"};

/* Prints the raw content of the UEFI variable PFID and discards errors. */
inline constexpr char UEFI_VARIABLE[85] =
    "cat /sys/firmware/efi/efivars/PFID-5d2e8c41-93ab-4f07-b6d2-0c7e19a4f3b8 2> /dev/null";

/* The serial port of the front-panel LCD module: the board wires the module
 * to its second UART, on every variant. */
inline constexpr char LCM_PORT[] = "/dev/ttyS1";

/* Hardware-monitor capability masks of the board's two SKUs. */
inline constexpr unsigned int hwm_SKUa = 0x003FFF0Fu; /* bits 0-3, 8-21 */
inline constexpr unsigned int hwm_SKUb = 0x000B5005u; /* bits 0, 2, 12, 14, 16, 17, 19 */

/* Capability rows of the board library.  Every row carries the SKU-A sensor
 * set. */
inline constexpr PLATFORM_SCHEME _hw_scheme[5] = {
    {"VXA-2260A", 8, hwm_SKUa, 4, 4},
    {"VXA-2260B", 8, hwm_SKUa, 4, 4},
    {"VXA-2260C", 8, hwm_SKUa, 4, 4},
    {"VXA-2260D", 8, hwm_SKUa, 4, 4},
    {"VXA-2260B", 8, hwm_SKUa, 4, 4},
};

#endif /* ZTK_BIOSIDTABLE_H */
