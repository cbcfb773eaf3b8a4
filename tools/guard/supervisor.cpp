// supervisor.cpp - targets, checks and their threads.
//
// Only the tick thread calls the board, so a tick is never queued behind a
// check and the controller sees one caller.  Check threads run their checks
// (bounded by their time-outs) and record the results; evaluate(), on the
// main thread, turns results into transitions and hands the tick thread
// the hardware actions they need.
#include "supervisor.hpp"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "probe.hpp"
#include "ztkinc.h"

namespace ztkguard {

namespace {

using Clock = std::chrono::steady_clock;

// Intervals, holds and countdowns are reckoned on this clock, so a change of the system time
// neither delays a tick nor ends a hold early.
double mono()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The way back from mono() to a time point, for the timed waits of the tick and check threads.
Clock::time_point at(double monoSeconds)
{
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(monoSeconds)));
}

// Unix time for the status only; nothing is scheduled by it.
double wall()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

std::string resultText(int rc)
{
    return std::string(ZTK_ResultMessage(rc)) + " (" + std::to_string(rc) + ")";
}

// Bit 0 is number 1: mask 0x05 gives "1,3", and an empty mask gives "none".
std::string listOf(unsigned mask)
{
    std::string t;
    for (unsigned b = 0; b < 8; ++b)
        if (mask & (1u << b)) t += (t.empty() ? "" : ",") + std::to_string(b + 1);
    return t.empty() ? "none" : t;
}

// The same numbering as listOf(), as a list: 0x05 gives 1 and 3. setMask() passes these numbers to
// the controller.
std::vector<unsigned> numbersOf(unsigned mask)
{
    std::vector<unsigned> n;
    for (unsigned b = 0; b < 8; ++b)
        if (mask & (1u << b)) n.push_back(b + 1);
    return n;
}

std::string seconds(double s)
{
    char t[32];
    std::snprintf(t, sizeof t, "%g", s);
    return t;
}

constexpr int kTickPriority = 50;
// The size of each target's ring of samples; at one tick per second it covers the last 68 minutes
// or so.
constexpr size_t kLatenessSamples = 4096;
constexpr unsigned char kTimerRanOut = 2;  // the controller's timer state after expiry
constexpr unsigned char kTimeBaseSeconds = 1;

}  // namespace

// The number in angle brackets is the priority prefix that the systemd journal reads from a
// service's standard error.
void logLine(Level level, const std::string& text)
{
    // One write per line, so lines of several threads never mix.
    const std::string line = "<" + std::to_string(static_cast<int>(level)) + ">ztk-guardd: " + text + "\n";
    const ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
}

// One check with its latest result. Its own check thread writes the result and evaluate() reads
// it, both under lock_; cfg does not change once the threads run, so probe() may read it without
// the lock.
struct Supervisor::CheckRun {
    Check cfg;
    // ran tells a check that has not reported yet from one that failed; ok is the last run alone,
    // whatever the count of failures.
    bool ran = false, ok = false, passedOnce = false, repairing = false;
    unsigned failures = 0;
    double lastRun = 0;
    std::string detail;
    // Between passing and bad lies a middle ground: with cfg.failures at 3, two failures in a row
    // make ok false but not bad(). That turns no target unhealthy, yet it also keeps an unhealthy
    // one from recovering.
    bool bad() const { return failures >= cfg.failures; }
};

// What a timer counts with: its time-out and, for a bypass timer, what the
// controller does when it runs out.
struct Supervisor::TimerSettings {
    unsigned seconds = 0;
    bool disconnect = false;
    unsigned mask = 0;
    // Tells whether a countdown kept over a reload runs with the present settings. For the
    // watchdog the last two fields are fixed, so the time-out alone decides.
    bool operator==(const TimerSettings& o) const
    {
        return seconds == o.seconds && disconnect == o.disconnect && mask == o.mask;
    }
};

// A timer with its health. evaluate() moves the state on the main thread, and tick() does so when
// it finds a timer run out; state, ticks and engaged are shared under lock_. Board calls are made
// without the lock, so a slow controller does not hold up the checks.
struct Supervisor::Target {
    // Starting is ticked like Healthy, so a slow first check does not let the timer run out; only
    // Unhealthy stops the ticks.
    enum class State { Starting, Healthy, Unhealthy };
    bool isWatchdog = false;
    WatchdogTarget wd;
    BypassTarget bp;
    std::string name;
    double interval = 1, hold = 0;
    // Not owned: they point to the CheckRun objects that checks_ holds by unique_ptr, so their
    // addresses last as long as the supervisor.
    std::vector<CheckRun*> guards;
    State state = State::Starting;
    double since = 0;         // wall time of the last transition
    double recoverSince = 0;  // monotonic time since which every check passes, 0: not passing
    double nextDue = 0;       // monotonic time of the next tick
    double lastTick = 0;      // wall time of the last good tick
    unsigned long long ticks = 0;
    bool ranOut = false;  // the controller's timer was seen run out
    bool tickFailing = false;
    bool timerRuns = false;  // started here and not stopped: it needs its stop action
    TimerSettings armed;     // what the hardware counts with
    double reloadedAt = 0;   // monotonic time just before the last start or good tick
    unsigned engaged = 0;
    std::vector<float> lateness;  // seconds, the last kLatenessSamples ticks
    // The slot the next sample goes to; once the ring is full, that is the oldest one.
    size_t latenessNext = 0;

