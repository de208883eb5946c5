// Device fonts over the font engine. The canvas wraps the target surface's pixels only for the
// duration of one string; the font engine is entered only from the thread that holds g_hostLock.
#include "device_font.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "charset.h"
#include "host_state.h"
#include "porting_host.h"

HostFontState g_font = {nullptr, 0, nullptr, 0};

namespace {

constexpr int32_t kCanvasRgb565 = 3;
constexpr int32_t kCanvas24 = 5;
constexpr int32_t kCanvas32 = 4;
constexpr int32_t kBoxMargin = 2;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kUnits = FONT_TEXT_BUFFER_BYTES / 2;

int32_t ClampSize(int32_t size) {
    if (size > FONT_SIZE_MAX) return FONT_SIZE_MAX;
    if (size < FONT_SIZE_MIN) return FONT_SIZE_MIN;
    return size;
}

// Expands a 5- or 6-bit channel to 8 bits.
uint8_t Expand(uint32_t v, int bits) {
    return static_cast<uint8_t>((v << (8 - bits)) | (v >> (2 * bits - 8)));
}

// Whether a NUL-terminated text is well-formed UTF-8 (2- and 3-byte forms; the font engine takes
// no characters beyond U+FFFF).
bool IsUtf8(const uint8_t* s) {
    while (*s != 0) {
        uint8_t c = *s;
        int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 1 : (c & 0xF0) == 0xE0 ? 2 : -1;
        if (n < 0) return false;
        ++s;
        for (int i = 0; i < n; ++i, ++s) {
            if ((*s & 0xC0) != 0x80) return false;
        }
    }
    return true;
}

}  // namespace

uint32_t FontStyleValue(uint32_t styleWord) {
    if (styleWord & FONT_STYLE_ITALIC) return FONT_VALUE_ITALIC;
    if (styleWord & FONT_STYLE_BOLD) return FONT_VALUE_BOLD;
    return FONT_VALUE_PLAIN;
}

int32_t qvwa_fontSelect(QvHostContext host, const char*, int16_t size, uint32_t style, uint32_t,
                        uint32_t, uint32_t) {
    DevInfo* dev = static_cast<DevInfo*>(host);
    g_font.style = FontStyleValue(style);
    int32_t px = ClampSize(size);
    if (g_font.library != nullptr) {
        g_font.size = vf5_OpenSize(g_font.library, g_font.face, px, px, g_font.style, 0, 0);
    }
    if (dev == nullptr) return -1;
    return ++dev->fontCounter;
}

void qvwa_fontRelease(QvHostContext, int32_t) {}

int32_t qvwa_fontMeasureText(QvHostContext, const char*, const uint16_t* text, int32_t count,
                             int32_t, int16_t limit, uint16_t* fit, uint16_t* width,
                             uint16_t* lineHeight) {
    int32_t line = 0;
    int32_t w = -1;
    if (g_font.size != nullptr) {
        line = vf5_GetLineHeight(g_font.size, g_font.size->pixelHeight);
        if (text != nullptr && count > 0) w = vf5_GetStringWidth(g_font.library, g_font.size, text, count);
        else w = 0;
    }
    if (lineHeight != nullptr) *lineHeight = static_cast<uint16_t>(line);
    // A zero line height (no size instance) fits nothing instead of dividing by zero.
    if (fit != nullptr) *fit = static_cast<uint16_t>(line > 0 ? limit / line : 0);
    if (width != nullptr) *width = static_cast<uint16_t>(w);
    return 1;
}

int32_t qvwa_fontRenderText(QvHostContext, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                            uintptr_t, uintptr_t, uintptr_t) {
    return 1;
}

void qvwa_fontGetMetrics(QvHostContext, int32_t*, int32_t*) {}

