// fakeboard.cpp - the recording test double of the board library; see
// fakeboard.hpp.  Every variant is this one source; a variant's linker
// version script keeps the entry points it lacks out of its symbol table.
#include "fakeboard.hpp"

#include <cstddef>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "ztkexport.h"

namespace {

// Guards the five objects below, since entry points may be called from several threads at once. It
// is not recursive: code that holds it must not call anything that takes it.
std::mutex lock;
std::vector<fakeboard::Call> log;
std::map<std::string, int> results;
// Goes on counting when log is full, so calls(sym) stays exact after count() has stopped at 65536.
std::map<std::string, int> counts;
std::map<std::string, void (*)()> hooks;
BIOSID_LIB lastBiosLib;

// Enough for the many-thread tests; later calls are counted, not logged.
constexpr std::size_t kMaxLog = 1 << 16;

// Shared body of the entry points. A call is logged only after its hook returns, so a call held in
// a hook is not yet counted, and calls the hook makes itself come ahead of it in the log.
template <class... T>
int record(const char* sym, const T&... args)
{
    void (*hook)() = nullptr;
    {
        // The hook is copied out here and run without the lock, so it may block, use the control
        // functions or call an entry point without a deadlock.
        std::lock_guard<std::mutex> g(lock);
        auto h = hooks.find(sym);
        if (h != hooks.end()) hook = h->second;
    }
    if (hook) hook();
    fakeboard::Call c{};
    std::snprintf(c.sym, sizeof c.sym, "%s", sym);
    c.args = fakeboard::encodeAll(args...);
    std::lock_guard<std::mutex> g(lock);
    if (log.size() < kMaxLog) log.push_back(c);
    ++counts[sym];
    // Looked up after the hook has run, so a hook can still set the result of the very call it
    // precedes.
    auto r = results.find(sym);
    return r == results.end() ? 0 : r->second;
}

// Initialised by position: the functions must stand in the order of Control's fields. They capture
// nothing, which lets them convert to plain function pointers.
const fakeboard::Control control = {
    [] {
        // A reset leaves lastBiosLib as it was.
        std::lock_guard<std::mutex> g(lock);
        log.clear();
        results.clear();
        counts.clear();
        hooks.clear();
    },
    [] {
        std::lock_guard<std::mutex> g(lock);
        return static_cast<int>(log.size());
    },
    [](int i, fakeboard::Call* out) {
        std::lock_guard<std::mutex> g(lock);
        if (i < 0 || static_cast<std::size_t>(i) >= log.size()) return false;
        *out = log[i];
        return true;
    },
    [](const char* sym) {
        std::lock_guard<std::mutex> g(lock);
        auto c = counts.find(sym);
        return c == counts.end() ? 0 : c->second;
    },
    [](const char* sym, int res) {
        std::lock_guard<std::mutex> g(lock);
        results[sym] = res;
    },
    [] {
        std::lock_guard<std::mutex> g(lock);
        return lastBiosLib;
    },
    [](const char* sym, void (*hook)()) {
        std::lock_guard<std::mutex> g(lock);
        if (hook)
            hooks[sym] = hook;
        else
            hooks.erase(sym);
    },
};

// Parameter types of an API declaration; the double's entry points take
// exactly these.
template <class Fn>
struct Params;
// Matches only pointers to noexcept functions that return int. For any other shape of declaration
// Params stays incomplete and the entry point does not compile.
template <class... A>
struct Params<int (*)(A...) noexcept> {
    using type = std::tuple<A...>;
};
template <class Fn, std::size_t I>
using P = std::tuple_element_t<I, typename Params<Fn>::type>;
template <class Fn>
constexpr std::size_t arity = std::tuple_size_v<typename Params<Fn>::type>;

}  // namespace

extern "C" ZTK_EXPORT const fakeboard::Control* fakeboard_control()
{
    return &control;
}

extern "C" ZTK_EXPORT int _subCheckBiosID(BIOSID_LIB stuBiosLib)
{
    {
        // The block ends the lock before record takes it again. Storing comes first, so a hook on
        // this symbol already sees the new record; the logged call itself has no argument words.
        std::lock_guard<std::mutex> g(lock);
        lastBiosLib = stuBiosLib;
    }
    return record("_subCheckBiosID");
}

extern "C" ZTK_EXPORT void _subReleaseMutex()
{
    record("_subReleaseMutex");
}

extern "C" ZTK_EXPORT int _subZTK_DLL_Version(DLL_VERSION* p)
{
    // The fields are filled whatever result is set, so a failing answer still carries the board's
    // version.
    p->uwDllMajor = p->uwDllMinor = p->uwDllBuild = fakeboard::kDllScribble;
    p->udwBoardProduct = fakeboard::kProduct;
    p->uwBoardMajor = fakeboard::kBoardMajor;
    p->uwBoardMinor = fakeboard::kBoardMinor;
    p->uwBoardBuild = fakeboard::kBoardBuild;
    return record("_subZTK_DLL_Version", p);
}

// One entry point per forwarded API function, with exactly the parameters of
// its declaration.
#define ARITY(fn, n) static_assert(arity<decltype(&fn)> == n, #fn " takes " #n " parameters");
// The assertion fails the build when the listed count differs from the declaration. The joined
// literals make the recorded name equal the exported symbol: ENTRY0(f) defines _subf and records
// "_subf".
#define ENTRY0(fn)                       \
    ARITY(fn, 0)                         \
    extern "C" ZTK_EXPORT int _sub##fn() \
    {                                    \
        return record("_sub" #fn);       \
    }
#define ENTRY1(fn)                                             \
    ARITY(fn, 1)                                               \
    extern "C" ZTK_EXPORT int _sub##fn(P<decltype(&fn), 0> a0) \
    {                                                          \
        return record("_sub" #fn, a0);                         \
    }
#define ENTRY2(fn)                                                                     \
    ARITY(fn, 2)                                                                       \
    extern "C" ZTK_EXPORT int _sub##fn(P<decltype(&fn), 0> a0, P<decltype(&fn), 1> a1) \
    {                                                                                  \
        return record("_sub" #fn, a0, a1);                                             \
    }
#define ENTRY3(fn)                                                                     \
    ARITY(fn, 3)                                                                       \
    extern "C" ZTK_EXPORT int _sub##fn(P<decltype(&fn), 0> a0, P<decltype(&fn), 1> a1, \
                                       P<decltype(&fn), 2> a2)                         \
    {                                                                                  \
        return record("_sub" #fn, a0, a1, a2);                                         \
    }
#define ENTRY4(fn)                                                                     \
    ARITY(fn, 4)                                                                       \
    extern "C" ZTK_EXPORT int _sub##fn(P<decltype(&fn), 0> a0, P<decltype(&fn), 1> a1, \
                                       P<decltype(&fn), 2> a2, P<decltype(&fn), 3> a3) \
    {                                                                                  \
        return record("_sub" #fn, a0, a1, a2, a3);                                     \
    }
// n is pasted into a macro name, so it must be a literal from 0 to 4: BOARD_CALL(f, 2) becomes
// ENTRY2(f).
#define BOARD_CALL(fn, n) ENTRY##n(fn)
#include "boardcalls.inc"