    std::string what() const
    {
        return isWatchdog
                   ? std::string("watchdog")
                   : name + " (slot " + std::to_string(bp.slot) + " timer " + std::to_string(bp.timer) + ")";
    }
    // What the configuration asks for. armed can differ from it while a countdown from before a
    // reload is still running.
    TimerSettings settings() const
    {
        return isWatchdog ? TimerSettings{wd.timeout, false, 0}
                          : TimerSettings{bp.seconds, bp.disconnect, bp.mask};
    }
    // What the controller does when the timer it counts with runs out.
    std::string effectText() const
    {
        return (armed.disconnect ? "disconnects ports " : "bypasses pairs ") + listOf(armed.mask);
    }
};

// Checks are built before targets because the targets keep pointers to them. The board is not
// touched here, so a reload can build a new supervisor while the old one still ticks.
Supervisor::Supervisor(Config config, std::function<void()> wake)
    : config_(std::move(config)), wake_(std::move(wake))
{
    for (const Check& c : config_.checks) {
        checks_.push_back(std::make_unique<CheckRun>());
        checks_.back()->cfg = c;
    }
    // Matches by target name. A target that no check names gets an empty list: it never has a bad
    // check and counts as passing at the first evaluation.
    auto guardsOf = [&](Target& t) {
        for (auto& c : checks_)
            if (std::count(c->cfg.guards.begin(), c->cfg.guards.end(), t.name)) t.guards.push_back(c.get());
    };
    if (config_.watchdog) {
        auto t = std::make_unique<Target>();
        t->isWatchdog = true;
        t->wd = *config_.watchdog;
        t->name = kWatchdogName;
        t->interval = t->wd.interval;
        t->hold = t->wd.hold;
        guardsOf(*t);
        // The watchdog goes in first: its timer is armed first, and when two ticks are due at the
        // same moment tickLoop() takes the earlier entry.
        targets_.push_back(std::move(t));
    }
    for (const BypassTarget& b : config_.bypass) {
        auto t = std::make_unique<Target>();
        t->bp = b;
        t->name = b.name;
        t->interval = b.interval;
        t->hold = b.hold;
        guardsOf(*t);
        targets_.push_back(std::move(t));
    }
}

// After an explicit stop() started_ is false, so the stop actions are not carried out a second
// time.
Supervisor::~Supervisor()
{
    if (started_) stop(nullptr);
}

// Asks the board for its limits and changes nothing, so a reload can refuse a configuration while
// the running one goes on. The thrown status is 1 when the hardware does not answer and 2 when the
// configuration asks for more than it can do.
void Supervisor::validate() const
{
    if (config_.watchdog) {
        WDT_INFO w{};
        const int rc = ZTK_WDT_QueryInfo(&w);
        if (rc != ZTK_OK) throw StartError{1, "watchdog: " + resultText(rc)};
        if (config_.watchdog->timeout > w.uwCountMax)
            throw StartError{2, config_.file + ": watchdog time-out " +
                                    std::to_string(config_.watchdog->timeout) + " s is beyond the board's " +
                                    std::to_string(w.uwCountMax) + " s"};
    }
    for (const BypassTarget& b : config_.bypass) {
        LBPDEV_INFO d{};
        const int rc = ZTK_LBP_DeviceInfo(static_cast<unsigned char>(b.slot), &d);
        const std::string where = config_.file + ": bypass " + b.name + ": slot " + std::to_string(b.slot);
        if (rc != ZTK_OK) throw StartError{1, where + ": no bypass controller answers: " + resultText(rc)};
        const unsigned most = b.timer == 1 ? d.uwTimer1_MaxSec : d.uwTimer2_MaxSec;
        if (b.seconds > most)
            throw StartError{2, where + ": timer " + std::to_string(b.timer) + " counts up to " +
                                    std::to_string(most) + " s, not " + std::to_string(b.seconds)};
        // Only bypass targets are held to this mask. With a mask of 0x07 on a controller that
        // offers 0x03, 0x04 is left over and the message names pair 3.
        if (!b.disconnect && (b.mask & ~d.ubRuntime_Pairs))
            throw StartError{2, where + ": the controller cannot bypass pairs " +
                                    listOf(b.mask & ~d.ubRuntime_Pairs) + " at run time"};
    }
}

