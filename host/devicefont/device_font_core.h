// The device-font service over the font engine, shared by every host of this player: the console
// program (swfplay), the headless runner (swfrun) and the test host. One TrueType face is opened
// per font state; each selection picks a size instance of it, and measuring and drawing use
// whatever was selected last. Drawing goes into a caller's pixel buffer (16-, 24- or 32-bit), so
// the same code draws the engine's device-text runs into its RGB565 frame and the console's
// overlay texts into SDL surfaces.
//
// Not thread-safe: each font state (and the font engine under it) is entered from one thread at a
// time; the console host holds its host lock around every call.
#pragma once

#include <cstdint>

#include "vf5_api.h"

struct TextDrawRecord;

constexpr int32_t FONT_SIZE_MAX = 38;
constexpr int32_t FONT_SIZE_MIN = 1;
// The drawer converts into a buffer of this many bytes of UTF-16: at most 1023 characters a call.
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
// 16-bit UCS-2 units.
enum : int32_t { DEVICE_TEXT_8BIT = 1, DEVICE_TEXT_16BIT = 2 };
// Font-engine canvas formats by bytes per pixel.
constexpr int32_t FONT_CANVAS_RGB565 = 3;
constexpr int32_t FONT_CANVAS_32 = 4;
constexpr int32_t FONT_CANVAS_24 = 5;
// Font-engine memory of one font state: the whole budget and its glyph-cache part.
constexpr int32_t FONT_POOL_BYTES = 819200;
constexpr int32_t FONT_CACHE_BYTES = 524288;

// The font engine state a host keeps.
struct HostFontState {
    VF5_Library* library;   // null: no font, every call measures 0 and draws nothing
    int32_t face;
    VF5_Size* size;         // the current size instance (last selection), or null
    uint32_t style;         // the current font-engine style value
};

// A text box in pixels: the text starts at (x, y), the top of its line, and is cut at w - 2.
struct TextBox {
    int16_t x;
    int16_t y;
    int16_t w;
    int16_t h;
};

// Opens the font engine and the TrueType file into an empty state. False (the state stays empty)
// when the engine cannot start or the file is not a font it reads.
bool DeviceFontOpen(HostFontState* state, const char* path);
// Lets go of everything the state holds (its size instances die with the library).
void DeviceFontClose(HostFontState* state);

// The font-engine style value for an engine style word: italic wins over bold; underline is
// never passed on.
uint32_t FontStyleValue(uint32_t styleWord);
// A pixel size clamped to FONT_SIZE_MIN..FONT_SIZE_MAX.
int32_t FontClampSize(int32_t size);

// Makes (size clamped, style word mapped) the current size instance and style.
void DeviceFontSelect(HostFontState* state, int32_t size, uint32_t styleWord);
// Measures `count` UTF-16 units with the current size: the line height, the width of the text
// (-1 without a size instance, 0 for no text) and the fit count limit / line height (0 when the
// line height is 0). Null out-pointers are skipped.
void DeviceFontMeasure(const HostFontState* state, const uint16_t* text, int32_t count, int16_t limit,
                       uint16_t* fit, uint16_t* width, uint16_t* lineHeight);
// Ascent and descent of the current size instance (0 and 0 without one).
void DeviceFontMetrics(const HostFontState* state, int32_t* ascent, int32_t* descent);

// Draws one line of UTF-16 text (0-terminated; at most 1023 units are drawn) into a pixel buffer
// of `width` pixels a row (packed rows) and `height` rows of `bytesPerPixel` 2, 3 or 4, at the box,
// cut at its width less 2, in an opaque colour. Nothing for other depths, no font or no text.
void DeviceFontDrawUcs2(HostFontState* state, void* pixels, int32_t width, int32_t height, int32_t bytesPerPixel,
                        TextBox box, const uint16_t* text, uint8_t red, uint8_t green, uint8_t blue,
                        int32_t pixelWidth, int32_t pixelHeight, uint32_t style, int32_t effect);
// The engine's text drawer: draws one device-text record into its RGB565 frame (pixels, width,
// height) at (x, y) in its colour, with the size of the current selection, cut at the frame's
// right edge. 8-bit text is UTF-8 when it is well-formed UTF-8, else the CP949 of older movies;
// 16-bit text is UCS-2. Always 1.
int32_t DeviceFontDrawRecord(HostFontState* state, const TextDrawRecord* record);
