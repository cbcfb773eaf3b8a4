// lcm.cpp - the simulated front-panel LCD module: its commands, and the
// thread that serves it behind a pseudo-terminal.
#include "lcm.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "driver.hpp"
#include "model.hpp"
#include "store.hpp"

namespace ztksim::detail {

namespace {

constexpr char kDefaultVersion[] = "LCM635:h1.0,f1.9";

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
    return keyMask(
        m, [](const LcmModule& l, int i, double t) { return l.keyFrom[i] <= t && t < l.keyUntil[i]; }, now);
}

std::string lcmLine(const LcmModule& m, int row)
{
    return std::string(m.lines[row], std::min<int>(m.columns, kLcmMaxColumns));
}

bool lcmCommand(LcmModule& m, const ztklcm::Packet& in, ztklcm::Packet& answer, double now)
{
    using namespace ztklcm;
    if ((in.type & kTypeMask) != kCommandType) return false;
    ++m.commands;
    const uint8_t c = in.type;
    const uint8_t* d = in.data;
    const size_t n = in.length;
    answer = answerOf(c);
    switch (c) {
        case kPing:
            answer = answerOf(c, d, n);
            break;
        case kGetVersion:
            answer = answerOf(c, m.version, strnlen(m.version, kLcmVersionSize));
            break;
        case kStoreBootState:
            std::memcpy(m.bootLines, m.lines, sizeof m.lines);
            m.bootCursorStyle = m.cursorStyle;
            m.bootBacklight = m.backlight;
            m.bootContrast = m.contrast;
            break;
        case kReboot:
            if (n != sizeof kRebootMagic || std::memcmp(d, kRebootMagic, n) != 0) {
                answer = refusalOf(c);
                break;
            }
            std::memcpy(m.lines, m.bootLines, sizeof m.lines);
            m.cursorColumn = m.cursorRow = 0;
            m.cursorStyle = m.bootCursorStyle;
            m.backlight = m.bootBacklight;
            m.contrast = m.bootContrast;
            m.bootingUntil = now + kLcmRebootSeconds;
            break;
        case kClearScreen:
            blank(m.lines);
            m.cursorColumn = m.cursorRow = 0;
            break;
        case kSetCursorPosition:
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
            std::memcpy(m.lines[d[1]] + d[0], d + 2, std::min<size_t>(n - 2, m.columns - d[0]));
            break;
        case kSetBaudRate: {
            const auto* rate = std::find_if(std::begin(kBaudRates), std::end(kBaudRates),
                                            [&](const BaudCode& b) { return n == 1 && b.code == d[0]; });
            if (rate == std::end(kBaudRates))
                answer = refusalOf(c);
            else
                m.baud = rate->baud;
            break;
        }
        default:
            answer = refusalOf(c);
    }
    return true;
}

namespace {

speed_t speedOf(uint32_t baud)
{
    return baud == 19200 ? B19200 : baud == 115200 ? B115200 : B0;
}

// The thread that answers the module's terminal for the board at `path`.
class Server {
  public:
    Server(std::string path, std::string terminal, int master, int lockFd)
        : port(std::move(terminal)), path_(std::move(path)), master_(master), lock_(lockFd)
    {
        std::thread([this] { run(); }).detach();
    }

    const std::string port;  // the terminal's name

  private:
    template <class F>
    auto onModule(F f)
    {
        return underLock([&] { return openBoard(path_); },
                         [&](StateFile& file) { return f(file.model.lcm); });
    }

    void send(const ztklcm::Packet& p, bool damage)
    {
        uint8_t frame[ztklcm::kMaxFrame];
        const size_t n = ztklcm::encode(p, frame);
        if (damage) frame[n - 1] ^= 0x5A;
        // The master is non-blocking: with nobody at the terminal the bytes
        // wait in its buffer, and what does not fit is lost, as on a line.
        (void)!write(master_, frame, n);
    }

