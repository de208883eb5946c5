// Debug, trace and fatal writers of the font engine (see vf5_log.h).
#include "vf5_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kLogFileName = "vf5.debug.txt";

// Shared by every writer; opened at the first message, never closed.
std::FILE* g_logFile = nullptr;

char g_debugBuffer[kVf5LogBufferSize];
char g_fatalBuffer[kVf5LogBufferSize];
char g_traceBuffer[kVf5LogBufferSize];

int WriteMessage(char* buffer, const char* format, va_list args) {
  va_list forFile;
  va_copy(forFile, args);
  std::vprintf(format, args);
  std::vsnprintf(buffer, kVf5LogBufferSize, format, forFile);
  va_end(forFile);
  if (g_logFile == nullptr) {
    g_logFile = std::fopen(kLogFileName, "w");
    if (g_logFile == nullptr) return EOF;  // stdout only; the next message retries
  }
  std::fputs(buffer, g_logFile);
  return std::fflush(g_logFile);
}

}  // namespace

int vf5_DebugPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = WriteMessage(g_debugBuffer, format, args);
  va_end(args);
  return r;
}

void vf5_FatalPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteMessage(g_fatalBuffer, format, args);
  va_end(args);
  std::exit(kVf5FatalExitStatus);
}

int vf5_TracePrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = WriteMessage(g_traceBuffer, format, args);
  va_end(args);
  return r;
}
