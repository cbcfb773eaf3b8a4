// lcm.cpp - the simulated front-panel LCD module: its state and the
// commands it answers, as data on the board (the thread that serves it
// behind a pseudo-terminal is lcm_server.cpp).
#include "lcm.hpp"

#include <algorithm>
#include <cstring>

#include "model.hpp"

namespace ztksim::detail {

namespace {

// Sixteen characters and the NUL make 17 bytes; initLcm copies them unchecked into version, so a
// longer text must still fit kLcmVersionSize (24).
constexpr char kDefaultVersion[] = "LCM635:h1.0,f1.9";

// Taking the array by reference keeps sizeof at the full 4 x 20 = 80 bytes; a plain pointer
// parameter would lose it. The rows hold spaces and no NUL.
void blank(char (&lines)[kLcmMaxRows][kLcmMaxColumns])
{
    std::memset(lines, ' ', sizeof lines);
}

ztklcm::Packet answerOf(uint8_t command, const void* data = nullptr, size_t n = 0)
{
    return ztklcm::Packet::make(ztklcm::kAnswerType | command, data, n);
}

ztklcm::Packet refusalOf(uint8_t command)
{
    return ztklcm::Packet::make(ztklcm::kRefusalType | command);
}

// The test is a plain function pointer, so a lambda passed here cannot capture; the time reaches
// it through its last parameter.
uint8_t keyMask(const LcmModule& m, bool (*test)(const LcmModule&, int, double), double now)
{
    uint8_t bits = 0;
    for (int i = 0; i < kLcmKeys; ++i)
        if (test(m, i, now)) bits = static_cast<uint8_t>(bits | ztklcm::kKeys[i].bit);
    return bits;
}

}  // namespace

void initLcm(LcmModule& m)
{
    // Zeroed key times leave keyFrom equal to keyUntil, an empty interval, so a fresh module has
    // no key held.
    std::memset(&m, 0, sizeof m);
    m.present = 1;
    m.rows = 4;
    m.columns = 20;
    std::memcpy(m.version, kDefaultVersion, sizeof kDefaultVersion);
    blank(m.lines);
    blank(m.bootLines);
    m.backlight = m.bootBacklight = 100;
    m.contrast = m.bootContrast = 16;
    m.baud = 115200;
}

int lcmKeyIndex(const std::string& name)
{
    for (int i = 0; i < kLcmKeys; ++i)
        if (name == ztklcm::kKeys[i].name) return i;
    return -1;
}

uint8_t lcmKeysHeld(const LcmModule& m, double now)
{
    // The interval is half-open: a key held from 10.0 to 10.5 counts at 10.0 and no longer at
    // 10.5.
    return keyMask(
        m, [](const LcmModule& l, int i, double t) { return l.keyFrom[i] <= t && t < l.keyUntil[i]; }, now);
}

std::vector<std::string> lcmScreen(const LcmModule& m, LcmScreen which)
{
    const auto& lines = which == LcmScreen::Boot ? m.bootLines : m.lines;
    // The size comes from the board's file: never beyond the arrays.
    const int rows = std::clamp<int>(m.rows, 0, kLcmMaxRows);
    const int columns = std::clamp<int>(m.columns, 0, kLcmMaxColumns);
    std::vector<std::string> screen;
    // Rows are not NUL-terminated, so the length is passed explicitly; trailing spaces stay in the
    // result.
    for (int r = 0; r < rows; ++r) screen.emplace_back(lines[r], static_cast<size_t>(columns));
    return screen;
}

bool lcmCommand(LcmModule& m, const ztklcm::Packet& in, ztklcm::Packet& answer, double now)
{
    using namespace ztklcm;
    if ((in.type & kTypeMask) != kCommandType) return false;
    // Counted before the arguments are checked, so refused commands count too.
    ++m.commands;
    const uint8_t c = in.type;
    const uint8_t* d = in.data;
    const size_t n = in.length;
    // An empty acknowledgement is the default; the cases below replace it when they return data or
    // refuse.
    answer = answerOf(c);
    switch (c) {
        case kPing:
            answer = answerOf(c, d, n);
            break;
        case kGetVersion:
            // strnlen because a version that fills the whole array has no NUL.
            answer = answerOf(c, m.version, strnlen(m.version, kLcmVersionSize));
            break;
        case kStoreBootState:
            // The cursor's position is not stored: a reboot puts it at 0,0.
            std::memcpy(m.bootLines, m.lines, sizeof m.lines);
            m.bootCursorStyle = m.cursorStyle;
            m.bootBacklight = m.backlight;
            m.bootContrast = m.contrast;
            break;
        case kReboot:
            // The length is compared first, so memcmp never reads past the magic.
            if (n != sizeof kRebootMagic || std::memcmp(d, kRebootMagic, n) != 0) {
                answer = refusalOf(c);
                break;
            }
            std::memcpy(m.lines, m.bootLines, sizeof m.lines);
            m.cursorColumn = m.cursorRow = 0;
            m.cursorStyle = m.bootCursorStyle;
            m.backlight = m.bootBacklight;
            m.contrast = m.bootContrast;
            // The boot state is restored at once; this time only makes the server's next look drop
            // what arrives. A reboot at 50.0 keeps the module silent until 50.1.
            m.bootingUntil = now + kLcmRebootSeconds;
            break;
        case kClearScreen:
            blank(m.lines);
            m.cursorColumn = m.cursorRow = 0;
            break;
        case kSetCursorPosition:
            // Column comes first, then row, both from 0: on a 20 by 4 module 19,3 is the last
            // position taken.
            if (n != 2 || d[0] >= m.columns || d[1] >= m.rows)
                answer = refusalOf(c);
            else
                m.cursorColumn = d[0], m.cursorRow = d[1];
            break;
        case kSetCursorStyle:
            if (n != 1 || d[0] > kMaxCursorStyle)
                answer = refusalOf(c);
            else
                m.cursorStyle = d[0];
            break;
        case kSetContrast:
            if (n != 1)
                answer = refusalOf(c);
            else
                m.contrast = d[0];
            break;
        case kSetBacklight:
            if (n != 1 || d[0] > kMaxBacklight)
                answer = refusalOf(c);
            else
                m.backlight = d[0];
            break;
        case kReadKeypad: {
            const double since = m.lastPoll;
            // Open at the last poll and closed at now, so consecutive polls report a change
            // exactly once. With polls at 5.0 and 6.0, a key held from 5.2 to 5.4 shows as pressed
            // and released in the second, though no longer held.
            auto between = [&](double t) { return since < t && t <= now; };
            uint8_t keys[3] = {lcmKeysHeld(m, now), 0, 0};
            for (int i = 0; i < kLcmKeys; ++i) {
                if (between(m.keyFrom[i])) keys[1] = static_cast<uint8_t>(keys[1] | kKeys[i].bit);
                if (between(m.keyUntil[i])) keys[2] = static_cast<uint8_t>(keys[2] | kKeys[i].bit);
            }
            m.lastPoll = now;
            answer = answerOf(c, keys, sizeof keys);
            break;
        }
        case kWriteText:
            if (n < 2 || d[0] >= m.columns || d[1] >= m.rows) {
                answer = refusalOf(c);
                break;
            }
            // Text past the row's end is cut, not wrapped: ten characters at column 15 of 20 store
            // min(10, 5) = 5. The cursor stays where it was.
            std::memcpy(m.lines[d[1]] + d[0], d + 2, std::min<size_t>(n - 2, m.columns - d[0]));
            break;
        case kSetBaudRate: {
            // The length test sits inside the search, so a command of the wrong length matches no
            // rate and is refused like an unknown code.
            const auto* rate = std::find_if(std::begin(kBaudRates), std::end(kBaudRates),
                                            [&](const BaudCode& b) { return n == 1 && b.code == d[0]; });
            if (rate == std::end(kBaudRates))
                answer = refusalOf(c);
            else
                m.baud = rate->baud;
            break;
        }
        default:
            // An unknown command still returns true, so the caller sends the refusal.
            answer = refusalOf(c);
    }
    return true;
}

}  // namespace ztksim::detail
