// biosid.hpp - the pure steps of board identification: finding the BIOS ID
// in a copy of the firmware F-segment, filtering the raw output of the UEFI
// command, and mapping an ID to its board library.
//
// Everything here works on buffers the caller owns and touches no device,
// file or process, so the API library and its tests share one definition.
// Header-only, inline, internal to the API library: nothing here is
// exported.
#pragma once

#include <search.h>

#include <cstddef>
#include <cstring>

#include "biosidtable.h"

namespace ztkbiosid {

// The F-segment is the 64 KiB of physical memory from 0xF0000 to 0xFFFFF.
constexpr std::size_t kFsegSize = 0x10000;
constexpr long kFsegBase = 0xF0000;

// Firmware without the tag keeps its ID at physical 0xFF58B.
constexpr std::size_t kFixedIdOffset = 0xF58B;

// The firmware tag "*PFID " introduces the ID; only its first four bytes
// are compared, and the ID starts behind all six.
constexpr unsigned char skey[] = "*PFID ";
constexpr std::size_t kTagLength = 6;
constexpr std::size_t kCompareLength = 4;

// An ID holds at most 32 characters, each from '!' (0x21) to 'z' (0x7A).
constexpr std::size_t kIdMax = 32;
constexpr unsigned char kIdFirst = 0x21;
constexpr unsigned char kIdLast = 0x7A;

// The UEFI command's output is read 32 characters at a time; of those,
// 0x20..0x7F are kept.  The variable's leading attribute bytes are control
// characters and drop out here.
constexpr std::size_t kUefiReads = 32;
constexpr int kKeptFirst = 0x20;
constexpr int kKeptLast = 0x7F;

// Model this library is built for; its product number is the text after the
// first '-'.  A product number of "9999" accepts any ID.
constexpr char xbiosid[] = "VXA-2260";
constexpr char kAnyProduct[] = "9999";

// 0 when the first four bytes of x and y are equal, 1 otherwise.
inline int compare(const unsigned char* x, const unsigned char* y)
{
    return std::memcmp(x, y, kCompareLength) == 0 ? 0 : 1;
}

inline int compareTag(const void* key, const void* element)
{
    return compare(static_cast<const unsigned char*>(key), static_cast<const unsigned char*>(element));
}

// Position of the first tag match in an F-segment copy of `size` bytes, or
// -1.  The first size-4 positions (0 to size-5) are candidates, so a
// compare never reads past the copy.
inline long findTag(const unsigned char* fseg, std::size_t size)
{
    if (size < kCompareLength) return -1;
    std::size_t candidates = size - kCompareLength;
    const void* hit = lfind(skey, fseg, &candidates, 1, compareTag);
    return hit ? static_cast<const unsigned char*>(hit) - fseg : -1;
}

// Copies the ID that starts at `id` into xid: characters 0x21..0x7A, at
// most 32, and never more than the `avail` bytes that are there to read.
// xid is always terminated.  Returns the ID's length.
inline std::size_t extractId(const unsigned char* id, std::size_t avail, char (&xid)[kIdMax + 1])
{
    std::size_t n = 0;
    while (n < kIdMax && n < avail && id[n] >= kIdFirst && id[n] <= kIdLast) {
        xid[n] = static_cast<char>(id[n]);
        ++n;
    }
    xid[n] = '\0';
    return n;
}

// True when id contains one of the maker's board-family prefixes anywhere.
inline bool hasFamilyPrefix(const char* id)
{
    for (const char* prefix : bios_leading)
        if (std::strstr(id, prefix)) return true;
    return false;
}

// True when id belongs to this library's model: it contains the model's
// product number anywhere, or the product number is the wildcard.
inline bool matchesProduct(const char* id)
{
    const char* drvID = std::strchr(xbiosid, '-') + 1;
    if (std::strcmp(drvID, kAnyProduct) == 0) return true;
    return std::strstr(id, drvID) != nullptr;
}

// Stage A on an F-segment copy of `size` bytes (kFsegSize on a board): the
// ID behind the first tag, else the ID at the fixed offset, which must then
// also carry a family prefix.  xid receives the ID read.  True when the ID
// names this model.
inline bool acceptFseg(const unsigned char* fseg, std::size_t size, char (&xid)[kIdMax + 1])
{
    const long tag = findTag(fseg, size);
    const std::size_t start = tag >= 0 ? static_cast<std::size_t>(tag) + kTagLength : kFixedIdOffset;
    const std::size_t avail = start < size ? size - start : 0;
    extractId(avail ? fseg + start : fseg, avail, xid);
    if (tag < 0 && !hasFamilyPrefix(xid)) return false;
    return matchesProduct(xid);
}

// Keeps, in order, the results among the first `n` fgetc results that lie
// in 0x20..0x7F; end-of-stream, control characters and bytes from 0x80 up
// drop out.  xids is zero-filled first and holds at most 32 characters.
// Returns how many were kept.
inline std::size_t keepPrintable(const int* reads, std::size_t n, char (&xids)[kIdMax + 1])
{
    std::memset(xids, 0, sizeof xids);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n && kept < kIdMax; ++i)
        if (reads[i] >= kKeptFirst && reads[i] <= kKeptLast) xids[kept++] = static_cast<char>(reads[i]);
    return kept;
}

// Row of biosid_mapping whose BIOS ID equals id exactly (the first such
// row), or -1.
inline int mappingRow(const char* id)
{
    constexpr int rows = sizeof biosid_mapping / sizeof biosid_mapping[0];
    for (int row = 0; row < rows; ++row)
        if (std::strcmp(biosid_mapping[row].biosid, id) == 0) return row;
    return -1;
}

// Stage B on the kept UEFI text: the first six kept characters stand for
// the tag and are skipped unread, the ID follows by the rule of extractId
// and ends at the end of the kept text.  xid receives the ID.  Returns its
// mapping row, or -1.
inline int uefiRow(const char (&xids)[kIdMax + 1], std::size_t kept, char (&xid)[kIdMax + 1])
{
    const std::size_t start = kept > kTagLength ? kTagLength : kept;
    extractId(reinterpret_cast<const unsigned char*>(xids) + start, kept - start, xid);
    return mappingRow(xid);
}

}  // namespace ztkbiosid
