// The INI slots of SysOps over the console's settings library (libcfgstore).
#pragma once

#include "sysops.h"

// Fills ops' INI slots with the library's calls (the path mapped as every console
// path is, see sysops_MapPath).
void sysops_UseIniLibrary(SysOps& ops);
