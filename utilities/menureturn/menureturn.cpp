/*
 * Splits the work in two. menureturn_Main writes the mark and returns; menureturn_Terminate, run
 * at exit, enters the menu directory and execs the menu.
 */
#include "menureturn.h"

namespace {
const char kMenuDirectory[] = "/usr/orvo";
const char kMenuProgram[] = "/usr/orvo/orvomenu";
}  // namespace

int menureturn_Main(const SysOps& ops) {
  ops.iniOpen(ops.ctx, "/usr/orvo/common.ini");
  ops.iniWriteBool(ops.ctx, "main", "extrun", 1);
  ops.iniClose(ops.ctx);
  return 0;
}

void menureturn_Terminate(const SysOps& ops) {
  ops.changeDir(ops.ctx, kMenuDirectory);
  char* argv[] = {const_cast<char*>(kMenuProgram), nullptr};
  ops.execProgram(ops.ctx, kMenuProgram, argv);
}
