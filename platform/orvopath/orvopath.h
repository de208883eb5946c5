// Console paths under a test root.
//
// Every path the console programs use (/usr/orvo/..., /dev/..., /mnt/...) is written in the code as
// the console's own absolute path. On the console they are used as they are. On a desktop or in a
// test, the environment variable ORVO_ROOT names a folder that stands for the console's "/": when it
// is set and not empty, an absolute path is placed under it (/usr/orvo/common.ini becomes
// $ORVO_ROOT/usr/orvo/common.ini). Relative paths are never changed, and a path that already lies
// under the root is returned unchanged, so mapping twice does no harm.
//
// Only console paths go through here: a path the user typed (a movie on the command line) is used as
// given. The variable is read at every call, so a test may change it between cases.
#ifndef ORVOPATH_H
#define ORVOPATH_H

#include <stddef.h>

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

// The name of the environment variable that holds the root folder.
#define ORVO_ROOT_ENV "ORVO_ROOT"

// The root folder without a trailing '/', or "" when console paths are used as they are.
// The pointer is valid until the environment changes.
const char* OrvoPath_Root(void);

// Writes the mapped form of consolePath into out (NUL-terminated). Returns its length, or -1 when
// consolePath is null or the result does not fit in outSize bytes (out then holds "" when outSize > 0).
int OrvoPath_Map(const char* consolePath, char* out, size_t outSize);

#ifdef __cplusplus
}

// The mapped form of consolePath as a string ("" for null).
std::string OrvoPath(const char* consolePath);
#endif

#endif
