// Recording stand-ins of the host's device-font calls for the test host and the headless
// runner, which have no font service yet (the program's own host serves them with the font
// engine). Metrics are simple and exact: the line height is the selected size, every character
// is half of it wide (at least 1 pixel), and the fitted count is how many whole characters fit
// in the width limit. Tests may change the character width and make calls fail through
// g_textFakeHost. Weak: a host that defines these calls replaces them.
#include <cstdint>
#include <string>

#include "fake_log.h"
#include "qv_font.h"

struct TextFakeHost {
    int32_t size = 12;           // the last selected size
    uint32_t style = 0;
    int32_t charWidth = 0;       // 0: half the size
    int32_t nextId = 0;
    int32_t failSelect = 0;      // 1: select answers -1
    int32_t failMeasure = 0;     // 1: measure answers -1
    uint32_t measures = 0;       // host measurements made
    uint32_t selects = 0;
    uint32_t releases = 0;
};
TextFakeHost g_textFakeHost;

[[gnu::weak]] int32_t qvwa_fontSelect(QvHostContext, const char*, int16_t size, uint32_t style, uint32_t, uint32_t,
                                      uint32_t)
{
    ++g_textFakeHost.selects;
    fake_record("qvwa_fontSelect " + std::to_string(size) + " " + std::to_string(style));
    if (g_textFakeHost.failSelect != 0) {
        return -1;
    }
    g_textFakeHost.size = size;
    g_textFakeHost.style = style;
    return ++g_textFakeHost.nextId;
}

[[gnu::weak]] void qvwa_fontRelease(QvHostContext, int32_t)
{
    ++g_textFakeHost.releases;
}

[[gnu::weak]] int32_t qvwa_fontMeasureText(QvHostContext, const char*, const uint16_t* text, int32_t count, int32_t,
                                           int16_t limit, uint16_t* fit, uint16_t* width, uint16_t* lineHeight)
{
    ++g_textFakeHost.measures;
    fake_record("qvwa_fontMeasureText " + std::to_string(count) + " " + std::to_string(limit));
    if (g_textFakeHost.failMeasure != 0) {
        return -1;
    }
    int32_t cw = g_textFakeHost.charWidth > 0 ? g_textFakeHost.charWidth : g_textFakeHost.size / 2;
    if (cw < 1) {
        cw = 1;
    }
    int32_t n = 0;
    while (text != nullptr && n < count) {
        ++n;
    }
    int32_t fitted = limit / cw;
    if (fitted > n) {
        fitted = n;
    }
    *fit = static_cast<uint16_t>(fitted < 0 ? 0 : fitted);
    *width = static_cast<uint16_t>(n * cw);
    *lineHeight = static_cast<uint16_t>(g_textFakeHost.size);
    return 1;
}

[[gnu::weak]] void qvwa_fontGetMetrics(QvHostContext, int32_t*, int32_t*) {}
