// The headless host: the whole porting layer (qvwa_*) without a window. Memory is the process
// heap, files are real files, the display is an RGB565 buffer (with an optional alpha plane),
// the timer is a virtual clock (the runner fires the next frame at once and moves the clock by
// the interval the engine armed), trace goes to standard output, error reports to standard
// error, the date is a fixed test clock (UTC), clipboard and capabilities give fixed answers
// and sound calls are recorded. The host context word is the HeadlessHost record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "device_font_core.h"

// The system font when none is named: NanumGothic of the fonts-nanum package.
constexpr const char* HEADLESS_DEFAULT_FONT = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

struct HeadlessHost {
    // Display.
    int16_t width = 320;
    int16_t height = 240;
    bool withAlpha = false;
    std::vector<uint16_t> pixels;
    std::vector<uint8_t> alpha;
    // Virtual clock and the one-shot timer.
    uint32_t clock = 1;
    bool timerArmed = false;
    uint32_t timerDue = 0;
    // Output.
    bool printTraces = true;
    FILE* traceOut = stdout;
    FILE* errorOut = stderr;
    std::vector<std::string> traces;
    std::vector<std::pair<int32_t, std::string>> errors;   // messages as the engine gave them
    std::vector<std::string> soundLog;
    uint32_t updates = 0;
    // Blocks the engine heap grew by (bytes held now and the most held at once).
    std::unordered_map<void*, uint32_t> heapBlocks;  // block -> size
    uint64_t heapGrowth = 0;
    uint64_t heapGrowthPeak = 0;
    uint16_t nextSoundId = 0;
    uint16_t nextStreamId = 0;
    // Device fonts: empty (no library) until headless_openFont; then text fields draw with it.
    HostFontState font{nullptr, 0, nullptr, 0};
    int32_t fontCounter = 0;
    // The folder for the engine's temporary files (HTTP downloads), ending in "/"; empty: the
    // engine's default (swf_temp/ under the working folder).
    std::string tempDir;
};

// Sizes the frame buffer (and alpha plane) for the host's width and height.
void headless_prepareDisplay(HeadlessHost* host);
// Sets the fixed date that the clock-record calls report (seconds since 1970, UTC; they take
// no host context, so the setting is process-wide). 1700000000 until set.
void headless_setEpoch(uint32_t seconds);
// Opens the font file for device text (false when it does not open: text then draws nothing).
bool headless_openFont(HeadlessHost* host, const char* path);
// Lets go of the font.
void headless_closeFont(HeadlessHost* host);
// Fires the armed timer: the clock jumps to its due time. false when no timer is armed (the
// movie stopped or never started).
bool headless_fireTimer(HeadlessHost* host);