// Arms or takes over every timer, then starts the threads. `previous` is the supervisor just
// stopped with this one as its successor. `lastResort` marks the return to the old configuration
// after a failed reload: nobody comes after it, so on failure it must also give the timers it was
// handed their stop action.
void Supervisor::start(const Supervisor* previous, bool lastResort)
{
    allowPrograms();
    // The previous supervisor's threads have ended; its lock keeps the
    // hand-over tidy all the same.
    std::unique_lock<std::mutex> handOver;
    if (previous) handOver = std::unique_lock<std::mutex>(previous->lock_);
    // Every timer runs before the first check: a daemon that hangs from
    // here on is caught by the hardware.
    for (auto& t : targets_) {
        // takeOver() may copy the unhealthy state and still return false; the timer is then armed
        // here, but stays unticked until the target recovers.
        const Target* was = previous ? previous->sameTimer(*t) : nullptr;
        if (was && takeOver(*t, *was)) continue;
        const int rc = arm(*t);
        if (rc != ZTK_OK) {
            // The timers already running would reset the board or bypass
            // the pairs once nothing ticks them: they get their stop action.
            // Those of the previous configuration go back to it as they
            // run, unless nothing takes them back.
            for (auto& s : targets_) {
                const bool handedOver = previous && previous->sameTimer(*s);
                if (lastResort ? (s->timerRuns || handedOver) : (s->timerRuns && !handedOver)) stopTarget(*s);
                // The timers now belong to the old configuration or are stopped, so this
                // supervisor must not act on them again.
                s->timerRuns = false;
            }
            throw StartError{1, t->what() + ": cannot start the timer: " + resultText(rc)};
        }
        if (!t->isWatchdog) readEngaged(*t);
        logLine(Level::Info, t->what() + ": timer started, " + std::to_string(t->armed.seconds) +
                                 " s, ticked every " + seconds(t->interval) + " s");
    }
    // Set before the first thread exists, so from here on the destructor stops and joins them.
    started_ = true;
    const double now = mono(), now_wall = wall();
    for (auto& t : targets_) {
        // The timers have just been armed, so the first tick may wait one interval; a target that
        // is unhealthy already is only watched at that time.
        t->nextDue = now + t->interval;
        // A target taken over as unhealthy keeps the time at which its bad spell began.
        if (t->state == Target::State::Starting) t->since = now_wall;
        // Room for the full ring now, so the tick thread does not have to allocate memory between
        // ticks.
        t->lateness.reserve(kLatenessSamples);
    }
    // The targets are complete at this point; once the tick thread runs, the shared fields need
    // lock_.
    tickThread_ = std::thread([this] { tickLoop(); });
    for (auto& c : checks_) checkThreads_.emplace_back([this, run = c.get()] { checkLoop(*run); });
}

// Configures and starts a target's timer, and on success notes what the hardware now counts with.
// It takes lock_ itself after the board calls, so the caller must not hold it. On an error the
// notes stay as they were.
int Supervisor::arm(Target& t)
{
    // Taken before the calls so that the time left is never overstated: a 30 s timer started at
    // 100.2 but noted at 100.0 shows 20 s left at 110, not 20.2.
    const double before = mono();
    int rc;
    if (t.isWatchdog) {
        rc = ZTK_WDT_Config(static_cast<unsigned short>(t.wd.timeout), kTimeBaseSeconds);
        if (rc == ZTK_OK) rc = ZTK_WDT_Start();
    } else {
        const unsigned char slot = static_cast<unsigned char>(t.bp.slot);
        LBP_TIMERCFG cfg{};
        cfg.ubTimerNo = static_cast<unsigned char>(t.bp.timer);
        cfg.uwTimeSec = static_cast<unsigned short>(t.bp.seconds);
        // The controller's action code: 2 disconnects ports, 1 bypasses pairs; ubEffect says which
        // ones.
        cfg.ubAction = t.bp.disconnect ? 2 : 1;
        cfg.ubEffect = static_cast<unsigned char>(t.bp.mask);
        rc = ZTK_LBP_TimerConfig(slot, cfg);
        if (rc == ZTK_OK) rc = ZTK_LBP_TimerStart(slot, cfg.ubTimerNo);
    }
    if (rc != ZTK_OK) return rc;
    std::lock_guard<std::mutex> lk(lock_);
    t.armed = t.settings();
    t.reloadedAt = before;
    t.timerRuns = true;
    t.ranOut = false;
    return rc;
}

// Carries an unhealthy state from the stopped supervisor into its successor. True means the timer
// is left as it is, running or run out; false makes start() arm it. A target that was starting or
// healthy, with its timer not run out, takes nothing over and begins as Starting.
bool Supervisor::takeOver(Target& t, const Target& was)
{
    // A timer that ran out while the daemon was held up, and that no tick
    // has met since, shows only in the controller.
    bool ranOut = was.timerRuns && was.ranOut;
    // Only bypass timers are asked: they can run out and leave the host alive, whereas the
    // watchdog resets the board.
    if (!t.isWatchdog && was.timerRuns && !ranOut) {
        unsigned char state = 0;
        ranOut = ZTK_LBP_TimerStatus(static_cast<unsigned char>(t.bp.slot),
                                     static_cast<unsigned char>(t.bp.timer), &state) == ZTK_OK &&
                 state == kTimerRanOut;
    }
    const bool unhealthy = was.state == Target::State::Unhealthy || ranOut;
    if (!unhealthy) return false;
    // A reload is no proof of health: the target stays unhealthy until its
    // checks here have passed for `hold`, else a flapping service would get
    // its traffic back at the first passing round.
    t.state = Target::State::Unhealthy;
    t.since = was.state == Target::State::Unhealthy ? was.since : wall();
    const std::string healthyAgain = "healthy again after " + seconds(t.hold) + " s of passing checks";
    // With no timer running there is no countdown to preserve, so start() arms a new one; the
    // unhealthy target leaves it unticked.
    if (!was.timerRuns) {
        logLine(Level::Notice, t.what() + ": still unhealthy after the reload; " + healthyAgain);
        return false;
    }
    // Unticked, the timer counts down to the reset or the bypass that the
    // unhealthy target is left to.  Starting it again would give it a whole
    // new time-out at every reload.
    t.armed = was.armed;
    t.reloadedAt = was.reloadedAt;
    t.timerRuns = true;
    t.ranOut = ranOut;
    // start() skips readEngaged() for a timer taken over, so the last known reading is carried
    // along.
    t.engaged = was.engaged;
    const bool same = was.armed == t.settings();
    const std::string later = same ? "" : "; the new settings apply once it is healthy again";
    if (ranOut) {
        logLine(Level::Notice, t.what() +
                                   ": unhealthy after the reload, its timer has run out: the controller " +
                                   t.effectText() + " until it is " + healthyAgain + later);
        return true;
    }
    // The countdown began at the last start or good tick. Armed with 60 s and reloaded 40 s ago,
    // it has 20 s left; the lower bound covers one that should have ended already.
    const double left = std::max(0.0, was.armed.seconds - (mono() - was.reloadedAt));
    const std::string acts = t.isWatchdog ? "the board resets" : "the controller " + t.effectText();
    // With 20 s left, a new time-out of 30 s would postpone the consequence, so the old countdown
    // stays; one of 15 s would not, so the code below lets start() arm the timer anew.
    if (same || t.settings().seconds > left) {
        logLine(Level::Notice, t.what() + ": still unhealthy after the reload; its countdown goes on: " +
                                   acts + " in about " + seconds(std::round(left)) + " s unless it is " +
                                   healthyAgain + " first" + later);
        return true;
    }
    // The new time-out ends no later than the countdown under way: the
    // new settings take over at once.
    logLine(Level::Notice,
            t.what() + ": still unhealthy after the reload; its timer starts again with the new settings, " +
                std::to_string(t.settings().seconds) + " s, within the " + seconds(std::round(left)) +
                " s that were left; " + healthyAgain);
    return false;
}

