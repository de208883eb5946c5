// BitmapData pixel stores: the buffer layout, the pixel formats, the pixel helpers and the
// pixel operations behind the BitmapData methods (module scriptEngine/qv_scriptUtility).
//
// One allocation holds the header and the pixels right behind it. The header embeds the
// renderer's bitmap record (VisBitmapRecord), so that a bitmap fill or a bitmap instance can
// name the record directly and the renderer reads the pixels where they are:
//
//   disposed      u32      1 after dispose
//   dependents    pointer  list of {display object, next}: the instances and fills that show it
//   record        VisBitmapRecord:
//     type        u16      275 opaque, 291 transparent (the lossless bitmap kinds)
//     pixels      pointer  the first pixel (the renderer sets it again at draw time)
//     pixelOffset u32      bytes from the record to the pixels (its size: 32 on this 64-bit
//                          build, 24 on the console)
//     pixelBytes  u32      width x height x bytes per pixel
//     width       u16      also the row length in pixels
//     height      u16
//     keyColour   u16      0, unused (the renderer's record has it; the console header has not)
//     keyed       u8       0 (the header's reserved byte)
//     hasAlpha    u8       1 transparent, 0 opaque
//
// Pixel formats, rows top first, no padding:
//   opaque (2 bytes): RGB565 low byte first;
//   transparent (3 bytes): alpha, then the RGB565 of the premultiplied colour, low byte first.
// Colours between operations are 32-bit ARGB (alpha in bits 24-31).
//
// Sizes are bounded: width and height are at most QV_BITMAP_MAX_SIZE, so width x height x 3
// stays far below 2^32 everywhere it is computed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "basic_types.h"
#include "qv_scriptNative.h"
#include "vis_types.h"

struct Actor;

constexpr const char* QV_BITMAP_MODULE = "scriptEngine/qv_scriptUtility";
constexpr int32_t QV_BITMAP_MAX_SIZE = 2880;
constexpr uint16_t QV_BITMAP_KIND_OPAQUE = 275;
constexpr uint16_t QV_BITMAP_KIND_TRANSPARENT = 291;
constexpr uint32_t QV_BITMAP_OPAQUE_BYTES = 2;
constexpr uint32_t QV_BITMAP_TRANSPARENT_BYTES = 3;
// Results of the operations.
constexpr int32_t QV_BITMAP_DONE = 1;
constexpr int32_t QV_BITMAP_NO_MEMORY = -11;

// One entry of a bitmap's user list: an instance that shows it, or (actor null) a drawing fill.
struct BitmapUser {
    Actor* actor;
    BitmapUser* next;
};

struct BitmapBuffer {
    uint32_t disposed;
    BitmapUser* dependents;
    VisBitmapRecord record;
};
// The pixels follow the embedded record directly.
static_assert(offsetof(BitmapBuffer, record) + sizeof(VisBitmapRecord) == sizeof(BitmapBuffer),
              "the pixels must follow the bitmap record");

inline uint8_t* qv_bitmapPixels(BitmapBuffer* b) { return reinterpret_cast<uint8_t*>(b) + sizeof(BitmapBuffer); }
inline const uint8_t* qv_bitmapPixels(const BitmapBuffer* b)
{
    return reinterpret_cast<const uint8_t*>(b) + sizeof(BitmapBuffer);
}
inline uint32_t qv_bitmapPixelSize(const BitmapBuffer* b)
{
    return b->record.hasAlpha != 0 ? QV_BITMAP_TRANSPARENT_BYTES : QV_BITMAP_OPAQUE_BYTES;
}

// ---- creation and copying ----
// A new buffer with uninitialised pixels; null when a side is negative or above
// QV_BITMAP_MAX_SIZE, or memory runs out.
BitmapBuffer* qv_bitmapCreate(ScriptEngineContext* engine, int32_t width, int32_t height, int32_t transparent);
// (qv_bitmapCreateFilled is declared in qv_scriptNative.h, for the constructor.)
// A copy with a fresh header (not disposed, no dependents); null when memory runs out.
BitmapBuffer* qv_bitmapClone(ScriptEngineContext* engine, const BitmapBuffer* buffer);
// Asks every instance that shows the bitmap to be drawn again.
void qv_bitmapMarkDirty(ScriptEngineContext* engine, BitmapBuffer* buffer);

