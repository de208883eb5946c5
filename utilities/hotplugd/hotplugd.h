// hotplugd: started by the kernel's hot-plug mechanism with the event's subsystem
// ("gadget", "power_off") as its one argument and the action in ACTION. Each answer
// runs in a forked child so the agent returns at once.
//
// The exit statuses are the agent's interface to the hot-plug scripts and are kept as
// they are: a gadget addition reports 1, a removal 0, a power-off event 1, and a
// word that matches nothing 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sysops.h"

// A handler returns the status its process ends with; in a forked child it is the
// child's status (main returns it).
using HotplugHandler = int (*)(const SysOps& ops);

struct HotplugEntry {
  const char* name;  // null ends the table
  HotplugHandler handler;
};

extern const HotplugEntry kCommandTable[];
extern const HotplugEntry kGadgetActionTable[];
extern const HotplugEntry kPowerOffActionTable[];

// The first entry whose name begins with `word` (an empty word matches the first
// entry); its handler's result, or 1 when nothing matches.
int hotplugd_DispatchAction(const SysOps& ops, const char* word, const HotplugEntry* table);

int hotplugd_GadgetEvent(const SysOps& ops);
int hotplugd_PowerOffEvent(const SysOps& ops);
int hotplugd_GadgetAdd(const SysOps& ops);
int hotplugd_GadgetRemove(const SysOps& ops);
int hotplugd_PowerOffChange(const SysOps& ops);
int hotplugd_PowerOffRemove(const SysOps& ops);

// The whole program: argc/argv as main gets them.
int hotplugd_Main(const SysOps& ops, int argc, char* const argv[]);

// Helpers that no event reaches. Each forks; the parent returns 0 at once, the child
// returns 0 after a failed exec.
int hotplugd_LoadModule(const SysOps& ops, const char* module);
int hotplugd_MountVfatDevice(const SysOps& ops, const char* device, const char* directory);
int hotplugd_UmountForce(const SysOps& ops, const char* directory);
void hotplugd_BusyDelay();

// Replaces every `from` by `to` up to the first NUL, LF or CR.
void hotplugd_ReplaceCharInLine(char* line, char from, char to);

inline constexpr size_t kSplitMaxWords = 128;
inline constexpr size_t kSplitTextBytes = 128;

// A line split at spaces: the count, each word's first character, and the words
// copied NUL-terminated into one 128-byte area.
struct SplitLine {
  size_t count;
  const char* words[kSplitMaxWords];
  char firstChars[kSplitMaxWords];
  char text[kSplitTextBytes];
};

// Splits `line` at spaces, stopping at NUL or LF, into at most 128 words. A word
// that no longer fits the text area ends the split (the words before it are kept).
void hotplugd_SplitWords(const char* line, SplitLine* out);