int32_t qvwa_fontDrawText(QvHostContext host, const TextDrawRecord* record) {
    DevInfo* dev = static_cast<DevInfo*>(host);
    if (record == nullptr || dev == nullptr || record->text == nullptr || g_font.size == nullptr) return 1;
    // The run is cut at the canvas's right edge (less the drawer's 2-pixel margin).
    int32_t w = record->width - record->x;
    int32_t h = record->height - record->y;
    TextBox box{static_cast<int16_t>(record->x), static_cast<int16_t>(record->y),
                static_cast<int16_t>(w < 0 ? 0 : w > INT16_MAX ? INT16_MAX : w),
                static_cast<int16_t>(h < 0 ? 0 : h > INT16_MAX ? INT16_MAX : h)};
    int32_t ph = g_font.size->pixelHeight;
    int32_t size = ClampSize(vf5_GetAscent(g_font.size, ph) + vf5_GetDescent(g_font.size, ph));
    uint32_t c = record->color;
    uint8_t r = Expand((c >> 11) & 0x1F, 5);
    uint8_t g = Expand((c >> 5) & 0x3F, 6);
    uint8_t b = Expand(c & 0x1F, 5);
    if (record->encoding == DEVICE_TEXT_16BIT) {
        DrawUcs2Text(dev->screen, box, static_cast<const uint16_t*>(record->text), r, g, b, size, size,
                     g_font.style, 0);
        return 1;
    }
    const char* src = static_cast<const char*>(record->text);
    if (IsUtf8(reinterpret_cast<const uint8_t*>(src))) {
        DrawUtf8Text(dev->screen, box, src, r, g, b, size, size, g_font.style, 0, "UTF-8");
        return 1;
    }
    // Older movies keep CP949 bytes: through the module's own converter.
    std::vector<uint8_t> utf8(3 * std::strlen(src) / 2 + 2);
    Cp949ToUtf8(utf8.data(), reinterpret_cast<const uint8_t*>(src));
    DrawUtf8Text(dev->screen, box, reinterpret_cast<const char*>(utf8.data()), r, g, b, size, size,
                 g_font.style, 0, "UTF-8");
    return 1;
}

void DrawUcs2Text(SDL_Surface* surface, TextBox box, const uint16_t* text, uint8_t red,
                  uint8_t green, uint8_t blue, int32_t pixelWidth, int32_t pixelHeight,
                  uint32_t style, int32_t effect) {
    if (text == nullptr || surface == nullptr || g_font.library == nullptr) return;
    uint16_t buffer[kUnits] = {};
    uint32_t n = 0;
    while (n + 1 < kUnits && text[n] != 0) {
        buffer[n] = text[n];
        ++n;
    }
    VF5_Size* size = vf5_OpenSize(g_font.library, g_font.face, ClampSize(pixelWidth),
                                  ClampSize(pixelHeight), style & ~FONT_STYLE_UNDERLINE, 0, effect);
    if (size == nullptr) return;
    int32_t bpp = surface->format->BytesPerPixel;
    int32_t format = bpp == 2 ? kCanvasRgb565 : bpp == 3 ? kCanvas24 : bpp == 4 ? kCanvas32 : -1;
    if (format < 0) return;
    if (vf5_CreateCanvas(g_font.library, surface->pitch / bpp, surface->h, format, surface->pixels) != 0) return;
    int32_t len = vf5_StrLen16(buffer);
    if (len > 0) {
        int32_t fit = vf5_GetFitLength(box.w - kBoxMargin, g_font.library, size, buffer, len);
        vf5_SetColor(g_font.library, kOpaque | (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue);
        vf5_DrawString(g_font.library, size, box.x, box.y, buffer, fit / 2);
    }
    vf5_FreeCanvas(g_font.library->canvas);
    g_font.library->canvas = nullptr;
}

void DrawUtf8Text(SDL_Surface* surface, TextBox box, const char* text, uint8_t red, uint8_t green,
                  uint8_t blue, int32_t pixelWidth, int32_t pixelHeight, uint32_t style,
                  int32_t effect, const char* encoding) {
    if (text == nullptr || surface == nullptr) return;
    uint16_t buffer[kUnits] = {};
    ConvertToUcs2(buffer, reinterpret_cast<const uint8_t*>(text), FONT_TEXT_BUFFER_BYTES, encoding);
    DrawUcs2Text(surface, box, buffer, red, green, blue, pixelWidth, pixelHeight, style, effect);
}

SDL_Surface* RenderTextSurface(const char* text, uint8_t red, uint8_t green, uint8_t blue,
                               int32_t size, uint32_t style) {
    if (text == nullptr || g_font.library == nullptr) return nullptr;
    uint16_t buffer[kUnits] = {};
    ConvertToUcs2(buffer, reinterpret_cast<const uint8_t*>(text), FONT_TEXT_BUFFER_BYTES, nullptr);
    VF5_Size* vs = vf5_OpenSize(g_font.library, g_font.face, ClampSize(size), ClampSize(size), style, 0, 0);
    if (vs == nullptr) return nullptr;
    int32_t n = vf5_StrLen16(buffer);
    int32_t w = vf5_GetStringWidth(g_font.library, vs, buffer, n);
    int32_t h = vf5_GetLineHeight(vs, vs->pixelHeight);
    if (w < 0) w = 0;
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w + 3, h + 2, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    if (s == nullptr) return nullptr;
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, red, green, blue));
    DrawUcs2Text(s, TextBox{0, 0, static_cast<int16_t>(w + 3), static_cast<int16_t>(h + 2)}, buffer,
                 red, green, blue, size, size, style, 0);
    return s;
}
