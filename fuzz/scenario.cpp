// scenario - the loader of ztksim's scenario files, which people hand
// around (ztksim save, capture, load).  Whatever the bytes, loading either
// fills the board or refuses the whole file with std::invalid_argument
// (no other exception, no crash, no read outside the input).  A scenario
// it accepts writes back to a scenario that loads to the same board: what
// save writes, load reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "layout.hpp"
#include "scenario.hpp"

namespace {

void require(bool ok)
{
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace ztksim::detail;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto board = std::make_unique<Model>();
    try {
        scenarioFromJson(text, *board);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    // Timers' time left stays in their deadlines until a live board takes
    // the scenario, so clock 0 writes it back unchanged.
    const std::string saved = scenarioToJson(*board, 0);
    auto again = std::make_unique<Model>();
    scenarioFromJson(saved, *again);  // throws, and so fails, if save wrote what load refuses
    require(scenarioToJson(*again, 0) == saved);
    return 0;
}
