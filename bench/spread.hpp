// spread.hpp - min / median / max of a benchmark's repetitions, and the row
// that prints them, for the programs built against an installed kit.
#ifndef ZTK_BENCH_SPREAD_HPP
#define ZTK_BENCH_SPREAD_HPP

#include <algorithm>
#include <cstdio>
#include <vector>

struct Spread {
    double min, median, max;
};

inline Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// "  what  min median max unit", the name in a column `width` wide.
inline void printRow(const char* what, const std::vector<double>& v, const char* unit, int width = 28)
{
    const Spread s = spread(v);
    std::printf("  %-*s %10.3f %10.3f %10.3f %s\n", width, what, s.min, s.median, s.max, unit);
}

#endif  // ZTK_BENCH_SPREAD_HPP
