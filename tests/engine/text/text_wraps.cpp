// The host's device-font calls as the text-engine unit tests see them, wrapped at link time
// (extra.cmake): metrics simple and exact instead of a real font's. The line height is the
// selected size, every character is charWidth pixels wide (0: half the size, at least 1), and
// the fitted count is how many whole characters fit in the width limit. Tests change the
// character width and make calls fail through g_textFakeHost (text_fixture.h).
#include <cstdint>
#include <string>

#include "fake_log.h"
#include "text_fixture.h"

TextFakeHost g_textFakeHost;

extern "C" {

int32_t __wrap__Z15qvwa_fontSelectPvPKcsjjjj(QvHostContext, const char*, int16_t size, uint32_t style, uint32_t,
                                             uint32_t, uint32_t)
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

void __wrap__Z16qvwa_fontReleasePvi(QvHostContext, int32_t)
{
    ++g_textFakeHost.releases;
}

int32_t __wrap__Z20qvwa_fontMeasureTextPvPKcPKtiisPtS4_S4_(QvHostContext, const char*, const uint16_t* text,
                                                            int32_t count, int32_t, int16_t limit, uint16_t* fit,
                                                            uint16_t* width, uint16_t* lineHeight)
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
    int32_t n = text != nullptr && count > 0 ? count : 0;
    int32_t fitted = limit / cw;
    if (fitted > n) {
        fitted = n;
    }
    *fit = static_cast<uint16_t>(fitted < 0 ? 0 : fitted);
    *width = static_cast<uint16_t>(n * cw);
    *lineHeight = static_cast<uint16_t>(g_textFakeHost.size);
    return 1;
}

}  // extern "C"
