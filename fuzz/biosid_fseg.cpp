// biosid_fseg - the F-segment search and ID extraction on arbitrary images.
//
// Each input is searched twice: as a whole 64 KiB segment (fseg_input.hpp)
// and as a buffer of exactly the input's own length, so that AddressSanitizer
// sees any read past either end.  Beyond "no crash, no undefined behaviour"
// the result is held to what identification promises:
// - the tag is the first position whose four bytes read "*PFI", among
//   positions 0 to size-5 (65532 candidates on a full segment);
// - the ID starts six bytes behind the tag, else at 0xF58B; it is the longest
//   run of '!'..'z' there, cut at 32 characters and at the end of the buffer;
// - the segment is accepted exactly when the ID names product 2260 and, at
//   the fixed offset, also carries a family prefix.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "biosid.hpp"
#include "fseg_input.hpp"

namespace {

void require(bool ok)
{
    if (!ok) std::abort();
}

long firstTag(const std::uint8_t* buf, std::size_t size)
{
    for (std::size_t p = 0; p + ztkbiosid::kCompareLength < size; ++p)
        if (std::memcmp(buf + p, "*PFI", 4) == 0) return static_cast<long>(p);
    return -1;
}

void check(const std::uint8_t* buf, std::size_t size)
{
    const long tag = ztkbiosid::findTag(buf, size);
    require(tag == firstTag(buf, size));

    char xid[ztkbiosid::kIdMax + 1];
    std::memset(xid, 0x55, sizeof xid);
    const bool accepted = ztkbiosid::acceptFseg(buf, size, xid);

    const std::size_t start =
        tag >= 0 ? static_cast<std::size_t>(tag) + ztkbiosid::kTagLength : ztkbiosid::kFixedIdOffset;
    const std::size_t len = strnlen(xid, sizeof xid);
    require(len <= ztkbiosid::kIdMax);
    require(len == 0 || start + len <= size);
    for (std::size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(xid[i]);
        require(c >= ztkbiosid::kIdFirst && c <= ztkbiosid::kIdLast && c == buf[start + i]);
    }
    // The ID ends at the first character outside the range, unless the
    // buffer or the 32 characters end first.
    if (len < ztkbiosid::kIdMax && start + len < size) {
        const std::uint8_t next = buf[start + len];
        require(next < ztkbiosid::kIdFirst || next > ztkbiosid::kIdLast);
    }
    const bool product = std::strstr(xid, "2260") != nullptr;
    require(accepted == (product && (tag >= 0 || ztkbiosid::hasFamilyPrefix(xid))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // No copies needed: the image's vector holds exactly 64 KiB, and
    // libFuzzer hands over each input in a heap block of its own length.
    const std::vector<std::uint8_t> image = ztkfuzz::fsegImage(data, size);
    check(image.data(), image.size());
    check(data, size);
    return 0;
}
