// supervisor.hpp - the running daemon: the tick thread that alone talks to
// the board, one thread per check, and the health of each target decided
// from its checks.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config.hpp"
#include "guard_status.hpp"

namespace ztkguard {

// Log levels as the journal reads them from the sd-daemon prefixes.
enum class Level { Err = 3, Warning = 4, Notice = 5, Info = 6 };
void logLine(Level level, const std::string& text);

// A fault the board reports at start: 2 when the configuration does not fit
// the hardware (a time-out beyond the watchdog's, a pair the controller
// cannot bypass), 1 when the hardware does not answer.
struct StartError {
    int exitStatus;
    std::string message;
};

class Supervisor {
  public:
    // `wake` is called (from any thread) whenever evaluate() has work.
    Supervisor(Config config, std::function<void()> wake);
    ~Supervisor();
    Supervisor(const Supervisor&) = delete;
    Supervisor& operator=(const Supervisor&) = delete;

    // Checks the configuration against what the board reports (the
    // watchdog's longest time-out, each controller's timers and pairs)
    // without changing anything.  Throws StartError.
    void validate() const;

    // Configures and starts every timer, then the tick and check threads.
    // A target whose timer `previous` (the supervisor this one takes over
    // from at a reload, already stopped) left unhealthy starts unhealthy:
    // its pairs come back only after `hold` seconds of health here, as
    // after any unhealthy spell.  Its countdown is not started again, so
    // reloads cannot put off the reset or the bypass: with the same
    // settings the hardware counts on; with other settings the timer is
    // set anew only when its new time-out ends no later than the countdown
    // under way, else that countdown runs out as it was set and the new
    // settings apply once the target is healthy again.  A timer that ran
    // out stays so.  Throws StartError when the board refuses; the timers
    // started here are then stopped, but those `previous` handed over are
    // left running for it to take back, unless `lastResort` (nothing takes
    // them back).
    void start(const Supervisor* previous = nullptr, bool lastResort = false);

    // Decides the targets' health from the checks' latest results and
    // queues the hardware actions of each transition.  Returns the seconds
    // until it must run again (a hold running out), at most `longest`.
    double evaluate(double longest);

    // The last evaluate() had a result of every check, and every action it
    // queued is done.
    bool firstRoundDone() const;
    // True once after every change worth writing to the status file.
    bool takeChanged();
    GuardStatus status() const;
    // "2 targets healthy, 0 unhealthy", for STATUS= and the log.
    std::string summary() const;

    // Ends the threads (killing running check and repair programs), then
    // applies the stop action of each target: every target when `next` is
    // null, else those whose timer `next` (the supervisor taking over, not
    // yet started) does not drive.
    void stop(const Supervisor* next);

    // Per target: ticks and the median and largest lateness of the last
    // ticks, for the log at the end.
    std::string latenessText() const;

    const Config& config() const { return config_; }

  private:
    struct Target;
    struct CheckRun;
    struct TimerSettings;
    enum class Action { Release, Engage, Restart };

    void tickLoop();
    void checkLoop(CheckRun& c);
    void perform(Target& t, Action a);
    void tick(Target& t, double scheduled);
    int setMask(const Target& t, const TimerSettings& s, bool on);
    // Configures the target's timer with its settings and starts it.
    int arm(Target& t);
    // Takes over what `was` (the previous supervisor's target on the same
    // timer) leaves: its health, and its countdown while it is unhealthy.
    // False when the timer must be configured and started here.
    bool takeOver(Target& t, const Target& was);
    void readEngaged(Target& t);
    void stopTarget(const Target& t);
    void turnUnhealthy(Target& t, const std::vector<CheckRun*>& bad);
    // This supervisor's target on the same timer as `t` (the watchdog, or
    // the same slot and timer), or null.
    const Target* sameTimer(const Target& t) const;

    Config config_;
    std::function<void()> wake_;
    mutable std::mutex lock_;
    std::condition_variable tickCv_, checkCv_;
    bool stopping_ = false;
    bool started_ = false;  // every timer runs: a stop applies the stop actions
    bool changed_ = true;
    bool evaluatedAll_ = false;  // the last evaluate() saw a result of every check
    std::vector<std::unique_ptr<Target>> targets_;
    std::vector<std::unique_ptr<CheckRun>> checks_;
    std::vector<std::pair<Target*, Action>> actions_;  // for the tick thread
    unsigned busy_ = 0;                                // actions taken but not yet done
    std::thread tickThread_;
    std::vector<std::thread> checkThreads_;
    struct Repair {
        std::thread thread;
        bool done = false;  // the program ended: the thread only has to be joined
    };
    // Reaped as they end, so a check that keeps failing and passing does
    // not pile up threads.
    std::list<Repair> repairs_;
    void reapRepairs();  // with lock_ held
};

}  // namespace ztkguard
