// hotplugd: started by the kernel's hot-plug mechanism with the event's subsystem
// ("gadget", "power_off") as its one argument and the action in ACTION. Each answer
// runs in a forked child so the agent returns at once.
//
// The exit statuses are the agent's interface to the hot-plug scripts and are kept as
// they are: a gadget addition reports 1, a removal 0, a power-off event 1, and a
// word that matches nothing 1.
//
// Every utility links into one library, so the agent's names live in the `hotplugd`
// namespace and keep their documented names there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sysops.h"

namespace hotplugd {

// A handler returns the status its process ends with; in a forked child it is the
// child's status (main returns it).
using Handler = int (*)(const SysOps& ops);

struct Entry {
  const char* name;  // null ends the table
  Handler handler;
};

// The argument's subsystem: "gadget", "power_off".
extern const Entry CommandTable[];
// ACTION of a gadget event: "add", "remove".
extern const Entry GadgetActionTable[];
// ACTION of a power_off event: "change", "remove".
extern const Entry PowerOffActionTable[];

// The first entry whose name begins with `word` (an empty word matches the first
// entry); its handler's result, or 1 when nothing matches.
int DispatchAction(const SysOps& ops, const char* word, const Entry* table);

// ACTION over GadgetActionTable / PowerOffActionTable; 1 when ACTION is unset.
int GadgetEvent(const SysOps& ops);
int PowerOffEvent(const SysOps& ops);
int GadgetAdd(const SysOps& ops);
int GadgetRemove(const SysOps& ops);
int PowerOffChange(const SysOps& ops);
int PowerOffRemove(const SysOps& ops);

// The whole program: argc/argv as main gets them.
int Main(const SysOps& ops, int argc, char* const argv[]);

// Operations that no event reaches. Each forks; the parent returns 0 at once, the
// child returns 0 after a failed exec (its caller exits with it).
int LoadModule(const SysOps& ops, const char* module);
int MountVfatDevice(const SysOps& ops, const char* device, const char* directory);
int UmountForce(const SysOps& ops, const char* directory);
// The short empty counting loop before a mount.
void BusyDelay();

// Replaces every `from` by `to` up to the first NUL, LF or CR.
void ReplaceCharInLine(char* line, char from, char to);

inline constexpr size_t kSplitMaxWords = 128;
inline constexpr size_t kSplitTextBytes = 128;

// A line split at spaces: the count, a pointer to each word, each word's first
// character, and the words copied NUL-terminated into one 128-byte area.
struct SplitTable {
  size_t count;
  const char* words[kSplitMaxWords];
  char firstChars[kSplitMaxWords];
  char text[kSplitTextBytes];
};

// Splits `line` at spaces, stopping at NUL or LF, into at most 128 words, in the
// program's one static table (each call overwrites it). A word that no longer fits
// the text area ends the split (the words before it are kept).
const SplitTable& SplitWords(const char* line);

}  // namespace hotplugd
