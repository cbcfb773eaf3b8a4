// lcm_packet_test.cpp - the front-panel module's packets against frames
// worked out by hand: the CRC's published check value, whole frames of
// known commands, and a decoder that finds packets after damaged bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lcmpacket.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes frameOf(const ztklcm::Packet& p)
{
    uint8_t out[ztklcm::kMaxFrame];
    const size_t n = ztklcm::encode(p, out);
    return Bytes(out, out + n);
}

std::vector<ztklcm::Packet> decodeAll(const Bytes& stream, size_t* dropped = nullptr)
{
    ztklcm::Decoder d;
    std::vector<ztklcm::Packet> found;
    ztklcm::Packet p;
    for (uint8_t b : stream)
        if (d.feed(b, p)) found.push_back(p);
    if (dropped) *dropped = d.dropped();
    return found;
}

TEST(LcmPacket, CrcIsTheHdlcFormOfCcitt)
{
    const std::string check = "123456789";
    EXPECT_EQ(ztklcm::crc16(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x906E);
}

// Frames computed independently (bit-reversed CCITT over bit-reversed bytes).
TEST(LcmPacket, FramesOfKnownPackets)
{
    struct Row {
        uint8_t type;
        Bytes data;
        Bytes frame;
    };
    const Row rows[] = {
        {ztklcm::kPing, {}, {0x00, 0x00, 0x47, 0x0F}},
        {ztklcm::kClearScreen, {}, {0x06, 0x00, 0x97, 0x5B}},
        {ztklcm::kSetBacklight, {50}, {0x0E, 0x01, 0x32, 0x9E, 0xDD}},
        {ztklcm::kAnswerType | ztklcm::kSetBacklight, {}, {0x4E, 0x00, 0x31, 0xD3}},
        {ztklcm::kWriteText, {0, 1, 'H', 'i'}, {0x1F, 0x04, 0x00, 0x01, 'H', 'i', 0x1B, 0x89}},
        {ztklcm::kKeyReport, {1}, {0x80, 0x01, 0x01, 0x71, 0xC2}},
    };
    for (const Row& r : rows) {
        const ztklcm::Packet p = ztklcm::Packet::make(r.type, r.data.data(), r.data.size());
        EXPECT_EQ(frameOf(p), r.frame) << "type " << int(r.type);
        const auto back = decodeAll(r.frame);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].type, r.type);
        EXPECT_EQ(Bytes(back[0].data, back[0].data + back[0].length), r.data);
    }
}

TEST(LcmPacket, DataIsCutToTheLongestPacket)
{
    const Bytes text(30, 'x');
    const Bytes frame = frameOf(ztklcm::Packet::make(ztklcm::kWriteText, text.data(), text.size()));
    EXPECT_EQ(frame.size(), ztklcm::kMaxFrame);
    EXPECT_EQ(frame[1], ztklcm::kMaxData);
}

// Damage ahead of a good frame: noise, a frame with a flipped CRC bit, a
// length beyond the longest packet.  Each is dropped byte by byte and the
// good frame after it is still found, whole and once.
TEST(LcmPacket, DecoderFindsThePacketAfterDamage)
{
    const Bytes good = frameOf(ztklcm::Packet::make(ztklcm::kSetBacklight, "\x32", 1));
    Bytes badCrc = frameOf(ztklcm::Packet::make(ztklcm::kClearScreen));
    badCrc.back() ^= 0x01;
    const Bytes prefixes[] = {{0xFF, 0xFF, 0xFF}, badCrc, {0x06, 0x30}};
    for (const Bytes& prefix : prefixes) {
        Bytes stream = prefix;
        stream.insert(stream.end(), good.begin(), good.end());
        size_t dropped = 0;
        const auto found = decodeAll(stream, &dropped);
        ASSERT_EQ(found.size(), 1u) << "after " << prefix.size() << " damaged bytes";
        EXPECT_EQ(found[0].type, ztklcm::kSetBacklight);
        EXPECT_EQ(found[0].data[0], 0x32);
        EXPECT_EQ(dropped, prefix.size());
    }
}

TEST(LcmPacket, KeyReportsNameTheirKey)
{
    for (const ztklcm::Key& k : ztklcm::kKeys) {
        uint8_t bit = 0;
        bool pressed = false;
        ASSERT_TRUE(ztklcm::keyOfReport(k.report, bit, pressed)) << k.name;
        EXPECT_EQ(bit, k.bit);
        EXPECT_TRUE(pressed);
        ASSERT_TRUE(ztklcm::keyOfReport(k.report + ztklcm::kReleaseOffset, bit, pressed));
        EXPECT_EQ(bit, k.bit);
        EXPECT_FALSE(pressed);
    }
    uint8_t bit;
    bool pressed;
    EXPECT_FALSE(ztklcm::keyOfReport(0, bit, pressed));
    EXPECT_FALSE(ztklcm::keyOfReport(13, bit, pressed));
}

}  // namespace
