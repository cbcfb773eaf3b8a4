// lcmpacket.h - the front-panel module's serial packets, for the LCD-module
// plug-in and the simulated module alike.
//
// A packet is a type byte, a length byte (0..22), that many data bytes and
// a CRC-16 of everything before it, low byte first.  The type byte's top two
// bits say what the packet is: 00 a command from the host, 01 the module's
// answer to it (0x40 | command), 10 a report the module sends on its own
// (0x80 | report), 11 the module's refusal of a command (0xC0 | command).
// Every command is answered by exactly one answer or refusal.
//
// The CRC is the HDLC form of the CCITT polynomial: register preset to
// 0xFFFF, bits taken least significant first (polynomial 0x8408 reflected),
// the result inverted.  The text "123456789" gives 0x906E.
//
// Header-only and internal: each user compiles its own copy.
#ifndef ZTK_LCMPACKET_H
#define ZTK_LCMPACKET_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <termios.h>

namespace ztklcm {

constexpr size_t kMaxData = 22;
constexpr size_t kFrameOverhead = 4;  // type, length, two CRC bytes
constexpr size_t kMaxFrame = kMaxData + kFrameOverhead;

// Commands.
enum Command : uint8_t {
    kPing = 0,
    kGetVersion = 1,
    kStoreBootState = 4,
    kReboot = 5,
    kClearScreen = 6,
    kSetCursorPosition = 11,
    kSetCursorStyle = 12,
    kSetContrast = 13,
    kSetBacklight = 14,
    kReadKeypad = 24,
    kWriteText = 31,
    kSetBaudRate = 33,
};

enum TypeBits : uint8_t {
    kCommandType = 0x00,
    kAnswerType = 0x40,
    kReportType = 0x80,
    kRefusalType = 0xC0,
    kTypeMask = 0xC0,
};

// Report 0x80 carries one key event: 1..6 a key pressed, 7..12 the same
// key released.
constexpr uint8_t kKeyReport = kReportType | 0x00;
constexpr uint8_t kReleaseOffset = 6;

// The three bytes a reboot command carries, so that no stray packet can
// restart the module.
constexpr uint8_t kRebootMagic[3] = {8, 18, 99};

// Baud-rate command data: 0 for 19200, 1 for 115200; and the terminal
// speed of each rate.
struct BaudCode {
    uint32_t baud;
    uint8_t code;
    speed_t speed;
};
constexpr BaudCode kBaudRates[] = {{115200, 1, B115200}, {19200, 0, B19200}};  // probing order

// The terminal speed of `baud`; B0 (hang up) for a rate the module lacks.
inline speed_t lineSpeed(uint32_t baud) noexcept
{
    for (const BaudCode& b : kBaudRates)
        if (b.baud == baud) return b.speed;
    return B0;
}

// Highest backlight level (percent) and cursor style (0 none, 1 blinking
// block, 2 underscore, 3 blinking block and underscore).
constexpr uint8_t kMaxBacklight = 100;
constexpr uint8_t kMaxCursorStyle = 3;

// The keys: name, bit in the keypad bytes, number in the key report.
struct Key {
    const char* name;
    uint8_t bit;
    uint8_t report;
};
constexpr Key kKeys[] = {
    {"up", 0x01, 1},   {"enter", 0x02, 5}, {"exit", 0x04, 6},
    {"left", 0x08, 3}, {"right", 0x10, 4}, {"down", 0x20, 2},
};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

// The key bit a key report stands for, and whether it is a press; false
// for a report number outside 1..12.
inline bool keyOfReport(uint8_t report, uint8_t& bit, bool& pressed) noexcept
{
    const bool release = report > kReleaseOffset;
    const uint8_t number = release ? static_cast<uint8_t>(report - kReleaseOffset) : report;
    for (const Key& k : kKeys)
        if (k.report == number) {
            bit = k.bit;
            pressed = !release;
            return true;
        }
    return false;
}

inline uint16_t crc16(const uint8_t* bytes, size_t n) noexcept
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return static_cast<uint16_t>(~crc);
}

struct Packet {
    uint8_t type = 0;
    uint8_t length = 0;
    uint8_t data[kMaxData] = {};

    // A packet of `type` with `n` bytes of data; n is cut to kMaxData.
    static Packet make(uint8_t type, const void* bytes = nullptr, size_t n = 0) noexcept
    {
        Packet p;
        p.type = type;
        p.length = static_cast<uint8_t>(n < kMaxData ? n : kMaxData);
        if (p.length) std::memcpy(p.data, bytes, p.length);
        return p;
    }
};

// The frame of `p` in `out`; returns its size.
inline size_t encode(const Packet& p, uint8_t (&out)[kMaxFrame]) noexcept
{
    const size_t n = p.length <= kMaxData ? p.length : kMaxData;
    out[0] = p.type;
    out[1] = static_cast<uint8_t>(n);
    std::memcpy(out + 2, p.data, n);
    const uint16_t crc = crc16(out, n + 2);
    out[n + 2] = static_cast<uint8_t>(crc & 0xFF);
    out[n + 3] = static_cast<uint8_t>(crc >> 8);
    return n + kFrameOverhead;
}

// Finds packets in a byte stream.  A packet is taken when its last byte
// arrives: the decoder keeps the last kMaxFrame bytes and looks for a frame
// with a matching CRC that ends at the byte just received, starting at any
// of them.  So noise or a damaged frame ahead of a packet (whose stray
// length byte would otherwise have the packet waited past) never hides it;
// the bytes before the packet are dropped.
class Decoder {
  public:
    // Takes one byte; true when it completed the packet now in `out`.
    bool feed(uint8_t byte, Packet& out) noexcept
    {
        if (n_ == kMaxFrame) drop(1);
        buf_[n_++] = byte;
        for (size_t s = 0; s + kFrameOverhead <= n_; ++s) {
            const size_t length = buf_[s + 1];
            if (length > kMaxData || s + length + kFrameOverhead != n_) continue;
            const uint16_t crc = crc16(buf_ + s, length + 2);
            if ((crc & 0xFF) != buf_[n_ - 2] || (crc >> 8) != buf_[n_ - 1]) continue;
            out = Packet::make(buf_[s], buf_ + s + 2, length);
            dropped_ += s;
            n_ = 0;
            return true;
        }
        return false;
    }
    // Bytes dropped as not belonging to any packet since the last reset.
    size_t dropped() const noexcept { return dropped_; }
    void reset() noexcept { n_ = 0, dropped_ = 0; }

  private:
    void drop(size_t k) noexcept
    {
        std::memmove(buf_, buf_ + k, n_ -= k);
        dropped_ += k;
    }
    uint8_t buf_[kMaxFrame] = {};
    size_t n_ = 0;
    size_t dropped_ = 0;
};

}  // namespace ztklcm

#endif /* ZTK_LCMPACKET_H */
