// The real system operations, and the printf helper shared by every program.
#include "sysops.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <syslog.h>
#include <csignal>
#include <unistd.h>

#include <string>

#if SYSUTIL_HAVE_ORVOPATH
#include "orvopath.h"
#endif

// Every Real slot that takes a path passes it through here first. On a desktop build, tests then
// touch files under the test root rather than the console's own. Shell commands are not mapped.
std::string sysops_MapPath(const char* consolePath) {
#if SYSUTIL_HAVE_ORVOPATH
  return OrvoPath(consolePath);
#else
  return consolePath;
#endif
}

// Formats twice. The first pass, with a null buffer, only measures and uses a copy of the va_list,
// because a list read once cannot be read again. The second pass writes into a string one byte
// longer, for the NUL. Example: "%d" with 42 gives n = 2, a 3-byte buffer, then length 2.
void sysops_Printf(const SysOps& ops, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A negative count is a formatting error, and nothing is printed then.
  if (n >= 0) {
    std::string text(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(text.data(), text.size(), format, args);
    // Drops the extra NUL from the length; c_str still ends the text at the same place.
    text.resize(static_cast<size_t>(n));
    ops.print(ops.ctx, text.c_str());
  }
  va_end(args);
}

namespace {

int RealRunShell(void*, const char* command) { return system(command); }

int RealExecProgram(void*, const char* path, char* const argv[]) {
  return execv(sysops_MapPath(path).c_str(), argv);
}

pid_t RealForkProcess(void*) { return fork(); }

int RealKillProcess(void*, pid_t pid, int signal) { return kill(pid, signal); }

void RealLogInfo(void*, const char* message) { syslog(LOG_INFO, "%s", message); }

int RealOpenFile(void*, const char* path, int flags) {
  return open(sysops_MapPath(path).c_str(), flags);
}

int RealCloseFile(void*, int fd) { return close(fd); }

// The count is not passed on: ioctl receives only the pointer.
int RealIoctlWords(void*, int fd, unsigned long request, int32_t* words, size_t) {
  // A null words sends the bare request, as fbsplash does with its last GPIO request.
  if (words == nullptr) {
    return ioctl(fd, request);
  }
  return ioctl(fd, request, words);
}

void* RealMapMemory(void*, size_t length, int fd, off_t offset) {
  void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  // Mapped to null so callers test one value whichever table they were given.
  return address == MAP_FAILED ? nullptr : address;
}

int RealUnmapMemory(void*, void* address, size_t length) { return munmap(address, length); }

SysPathKind RealPathKind(void*, const char* path) {
  struct stat st;
  // lstat reports a link to a directory as kSysPathOther. Any failure, not only a missing path,
  // reports kSysPathMissing.
  if (lstat(sysops_MapPath(path).c_str(), &st) != 0) {
    return kSysPathMissing;
  }
  return S_ISDIR(st.st_mode) ? kSysPathDirectory : kSysPathOther;
}

int RealMakeDir(void*, const char* path, mode_t mode) {
  return mkdir(sysops_MapPath(path).c_str(), mode);
}

int RealChangeDir(void*, const char* path) { return chdir(sysops_MapPath(path).c_str()); }

FILE* RealOpenText(void*, const char* path) { return fopen(sysops_MapPath(path).c_str(), "r"); }

void RealCloseText(void*, FILE* stream) { fclose(stream); }

void RealSyncDisks(void*) { sync(); }

void RealSleepSeconds(void*, unsigned seconds) { sleep(seconds); }

void RealSleepMillis(void*, unsigned milliseconds) {
  // Converted to microseconds, e.g. 100 ms becomes 100000.
  usleep(static_cast<useconds_t>(milliseconds) * 1000u);
}

void RealPrint(void*, const char* text) {
  fputs(text, stdout);
  fflush(stdout);
}

const char* RealGetEnv(void*, const char* name) { return getenv(name); }

}  // namespace

SysOps sysops_Real() {
  // Value-initialised, so the INI slots this table leaves unset are null until menureturn fills
  // them.
  SysOps ops{};
  ops.ctx = nullptr;
  ops.runShell = RealRunShell;
  ops.execProgram = RealExecProgram;
  ops.forkProcess = RealForkProcess;
  ops.killProcess = RealKillProcess;
  ops.logInfo = RealLogInfo;
  ops.openFile = RealOpenFile;
  ops.closeFile = RealCloseFile;
  ops.ioctlWords = RealIoctlWords;
  ops.mapMemory = RealMapMemory;
  ops.unmapMemory = RealUnmapMemory;
  ops.pathKind = RealPathKind;
  ops.makeDir = RealMakeDir;
  ops.changeDir = RealChangeDir;
  ops.openText = RealOpenText;
  ops.closeText = RealCloseText;
  ops.syncDisks = RealSyncDisks;
  ops.sleepSeconds = RealSleepSeconds;
  ops.sleepMillis = RealSleepMillis;
  ops.print = RealPrint;
  ops.getEnv = RealGetEnv;
  return ops;
}
