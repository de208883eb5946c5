// nandwriter: rewrites the NAND flash from the SD card's image; takes no arguments.
#include "nandwriter.h"

int main() {
  SysOps ops = sysops_Real();
  return nandwriter_Run(ops);
}
