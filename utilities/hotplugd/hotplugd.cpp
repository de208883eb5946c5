/*
 * Implements the agent as tables of name and handler, each ended by a null name. Main matches its
 * argument against CommandTable, and the event handler matches ACTION against its own table. Each
 * action handler forks so the work runs in the child while the parent returns its status. The
 * other helpers follow the same fork pattern or edit caller text. SplitWords keeps its result in
 * one static table.
 */
#include "hotplugd.h"

#include <csignal>
#include <cstring>

namespace hotplugd {

namespace {

const char kGadgetScript[] = "/etc/hotplug/gadget.sh";
const char kUngadgetScript[] = "/etc/hotplug/ugadget.sh";
const char kFlushCacheCommand[] = "/usr/orvo/flushcache /dev/ubiblock0";
const char kKillUsbConnectCommand[] =
    "ps -ef | grep usbconnect.kze | awk '{print $1}' | xargs kill -9";
const char kExecFailedMessage[] = ".....error debug..........";
const char kForkFailedMessage[] = "fork failed.";

// Rounds of the empty counting loop before a mount.
constexpr int32_t kBusyDelayRounds = 7;

// execv with the argument list {path, NULL}.
void ExecScript(const SysOps& ops, const char* path) {
  // argv[0] is the script path itself, and the list ends with the null that execv needs.
  char* argv[] = {const_cast<char*>(path), nullptr};
  ops.execProgram(ops.ctx, path, argv);
}

// A missing ACTION returns 1 without dispatching. An empty ACTION matches the first entry of the
// table.
int DispatchActionFromEnv(const SysOps& ops, const Entry* table) {
  const char* action = ops.getEnv(ops.ctx, "ACTION");
  if (action == nullptr) {
    return 1;
  }
  return DispatchAction(ops, action, table);
}

}  // namespace

const Entry CommandTable[] = {
    {"gadget", GadgetEvent},
    {"power_off", PowerOffEvent},
    {nullptr, nullptr},
};

const Entry GadgetActionTable[] = {
    {"add", GadgetAdd},
    {"remove", GadgetRemove},
    {nullptr, nullptr},
};

const Entry PowerOffActionTable[] = {
    {"change", PowerOffChange},
    {"remove", PowerOffRemove},
    {nullptr, nullptr},
};

// Compares only strlen(word) characters, so a word matches any entry it is a prefix of. For
// example, "rem" picks "remove", while "addx" matches nothing because "add" ends first. The scan
// stops at the null name.
int DispatchAction(const SysOps& ops, const char* word, const Entry* table) {
  size_t length = strlen(word);
  for (const Entry* entry = table; entry->name != nullptr; ++entry) {
    if (strncmp(entry->name, word, length) == 0) {
      return entry->handler(ops);
    }
  }
  return 1;
}

int GadgetEvent(const SysOps& ops) { return DispatchActionFromEnv(ops, GadgetActionTable); }

int PowerOffEvent(const SysOps& ops) {
  return DispatchActionFromEnv(ops, PowerOffActionTable);
}

int GadgetAdd(const SysOps& ops) {
  ops.logInfo(ops.ctx, "gadget_add++++++++++++++call\n");
  // The parent returns 1 at once. The child becomes the gadget script and logs only when exec
  // fails, then returns 0 as its own exit status.
  pid_t pid = ops.forkProcess(ops.ctx);
  if (pid < 0) {
    ops.logInfo(ops.ctx, kForkFailedMessage);
    return 1;
  }
  if (pid == 0) {
    ExecScript(ops, kGadgetScript);
    ops.logInfo(ops.ctx, kExecFailedMessage);
    return 0;
  }
  return 1;
}

int GadgetRemove(const SysOps& ops) {
  ops.logInfo(ops.ctx, "gadget_remove++++++++++++++call\n");
  pid_t pid = ops.forkProcess(ops.ctx);
  if (pid < 0) {
    ops.logInfo(ops.ctx, kForkFailedMessage);
    return 0;
  }
  if (pid == 0) {
    // The child first kills usbconnect through the shell pipeline, then execs the ungadget script.
    // The parent's 0 is the removal status.
    ops.runShell(ops.ctx, kKillUsbConnectCommand);
    ExecScript(ops, kUngadgetScript);
    ops.logInfo(ops.ctx, kExecFailedMessage);
    return 0;
  }
  return 0;
}

int PowerOffChange(const SysOps& ops) {
  pid_t pid = ops.forkProcess(ops.ctx);
  if (pid < 0) {
    ops.logInfo(ops.ctx, kForkFailedMessage);
    return 1;
  }
  if (pid == 0) {
    // Pid -1 sends SIGQUIT to every process the caller may signal. The child then flushes the
    // block cache, and both processes return 1.
    ops.killProcess(ops.ctx, -1, SIGQUIT);
    ops.runShell(ops.ctx, kFlushCacheCommand);
  }
  return 1;
}

int PowerOffRemove(const SysOps& ops) {
  pid_t pid = ops.forkProcess(ops.ctx);
  // There is no fork-failure branch: a -1 result takes the parent's path and returns 1.
  if (pid == 0) {
    ops.runShell(ops.ctx, "sync");
    ops.runShell(ops.ctx, kFlushCacheCommand);
  }
  return 1;
}

int Main(const SysOps& ops, int argc, char* const argv[]) {
  if (argc != 2) {
    ops.logInfo(ops.ctx, ".....error.........");
    return 1;
  }
  return DispatchAction(ops, argv[1], CommandTable);
}

int LoadModule(const SysOps& ops, const char* module) {
  ops.logInfo(ops.ctx, ".....load module..........");
  pid_t pid = ops.forkProcess(ops.ctx);
  if (pid == 0) {
    char* argv[] = {const_cast<char*>("/sbin/modprobe"), const_cast<char*>(module), nullptr};
    ops.execProgram(ops.ctx, "/sbin/modprobe", argv);
  }
  return 0;
}

void BusyDelay() {
  for (int32_t round = 0; round < kBusyDelayRounds; ++round) {
    __asm__ volatile("" ::: "memory");  // keeps the empty loop from being removed
  }
}

int MountVfatDevice(const SysOps& ops, const char* device, const char* directory) {
  BusyDelay();
  pid_t pid = ops.forkProcess(ops.ctx);
  if (pid == 0) {
    char* argv[] = {const_cast<char*>("/bin/mount"),
                    const_cast<char*>("-t"),
                    const_cast<char*>("vfat"),
                    const_cast<char*>("-o"),
                    const_cast<char*>("codepage=949,iocharset=cp949"),
                    const_cast<char*>(device),
                    const_cast<char*>(directory),
                    nullptr};
    ops.execProgram(ops.ctx, "/bin/mount", argv);
  }
  return 0;
}

int UmountForce(const SysOps& ops, const char* directory) {
  pid_t pid = ops.forkProcess(ops.ctx);
  if (pid == 0) {
    char* argv[] = {const_cast<char*>("/bin/umount"), const_cast<char*>("-f"),
                    const_cast<char*>(directory), nullptr};
    ops.execProgram(ops.ctx, "/bin/umount", argv);
  }
  return 0;
}

void ReplaceCharInLine(char* line, char from, char to) {
  // Stops at NUL, LF or CR, so the line ending is never replaced, even when it equals from.
  for (char* p = line; *p != '\0' && *p != '\n' && *p != '\r'; ++p) {
    if (*p == from) {
      *p = to;
    }
  }
}

const SplitTable& SplitWords(const char* line) {
  // The returned reference stays valid only until the next call, which overwrites it. Concurrent
  // calls share the table.
  static SplitTable table;
  SplitTable* out = &table;
  out->count = 0;
  size_t used = 0;
  const char* p = line;
  while (out->count < kSplitMaxWords) {
    while (*p == ' ') {
      ++p;
    }
    if (*p == '\0' || *p == '\n') {
      break;
    }
    const char* start = p;
    while (*p != '\0' && *p != '\n' && *p != ' ') {
      ++p;
    }
    size_t length = static_cast<size_t>(p - start);
    // The word and its NUL must fit what is left of the text area.
    if (length + 1 > kSplitTextBytes - used) {
      break;
    }
    // Example: "ls -l" stores "ls\0-l\0" in the first 6 bytes, so used ends at 6 and the words
    // point at text+0 and text+3.
    char* word = out->text + used;
    memcpy(word, start, length);
    word[length] = '\0';
    used += length + 1;
    out->words[out->count] = word;
    out->firstChars[out->count] = word[0];
    ++out->count;
  }
  return table;
}

}  // namespace hotplugd