// ---- pixel helpers (nothing is premultiplied here) ----
// RGB565 low byte: green bits 2-4 in bits 5-7, blue >> 3; high byte: red AND 0xF8, green >> 5.
constexpr uint32_t QV_BITMAP_CHANNEL = 0xFF;
constexpr uint32_t QV_BITMAP_FIVE_BITS = 0xF8;     // a red or blue channel's kept bits
constexpr uint32_t QV_BITMAP_LOW_GREEN = 0xE0;     // green bits 2-4, in the low byte
constexpr uint32_t QV_BITMAP_HIGH_GREEN = 7;       // green bits 5-7, in the high byte
constexpr uint32_t QV_BITMAP_LOW_BLUE = 31;
inline void qv_bitmapPackPixel2(uint32_t argb, uint8_t* out)
{
    const uint32_t r = (argb >> 16) & QV_BITMAP_CHANNEL, g = (argb >> 8) & QV_BITMAP_CHANNEL,
                   b = argb & QV_BITMAP_CHANNEL;
    out[0] = static_cast<uint8_t>(((g << 3) & QV_BITMAP_LOW_GREEN) | (b >> 3));
    out[1] = static_cast<uint8_t>((r & QV_BITMAP_FIVE_BITS) | (g >> 5));
}
inline void qv_bitmapPackPixel3(uint32_t argb, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(argb >> 24);
    qv_bitmapPackPixel2(argb, out + 1);
}
inline void qv_bitmapPackPixel(uint32_t argb, uint8_t* out, int32_t transparent)
{
    if (transparent != 0) {
        qv_bitmapPackPixel3(argb, out);
    } else {
        qv_bitmapPackPixel2(argb, out);
    }
}
// The low bits are not filled in: 31 becomes 248.
inline uint32_t qv_bitmapUnpackPixel2(const uint8_t* in)
{
    const uint32_t low = in[0], high = in[1];
    const uint32_t r = high & QV_BITMAP_FIVE_BITS, g = (((high & QV_BITMAP_HIGH_GREEN) << 3) | (low >> 5)) << 2,
                   b = (low & QV_BITMAP_LOW_BLUE) << 3;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}
inline uint32_t qv_bitmapUnpackPixel3(const uint8_t* in)
{
    return (static_cast<uint32_t>(in[0]) << 24) | (qv_bitmapUnpackPixel2(in + 1) & 0x00FFFFFFu);
}
inline uint32_t qv_bitmapUnpackPixel(const uint8_t* in, int32_t transparent)
{
    return transparent != 0 ? qv_bitmapUnpackPixel3(in) : qv_bitmapUnpackPixel2(in);
}
inline void qv_bitmapStorePixel3(uint8_t* to, const uint8_t* packed)
{
    to[0] = packed[0];
    to[1] = packed[1];
    to[2] = packed[2];
}
inline void qv_bitmapStorePixel2(uint8_t* to, const uint8_t* packed)
{
    to[0] = packed[0];
    to[1] = packed[1];
}
inline void qv_bitmapStorePixel(uint8_t* to, const uint8_t* packed, int32_t transparent)
{
    if (transparent != 0) {
        qv_bitmapStorePixel3(to, packed);
    } else {
        qv_bitmapStorePixel2(to, packed);
    }
}
inline int32_t qv_bitmapPixelEquals(const uint8_t* a, const uint8_t* b, int32_t transparent)
{
    const bool same = a[0] == b[0] && a[1] == b[1] && (transparent == 0 || a[2] == b[2]);
    return same ? 1 : 0;
}
// Each of R, G, B becomes channel x A / 255 (truncated); alpha unchanged.
uint32_t qv_bitmapPremultiply(uint32_t argb);
// Each of R, G, B becomes channel x 255 / A, limited to 255 (a stored channel above its alpha
// cannot come back as a wider value); alpha 0 gives 0.
uint32_t qv_bitmapUnpremultiply(uint32_t argb);
// Each channel becomes offset + (multiplier x channel >> 8), limited to 0..255.
uint32_t qv_bitmapApplyColorTransform(uint32_t argb, const ColorXform* transform);

// ---- operations (Rectangles in pixels; each ends by marking the bitmap's instances dirty) ----
// Results: QV_BITMAP_DONE, or QV_BITMAP_NO_MEMORY (nothing changed).
void qv_bitmapColorTransform(ScriptEngineContext* engine, BitmapBuffer* buffer, const PixelRect* rect,
                             const ColorXform* transform);
