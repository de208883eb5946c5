// Bitmap blitters: a whole bitmap copied through a matrix onto an RGB565 frame and its optional
// alpha plane, clipped to a rectangle. Nothing in the player calls them (bitmaps on the stage are
// bitmap fills of their shapes); they are part of the renderer's interface.
//
// A near-identity matrix copies rows, a near horizontal flip copies rows backwards, any other
// matrix samples every clip pixel through the inverse matrix (nearest pixel, never repeated).
#pragma once

#include <cstdint>

#include "basic_types.h"

// Two-byte RGB565 pixels, `width` per row without gaps. The bitmap point p lands on
// matrix x (p + origin). keyed skips pixels equal to keyColour; blend draws the bitmap with the
// weight alpha; transformed applies colourTransform. The clip rectangle (inclusive) must lie
// inside the frame, whose rows are `pitch` pixels apart (the alpha plane's too). Returns 1.
int32_t vis_blitBitmap16(uint16_t* frame, uint8_t* alphaPlane, const uint16_t* pixels, uint16_t pitch,
                         uint16_t width, uint16_t height, const Matrix16* matrix, const Point16* origin,
                         const Rect16* clip, uint8_t keyed, uint16_t keyColour, uint8_t blend, uint8_t alpha,
                         uint8_t transformed, const ColorXform* colourTransform);
// Three-byte pixels (alpha, then the premultiplied RGB565 colour low byte first), each weighed by
// its own alpha. A transform whose alpha multiplier is not 256 or alpha offset not 0 is applied
// even when transformed is 0. Returns 1.
int32_t vis_blitBitmap24(uint16_t* frame, uint8_t* alphaPlane, const uint8_t* pixels, uint16_t pitch,
                         uint16_t width, uint16_t height, const Matrix16* matrix, const Point16* origin,
                         const Rect16* clip, uint8_t keyed, uint16_t keyColour, uint8_t transformed,
                         const ColorXform* colourTransform);
