// identify - ZTK_DLL_Init on the simulated firmware with an arbitrary
// F-segment image, or an arbitrary UEFI variable behind an F-segment
// without any ID.
//
// Input: the first byte picks the source (even: F-segment, laid out as in
// fseg_input.hpp from the second byte on; odd: the rest of the input is
// what the UEFI command prints).  Identification reads through the real
// "/dev/mem" mapping and popen of the library, so this exercises the copy,
// the search and the 32 reads as the library does them.  The result must be
// exactly what the identification steps decide for the same bytes: 0 when
// the board is accepted (and the attach then succeeds on the simulated
// board), else -7; a second init returns 0 at once and DeInit always 0.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "biosid.hpp"
#include "fseg_input.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

void require(bool ok)
{
    if (!ok) std::abort();
}

ztksim::Board& board()
{
    static ztksim::Board b = ztksim::SimBoard().release(ztksim::ReleaseFile::Lsb).build();
    return b;
}

bool uefiAccepts(const std::string& raw)
{
    int reads[ztkbiosid::kUefiReads];
    for (std::size_t i = 0; i < ztkbiosid::kUefiReads; ++i)
        reads[i] = i < raw.size() ? static_cast<unsigned char>(raw[i]) : EOF;
    char xids[ztkbiosid::kIdMax + 1];
    char xid[ztkbiosid::kIdMax + 1];
    const std::size_t kept = ztkbiosid::keepPrintable(reads, ztkbiosid::kUefiReads, xids);
    // The library gives up at once when the very first read is end-of-stream.
    return !raw.empty() && ztkbiosid::uefiRow(xids, kept, xid) >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    ztksim::Board& b = board();
    bool accepted;
    if (data[0] % 2 == 0) {
        const std::vector<std::uint8_t> image = ztkfuzz::fsegImage(data + 1, size - 1);
        b.setFirmwareImage(image);
        b.setUefiVariable(std::nullopt);
        char xid[ztkbiosid::kIdMax + 1];
        accepted = ztkbiosid::acceptFseg(image.data(), image.size(), xid);
    } else {
        const std::string raw(reinterpret_cast<const char*>(data + 1), size - 1);
        b.setFirmwareImage(std::vector<std::uint8_t>(ztkbiosid::kFsegSize, 0));
        b.setUefiVariable(raw);
        accepted = uefiAccepts(raw);
    }
    const int result = ZTK_DLL_Init();
    require(result == (accepted ? ZTK_OK : ZTK_ERR_MISMATCH));
    if (result == ZTK_OK) require(ZTK_DLL_Init() == ZTK_OK);
    require(ZTK_DLL_DeInit() == ZTK_OK);
    return 0;
}
