// hotplugd: started by the kernel for hot-plug events: hotplugd <subsystem>, ACTION set.
#include "hotplugd.h"

int main(int argc, char* argv[]) {
  SysOps ops = sysops_Real();
  return hotplugd::Main(ops, argc, argv);
}