// --- the tick thread -----------------------------------------------------------

void Supervisor::tickLoop()
{
    if (config_.realtime) {
        sched_param p{};
        p.sched_priority = kTickPriority;
        // A refusal, as without the privilege for it, is only logged; the ticks go on at normal
        // priority.
        const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
        if (rc != 0)
            logLine(Level::Warning, std::string("ticks without realtime priority: ") + std::strerror(rc));
    }
    std::unique_lock<std::mutex> lk(lock_);
    // A stop ends the loop even with actions still queued; stop() then brings the hardware into
    // its stop state.
    while (!stopping_) {
        if (!actions_.empty()) {
            const auto [target, action] = actions_.front();
            // Taken off the queue before it is performed, which is why busy_ exists: it still
            // counts the action until it has finished.
            actions_.erase(actions_.begin());
            lk.unlock();
            perform(*target, action);
            lk.lock();
            --busy_;
            changed_ = true;
            // Released around the wake-up, so the main thread does not wake just to wait for this
            // lock.
            lk.unlock();
            wake_();
            lk.lock();
            continue;
        }
        Target* due = nullptr;
        // Unhealthy targets take part too; their turn only asks the controller whether the timer
        // has run out.
        for (auto& t : targets_)
            if (!due || t->nextDue < due->nextDue) due = t.get();
        if (!due) {
            tickCv_.wait(lk);
            continue;
        }
        const double now = mono();
        if (due->nextDue > now) {
            // The wait also ends on a new action, a stop or for no reason, so the loop starts over
            // and decides afresh.
            tickCv_.wait_until(lk, at(due->nextDue));
            continue;
        }
        const double scheduled = due->nextDue;
        // Counted from the planned time, so small delays do not add up. With an interval of 1 s, a
        // tick due at 100 and served at 100.3 is followed by 101; served at 105.2, the line below
        // moves the next one to 106.2.
        due->nextDue += due->interval;
        // After a long stall the cadence starts afresh rather than racing.
        if (due->nextDue <= now) due->nextDue = now + due->interval;
        lk.unlock();
        tick(*due, scheduled);
        lk.lock();
    }
}

