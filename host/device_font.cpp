// The console host's device fonts: the porting-layer font calls over the shared device-font
// service with the one system face of g_font, and the overlay's drawers over SDL surfaces. The
// font engine is entered only from the thread that holds g_hostLock.
#include "device_font.h"

#include <cstdint>

#include "charset.h"
#include "host_state.h"
#include "porting_host.h"

HostFontState g_font = {nullptr, 0, nullptr, 0};

int32_t qvwa_fontSelect(QvHostContext host, const char*, int16_t size, uint32_t style, uint32_t,
                        uint32_t, uint32_t) {
    DevInfo* dev = static_cast<DevInfo*>(host);
    // g_font is updated even when host is null; a valid host gets a new number on each call, and
    // nothing keeps these numbers, since qvwa_fontRelease does nothing.
    DeviceFontSelect(&g_font, size, style);
    if (dev == nullptr) return -1;
    return ++dev->fontCounter;
}

void qvwa_fontRelease(QvHostContext, int32_t) {}

int32_t qvwa_fontMeasureText(QvHostContext, const char*, const uint16_t* text, int32_t count,
                             int32_t, int16_t limit, uint16_t* fit, uint16_t* width,
                             uint16_t* lineHeight) {
    // The call always reports 1, and the results come only through fit, width and lineHeight.
    DeviceFontMeasure(&g_font, text, count, limit, fit, width, lineHeight);
    return 1;
}

int32_t qvwa_fontRenderText(QvHostContext, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                            uintptr_t, uintptr_t, uintptr_t) {
    return 1;
}

// The engine's values stay as it set them (0): this host reports no metrics.
void qvwa_fontGetMetrics(QvHostContext, int32_t*, int32_t*) {}

int32_t qvwa_fontDrawText(QvHostContext host, const TextDrawRecord* record) {
    // A null host draws nothing but still returns 1.
    if (host == nullptr) return 1;
    return DeviceFontDrawRecord(&g_font, record);
}

void DrawUcs2Text(SDL_Surface* surface, TextBox box, const uint16_t* text, uint8_t red,
                  uint8_t green, uint8_t blue, int32_t pixelWidth, int32_t pixelHeight,
                  uint32_t style, int32_t effect) {
    if (surface == nullptr || surface->format == nullptr) return;
    // The row length in pixels comes from pitch / bytes per pixel: a pitch of 1280 with 4 bytes
    // gives 320.
    int32_t bpp = surface->format->BytesPerPixel;
    if (bpp <= 0) return;
    DeviceFontDrawUcs2(&g_font, surface->pixels, surface->pitch / bpp, surface->h, bpp, box, text, red, green,
                       blue, pixelWidth, pixelHeight, style, effect);
}

void DrawUtf8Text(SDL_Surface* surface, TextBox box, const char* text, uint8_t red, uint8_t green,
                  uint8_t blue, int32_t pixelWidth, int32_t pixelHeight, uint32_t style,
                  int32_t effect, const char* encoding) {
    if (text == nullptr || surface == nullptr) return;
    // ConvertToUcs2 writes at most FONT_TEXT_BUFFER_BYTES / 2 - 1 units and a 0, so longer text is
    // cut short there.
    uint16_t buffer[FONT_TEXT_BUFFER_BYTES / 2] = {};
    ConvertToUcs2(buffer, reinterpret_cast<const uint8_t*>(text), FONT_TEXT_BUFFER_BYTES, encoding);
    DrawUcs2Text(surface, box, buffer, red, green, blue, pixelWidth, pixelHeight, style, effect);
}

SDL_Surface* RenderTextSurface(const char* text, uint8_t red, uint8_t green, uint8_t blue,
                               int32_t size, uint32_t style) {
    if (text == nullptr || g_font.library == nullptr) return nullptr;
    uint16_t buffer[FONT_TEXT_BUFFER_BYTES / 2] = {};
    // A null encoding picks UTF-8 for well-formed text and the language setting otherwise.
    ConvertToUcs2(buffer, reinterpret_cast<const uint8_t*>(text), FONT_TEXT_BUFFER_BYTES, nullptr);
    VF5_Size* vs = vf5_OpenSize(g_font.library, g_font.face, FontClampSize(size), FontClampSize(size), style, 0, 0);
    if (vs == nullptr) return nullptr;
    int32_t n = vf5_StrLen16(buffer);
    int32_t w = vf5_GetStringWidth(g_font.library, vs, buffer, n);
    int32_t h = vf5_GetLineHeight(vs, vs->pixelHeight);
    // A negative width becomes 0, so the surface is never less than 3 px wide.
    if (w < 0) w = 0;
    // The surface is 3 px wider and 2 px taller than the measured text, 32-bit with no alpha mask;
    // the caller owns it.
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w + 3, h + 2, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    if (s == nullptr) return nullptr;
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, red, green, blue));
    DrawUcs2Text(s, TextBox{0, 0, static_cast<int16_t>(w + 3), static_cast<int16_t>(h + 2)}, buffer,
                 red, green, blue, size, size, style, 0);
    return s;
}
