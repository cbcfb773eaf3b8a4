// brdrec.cpp - the call recorder of the plug-in doubles.
#include "brdrec.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// Keeps a process-wide log, keyed by symbol name, in which a double's call raises the count,
// replaces the stored arguments and picks the result to answer with. Tests program results in the
// same map, so an entry can exist before its first call. One mutex guards the map, the default
// result and the total, and nothing here resets them, so counts add up for the life of the
// process.
#define BRDREC_EXPORT __attribute__((visibility("default")))

namespace {

struct Entry {
    int count = 0;
    bool hasResult = false;
    int result = 0;
    std::vector<long long> lastArgs;
};

std::mutex gLock;
std::map<std::string, Entry> gEntries;
int gDefaultResult = 0;
int gTotal = 0;

}  // namespace

extern "C" {

BRDREC_EXPORT int brdrec_call(const char* symbol, int argc, const long long* argv)
{
    std::lock_guard<std::mutex> guard(gLock);
    Entry& e = gEntries[symbol];
    ++e.count;
    ++gTotal;
    // Only the latest arguments are kept; argv must hold at least argc values.
    e.lastArgs.assign(argv, argv + argc);
    return e.hasResult ? e.result : gDefaultResult;
}

BRDREC_EXPORT void brdrec_set_result(const char* symbol, int result)
{
    std::lock_guard<std::mutex> guard(gLock);
    if (!symbol) {
        gDefaultResult = result;
        return;
    }
    Entry& e = gEntries[symbol];
    e.hasResult = true;
    e.result = result;
}

BRDREC_EXPORT int brdrec_count(const char* symbol)
{
    std::lock_guard<std::mutex> guard(gLock);
    auto it = gEntries.find(symbol);
    return it == gEntries.end() ? 0 : it->second.count;
}

BRDREC_EXPORT int brdrec_total(void)
{
    std::lock_guard<std::mutex> guard(gLock);
    return gTotal;
}

BRDREC_EXPORT int brdrec_last(const char* symbol, long long* argv, int max)
{
    std::lock_guard<std::mutex> guard(gLock);
    auto it = gEntries.find(symbol);
    // An entry made by brdrec_set_result alone has count 0 and must still answer -1.
    if (it == gEntries.end() || it->second.count == 0) return -1;
    const std::vector<long long>& args = it->second.lastArgs;
    for (int i = 0; i < max && i < static_cast<int>(args.size()); ++i) argv[i] = args[i];
    // This is the recorded number, not the copied one: four arguments with max 2 fill two slots
    // and return 4.
    return static_cast<int>(args.size());
}

}  // extern "C"
