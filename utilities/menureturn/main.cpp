// menureturn: marks the return in the settings file, then becomes the menu program.
#include <cstdlib>

#include "ini_ops.h"
#include "menureturn.h"

namespace {

SysOps gOps;

// Runs at process exit, after main has stored the settings.
void Terminate() { menureturn_Terminate(gOps); }

}  // namespace

int main() {
  gOps = sysops_Real();
  sysops_UseIniLibrary(gOps);
  atexit(Terminate);
  return menureturn_Main(gOps);
}
