// Device fonts and text over the font engine: the porting layer's font functions and the one
// text drawer that both the engine's device-font text fields and the overlay use. One system face
// is loaded at start-up; each request picks a size instance of it.
#pragma once

#include <SDL/SDL.h>

#include <cstdint>

#include "vf5_api.h"

constexpr int32_t FONT_SIZE_MAX = 38;
constexpr int32_t FONT_SIZE_MIN = 1;
constexpr uint32_t FONT_TEXT_BUFFER_BYTES = 2048;
// Engine style word bits.
constexpr uint32_t FONT_STYLE_ITALIC = 1u << 0;
constexpr uint32_t FONT_STYLE_BOLD = 1u << 1;
constexpr uint32_t FONT_STYLE_UNDERLINE = 1u << 2;
// Font-engine style values.
constexpr uint32_t FONT_VALUE_PLAIN = 0;
constexpr uint32_t FONT_VALUE_BOLD = 1;
constexpr uint32_t FONT_VALUE_ITALIC = 2;
// Encodings of a text run: 8-bit characters (UTF-8 from SWF 6 on, CP949 in older movies) or
// 16-bit UTF-16 units.
enum : int32_t { DEVICE_TEXT_8BIT = 1, DEVICE_TEXT_16BIT = 2 };

struct Rect16;

// One run of device text as the text-field drawer hands it over. This host reads pixels, width,
// height, x, y, colour (RGB565), text, encoding and font id; the rest is for hosts that clip,
// rotate or highlight.
struct TextDrawRecord {
    void* pixels;              // canvas frame
    int32_t width;             // canvas size in pixels
    int32_t height;
    uint8_t* alphaPlane;
    uint8_t reserved;
    int16_t clip[4];           // Rect16: the visible part being drawn
    int16_t bounds[4];         // Rect16: the field's world bounds
    int32_t x;                 // top-left of the run in screen pixels
    int32_t y;
    uint32_t color;            // RGB565
    int16_t rotation;
    int32_t fontId;
    const void* text;          // zero-terminated
    int32_t count;
    int32_t encoding;          // DEVICE_TEXT_8BIT or DEVICE_TEXT_16BIT
    int32_t textLength;
    int32_t visibleCount;
    int32_t selectionStart;
    int32_t selectionEnd;
};
typedef TextDrawRecord DeviceTextRecord;

struct TextBox {
    int16_t x;
    int16_t y;
    int16_t w;
    int16_t h;
};

// The font engine state the host keeps (in the overlay record).
struct HostFontState {
    VF5_Library* library;
    int32_t face;
    VF5_Size* size;
    uint32_t style;
};
extern HostFontState g_font;

// The font-engine style value for an engine style word.
uint32_t FontStyleValue(uint32_t styleWord);
// Draws one line of text into a 16-, 24- or 32-bit surface, cut at the box width less 2.
void DrawUtf8Text(SDL_Surface* surface, TextBox box, const char* text, uint8_t red, uint8_t green,
                  uint8_t blue, int32_t pixelWidth, int32_t pixelHeight, uint32_t style,
                  int32_t effect, const char* encoding);
// The same for text already in UTF-16.
void DrawUcs2Text(SDL_Surface* surface, TextBox box, const uint16_t* text, uint8_t red,
                  uint8_t green, uint8_t blue, int32_t pixelWidth, int32_t pixelHeight,
                  uint32_t style, int32_t effect);
// Renders a text into a new 32-bit surface just large enough for it (nothing calls it).
SDL_Surface* RenderTextSurface(const char* text, uint8_t red, uint8_t green, uint8_t blue,
                               int32_t size, uint32_t style);