    void run()
    {
        ztklcm::Decoder decoder;
        for (;;) {
            struct pollfd p = {master_, POLLIN, 0};
            const int ready = poll(&p, 1, 10);
            uint8_t bytes[256];
            ssize_t got = 0;
            if (ready > 0 && (p.revents & POLLIN)) got = read(master_, bytes, sizeof bytes);
            // Nobody at the terminal: its master reports a hang-up until
            // somebody opens it again.
            if (got <= 0 && ready > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            try {
                serve(decoder, bytes, got > 0 ? static_cast<size_t>(got) : 0);
            } catch (...) {
                // The board is gone or damaged: the module stays silent until
                // it is whole again.
            }
        }
    }

    // Reports each key change since the last report; a key pressed and let
    // go since then is reported pressed and released.
    void reportKeys()
    {
        const double now = monotonicNow();
        const auto [held, tapped] = onModule([&](LcmModule& m) {
            uint8_t pressed = 0;
            for (int i = 0; i < kLcmKeys; ++i)
                if (lastReport_ < m.keyFrom[i] && m.keyFrom[i] <= now)
                    pressed = static_cast<uint8_t>(pressed | ztklcm::kKeys[i].bit);
            return std::make_pair(lcmKeysHeld(m, now), pressed);
        });
        for (const ztklcm::Key& k : ztklcm::kKeys) {
            const bool down = held & k.bit, before = reported_ & k.bit, tap = tapped & k.bit;
            const uint8_t release = static_cast<uint8_t>(k.report + ztklcm::kReleaseOffset);
            if (!before && (down || tap)) send(ztklcm::Packet::make(ztklcm::kKeyReport, &k.report, 1), false);
            if ((before || tap) && !down) send(ztklcm::Packet::make(ztklcm::kKeyReport, &release, 1), false);
        }
        reported_ = held;
        lastReport_ = now;
    }

    void serve(ztklcm::Decoder& decoder, const uint8_t* bytes, size_t n)
    {
        struct termios line;
        const bool haveLine = tcgetattr(master_, &line) == 0;
        const double now = monotonicNow();
        struct Step {
            bool present = false, booting = false, speedMatches = false;
        } step = onModule([&](LcmModule& m) {
            Step s;
            s.present = m.present != 0;
            s.booting = now < m.bootingUntil;
            s.speedMatches = haveLine && cfgetospeed(&line) == speedOf(m.baud);
            return s;
        });
        if (!step.present || step.booting) {
            decoder.reset();
            return;
        }
        reportKeys();
        if (!step.speedMatches) {
            if (n) onModule([&](LcmModule& m) { return m.damagedBytes += n; });
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            ztklcm::Packet in, answer;
            const size_t droppedBefore = decoder.dropped();
            if (!decoder.feed(bytes[i], in)) continue;
            struct Outcome {
                bool answers;
                bool silent, damage;
                uint32_t slowMs;
            } o = onModule([&](LcmModule& m) {
                m.damagedBytes += decoder.dropped() - droppedBefore;
                Outcome r{lcmCommand(m, in, answer, monotonicNow()), m.silent != 0, m.badCrc != 0, m.slowMs};
                return r;
            });
            if (!o.answers || o.silent) continue;
            if (o.slowMs) std::this_thread::sleep_for(std::chrono::milliseconds(o.slowMs));
            // What happened at the keys while the module worked is reported
            // before the answer.
            reportKeys();
            send(answer, o.damage);
        }
    }

    std::string path_;
    int master_;
    // Held for the life of the process, never read: this process serves the board.
    [[maybe_unused]] int lock_;
    // Only the server's thread touches these: the keys as the last reports
    // told them, and when that was.
    uint8_t reported_ = 0;
    double lastReport_ = monotonicNow();
};

std::mutex gServersMutex;
// Servers run until the process ends; they are never destroyed, so no
// thread outlives the object it runs on.
std::map<std::string, Server*>* gServers = new std::map<std::string, Server*>;

// The name of the terminal published in the board's /run, "" when none.
std::string publishedPort(const std::string& run)
{
    char name[128] = {};
    const int in = open((run + "/lcm.port").c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return "";
    const ssize_t n = read(in, name, sizeof name - 1);
    close(in);
    return n > 0 ? std::string(name, static_cast<size_t>(n)) : "";
}

// Publishes the terminal's name as "lcm.port" in the board's /run, whole
// or not at all.
bool publishPort(const std::string& run, const std::string& name)
{
    const std::string published = run + "/lcm.port";
    const std::string tmp = published + ".new";
    const int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool ok = out >= 0 && write(out, name.data(), name.size()) == static_cast<ssize_t>(name.size());
    if (out >= 0) close(out);
    return ok && rename(tmp.c_str(), published.c_str()) == 0;
}

// Makes sure somebody serves the board at `path`: this process when no
// other does.  A board reset or reboot empties the board's /run under a
// running server, so the server publishes its terminal again when the name
// has gone.
void serveIfNobodyDoes(const std::string& path, const std::string& run)
{
    const auto found = gServers->find(path);
    if (found != gServers->end()) {
        if (publishedPort(run) != found->second->port) publishPort(run, found->second->port);
        return;
    }
    const int lock = open((run + "/lcm.serve").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return;
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        close(lock);
        return;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0 || !publishPort(run, name)) {
        if (master >= 0) close(master);
        close(lock);
        return;
    }
    (*gServers)[path] = new Server(path, name, master, lock);
}

}  // namespace
}  // namespace ztksim::detail

namespace ztksim::firmware {

int openLcmPort(int flags, int* fd) noexcept
{
    try {
        const std::string path = detail::statePath();
        char run[4096];
        if (const int e = runFolder(run, sizeof run)) return e;
        {
            std::lock_guard<std::mutex> g(detail::gServersMutex);
            detail::serveIfNobodyDoes(path, run);
        }
        const std::string name = detail::publishedPort(run);
        if (name.empty()) return ENOENT;
        const int d = open(name.c_str(), flags);
        if (d < 0) return errno;
        *fd = d;
        return 0;
    } catch (...) {
        return EIO;
    }
}

}  // namespace ztksim::firmware
