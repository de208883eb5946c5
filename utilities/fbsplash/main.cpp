// fbsplash: shows one of the two built-in pictures; takes no arguments.
#include "fbsplash.h"
#include "frame.h"
#if SYSUTIL_HAVE_DEVSEAM
#include "devseam_ops.h"
#endif

int main() {
  SysOps ops = sysops_Real();
#if SYSUTIL_HAVE_DEVSEAM
  sysops_UseDeviceSeam(ops);
#endif
  return fbsplash_Run(ops, SplashPictures{kSplashPictureA, kSplashPictureB});
}