// Channels 1 red, 2 green, 4 blue, 8 alpha.
int32_t qv_bitmapCopyChannel(ScriptEngineContext* engine, BitmapBuffer* destination, const BitmapBuffer* source,
                             const PixelRect* rect, int32_t px, int32_t py, uint32_t sourceChannel,
                             uint32_t destinationChannel);
// alphaBitmap may be null; merge only matters when both bitmaps are transparent.
int32_t qv_bitmapCopyPixels(ScriptEngineContext* engine, BitmapBuffer* destination, const BitmapBuffer* source,
                            const PixelRect* rect, int32_t px, int32_t py, const BitmapBuffer* alphaBitmap,
                            int32_t ax, int32_t ay, int32_t merge);
void qv_bitmapDispose(ScriptEngineContext* engine, BitmapBuffer* buffer);
// matrix, transform and clipRect may be null (identity, identity, the whole bitmap).
// QV_BITMAP_DONE, or 0 when the player could not draw.
int32_t qv_bitmapDraw(ScriptEngineContext* engine, BitmapBuffer* buffer, Actor* clip, const Matrix16* matrix,
                      const ColorXform* transform, const PixelRect* clipRect);
void qv_bitmapFillRect(ScriptEngineContext* engine, BitmapBuffer* buffer, const PixelRect* rect, uint32_t argb);
// findColor 1: the bounds of pixels whose (ARGB AND mask) equals colour; 0: of those that
// differ. No match gives the empty rectangle (0, 0, 0, 0).
void qv_bitmapGetColorBoundsRect(ScriptEngineContext* engine, const BitmapBuffer* buffer, uint32_t mask,
                                 uint32_t colour, int32_t findColor, PixelRect* out);
// Un-premultiplied RGB (getPixel) or ARGB (getPixel32); 0 outside.
uint32_t qv_bitmapGetPixel(const BitmapBuffer* buffer, int32_t x, int32_t y);
uint32_t qv_bitmapGetPixel32(const BitmapBuffer* buffer, int32_t x, int32_t y);
void qv_bitmapSetPixel(ScriptEngineContext* engine, BitmapBuffer* buffer, int32_t x, int32_t y, uint32_t rgb);
void qv_bitmapSetPixel32(ScriptEngineContext* engine, BitmapBuffer* buffer, int32_t x, int32_t y, uint32_t argb);
// The second object is one of point, rect, second (the others null); secondPoint belongs to
// second. 1 hit, 0 miss.
struct BitmapPoint {
    int32_t x;
    int32_t y;
};
int32_t qv_bitmapHitTest(const BitmapBuffer* buffer, BitmapPoint first, uint32_t firstThreshold,
                         const BitmapPoint* secondPoint, uint32_t secondThreshold, const BitmapPoint* point,
                         const PixelRect* rect, const BitmapBuffer* second);
// Multipliers 0..255.
int32_t qv_bitmapMerge(ScriptEngineContext* engine, BitmapBuffer* destination, const BitmapBuffer* source,
                       const PixelRect* rect, int32_t px, int32_t py, const uint32_t multipliers[4]);
int32_t qv_bitmapScroll(ScriptEngineContext* engine, BitmapBuffer* buffer, int32_t dx, int32_t dy);
// The operation text is one of "<", "<=", ">", ">=", "==", "!="; any other does nothing.
// *count: the pixels set to the colour.
int32_t qv_bitmapThreshold(ScriptEngineContext* engine, BitmapBuffer* destination, const BitmapBuffer* source,
                           const PixelRect* rect, int32_t px, int32_t py, const char* operation, uint32_t threshold,
                           uint32_t colour, uint32_t mask, int32_t copySource, uint32_t* count);
void qv_bitmapFloodFill(ScriptEngineContext* engine, BitmapBuffer* buffer, int32_t x, int32_t y, uint32_t argb);

// ---- links with the display list and the script runtime ----
// Adds a user entry at the head of the list: 1, or 0 when out of memory.
int32_t qv_bitmapAddUser(ScriptEngineContext* engine, BitmapBuffer* buffer, Actor* actor);
// The BitmapData values read as properties (width, height, transparent, rectangle) of an
// instance; *handled 0 for other names. Null when a value cannot be made.
ScriptValue qv_scriptBitmapDataProperty(ScriptEngineContext* engine, ScriptObject* object, const char* name,
                                        uint8_t* handled);
// A BitmapData object as a clip: the first instance that shows it, or a new one placed on the
// root and prepared once. 1 and the clip, or 0.
int qv_scriptBitmapDataToClip(ScriptEngineContext* engine, ScriptObject* object, Actor** clip);
