// The engine's assertion line. An engine assertion never stops the program: it prints one
// line naming the module path and a line number, and the caller then returns its failure
// value or goes on, as its contract says.
#pragma once

#include <cstdio>

// Prints "QV_ASSERT(<module path>,<line>)\n" on standard output.
#define QV_ASSERT(modulePath, lineNumber) \
    std::printf("QV_ASSERT(%s,%d)\n", (modulePath), static_cast<int>(lineNumber))
