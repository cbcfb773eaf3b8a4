// biosid_uefi - the UEFI variable's text: arbitrary 32-character reads.
//
// The input bytes are the results of the 32 fgetc calls; once the input
// ends, every further read is end-of-stream, as a stream stays at its end.
// The filter must keep, in order, exactly the reads from 0x20 to 0x7F, leave
// the rest of its zero-filled text at zero, and the row chosen must be the
// first row of the BIOS-ID table whose ID equals the text behind the six tag
// characters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "biosid.hpp"

namespace {

void require(bool ok)
{
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int reads[ztkbiosid::kUefiReads];
    for (std::size_t i = 0; i < ztkbiosid::kUefiReads; ++i) reads[i] = i < size ? data[i] : EOF;

    char xids[ztkbiosid::kIdMax + 1];
    std::memset(xids, 0x55, sizeof xids);
    const std::size_t kept = ztkbiosid::keepPrintable(reads, ztkbiosid::kUefiReads, xids);

    std::size_t expected = 0;
    for (int r : reads) {
        if (r < ztkbiosid::kKeptFirst || r > ztkbiosid::kKeptLast) continue;
        require(expected < kept && xids[expected] == static_cast<char>(r));
        ++expected;
    }
    require(kept == expected && kept <= ztkbiosid::kIdMax);
    for (std::size_t i = kept; i < sizeof xids; ++i) require(xids[i] == 0);

    char xid[ztkbiosid::kIdMax + 1];
    const int row = ztkbiosid::uefiRow(xids, kept, xid);
    const std::size_t rows = sizeof biosid_mapping / sizeof biosid_mapping[0];
    require(row >= -1 && row < static_cast<int>(rows));
    for (int r = 0; r < (row < 0 ? static_cast<int>(rows) : row); ++r)
        require(std::strcmp(biosid_mapping[r].biosid, xid) != 0);
    if (row >= 0) require(std::strcmp(biosid_mapping[row].biosid, xid) == 0);
    // What was extracted lies behind the six tag characters of the kept text.
    const std::size_t start = kept > ztkbiosid::kTagLength ? ztkbiosid::kTagLength : kept;
    require(std::strncmp(xids + start, xid, std::strlen(xid)) == 0);
    return 0;
}
