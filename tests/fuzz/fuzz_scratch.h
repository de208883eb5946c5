// Scratch files of the fuzz targets whose readers take a path.
#pragma once

#include <cstddef>
#include <cstdint>

// A fresh folder for this process's scratch files (made on first use, under TMPDIR or /tmp,
// removed when the process ends).
const char* fuzz_scratchFolder();
// Writes bytes to a file; false when it cannot be written.
bool fuzz_writeFile(const char* path, const uint8_t* data, size_t size);
