// The canvas: the render target of every drawing operation, its constant tables, its
// lifecycle, the two plain fills that paint backgrounds and the RGB565 blends that every
// painting operation shares.
//
// Alpha-plane rule (kept by every painting operation where the canvas has an alpha plane):
// a pixel painted opaque gets 255; a pixel receiving a colour of weight a (1 to 254) gets
// a + ((255 - a) * A >> 8), A being its old byte; a skipped pixel keeps its colour and byte.
#pragma once

#include <cstdint>

#include "vis_types.h"

// Constant table sizes.
constexpr int kVisSineEntries = 65;
constexpr int kVisSquareEntries = 257;
constexpr int kVisReciprocalEntries = 513;
constexpr int kVisHypotEntries = 66;
constexpr int kVisCurveStepEntries = 129;

// Stores the table addresses and the allocation context, clears the frame and the working
// buffers, creates the active-edge pool and turns anti-aliasing on. alphaPlane, resourceCache
// and parseContext are the owner's to set. Returns 1.
int32_t vis_canvasInit(VisCanvas* canvas, EngineHandle* kernel);
// Attaches a frame and allocates the accumulation and coverage lines for its width.
// 1 when both lines were allocated; 0 otherwise (the caller then frees with vis_canvasFree).
int32_t vis_canvasAttach(VisCanvas* canvas, uint16_t* frame, uint8_t* alphaPlane, uint32_t width,
                         uint32_t height);
// Re-attaches to a new frame. On an allocation failure returns 0 and leaves the canvas exactly
// as it was (still attached to the old frame); 1 on success.
int32_t vis_canvasResize(VisCanvas* canvas, uint16_t* frame, uint8_t* alphaPlane, uint32_t width,
                         uint32_t height);
// Frees the edge pool and the two lines. The frame, alpha plane and record stay the owner's.
void vis_canvasFree(VisCanvas* canvas);

// Paints a whole frame (rows `width` pixels apart) with a colour, and the alpha plane, when
// given, with the alpha byte.
void vis_fillFrame(uint16_t* frame, uint8_t* alphaPlane, uint16_t colour, uint8_t alpha, uint16_t width,
                   uint16_t height);
// Paints the rectangle with inclusive corners into buffers of `pitch` pixels per row and
// `rows` rows, clamped to those buffers. The all-zero rectangle (the empty result of a failed
// intersection) paints nothing; an inverted one paints nothing.
void vis_fillRect(uint16_t* frame, uint8_t* alphaPlane, uint16_t pitch, uint16_t rows, const Rect16* rect,
                  uint16_t colour, uint8_t alpha);

// Premultiplied blend: each channel is source + destination * (256 - weight) / 256, saturated.
// Weight 0 returns the destination, 255 the source.
uint16_t vis_blend565(uint16_t source, uint16_t destination, uint8_t weight);
// The same arithmetic without the two shortcuts (for weights 1 to 254 the results agree).
uint16_t vis_blend565Raw(uint16_t source, uint16_t destination, uint8_t weight);

// Scales an RGB565 pixel by k/256: green with the 8-bit factor, red and blue together in one
// word with the 6-bit factor k >> 2 (the blue product stays below bit 11, so no carry mixes them).
inline uint16_t vis_scale565(uint16_t pixel, uint32_t k) {
    const uint32_t p = pixel;
    const uint32_t g = (((p & 0x07E0u) * k) >> 8) & 0xFFE0u;
    const uint32_t rb = (((p & 0xF81Fu) * (k >> 2)) >> 6) & ~0x07E0u;
    return static_cast<uint16_t>(g | rb);
}

// The alpha-plane rule for a weight w: w + ((255 - w) * A >> 8).
inline uint8_t vis_alphaRule(uint8_t old, uint32_t w) {
    return static_cast<uint8_t>(w + (((255u - w) * old) >> 8));
}