// Serves one turn of a target, called from tickLoop() without lock_. `scheduled` is the time the
// turn was planned for, from which the lateness is measured.
void Supervisor::tick(Target& t, double scheduled)
{
    // The state is read under the lock; the board is called outside it.
    bool ticking;
    {
        std::lock_guard<std::mutex> lk(lock_);
        ticking = t.state != Target::State::Unhealthy;
    }
    const unsigned char slot = static_cast<unsigned char>(t.bp.slot),
                        timer = static_cast<unsigned char>(t.bp.timer);
    if (!ticking) {
        // Unhealthy: no tick.  Watch the bypass timer run out, to say so.
        if (t.isWatchdog) return;
        unsigned char state = 0;
        // An unanswered query is not logged; the next turn asks again.
        if (ZTK_LBP_TimerStatus(slot, timer, &state) != ZTK_OK || state != kTimerRanOut) return;
        {
            std::lock_guard<std::mutex> lk(lock_);
            // The controller keeps reporting the expired timer at each turn; this makes the
            // warning and the reading after it happen once per spell. arm() clears the flag.
            if (t.ranOut) return;
            t.ranOut = true;
            changed_ = true;
            logLine(Level::Warning, t.what() + ": timer ran out; the controller " + t.effectText());
        }
        readEngaged(t);
        return;
    }
    const double before = mono();
    const int rc = t.isWatchdog ? ZTK_WDT_Tick() : ZTK_LBP_TimerTick(slot, timer);
    const double done = mono();
    // The controller takes no tick once its timer has run out: what it did
    // then shows in the status.
    if (!t.isWatchdog && rc == ZTK_ERR_PARAM) readEngaged(t);
    std::lock_guard<std::mutex> lk(lock_);
    if (rc == ZTK_OK) {
        if (t.tickFailing) logLine(Level::Notice, t.what() + ": ticks answered again");
        t.tickFailing = false;
        // The time before the call, for the same reason as in arm(): takeOver() then reckons the
        // time left on the short side.
        t.reloadedAt = before;
        ++t.ticks;
        t.lastTick = wall();
        // Measured after the board answered, so the time of the call counts too: planned for
        // 50.000 and done at 50.004 gives 4 ms.
        const float late = static_cast<float>(done - scheduled);
        if (t.lateness.size() < kLatenessSamples)
            t.lateness.push_back(late);
        else
            t.lateness[t.latenessNext] = late;
        // Moves in step while the ring fills and is back at 0 after 4096 samples, just when the
        // oldest one is to be overwritten.
        t.latenessNext = (t.latenessNext + 1) % kLatenessSamples;
        return;
    }
    // A refused tick on a healthy target is taken as an expired timer. Going unhealthy here makes
    // evaluate() wait out the hold and then queue a Restart, which releases the pairs and arms the
    // timer again.
    if (!t.isWatchdog && rc == ZTK_ERR_PARAM && t.state == Target::State::Healthy) {
        // The controller takes no tick: its timer ran out while the daemon
        // was held up (stopped, or the host frozen).  The pairs are in
        // bypass; they come back like after any unhealthy spell.
        t.state = Target::State::Unhealthy;
        t.since = wall();
        t.recoverSince = 0;
        t.ranOut = true;
        changed_ = true;
        logLine(Level::Warning,
                t.what() + ": timer had run out, ticks were late; the controller " + t.effectText());
        wake_();
        return;
    }
    // One line for a run of failures: tickFailing stays set until a tick succeeds.
    if (!t.tickFailing) logLine(Level::Err, t.what() + ": tick failed: " + resultText(rc));
    t.tickFailing = true;
}

// Engages or releases what `s` names. The settings are a parameter because perform() must also
// release those the hardware was armed with before a reload. Pairs are switched one at a time and
// the first error ends the loop, with the pairs before it already switched.
int Supervisor::setMask(const Target& t, const TimerSettings& s, bool on)
{
    const unsigned char slot = static_cast<unsigned char>(t.bp.slot);
    if (!s.disconnect) {
        for (unsigned pair : numbersOf(s.mask)) {
            const int rc = ZTK_LBP_SetPairBypass(slot, static_cast<unsigned char>(pair), on ? 1 : 0);
            if (rc != ZTK_OK) return rc;
        }
        return ZTK_OK;
    }
    // The disconnect register is written whole: keep the other ports' bits.
    PAIRS_STATUS p{};
    int rc = ZTK_LBP_GetPairsStatus(slot, &p);
    if (rc != ZTK_OK) return rc;
    // With ports 0x11 disconnected and a mask of 0x06, switching on writes 0x17 and switching off
    // again writes 0x11.
    const unsigned ports =
        on ? (p.ubRuntime_PortsDisconnect | s.mask) : (p.ubRuntime_PortsDisconnect & ~s.mask);
    return ZTK_LBP_SetAllPortsDisconnect(slot, static_cast<unsigned char>(ports));
}

// Refreshes the engaged pairs or ports for the status. It takes lock_, so the caller must not hold
// it; when the controller does not answer, the last reading stays.
void Supervisor::readEngaged(Target& t)
{
    PAIRS_STATUS p{};
    if (ZTK_LBP_GetPairsStatus(static_cast<unsigned char>(t.bp.slot), &p) != ZTK_OK) return;
    // Cut down to this target's mask, so what others engaged on the same controller is not shown
    // here.
    const unsigned engaged =
        (t.bp.disconnect ? p.ubRuntime_PortsDisconnect : p.ubRuntime_PairsBypass) & t.bp.mask;
    std::lock_guard<std::mutex> lk(lock_);
    // Joined with the old value, so that a change not yet picked up by takeChanged() is not lost.
    changed_ = changed_ || t.engaged != engaged;
    t.engaged = engaged;
}

// Carries out one queued action on the tick thread, without lock_. For the watchdog Restart alone
// has a meaning, as it has no pairs to switch.
void Supervisor::perform(Target& t, Action a)
{
    int rc = ZTK_OK;
    const char* what = "";
    if (t.isWatchdog) {
        if (a == Action::Restart) {
            what = "restart the watchdog";
            rc = arm(t);
        }
    } else {
        switch (a) {
            case Action::Release:
                what = t.bp.disconnect ? "connect the ports" : "take the pairs out of bypass";
                rc = setMask(t, t.settings(), false);
                break;
            case Action::Engage:
                what = t.bp.disconnect ? "disconnect the ports" : "bypass the pairs";
                rc = setMask(t, t.settings(), true);
                break;
            case Action::Restart:
                what = t.bp.disconnect ? "connect the ports and start the timer"
                                       : "release the pairs and start the timer";
                // A countdown kept over a reload may have run out with the
                // settings of before: what they engaged is released too.
                rc = t.armed == t.settings() ? ZTK_OK : setMask(t, t.armed, false);
                // The release comes before the start of the timer, and arm() then records the
                // present settings as the armed ones.
                if (rc == ZTK_OK) rc = setMask(t, t.settings(), false);
                if (rc == ZTK_OK) rc = arm(t);
                break;
        }
        readEngaged(t);
    }
    if (rc != ZTK_OK) logLine(Level::Err, t.what() + ": cannot " + what + ": " + resultText(rc));
    if (a == Action::Restart) {
        std::lock_guard<std::mutex> lk(lock_);
        // The timer was started just now, so its first tick is due one interval later, whatever
        // turn was planned while the target was unhealthy.
        t.nextDue = mono() + t.interval;
    }
}

