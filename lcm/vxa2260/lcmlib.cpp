// lcmlib.cpp - LCD-module plug-in "vxa2260lcm.so".
//
// The front-panel module hangs on the board's serial port LCM_PORT and
// speaks the packet protocol of lcmpacket.h.  Every operation takes the
// board-wide port lock, opens the port (raw 8N1, exclusive), runs its
// exchanges and closes it again, so that processes take turns on the one
// line and never interleave their packets.
//
// An exchange sends one command and waits at most kAnswerWait for its
// answer; a missing or damaged answer (its CRC does not match, so the
// decoder never sees it) is tried again, kAttempts times in all, then the
// call fails with -1.  A refusal from the module is -1 at once.  Key
// reports that arrive while a command waits for its answer are kept for
// KeysStatus.
//
// What the module does not store, the plug-in keeps for this process: the
// speed found at open, the module's size, the cursor as the last
// SetCursor/WriteString left it, the wrap setting and the brightness.
//
// Module identification: the version command answers a text such as
// "LCM635:h1.0,f1.9".  uwModeNo is the first number in it (635), which also
// selects the screen size (kModules); uwVersion is the firmware version
// after the last comma as major * 256 + minor (0x0109), 0 when the text has
// none.
//
// Text: bytes 0x20..0x7E are written as they are, every other byte as '?'
// (the module's character ROM holds other glyphs there).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "biosidtable.h"
#include "lcmpacket.h"
#include "plugin_entries.h"
#include "pluginutil.h"
#include "sharedrecord.h"
#include "ztkexport.h"
#include "ztkinc.h"

namespace {

using namespace ztkplugin;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kAnswerWait{250};
constexpr int kAttempts = 3;
// A rebooting module answers nothing until it has started again.
constexpr std::chrono::milliseconds kRebootWait{3000};

// The modules this plug-in knows, by the number their version text starts
// with.
struct ModuleKind {
    unsigned short number;
    unsigned char columns, rows;
};
constexpr ModuleKind kModules[] = {{631, 20, 2}, {633, 16, 2}, {635, 20, 4}};

// What this process knows of the module.  Only the holder of the port lock
// touches it.
struct Session {
    bool open = false;
    LCM_INFO info = {};
    ModuleKind kind = {};
    unsigned char column = 0, row = 0;
    bool wrap = true;
    bool lightOn = true;
    unsigned char brightness = ztklcm::kMaxBacklight;
    unsigned char keptKeys = 0;  // keys pressed in reports since the last KeysStatus
};
Session gSession;

// The port lock: the mutex of a shared record with no data of its own
// (sharedrecord.h), held for one whole exchange by every thread of every
// process, so that no two packets interleave on the line.  A waiter sleeps
// until the release; a holder that dies leaves it to the next caller, and
// the module finds the next packet by its CRC whatever half packet came
// before it.
constexpr char kPortLockName[] = "vxa2260lcm.lock";
constexpr char kPortLockPath[] = "/run/ztk/vxa2260lcm.lock";
using PortLock = DeviceLock<LockOnlyRecord<kPortLockName, kPortLockPath>>;

// The serial port for one operation, raw 8N1 at `baud`, exclusive.
class Port {
  public:
    explicit Port(unsigned int baud)
    {
        fd_ = open(LCM_PORT, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw ZTK_ERR_FAILURE;
        struct termios t;
        if (ioctl(fd_, TIOCEXCL) != 0 || tcgetattr(fd_, &t) != 0) fail();
        cfmakeraw(&t);
        t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
        t.c_cflag |= CLOCAL | CREAD | CS8;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        if (cfsetispeed(&t, ztklcm::lineSpeed(baud)) != 0 || cfsetospeed(&t, ztklcm::lineSpeed(baud)) != 0 ||
            tcsetattr(fd_, TCSANOW, &t) != 0)
            fail();
        // Whatever waits from before this operation is another one's.
        tcflush(fd_, TCIOFLUSH);
    }
    ~Port() { close(fd_); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    void setSpeed(unsigned int baud)
    {
        struct termios t;
        if (tcgetattr(fd_, &t) != 0 || cfsetispeed(&t, ztklcm::lineSpeed(baud)) != 0 ||
            cfsetospeed(&t, ztklcm::lineSpeed(baud)) != 0 || tcsetattr(fd_, TCSADRAIN, &t) != 0)
            throw ZTK_ERR_FAILURE;
        tcflush(fd_, TCIFLUSH);
    }

    // Sends `command` and returns its answer, tried kAttempts times.
    ztklcm::Packet exchange(uint8_t command, const void* data = nullptr, size_t n = 0,
                            int attempts = kAttempts)
    {
        uint8_t frame[ztklcm::kMaxFrame];
        const size_t size = ztklcm::encode(ztklcm::Packet::make(command, data, n), frame);
        for (int i = 0; i < attempts; ++i) {
            const Clock::time_point until = Clock::now() + kAnswerWait;
            if (!sendAll(frame, size, until)) continue;
            ztklcm::Packet answer;
            const int got = awaitAnswer(command, until, answer);
            if (got > 0) return answer;
            if (got < 0) throw ZTK_ERR_FAILURE;  // refused
        }
        throw ZTK_ERR_FAILURE;
    }

  private:
    [[noreturn]] void fail()
    {
        close(fd_);
        throw ZTK_ERR_FAILURE;
    }

    bool waitFor(short events, Clock::time_point until)
    {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left < 0) return false;
            struct pollfd p = {fd_, events, 0};
            const int r = poll(&p, 1, static_cast<int>(left) + 1);
            if (r > 0) return (p.revents & events) != 0;
            if (r == 0 || errno != EINTR) return false;
        }
    }

