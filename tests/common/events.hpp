// events.hpp - callbacks for the event tests that collect what the pollers
// deliver, with the thread each message arrived on.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ztkinc.h"

namespace events {

enum Source { kGpi, kHwm, kSwr, kPsu, kLcm, kIgn };

template <class Msg>
struct Delivery {
    Msg msg;
    pthread_t thread;
};

// The collector of one source.  Callbacks take no user argument, so each
// source has a collector type of its own.
template <int S, class Msg>
struct Events {
    static inline std::mutex m;
    static inline std::condition_variable cv;
    static inline std::vector<Delivery<Msg>> got;
    static inline std::atomic<int> inCallback{0};
    // How long each callback takes, to test what overlaps with it.
    static inline std::atomic<int> holdMs{0};

    static void callback(Msg msg)
    {
        ++inCallback;
        if (int ms = holdMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        {
            std::lock_guard<std::mutex> l(m);
            got.push_back({msg, pthread_self()});
        }
        cv.notify_all();
        --inCallback;
    }

    // Waits until at least n messages have arrived; false on time-out.
    static bool waitFor(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, timeout, [n] { return got.size() >= n; });
    }

    static std::vector<Delivery<Msg>> all()
    {
        std::lock_guard<std::mutex> l(m);
        return got;
    }

    static std::size_t count()
    {
        std::lock_guard<std::mutex> l(m);
        return got.size();
    }

    static void clear()
    {
        std::lock_guard<std::mutex> l(m);
        got.clear();
    }
};

using Gpi = Events<kGpi, GPI_MSG>;
using Hwm = Events<kHwm, INTRUSION_MSG>;
using Swr = Events<kSwr, INTRUSION_MSG>;
using Psu = Events<kPsu, INTRUSION_MSG>;
using Lcm = Events<kLcm, LCMKEY_MSG>;
using Ign = Events<kIgn, INTRUSION_MSG>;

}  // namespace events
