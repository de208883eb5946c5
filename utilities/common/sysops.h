// The system operations the utilities act through.
//
// These programs run shell commands, signal every process, write physical memory,
// reset the clock and erase flash. Their logic never calls the system directly: it
// takes a SysOps table. `main` passes the real table (sysops_Real); tests pass a fake
// that records one transcript line per call and answers from a script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

#include <string>

// What lstat found at a path (symbolic links are not followed).
enum SysPathKind : int32_t {
  kSysPathMissing = 0,
  kSysPathDirectory = 1,
  kSysPathOther = 2,  // a file, a device node, a link...
};

// Every slot takes `ctx` first (null for the real table). Slots that mirror a libc
// call return what it returns unless noted.
struct SysOps {
  void* ctx;

  // system(3): status as system returns it. Callers: every program's shell commands.
  int (*runShell)(void* ctx, const char* command);
  // execv(3) with a null-terminated argument list; returns only on failure (-1).
  int (*execProgram)(void* ctx, const char* path, char* const argv[]);
  // fork(2): 0 in the child, the child's pid in the parent, -1 on failure.
  pid_t (*forkProcess)(void* ctx);
  // kill(2). Caller: hotplugd's power-off child (pid -1).
  int (*killProcess)(void* ctx, pid_t pid, int signal);
  // syslog(3) with LOG_INFO through the default facility; `message` is logged as is.
  void (*logInfo)(void* ctx, const char* message);

  // open(2) / close(2): a descriptor or -1.
  int (*openFile)(void* ctx, const char* path, int flags);
  int (*closeFile)(void* ctx, int fd);
  // ioctl(2). `words` points to `count` 32-bit values the driver reads or fills in;
  // a null `words` sends the request with no argument. Returns ioctl's result.
  int (*ioctlWords)(void* ctx, int fd, unsigned long request, int32_t* words, size_t count);
  // mmap(2) shared, readable and writable; null when refused (never MAP_FAILED).
  void* (*mapMemory)(void* ctx, size_t length, int fd, off_t offset);
  int (*unmapMemory)(void* ctx, void* address, size_t length);

  // lstat(2), reduced to what the programs ask.
  SysPathKind (*pathKind)(void* ctx, const char* path);
  int (*makeDir)(void* ctx, const char* path, mode_t mode);
  int (*changeDir)(void* ctx, const char* path);
  // fopen(path, "r") / fclose: a stream or null.
  FILE* (*openText)(void* ctx, const char* path);
  void (*closeText)(void* ctx, FILE* stream);

  void (*syncDisks)(void* ctx);
  void (*sleepSeconds)(void* ctx, unsigned seconds);
  void (*sleepMillis)(void* ctx, unsigned milliseconds);
  // Writes `text` to standard output (and flushes, so it keeps its place among the
  // output of the commands that follow).
  void (*print)(void* ctx, const char* text);
  // getenv(3): null when unset.
  const char* (*getEnv)(void* ctx, const char* name);

  // The console's INI library (menureturn). Results as the library gives them.
  int (*iniOpen)(void* ctx, const char* path);
  int (*iniWriteBool)(void* ctx, const char* section, const char* key, int value);
  int (*iniClose)(void* ctx);
};

// A console path as the real operations use it: unchanged on the console, placed
// under the test root (ORVO_ROOT) on a desktop when the path helper is built in.
std::string sysops_MapPath(const char* consolePath);

// printf into the print slot.
void sysops_Printf(const SysOps& ops, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The real operations. The INI slots are left null: only menureturn links the INI
// library, and its main fills them.
SysOps sysops_Real();
