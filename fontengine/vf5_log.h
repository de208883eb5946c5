// Font-engine diagnostics: every message goes to standard output and to the
// file vf5.debug.txt in the current folder, which the first message of a run
// creates (mode "w"). Messages carry their own prefix and line end.
#pragma once

#include <cstdint>

// Exit status of the fatal writer (the shell sees 773 & 255 = 5 on Linux).
inline constexpr int kVf5FatalExitStatus = 773;
// Each writer formats into a buffer of this size; longer messages are cut.
inline constexpr int kVf5LogBufferSize = 8192;

// Writes the message; returns the result of flushing the file.
int vf5_DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the message, then ends the process with status 773.
[[noreturn]] void vf5_FatalPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Same as vf5_DebugPrint with a buffer of its own (used by the decomposer).
int vf5_TracePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Pointers in messages are printed with %x as their low 32 bits: the console's
// documented 32-bit form, and defined behaviour on a 64-bit build.
inline unsigned vf5_LogPtr(const void* p) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) & 0xFFFFFFFFu);
}
