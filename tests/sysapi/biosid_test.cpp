// The pure steps of board identification, on buffers built here: where the
// F-segment search finds the ID, what the extraction keeps, and which row the
// UEFI text selects.  The F-segment copies are heap buffers of exactly their
// size, so AddressSanitizer catches any read past them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "biosid.hpp"

namespace {

using ztkbiosid::kFixedIdOffset;
using ztkbiosid::kFsegSize;

using Bytes = std::vector<unsigned char>;

// Takes the string's full length, so NUL bytes inside it are copied too, and a char such as 0x85
// arrives as the byte 0x85.
Bytes bytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A blank F-segment with `text` written at `offset`.
Bytes fseg(std::size_t offset, const std::string& text)
{
    // Nothing checks the bounds: offset plus text length must not exceed kFsegSize. The tightest
    // callers fill the buffer exactly, such as 65532 + 4 and 65520 + 16, both 65536.
    Bytes image(kFsegSize, 0);
    std::copy(text.begin(), text.end(), image.begin() + offset);
    return image;
}

// avail is passed apart from the vector, so a test can offer less than the buffer holds. The
// conversion to a string stops at the first NUL, so extractId has to terminate xid even when it
// keeps nothing.
std::string extract(const Bytes& in, std::size_t avail)
{
    char xid[ztkbiosid::kIdMax + 1];
    ztkbiosid::extractId(in.data(), avail, xid);
    return xid;
}

TEST(BiosIdExtract, KeepsOnlyBangToLowerZAndAtMost32)
{
    const std::string id40(40, 'A');
    // The kept range runs from '!' (0x21) to 'z' (0x7A). A blank (0x20) and '{' (0x7B) are its
    // nearest neighbours outside. The 0x80 and 0xFF cases fail if bytes are compared as signed
    // values without a lower bound.
    struct Case {
        const char* what;
        Bytes in;
        std::string id;
    } cases[] = {
        {"ends at a blank", bytes("VXA-2260A rest"), "VXA-2260A"},
        {"both ends of the range are kept", bytes("!z"), "!z"},
        {"'{' ends it", bytes("VXA-2260{A"), "VXA-2260"},
        {"0xFF ends it", Bytes{'V', 'X', 0xFF, 'A'}, "VX"},
        {"0x80 ends it", Bytes{'V', 0x80, 'A'}, "V"},
        {"DEL ends it", Bytes{'V', 0x7F, 'A'}, "V"},
        {"NUL ends it", Bytes{'V', 0, 'A'}, "V"},
        {"a control character ends it", Bytes{'V', '\t', 'A'}, "V"},
        {"a blank first gives an empty ID", bytes(" VXA"), ""},
        {"cut to 32", bytes(id40), std::string(32, 'A')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(extract(c.in, c.in.size()), c.id);
    }
}

TEST(BiosIdExtract, StopsAtTheEndOfWhatIsThere)
{
    const Bytes in = bytes("VXA-2260A");
    // The vector holds nine valid bytes, so the cut after five can come only from avail.
    EXPECT_EQ(extract(in, 5), "VXA-2");
    EXPECT_EQ(extract(in, 0), "");
}

TEST(BiosIdCompare, LooksAtFourBytesOnly)
{
    // The result is 0 for a match and 1 for a difference. The fifth and sixth bytes may be
    // anything, as "*PFIX " and the two NULs show; "*PXID " differs in its third byte and "PFID  "
    // in its first.
    const unsigned char* tag = ztkbiosid::skey;
    EXPECT_EQ(ztkbiosid::compare(tag, reinterpret_cast<const unsigned char*>("*PFIX ")), 0);
    EXPECT_EQ(ztkbiosid::compare(tag, reinterpret_cast<const unsigned char*>("*PFI\0\0")), 0);
    EXPECT_EQ(ztkbiosid::compare(tag, reinterpret_cast<const unsigned char*>("*PXID ")), 1);
    EXPECT_EQ(ztkbiosid::compare(tag, reinterpret_cast<const unsigned char*>("PFID  ")), 1);
}

TEST(BiosIdFseg, TagSearchCoversPositionsUpToFourBeforeTheEnd)
{
    EXPECT_EQ(ztkbiosid::findTag(fseg(0, "*PFID ").data(), kFsegSize), 0);
    // The last start tried is 65536 - 5 = 65531, although a four-byte tag would also fit at 65532.
    EXPECT_EQ(ztkbiosid::findTag(fseg(65531, "*PFI").data(), kFsegSize), 65531);
    // The last four bytes hold the tag's head, but that position is no
    // candidate.
    EXPECT_EQ(ztkbiosid::findTag(fseg(65532, "*PFI").data(), kFsegSize), -1);
    // The first match wins.
    Bytes two = fseg(100, "*PFID VXA-2260A");
    std::copy_n("*PFID ", 6, two.begin() + 50);
    EXPECT_EQ(ztkbiosid::findTag(two.data(), kFsegSize), 50);
}

TEST(BiosIdFseg, AcceptsByTagOrByFixedOffsetWithPrefix)
{
    const std::string long40 = "VXA-2260" + std::string(32, 'Z');
    // A tagged ID starts six bytes behind the tag's first byte, so the tag at 0x1234 has its ID at
    // 0x123A. With the tag at 65531 that start would be 65537, one past the end, and nothing may
    // be read. With the tag at 65520 the ID starts at 65526 and its ten characters use up the
    // buffer with no terminator behind them.
    struct Case {
        const char* what;
        Bytes image;
        bool accepted;
        std::string id;
    } cases[] = {
        {"tagged ID", fseg(0x1234, "*PFID VXA-2260C "), true, "VXA-2260C"},
        {"tag with another fifth character", fseg(0x10, "*PFIX VXA-2260A "), true, "VXA-2260A"},
        {"tag with another sixth character", fseg(0x10, "*PFIDXVXA-2260A "), true, "VXA-2260A"},
        {"tagged ID needs no family prefix", fseg(0x10, "*PFID ZZ2260 "), true, "ZZ2260"},
        {"tagged ID of another product", fseg(0x10, "*PFID VXA-2250A "), false, "VXA-2250A"},
        {"tagged ID cut to 32", fseg(0x10, "*PFID " + long40), true, long40.substr(0, 32)},
        {"fixed offset, VXB- prefix", fseg(kFixedIdOffset, "VXB-2260X "), true, "VXB-2260X"},
        {"fixed offset, prefix not at the start", fseg(kFixedIdOffset, "xxHSG-2260 "), true, "xxHSG-2260"},
        {"fixed offset, QJ- of another product", fseg(kFixedIdOffset, "QJ-1234 "), false, "QJ-1234"},
        {"fixed offset without a family prefix", fseg(kFixedIdOffset, "ABC-2260 "), false, "ABC-2260"},
        {"nothing at all", Bytes(kFsegSize, 0), false, ""},
        {"tag behind which the buffer ends", fseg(65531, "*PFI"), false, ""},
        {"ID that runs into the end of the buffer", fseg(65520, "*PFID VXA-2260AB"), true, "VXA-2260AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char xid[ztkbiosid::kIdMax + 1];
        EXPECT_EQ(ztkbiosid::acceptFseg(c.image.data(), c.image.size(), xid), c.accepted);
        // The extracted ID is checked for refused images too: xid is filled before the decision
        // and is an empty string when nothing was found.
        EXPECT_EQ(std::string(xid), c.id);
    }
}

TEST(BiosIdFseg, RejectedTagIsNotRescuedByTheFixedOffset)
{
    // Only the first tag counts; once it is found the fixed offset is not read.
    Bytes image = fseg(kFixedIdOffset, "VXA-2260A ");
    std::copy_n("*PFID VXA-1111 ", 15, image.begin() + 0x100);
    char xid[ztkbiosid::kIdMax + 1];
    EXPECT_FALSE(ztkbiosid::acceptFseg(image.data(), image.size(), xid));
    // The text left in xid shows which place was read: the tag at 0x100, not the acceptable ID at
    // the fixed offset.
    EXPECT_STREQ(xid, "VXA-1111");
}

// The 32 fgetc results of the UEFI command printing `raw`.
std::vector<int> reads(const std::string& raw)
{
    // Positions behind the end of raw stay EOF, as fgetc reports a finished stream, and text
    // beyond kUefiReads is dropped. The cast gives fgetc's range of 0 to 255; with a signed char,
    // 0xFF would otherwise look like EOF.
    std::vector<int> r(ztkbiosid::kUefiReads, EOF);
    for (std::size_t i = 0; i < raw.size() && i < r.size(); ++i) r[i] = static_cast<unsigned char>(raw[i]);
    return r;
}

// Runs both steps in order: keepPrintable packs the kept characters into xids and returns their
// count, then the library's uefiRow takes the ID from them and returns its table row, or -1. The
// ID goes to *id when a caller asks for it.
int uefiRow(const std::string& raw, std::string* id = nullptr)
{
    const std::vector<int> r = reads(raw);
    char xids[ztkbiosid::kIdMax + 1];
    char xid[ztkbiosid::kIdMax + 1];
    const std::size_t kept = ztkbiosid::keepPrintable(r.data(), r.size(), xids);
    const int row = ztkbiosid::uefiRow(xids, kept, xid);
    if (id) *id = xid;
    return row;
}

TEST(BiosIdUefi, KeptTextSelectsTheExactRow)
{
    // The explicit length is needed because a plain literal would end at the first NUL. These four
    // bytes are not printable, so they vanish before the six characters in front of the ID are
    // skipped.
    const std::string attrs("\x07\x00\x00\x00", 4);
    // For "*PFID VXA-2260D", 19 bytes are read, 15 kept and 6 skipped, which leaves the 9 of the
    // ID. Byte 0x85 is dropped, so "VXA-2260" and "A" join into row 0; 0x7F is kept and then ends
    // the extraction. Those literals are split because a hex escape would take the following "A"
    // as another digit.
    struct Case {
        const char* what;
        std::string raw;
        int row;
        std::string id;
    } cases[] = {
        {"VXA-2260D behind the attributes", attrs + "*PFID VXA-2260D", 3, "VXA-2260D"},
        {"VXA-2260E equals no row", attrs + "*PFID VXA-2260E", -1, "VXA-2260E"},
        {"VXA-2260B takes row 1, never row 4", attrs + "*PFID VXA-2260B", 1, "VXA-2260B"},
        {"the six skipped characters are not checked", "XXXXXXVXA-2260A", 0, "VXA-2260A"},
        {"a blank ends the ID", attrs + "*PFID VXA-2260C rest", 2, "VXA-2260C"},
        {"a dropped byte joins its neighbours",
         attrs + "*PFID VXA-2260\x85"
                 "A",
         0, "VXA-2260A"},
        {"DEL is kept and ends the ID",
         attrs + "*PFID VXA-2260\x7F"
                 "A",
         -1, "VXA-2260"},
        {"a prefix is no match", attrs + "*PFID VXA-2260", -1, "VXA-2260"},
        {"fewer than six kept characters", "*PFI", -1, ""},
        {"nothing printable", attrs, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string id;
        EXPECT_EQ(uefiRow(c.raw, &id), c.row);
        EXPECT_EQ(id, c.id);
    }
}

TEST(BiosIdUefi, OnlyThirtyTwoReadsCount)
{
    // 4 attribute bytes + 6 tag characters + 22: the ID is cut by the reads,
    // not by the extraction.
    const std::string raw = std::string("\x07\0\0\0", 4) + "*PFID " + std::string(30, 'A');
    std::string id;
    uefiRow(raw, &id);
    // The input has 4 + 6 + 30 = 40 bytes and the last 8 are never read. The extraction's limit of
    // 32 would have let all 30 letters through.
    EXPECT_EQ(id, std::string(22, 'A'));
}

TEST(BiosIdTable, FirstEqualRowWins)
{
    EXPECT_EQ(ztkbiosid::mappingRow("VXA-2260A"), 0);
    EXPECT_EQ(ztkbiosid::mappingRow("VXA-2260B"), 1);
    EXPECT_EQ(ztkbiosid::mappingRow("VXA-2260D"), 3);
    // The comparison is case-sensitive, and an empty ID, which unusable UEFI text produces, must
    // not select a row.
    EXPECT_EQ(ztkbiosid::mappingRow("vxa-2260a"), -1);
    EXPECT_EQ(ztkbiosid::mappingRow(""), -1);
}

}  // namespace
