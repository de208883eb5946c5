// Stand-ins of the edit-text tests (link-time wraps): a fixed-width device font (every character
// charWidth pixels wide, the line as high as the selected size), the runs handed to the host's
// text drawer, the links opened, the onScroller events sent, word bounds over blanks, and the
// embedded-font layouts asked for.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct Actor;

struct DrawnRun {
    int32_t x;
    int32_t y;
    uint32_t colour;
    std::string text;       // ASCII view of the run's characters
    int32_t count;
    int32_t encoding;
    int32_t textLength;
    int32_t visibleCount;
    int32_t selectionStart;
    int32_t selectionEnd;
};

struct EditTextHost {
    int32_t charWidth = 6;
    int32_t size = 12;                  // the last selected size
    std::vector<DrawnRun> runs;
    std::vector<std::string> links;
    std::vector<const Actor*> scrollerEvents;
    int32_t scrollerAnswer = 1;
    std::vector<int32_t> wordQueries;
    // Embedded-font layouts asked for: {text, mode}; a failure to answer instead of laying out.
    std::vector<std::pair<std::string, int32_t>> outlineLayouts;
    int32_t outlineFailure = 0;
};
extern EditTextHost g_editHost;