// --- checks --------------------------------------------------------------------

void Supervisor::checkLoop(CheckRun& c)
{
    std::unique_lock<std::mutex> lk(lock_);
    double next = mono();
    while (!stopping_) {
        if (mono() < next) {
            checkCv_.wait_until(lk, at(next));
            continue;
        }
        const double started = mono();
        lk.unlock();
        const ProbeResult r = probe(c.cfg);
        lk.lock();
        // The result is dropped on a stop, since stopPrograms() may have killed the program and
        // its failure says nothing about health.
        if (stopping_) break;
        const bool wasBad = c.bad(), wasOk = c.ok, first = !c.ran;
        c.ran = true;
        c.ok = r.ok;
        // One pass wipes the count: with a limit of 3, fail, fail, pass, fail leaves it at 1.
        c.failures = r.ok ? 0 : c.failures + 1;
        c.passedOnce = c.passedOnce || r.ok;
        c.lastRun = wall();
        c.detail = r.detail;
        // Only a first result or a turn is news. Repeated results change the counters but are
        // logged no more and reach the status file with its regular rewrite.
        if (first || wasOk != c.ok || wasBad != c.bad()) {
            changed_ = true;
            if (!r.ok)
                logLine(c.bad() ? Level::Warning : Level::Info,
                        "check " + c.cfg.name + " failed: " + r.detail);
            else if (!first)
                logLine(Level::Notice, "check " + c.cfg.name + " passes again: " + r.detail);
        }
        // Counted from the start of the run: with an interval of 5 s, a run of 2 s is followed by
        // 3 s of rest, and one longer than 5 s by the next run at once.
        next = started + c.cfg.interval;
        lk.unlock();
        // Every result wakes the main loop, even an unchanged one, so that evaluate() can start or
        // break off a recovery.
        wake_();
        lk.lock();
    }
}

// --- transitions ---------------------------------------------------------------

void Supervisor::turnUnhealthy(Target& t, const std::vector<CheckRun*>& bad)
{
    t.state = Target::State::Unhealthy;
    t.since = wall();
    t.recoverSince = 0;
    changed_ = true;
    std::string why;
    for (CheckRun* c : bad) why += (why.empty() ? "" : "; ") + c->cfg.name + ": " + c->detail;
    std::string consequence;
    if (t.isWatchdog)
        consequence = "ticks stopped, the board resets when the watchdog's " + std::to_string(t.wd.timeout) +
                      " s run out";
    else if (t.bp.failNow)
        consequence = "ticks stopped; it " + t.effectText() + " now";
    else
        consequence = "ticks stopped; the controller " + t.effectText() + " when timer " +
                      std::to_string(t.bp.timer) + " runs out, within " + std::to_string(t.bp.seconds) + " s";
    logLine(Level::Warning, t.what() + ": unhealthy (" + why + "); " + consequence);
    if (!t.isWatchdog && t.bp.failNow) {
        actions_.emplace_back(&t, Action::Engage);
        ++busy_;
        tickCv_.notify_all();
    }
    for (CheckRun* c : bad) {
        // Repairs start at the turn to unhealthy and are not repeated while the target stays so. A
        // check that guards several targets runs one repair at a time, which the flag ensures.
        if (c->cfg.repair.empty() || c->repairing) continue;
        c->repairing = true;
        logLine(Level::Notice, "check " + c->cfg.name + ": running repair " + c->cfg.repair[0]);
        reapRepairs();
        repairs_.emplace_back();
        // A reference into a std::list stays valid while other entries come and go, so the thread
        // can mark its own entry.
        Repair& repair = repairs_.back();
        repair.thread = std::thread([this, c, &repair] {
            const ProbeResult r = runProgram(c->cfg.repair, c->cfg.repairTimeout);
            logLine(r.ok ? Level::Notice : Level::Err,
                    "check " + c->cfg.name + ": repair " + (r.ok ? "done: " : "failed: ") + r.detail);
            std::lock_guard<std::mutex> lk(lock_);
            c->repairing = false;
            // Set under the lock as the thread's last deed, so reapRepairs() joins it without
            // waiting for the program.
            repair.done = true;
        });
    }
}

// Joins and removes the repairs that have finished. Called with lock_ held, so threads still at
// work must be left alone: they need that lock to finish.
void Supervisor::reapRepairs()
{
    // A thread marked done holds no lock any more and only returns.
    for (auto it = repairs_.begin(); it != repairs_.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        it = repairs_.erase(it);
    }
}

