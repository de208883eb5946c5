/*
 * Adapts the library's global, context-free INI calls to SysOps slots. Only the open path is
 * mapped; section and key pass unchanged.
 */
#include "ini_ops.h"

#include <string>

#include "cfgstore.h"

namespace {

int LibIniOpen(void*, const char* path) { return INI_Open(sysops_MapPath(path).c_str()); }

int LibIniWriteBool(void*, const char* section, const char* key, int value) {
  return INI_WriteBool(section, key, value);
}

int LibIniClose(void*) { return INI_Close(); }

}  // namespace

void sysops_UseIniLibrary(SysOps& ops) {
  ops.iniOpen = LibIniOpen;
  ops.iniWriteBool = LibIniWriteBool;
  ops.iniClose = LibIniClose;
}