    bool sendAll(const uint8_t* p, size_t n, Clock::time_point until)
    {
        while (n > 0) {
            const ssize_t w = write(fd_, p, n);
            if (w > 0) {
                p += w;
                n -= static_cast<size_t>(w);
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else if (!waitFor(POLLOUT, until)) {
                return false;
            }
        }
        return true;
    }

    // 1: the answer to `command` is in `answer`; -1: the module refused it;
    // 0: nothing whole came in time.
    int awaitAnswer(uint8_t command, Clock::time_point until, ztklcm::Packet& answer)
    {
        ztklcm::Decoder decoder;
        while (waitFor(POLLIN, until)) {
            uint8_t bytes[64];
            const ssize_t got = read(fd_, bytes, sizeof bytes);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) return 0;
            for (ssize_t i = 0; i < got; ++i) {
                ztklcm::Packet p;
                if (!decoder.feed(bytes[i], p)) continue;
                if (p.type == ztklcm::kKeyReport && p.length == 1) {
                    keep(p.data[0]);
                } else if (p.type == (ztklcm::kAnswerType | command)) {
                    answer = p;
                    return 1;
                } else if (p.type == (ztklcm::kRefusalType | command)) {
                    return -1;
                }
                // Anything else answers an earlier, abandoned command.
            }
        }
        return 0;
    }

    static void keep(uint8_t report)
    {
        uint8_t bit;
        bool pressed;
        if (ztklcm::keyOfReport(report, bit, pressed) && pressed)
            gSession.keptKeys = static_cast<uint8_t>(gSession.keptKeys | bit);
    }

