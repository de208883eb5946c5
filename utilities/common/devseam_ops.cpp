#include "devseam_ops.h"

#include <cstring>
#include <set>

#include "devseam.h"

namespace {

// The table the seam slots fall back to, and the descriptors the seam handed out
// (they must go back to the seam). One table per process: main installs it once.
SysOps gBase;
std::set<int> gSeamFds;

int SeamOpenFile(void*, const char* path, int flags) {
  if (strcmp(path, DEVSEAM_GPIO_PATH) == 0) {
    int fd = DevSeam_Open(path, flags);
    if (fd >= 0) {
      gSeamFds.insert(fd);
    }
    return fd;
  }
  return gBase.openFile(gBase.ctx, path, flags);
}

int SeamCloseFile(void*, int fd) {
  if (gSeamFds.erase(fd) != 0) {
    return DevSeam_Close(fd);
  }
  return gBase.closeFile(gBase.ctx, fd);
}

int SeamIoctlWords(void*, int fd, unsigned long request, int32_t* words, size_t count) {
  if (gSeamFds.count(fd) != 0) {
    return DevSeam_Ioctl(fd, request, words);
  }
  return gBase.ioctlWords(gBase.ctx, fd, request, words, count);
}

}  // namespace

void sysops_UseDeviceSeam(SysOps& ops) {
  gBase = ops;
  gSeamFds.clear();
  ops.openFile = SeamOpenFile;
  ops.closeFile = SeamCloseFile;
  ops.ioctlWords = SeamIoctlWords;
}
