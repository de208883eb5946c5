// bootprep: started by the boot scripts; takes no arguments.
#include "bootprep.h"
#include "frame.h"

int main() {
  SysOps ops = sysops_Real();
  return bootprep_Run(ops, kBootPicture);
}
