// Device fonts over the font engine (see device_font_core.h). A canvas wraps the target pixels
// only for the duration of one string.
#include "device_font_core.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "charset.h"
#include "vis_textframe.h"

namespace {

// The drawer stops text this many pixels short of the box width, so a box 20 pixels wide leaves 18
// pixels for glyphs.
constexpr int32_t kBoxMargin = 2;
// This alpha byte is ORed over the 0xRRGGBB colour, so every drawn colour is fully opaque.
constexpr uint32_t kOpaque = 0xFF000000u;
// The drawing buffers hold this many UTF-16 units (1024 for 2048 bytes). The last unit is kept as
// the terminator, so at most 1023 units are drawn.
constexpr uint32_t kUnits = FONT_TEXT_BUFFER_BYTES / 2;
// CP949 takes at most 2 bytes a character: this many bytes hold every character that is drawn.
constexpr size_t kMaxCp949Bytes = 2 * (kUnits - 1);
// Cp949ToUtf8 writes at most 3 bytes for 2.
constexpr size_t kUtf8PerCp949Pair = 3;
// RGB565 layout used to decode a record's colour: 2 bytes a pixel, red in bits 11-15, green in
// bits 5-10, blue in bits 0-4.
constexpr int32_t kBytes565 = 2;
constexpr int32_t kBits5 = 5;
constexpr int32_t kBits6 = 6;
constexpr uint32_t kMask5 = 0x1F;
constexpr uint32_t kMask6 = 0x3F;
constexpr int32_t kShiftRed565 = 11;
constexpr int32_t kShiftGreen565 = 5;

// Expands a 5- or 6-bit channel to 8 bits.
uint8_t Expand(uint32_t v, int32_t bits) {
    // The high bits are repeated into the low bits so that full scale maps to full scale: 5-bit 31
    // gives (31<<3)|(31>>2) = 248|7 = 255, 5-bit 16 gives 128|4 = 132, and 6-bit 63 gives 252|3 =
    // 255.
    return static_cast<uint8_t>((v << (8 - bits)) | (v >> (2 * bits - 8)));
}

// Saturates instead of wrapping, so a coordinate of 40000 becomes 32767 rather than a negative
// value.
int16_t ToInt16(int32_t v) {
    if (v > INT16_MAX) return INT16_MAX;
    if (v < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(v);
}

// Maps a pixel depth to the engine's canvas format. The -1 returned for anything but 2, 3 or 4
// bytes makes DeviceFontDrawUcs2 draw nothing.
int32_t CanvasFormat(int32_t bytesPerPixel) {
    switch (bytesPerPixel) {
        case 2: return FONT_CANVAS_RGB565;
        case 3: return FONT_CANVAS_24;
        case 4: return FONT_CANVAS_32;
        default: return -1;
    }
}

}  // namespace

bool DeviceFontOpen(HostFontState* state, const char* path) {
    *state = HostFontState{nullptr, 0, nullptr, 0};
    // The state was reset just above, so every failure below returns with it empty.
    if (path == nullptr) return false;
    // The font engine ends the process when it cannot open the file: look first.
    std::FILE* file = std::fopen(path, "rb");
    // The probe handle is closed at once; only the engine's own load reads the file.
    if (file == nullptr) return false;
    std::fclose(file);
    VF5_Library* library = vf5_Init(FONT_POOL_BYTES, FONT_CACHE_BYTES, 0);
    if (library == nullptr) return false;
    int32_t face = vf5_LoadFont(library, path);
    // A face the engine refuses shuts the library down again, so nothing stays open and the state
    // stays empty.
    if (face < 0) {
        vf5_Exit(library);
        return false;
    }
    vf5_SetEmbeddedBitmaps(library, face, 1);
    state->library = library;
    state->face = face;
    return true;
}

void DeviceFontClose(HostFontState* state) {
    // Size instances are not freed one by one: ending the library ends them, and the reset below
    // clears the stale pointer.
    if (state->library != nullptr) vf5_Exit(state->library);
    *state = HostFontState{nullptr, 0, nullptr, 0};
}

uint32_t FontStyleValue(uint32_t styleWord) {
    // Italic is tested first, so a word with both bits (3) yields the italic value, and underline
    // (4) alone yields plain.
    if (styleWord & FONT_STYLE_ITALIC) return FONT_VALUE_ITALIC;
    if (styleWord & FONT_STYLE_BOLD) return FONT_VALUE_BOLD;
    return FONT_VALUE_PLAIN;
}

int32_t FontClampSize(int32_t size) {
    // For example, 50 becomes 38, and 0 or -5 becomes 1.
    if (size > FONT_SIZE_MAX) return FONT_SIZE_MAX;
    if (size < FONT_SIZE_MIN) return FONT_SIZE_MIN;
    return size;
}

void DeviceFontSelect(HostFontState* state, int32_t size, uint32_t styleWord) {
    // The style is stored even without a library, but the size instance changes only when there is
    // one. After a failed open, size therefore stays null, and measuring and record drawing do
    // nothing.
    state->style = FontStyleValue(styleWord);
    int32_t px = FontClampSize(size);
    if (state->library != nullptr) {
        state->size = vf5_OpenSize(state->library, state->face, px, px, state->style, 0, 0);
    }
}

void DeviceFontMeasure(const HostFontState* state, const uint16_t* text, int32_t count, int16_t limit,
                       uint16_t* fit, uint16_t* width, uint16_t* lineHeight) {
    // Width starts at -1 so a caller can tell "no size instance" from an empty string, which
    // measures 0.
    int32_t line = 0;
    int32_t w = -1;
    if (state->size != nullptr) {
        line = vf5_GetLineHeight(state->size, state->size->pixelHeight);
        if (text != nullptr && count > 0) w = vf5_GetStringWidth(state->library, state->size, text, count);
        else w = 0;
    }
    if (lineHeight != nullptr) *lineHeight = static_cast<uint16_t>(line);
    // A zero line height (no size instance) fits nothing instead of dividing by zero.
    if (fit != nullptr) *fit = static_cast<uint16_t>(line > 0 ? limit / line : 0);
    if (width != nullptr) *width = static_cast<uint16_t>(w);
}

void DeviceFontMetrics(const HostFontState* state, int32_t* ascent, int32_t* descent) {
    int32_t a = 0;
    int32_t d = 0;
    if (state->size != nullptr) {
        int32_t ph = state->size->pixelHeight;
        a = vf5_GetAscent(state->size, ph);
        d = vf5_GetDescent(state->size, ph);
    }
    if (ascent != nullptr) *ascent = a;
    if (descent != nullptr) *descent = d;
}

void DeviceFontDrawUcs2(HostFontState* state, void* pixels, int32_t width, int32_t height, int32_t bytesPerPixel,
                        TextBox box, const uint16_t* text, uint8_t red, uint8_t green, uint8_t blue,
                        int32_t pixelWidth, int32_t pixelHeight, uint32_t style, int32_t effect) {
    // Every missing piece returns before a canvas exists, so no canvas is left attached to the
    // library.
    if (text == nullptr || pixels == nullptr || state->library == nullptr || width <= 0 || height <= 0) return;
    int32_t format = CanvasFormat(bytesPerPixel);
    if (format < 0) return;
    uint16_t buffer[kUnits] = {};
    uint32_t n = 0;
    // Copies at most kUnits - 1 units. The zero-initialised buffer keeps its last unit as the
    // terminator even when the text is longer.
    while (n + 1 < kUnits && text[n] != 0) {
        buffer[n] = text[n];
        ++n;
    }
    // Each call opens its own size instance from the requested pixel sizes (each clamped to
    // 1..38), not the selected one, with the underline bit masked out of the style.
    VF5_Size* size = vf5_OpenSize(state->library, state->face, FontClampSize(pixelWidth), FontClampSize(pixelHeight),
                                  style & ~FONT_STYLE_UNDERLINE, 0, effect);
    if (size == nullptr) return;
    // The canvas wraps the caller's pixels directly; if it cannot be made, nothing is drawn.
    if (vf5_CreateCanvas(state->library, width, height, format, pixels) != 0) return;
    int32_t len = vf5_StrLen16(buffer);
    if (len > 0) {
        int32_t fit = vf5_GetFitLength(box.w - kBoxMargin, state->library, size, buffer, len);
        // For example, red 255, green 128, blue 0 gives 0xFFFF8000.
        vf5_SetColor(state->library, kOpaque | (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue);
        vf5_DrawString(state->library, size, box.x, box.y, buffer, fit / 2);
    }
    // The canvas is freed and its pointer cleared on every path that created it, so the next call
    // starts without one.
    vf5_FreeCanvas(state->library->canvas);
    state->library->canvas = nullptr;
}

int32_t DeviceFontDrawRecord(HostFontState* state, const TextDrawRecord* record) {
    // Drawing needs a current size instance from DeviceFontSelect; the result is 1 whether or not
    // anything is drawn.
    if (record == nullptr || record->text == nullptr || record->pixels == nullptr || state->size == nullptr ||
        record->width <= 0 || record->height <= 0) {
        return 1;
    }
    // The run is cut at the frame's right edge (less the drawer's 2-pixel margin); 64-bit so that
    // no pair of coordinates overflows.
    int64_t w = static_cast<int64_t>(record->width) - record->x;
    int64_t h = static_cast<int64_t>(record->height) - record->y;
    // For example, width 320 and x 300 give w 20, and an x beyond the width gives 0.
    TextBox box{ToInt16(record->x), ToInt16(record->y), static_cast<int16_t>(w < 0 ? 0 : w > INT16_MAX ? INT16_MAX : w),
                static_cast<int16_t>(h < 0 ? 0 : h > INT16_MAX ? INT16_MAX : h)};
    int32_t ascent = 0;
    int32_t descent = 0;
    DeviceFontMetrics(state, &ascent, &descent);
    // The pixel size is the selected instance's ascent plus descent, for example 11 + 3 = 14,
    // clamped to 1..38.
    int32_t size = FontClampSize(ascent + descent);
    uint32_t c = record->color;
    // For example, colour 0xF800 decodes to 255, 0, 0 and 0x07E0 to 0, 255, 0.
    uint8_t r = Expand((c >> kShiftRed565) & kMask5, kBits5);
    uint8_t g = Expand((c >> kShiftGreen565) & kMask6, kBits6);
    uint8_t b = Expand(c & kMask5, kBits5);
    // Zero-filled, so copied or converted text is always terminated within the buffer.
    uint16_t units[kUnits] = {};
    if (record->encoding == DEVICE_TEXT_16BIT) {
        const auto* src = static_cast<const uint16_t*>(record->text);
        for (uint32_t i = 0; i + 1 < kUnits && src[i] != 0; ++i) units[i] = src[i];
    } else {
        const auto* src = static_cast<const uint8_t*>(record->text);
        if (Utf8IsWellFormed(src)) {
            ConvertToUcs2(units, src, FONT_TEXT_BUFFER_BYTES, "UTF-8");
        } else {
            // Older movies keep CP949 bytes: only the part that can be drawn is converted.
            size_t len = strnlen(reinterpret_cast<const char*>(src), kMaxCp949Bytes);
            std::vector<uint8_t> cp949(src, src + len);
            cp949.push_back(0);
            // Room for 3 UTF-8 bytes per CP949 pair plus 2: len 4 gives 8 bytes, enough for two
            // 3-byte characters and the terminator, and len 3 gives 6.
            std::vector<uint8_t> utf8(kUtf8PerCp949Pair * len / 2 + 2);
            Cp949ToUtf8(utf8.data(), cp949.data());
            ConvertToUcs2(units, utf8.data(), FONT_TEXT_BUFFER_BYTES, "UTF-8");
        }
    }
    // The record's frame is always drawn as RGB565, with the current selection's style and no
    // effect.
    DeviceFontDrawUcs2(state, record->pixels, record->width, record->height, kBytes565, box, units, r, g, b, size,
                       size, state->style, 0);
    return 1;
}
