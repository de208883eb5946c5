// bootprep: started by the boot scripts; takes no arguments.
#include "bootprep.h"
#include "frame.h"
#if SYSUTIL_HAVE_DEVSEAM
#include "devseam_ops.h"
#endif

int main() {
  SysOps ops = sysops_Real();
#if SYSUTIL_HAVE_DEVSEAM
  sysops_UseDeviceSeam(ops);
#endif
  return bootprep_Run(ops, kBootPicture);
}
