// sdmount: sdmount mount | sdmount umount.
#include "sdmount.h"

int main(int argc, char* argv[]) {
  SysOps ops = sysops_Real();
  return sdmount_Main(ops, argc, argv);
}
