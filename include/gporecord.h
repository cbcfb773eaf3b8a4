/*
 * gporecord.h - the file and the data of the GPIO plug-in's output record
 * (a SharedRecord, sharedrecord.h).  Header-only and internal; the plug-in
 * adds how a record starts and how it is put back in step.
 */
#ifndef ZTK_GPORECORD_H
#define ZTK_GPORECORD_H

#include <stdint.h>

#include "pluginutil.h"

#ifdef __cplusplus

namespace ztkplugin {

struct GpoRecordFile {
    static constexpr char kName[] = "vxa2260gpo.map";
    static constexpr char kPath[] = "/run/ztk/vxa2260gpo.map";
    struct Body {
        uint32_t outputs;  // the levels last driven, bit n-1 for pin n
        uint32_t driving;  // nonzero while a holder drives the outputs
    };
};

}  // namespace ztkplugin

#endif /* __cplusplus */

#endif /* ZTK_GPORECORD_H */
