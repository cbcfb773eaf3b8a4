// fseg_input.hpp - how a fuzzer input becomes a firmware F-segment image.
//
// The first two bytes (little-endian) give the offset at which the rest of
// the input is laid into a zero-filled 64 KiB image; what does not fit is
// cut off at the end of the segment.  Offsets near 0xFFFF put a tag, or an
// ID, right against the end of the buffer.  An input of exactly two bytes
// plus 65536 is a whole image of the fuzzer's own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "biosid.hpp"

namespace ztkfuzz {

inline std::vector<std::uint8_t> fsegImage(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> image(ztkbiosid::kFsegSize, 0);
    if (size < 2) return image;
    std::size_t offset = data[0] | std::size_t(data[1]) << 8;
    const std::uint8_t* body = data + 2;
    const std::size_t length = size - 2;
    if (length >= image.size()) offset = 0;
    std::copy_n(body, std::min(length, image.size() - offset), image.begin() + static_cast<long>(offset));
    return image;
}

}  // namespace ztkfuzz