    int fd_ = -1;
};

// Runs `op(port)` on the open module under the port lock.
template <typename Op>
int onModule(Op op) noexcept
{
    return guarded([&] {
        PortLock hold;
        if (!hold.held()) throw ZTK_ERR_FAILURE;
        if (!gSession.open) throw ZTK_ERR_NOTOPEN;
        Port port(gSession.info.udwBaudrate);
        op(port);
    });
}

// The first number in `text`, or -1.
long firstNumber(const char* text, const char** end)
{
    while (*text && !std::isdigit(static_cast<unsigned char>(*text))) ++text;
    if (!*text) return -1;
    char* e = nullptr;
    const long v = std::strtol(text, &e, 10);
    *end = e;
    return v;
}

// uwModeNo, uwVersion and the module's size from its version text.
void identify(const ztklcm::Packet& answer, LCM_INFO& info, ModuleKind& kind)
{
    char text[ztklcm::kMaxData + 1] = {};
    std::memcpy(text, answer.data, answer.length);
    const char* after = text;
    const long number = firstNumber(text, &after);
    const ModuleKind* found = nullptr;
    for (const ModuleKind& k : kModules)
        if (k.number == number) found = &k;
    if (!found) throw ZTK_ERR_FAILURE;  // no size known: nothing could be placed on it
    kind = *found;
    info.uwModeNo = found->number;
    info.uwVersion = 0;
    if (const char* comma = std::strrchr(text, ',')) {
        const char* rest = comma;
        const long major = firstNumber(comma, &rest);
        if (major >= 0 && *rest == '.') {
            const long minor = firstNumber(rest, &rest);
            if (minor >= 0 && major < 256 && minor < 256)
                info.uwVersion = static_cast<unsigned short>(major << 8 | minor);
        }
    }
}

unsigned char shown(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E ? c : '?';
}

// Writes `text` from the cursor, line by line: at a line's end the text
// goes on at the next line's start when `wrap` is set, and what does not
// fit on the screen is cut.  The cursor ends after the last character.
void writeText(Port& port, const unsigned char* text, size_t n, bool wrap)
{
    Session& s = gSession;
    size_t i = 0;
    while (i < n && s.row < s.kind.rows) {
        if (s.column >= s.kind.columns) {
            if (!wrap || s.row + 1 >= s.kind.rows) break;
            s.column = 0;
            ++s.row;
        }
        uint8_t data[ztklcm::kMaxData] = {s.column, s.row};
        size_t k = 0;
        while (i < n && s.column + k < s.kind.columns) data[2 + k++] = shown(text[i++]);
        port.exchange(ztklcm::kWriteText, data, 2 + k);
        s.column = static_cast<unsigned char>(s.column + k);
    }
    if (s.column < s.kind.columns) {
        const uint8_t at[2] = {s.column, s.row};
        port.exchange(ztklcm::kSetCursorPosition, at, sizeof at);
    }
}

void setBacklight(Port& port, unsigned char level)
{
    port.exchange(ztklcm::kSetBacklight, &level, 1);
}

}  // namespace

