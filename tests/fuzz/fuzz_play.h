// Plays bytes as a movie on the headless host, quietly, for the movie-level fuzz targets: created
// from memory, started, then frame steps until the count is reached, the movie stops or the
// engine reports an error (as swfrun does). The device font is opened once per process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz_scratch.h"

// baseUrl: the movie's own URL ("file:///folder/movie.swf"), the base of its relative loads and
// shared-object files; null gives none.
void fuzz_playMovie(const uint8_t* data, size_t size, uint32_t frames, const char* baseUrl = nullptr);
