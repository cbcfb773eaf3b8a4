/*
 * ztkexport.h - marks the definitions that a library exports.  Every kit
 * library is built with hidden visibility, so only entry points marked
 * ZTK_EXPORT are in its dynamic symbol table.
 */
#ifndef ZTK_EXPORT_H
#define ZTK_EXPORT_H

#define ZTK_EXPORT __attribute__((visibility("default")))

#endif /* ZTK_EXPORT_H */