// Turns the latest results into state changes, at most one per target and call, and returns the
// seconds until it should be called again: `longest`, or less when a hold ends sooner.
double Supervisor::evaluate(double longest)
{
    std::lock_guard<std::mutex> lk(lock_);
    reapRepairs();
    const double now = mono();
    double wait = longest;
    // Results that land after this evaluation wait for the next one.
    evaluatedAll_ = std::all_of(checks_.begin(), checks_.end(), [](const auto& c) { return c->ran; });
    for (auto& tp : targets_) {
        Target& t = *tp;
        bool allPassing = true;
        std::vector<CheckRun*> bad;
        for (CheckRun* c : t.guards) {
            if (c->bad()) bad.push_back(c);
            // Stricter than having no bad check: one failed run, or a check that has not run yet,
            // is enough to make it false.
            allPassing = allPassing && c->ran && c->ok;
        }
        switch (t.state) {
            case Target::State::Starting:
                if (!bad.empty()) {
                    turnUnhealthy(t, bad);
                } else if (allPassing) {
                    // No hold at the first start: one pass of every check is enough. A target with
                    // neither a bad check nor a full set of passes stays Starting and goes on
                    // being ticked.
                    t.state = Target::State::Healthy;
                    t.since = wall();
                    changed_ = true;
                    if (!t.isWatchdog) {
                        // The pairs or ports may still be engaged from before the start, so they
                        // are released although the timer itself is fine.
                        actions_.emplace_back(&t, Action::Release);
                        ++busy_;
                        tickCv_.notify_all();
                    }
                    logLine(Level::Notice,
                            t.what() + ": healthy" +
                                (t.isWatchdog      ? std::string("")
                                 : t.bp.disconnect ? "; ports " + listOf(t.bp.mask) + " connected"
                                                   : "; pairs " + listOf(t.bp.mask) + " out of bypass"));
                }
                break;
            case Target::State::Healthy:
                // A failure below the limit changes nothing here; the target stays healthy and
                // ticked until the check is bad.
                if (!bad.empty()) turnUnhealthy(t, bad);
                break;
            case Target::State::Unhealthy:
                if (!allPassing) {
                    // Any lapse starts the hold from zero, so the passing time must be unbroken.
                    t.recoverSince = 0;
                    break;
                }
                if (t.recoverSince == 0) t.recoverSince = now;
                // With a hold of 10 s and passes since 200, at 204 there are 6 s left and the
                // target stays unhealthy. A hold of 0 lets it recover in this same call.
                if (const double left = t.hold - (now - t.recoverSince); left > 0) {
                    wait = std::min(wait, left);
                    break;
                }
                t.state = Target::State::Healthy;
                t.since = wall();
                changed_ = true;
                // The timer has been without ticks and may have run out, so it has to be started
                // again, not just ticked.
                actions_.emplace_back(&t, Action::Restart);
                ++busy_;
                tickCv_.notify_all();
                logLine(Level::Notice, t.what() + ": healthy again for " + seconds(t.hold) + " s; " +
                                           (t.isWatchdog      ? "watchdog restarted"
                                            : t.bp.disconnect ? "ports connected, timer restarted"
                                                              : "pairs out of bypass, timer restarted"));
                break;
        }
    }
    return wait;
}

// True once every check had run by the last evaluation and the actions that followed are done, so
// the daemon reports ready only after its first releases were carried out or had failed.
bool Supervisor::firstRoundDone() const
{
    std::lock_guard<std::mutex> lk(lock_);
    return evaluatedAll_ && actions_.empty() && busy_ == 0;
}

// Reads and clears the flag in one go. Daemon::step() calls it before status(), so a change that
// lands in between is in that status and is also reported again next round.
bool Supervisor::takeChanged()
{
    std::lock_guard<std::mutex> lk(lock_);
    const bool c = changed_;
    changed_ = false;
    return c;
}

// A consistent copy taken under the lock. The PID, the time of writing and readiness are left for
// Daemon::step() to fill in.
GuardStatus Supervisor::status() const
{
    std::lock_guard<std::mutex> lk(lock_);
    GuardStatus s;
    s.config = config_.file;
    for (const auto& t : targets_) {
        TargetStatus ts;
        ts.name = t->name;
        ts.kind = t->isWatchdog ? "watchdog" : "bypass";
        ts.state = t->state == Target::State::Starting  ? "starting"
                   : t->state == Target::State::Healthy ? "healthy"
                                                        : "unhealthy";
        // Starting counts as healthy here, as it does in summary(), because the target is being
        // ticked.
        ts.healthy = t->state != Target::State::Unhealthy;
        ts.since = t->since;
        ts.lastTick = t->lastTick;
        ts.ticks = t->ticks;
        for (CheckRun* c : t->guards) ts.checks.push_back(c->cfg.name);
        if (!t->isWatchdog) {
            ts.slot = t->bp.slot;
            ts.timer = t->bp.timer;
            ts.effect = t->bp.disconnect ? "disconnect" : "bypass";
            ts.mask = numbersOf(t->bp.mask);
            ts.engaged = numbersOf(t->engaged);
        }
        s.targets.push_back(std::move(ts));
    }
    for (const auto& c : checks_) {
        s.checks.push_back(
            {c->cfg.name, checkKindName(c->cfg.kind), c->ran && c->ok, c->failures, c->lastRun, c->detail});
    }
    return s;
}