extern "C" {

// Finds the module's speed by pinging at each speed it can run at, then
// reads its version.
ZTK_EXPORT int _brdZTK_LCM_DeviceOpen(void) noexcept
{
    return guarded([] {
        PortLock hold;
        if (!hold.held()) throw ZTK_ERR_FAILURE;
        for (const ztklcm::BaudCode& rate : ztklcm::kBaudRates) {
            Port port(rate.baud);
            try {
                port.exchange(ztklcm::kPing, "ztk", 3);
            } catch (int) {
                continue;
            }
            Session s;
            s.info.udwBaudrate = rate.baud;
            identify(port.exchange(ztklcm::kGetVersion), s.info, s.kind);
            s.open = true;
            gSession = s;
            return;
        }
        throw ZTK_ERR_FAILURE;
    });
}

ZTK_EXPORT int _brdZTK_LCM_DeviceClose(void) noexcept
{
    return guarded([] {
        PortLock hold;
        if (!hold.held()) throw ZTK_ERR_FAILURE;
        if (!gSession.open) throw ZTK_ERR_NOTOPEN;
        gSession = Session{};
    });
}

ZTK_EXPORT int _brdZTK_LCM_DeviceInfo(LCM_INFO* pstuLcmInfo) noexcept
{
    return guarded([&] {
        if (!pstuLcmInfo) throw ZTK_ERR_PARAM;
        PortLock hold;
        if (!hold.held()) throw ZTK_ERR_FAILURE;
        if (!gSession.open) throw ZTK_ERR_NOTOPEN;
        *pstuLcmInfo = gSession.info;
    });
}

ZTK_EXPORT int _brdZTK_LCM_LightCtrl(unsigned char ubOnOff) noexcept
{
    if (ubOnOff > 1) return ZTK_ERR_PARAM;
    return onModule([&](Port& port) {
        setBacklight(port, ubOnOff ? gSession.brightness : 0);
        gSession.lightOn = ubOnOff != 0;
    });
}

// The level the backlight has while it is on; with the light off it is
// only remembered.
ZTK_EXPORT int _brdZTK_LCM_Brightness(unsigned char ubBrightness) noexcept
{
    if (ubBrightness > ztklcm::kMaxBacklight) return ZTK_ERR_PARAM;
    return onModule([&](Port& port) {
        if (gSession.lightOn) setBacklight(port, ubBrightness);
        gSession.brightness = ubBrightness;
    });
}

ZTK_EXPORT int _brdZTK_LCM_SetCursor(unsigned char ubColumn, unsigned char ubRow) noexcept
{
    return onModule([&](Port& port) {
        if (ubColumn >= gSession.kind.columns || ubRow >= gSession.kind.rows) throw ZTK_ERR_PARAM;
        const uint8_t at[2] = {ubColumn, ubRow};
        port.exchange(ztklcm::kSetCursorPosition, at, sizeof at);
        gSession.column = ubColumn;
        gSession.row = ubRow;
    });
}

ZTK_EXPORT int _brdZTK_LCM_WriteString(unsigned char* pstrubString) noexcept
{
    if (!pstrubString) return ZTK_ERR_PARAM;
    return onModule([&](Port& port) {
        writeText(port, pstrubString, std::strlen(reinterpret_cast<const char*>(pstrubString)),
                  gSession.wrap);
    });
}

ZTK_EXPORT int _brdZTK_LCM_DisplayClear(void) noexcept
{
    return onModule([](Port& port) {
        port.exchange(ztklcm::kClearScreen);
        gSession.column = gSession.row = 0;
    });
}

// Reboots the module and waits until it answers again: it comes back with
// its boot screen, the cursor at the start.
ZTK_EXPORT int _brdZTK_LCM_Reset(void) noexcept
{
    return onModule([](Port& port) {
        port.exchange(ztklcm::kReboot, ztklcm::kRebootMagic, sizeof ztklcm::kRebootMagic);
        gSession.column = gSession.row = 0;
        const Clock::time_point until = Clock::now() + kRebootWait;
        for (;;) {
            try {
                port.exchange(ztklcm::kPing, nullptr, 0, 1);
                return;
            } catch (int) {
                if (Clock::now() >= until) throw ZTK_ERR_FAILURE;
            }
        }
    });
}

// The module answers at the old speed and runs at the new one from then on.
ZTK_EXPORT int _brdZTK_LCM_SetSpeed(unsigned int udwBaudrate) noexcept
{
    const ztklcm::BaudCode* rate = nullptr;
    for (const ztklcm::BaudCode& b : ztklcm::kBaudRates)
        if (b.baud == udwBaudrate) rate = &b;
    if (!rate) return ZTK_ERR_PARAM;
    return onModule([&](Port& port) {
        port.exchange(ztklcm::kSetBaudRate, &rate->code, 1);
        gSession.info.udwBaudrate = rate->baud;
        port.setSpeed(rate->baud);
        port.exchange(ztklcm::kPing);
    });
}

ZTK_EXPORT int _brdZTK_LCM_WrapCtrl(unsigned char ubOnOff) noexcept
{
    if (ubOnOff > 1) return ZTK_ERR_PARAM;
    return onModule([&](Port&) { gSession.wrap = ubOnOff != 0; });
}

ZTK_EXPORT int _brdZTK_LCM_CursorModeCtrl(unsigned char ubcursorMode) noexcept
{
    if (ubcursorMode > ztklcm::kMaxCursorStyle) return ZTK_ERR_PARAM;
    return onModule([&](Port& port) { port.exchange(ztklcm::kSetCursorStyle, &ubcursorMode, 1); });
}

// The keys held now, and those pressed since the last call (a press shorter
// than the time between two calls still shows once), one bit per key.
ZTK_EXPORT int _brdZTK_LCM_KeysStatus(unsigned char* pubKeys) noexcept
{
    if (!pubKeys) return ZTK_ERR_PARAM;
    return onModule([&](Port& port) {
        const ztklcm::Packet keys = port.exchange(ztklcm::kReadKeypad);
        if (keys.length < 2) throw ZTK_ERR_FAILURE;
        *pubKeys = static_cast<unsigned char>(keys.data[0] | keys.data[1] | gSession.keptKeys);
        gSession.keptKeys = 0;
    });
}

// Makes `length` bytes of `pubMsg` the screen the module starts with: the
// screen is cleared, the message written from the top left, wrapping at
// each line's end, and stored as the boot screen.  It stays on the screen.
ZTK_EXPORT int _brdZTK_LCM_StartupMsg(unsigned char* pubMsg, unsigned char length) noexcept
{
    if (!pubMsg && length) return ZTK_ERR_PARAM;
    return onModule([&](Port& port) {
        if (length > gSession.kind.columns * gSession.kind.rows) throw ZTK_ERR_PARAM;
        port.exchange(ztklcm::kClearScreen);
        gSession.column = gSession.row = 0;
        writeText(port, pubMsg, length, true);
        port.exchange(ztklcm::kStoreBootState);
    });
}

}  // extern "C"
