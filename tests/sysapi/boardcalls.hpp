// boardcalls.hpp - one row per API function that is forwarded to the board
// library: how to call it with distinctive arguments, the symbol it must
// reach and the arguments that must arrive there.
//
// Arguments are chosen per parameter type so that a lost high byte, a
// swapped pair or a record field that does not survive the copy shows:
// 8-bit values 0x81, 0x94, ..., 16-bit values above 255, 32-bit values with
// the top bit set (negative for int), pointers into distinct scratch areas,
// and records passed by value with every field distinct, values above 255
// and negative ones included.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fakeboard.hpp"
#include "ztkinc.h"

namespace boardcalls {

// Output storage the pointers point into; large enough for any record.
alignas(16) inline unsigned char scratch[6][1024];

template <class T>
T sampleRecord();
template <>
inline LBP_TIMERCFG sampleRecord<LBP_TIMERCFG>()
{
    return {3, 0x1234, 2, 0xC5};
}
template <>
inline STARTUP_SCHEME sampleRecord<STARTUP_SCHEME>()
{
    return {-1, -200000, 300, 0x7FFFFFFF};
}
template <>
inline SHUTDOWN_SCHEME sampleRecord<SHUTDOWN_SCHEME>()
{
    return {-5, 60000, -7};
}
template <>
inline LOWPOWER_SCHEME sampleRecord<LOWPOWER_SCHEME>()
{
    return {1, -11000, 15000, -2};
}
template <>
inline HEATER_SCHEME sampleRecord<HEATER_SCHEME>()
{
    return {-40000, -5};
}

// The i-th argument of a call, of type T.
template <class T>
T sample(std::size_t i)
{
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(scratch[i]);
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (sizeof(T) == 1) return static_cast<T>(0x81 + 0x13 * i);
        if constexpr (sizeof(T) == 2) return static_cast<T>(0x8123 + i);
        return static_cast<T>(0x81234567u + i);
    } else {
        return sampleRecord<T>();
    }
}

struct Row {
    std::string api;            // the API function
    std::string sym;            // the board-library entry point it must reach
    std::function<int()> call;  // calls the API function with the samples
    fakeboard::Args args;       // what must arrive there
};

template <class... A, std::size_t... I>
Row makeRow(const char* api, int (*fn)(A...) noexcept, std::index_sequence<I...>)
{
    std::tuple<A...> args{sample<A>(I)...};
    return {api, std::string("_sub") + api, [fn, args] { return std::apply(fn, args); },
            fakeboard::encodeAll(std::get<I>(args)...)};
}

template <class... A>
Row makeRow(const char* api, int (*fn)(A...) noexcept)
{
    return makeRow(api, fn, std::index_sequence_for<A...>{});
}

inline const std::vector<Row>& rows()
{
    static const std::vector<Row> all = {
#define BOARD_CALL(fn, n) makeRow(#fn, &fn),
#include "boardcalls.inc"
#undef BOARD_CALL
    };
    return all;
}

}  // namespace boardcalls
