/* The public header compiled as C: the offsets C code sees, for the C++ side
 * of the layout test to compare with its own. */
#include <stddef.h>

#include "sdkinner.h"
#include "ztkinc.h"

#define FIELD(rec, field) {#rec "." #field, offsetof(rec, field)}
#define SIZE(rec) {#rec, sizeof(rec)}

struct ztk_layout_entry {
    const char* name;
    size_t value;
};

const struct ztk_layout_entry ztk_c_layout[] = {
#include "layout_fields.inc"
    {NULL, 0},
};
