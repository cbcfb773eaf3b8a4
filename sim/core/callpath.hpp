// callpath.hpp - ZTKSIM_CALL_PATH, the mark on what every simulated driver
// call runs through.
#pragma once

// ZTKSIM_CALL_PATH marks what every driver call runs through.  GCC keeps
// such functions together in the text section, so that a call made once per
// polling interval, when none of its code is left in the caches, fetches a
// page or two of code instead of one for every function it passes: each such
// page costs a pass of the page tables and a cold instruction cache, about
// half a microsecond on a virtual machine.
#define ZTKSIM_CALL_PATH [[gnu::hot]]
