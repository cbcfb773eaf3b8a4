// sample_common.h - what the sample programs share: the way they report a
// failed API call.  Header-only, so each sample stays one program and tests
// can print through the same code.
#pragma once

#include <cstdio>

#include "ztkinc.h"

namespace ztksample {

// Prints "<prefix><function> return error code = <code>, <message>" and a
// line break.  The code is shown as its 32-bit two's complement in eight
// upper-case hex digits (-4 is FFFFFFFC); codes outside the kit's table
// get no message.  "busy" carries a line break of its own, so that report
// ends in an empty line.
inline void printErrorMessage(std::FILE* out, const char* strPrefix, const char* strFunction, int iResult)
{
    std::fprintf(out, "%s%s return error code = %08X, ", strPrefix, strFunction,
                 static_cast<unsigned>(iResult));
    std::fputs(ZTK_ResultMessage(iResult), out);
    if (iResult == ZTK_ERR_BUSY) std::fputs("\n", out);
    std::fputs("\n", out);
}

}  // namespace ztksample
