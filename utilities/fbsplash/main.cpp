// fbsplash: shows one of the two built-in pictures; takes no arguments.
#include "fbsplash.h"
#include "frame.h"

int main() {
  SysOps ops = sysops_Real();
  return fbsplash_Run(ops, SplashPictures{kSplashPictureA, kSplashPictureB});
}