// Each name is added with a blank after it; trim() cuts the last one off, so "a b " becomes "a b",
// and turns an empty list into "none".
std::string Supervisor::summary() const
{
    std::lock_guard<std::mutex> lk(lock_);
    std::string healthy, unhealthy;
    for (const auto& t : targets_)
        (t->state == Target::State::Unhealthy ? unhealthy : healthy) += (t->name + " ");
    auto trim = [](std::string s) { return s.empty() ? std::string("none") : s.substr(0, s.size() - 1); };
    return "healthy: " + trim(healthy) + "; unhealthy: " + trim(unhealthy);
}

std::string Supervisor::latenessText() const
{
    std::lock_guard<std::mutex> lk(lock_);
    std::string text;
    for (const auto& t : targets_) {
        // A copy, because sorting the ring itself would destroy its order.
        std::vector<float> l = t->lateness;
        if (l.empty()) continue;
        std::sort(l.begin(), l.end());
        char line[200];
        // The tick count covers the target's whole life here, the two figures only the samples
        // kept. For an even number the median is the upper of the two in the middle: index 2 of 4.
        std::snprintf(line, sizeof line,
                      "%s%s: %llu ticks; lateness of the last %zu: median %.3f ms, max %.3f ms",
                      text.empty() ? "" : "; ", t->name.c_str(), t->ticks, l.size(), l[l.size() / 2] * 1e3,
                      l.back() * 1e3);
        text += line;
    }
    return text;
}

// --- stop ----------------------------------------------------------------------

void Supervisor::stopTarget(const Target& t)
{
    if (t.isWatchdog) {
        if (t.wd.keep) {
            logLine(Level::Notice, "watchdog left running: the board resets within " +
                                       std::to_string(t.wd.timeout) + " s unless something ticks it");
            return;
        }
        const int rc = ZTK_WDT_Stop();
        logLine(
            rc == ZTK_OK ? Level::Notice : Level::Err,
            rc == ZTK_OK ? std::string("watchdog stopped") : "cannot stop the watchdog: " + resultText(rc));
        return;
    }
    const unsigned char slot = static_cast<unsigned char>(t.bp.slot),
                        timer = static_cast<unsigned char>(t.bp.timer);
    int rc = ZTK_OK;
    // Engage before the timer stops and release after, so that the pairs
    // are never unguarded and normal at once.
    switch (t.bp.onStop) {
        case OnStop::Bypass:
        case OnStop::Disconnect:
            // When engaging fails, the timer is not stopped, so the controller still has its own
            // countdown to act on.
            rc = setMask(t, t.settings(), true);
            if (rc == ZTK_OK) rc = ZTK_LBP_TimerStop(slot, timer);
            break;
        case OnStop::Normal:
            // When the stop fails, nothing is released, since a timer still running could engage
            // the pairs again.
            rc = ZTK_LBP_TimerStop(slot, timer);
            if (rc == ZTK_OK) rc = setMask(t, t.settings(), false);
            break;
        case OnStop::Keep:
            // Just the timer ends; pairs and ports stay as they are at this moment.
            rc = ZTK_LBP_TimerStop(slot, timer);
            break;
    }
    if (rc != ZTK_OK)
        logLine(Level::Err,
                t.what() + ": stop action " + onStopName(t.bp.onStop) + " failed: " + resultText(rc));
    else
        logLine(Level::Notice, t.what() + ": timer stopped, stop action " + onStopName(t.bp.onStop));
}

// Ends every thread first and deals with the timers after that. Timers that `next` also uses are
// left running for its start(); with a null `next` each running timer gets its stop action.
void Supervisor::stop(const Supervisor* next)
{
    {
        std::lock_guard<std::mutex> lk(lock_);
        // Set under the lock, so a thread that has just tested the flag is already waiting when
        // the notification comes.
        stopping_ = true;
    }
    // Comes before the joins: check and repair threads may be waiting for a program, and killing
    // it lets them end at once.
    stopPrograms();
    tickCv_.notify_all();
    checkCv_.notify_all();
    if (tickThread_.joinable()) tickThread_.join();
    for (std::thread& t : checkThreads_) t.join();
    checkThreads_.clear();
    std::list<Repair> repairs;
    {
        std::lock_guard<std::mutex> lk(lock_);
        // Moved out so that the joins below run without the lock, which each repair thread takes
        // to mark itself done; holding it would block both sides for good. The swap leaves the
        // threads' references to their entries valid.
        repairs.swap(repairs_);
    }
    for (Repair& r : repairs) r.thread.join();
    // After a failed start(), which has dealt with its timers itself, or on a second call, there
    // is nothing left to stop.
    if (!started_) return;
    started_ = false;
    for (const auto& t : targets_) {
        // A kept timer is handed over running: the next supervisor takes
        // its countdown as it is.
        if (next && next->sameTimer(*t)) continue;
        if (t->timerRuns) stopTarget(*t);
        t->timerRuns = false;
    }
}

// Two targets share a timer when both are the watchdog or both name the same slot and timer
// number. Name and settings do not count, so a renamed target or a new time-out is still handed
// over. The result belongs to this supervisor; null means it has no such timer.
const Supervisor::Target* Supervisor::sameTimer(const Target& t) const
{
    for (const auto& mine : targets_)
        if (mine->isWatchdog == t.isWatchdog &&
            (t.isWatchdog || (mine->bp.slot == t.bp.slot && mine->bp.timer == t.bp.timer)))
            return mine.get();
    return nullptr;
}

}  // namespace ztkguard
