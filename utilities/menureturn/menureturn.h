// menureturn: run when an outside program has finished. Records [main] extrun = 1 in
// the settings file, then replaces itself with the menu program at process exit.
#pragma once

#include "sysops.h"

// Writes the mark through the INI slots; returns main's status (0). Failures of the
// INI library do not stop the launcher.
int menureturn_Main(const SysOps& ops);

// Run at process exit: starts /usr/orvo/orvomenu from /usr/orvo in place of the
// process. Returns only when that fails.
void menureturn_Terminate(const SysOps& ops);
