// Text-field frame and quad outline, over the line drawer.
//
// A field split over several dirty rectangles is drawn once per rectangle; each border side is
// drawn only from the rectangle that contains it, so no side is drawn twice.
#include "vis_textframe.h"

#include <cmath>
#include <cstring>

#include "qv_scriptEngine.h"
#include "qv_scriptVariables.h"
#include "qva_actorsPool.h"
#include "qva_parser.h"
#include "qva_parserText.h"
#include "vis_line.h"

namespace {

// Converts whole pixels to the 16.16 coordinates vis_drawLineAA takes, so 10 becomes 655360.
constexpr int32_t kFixedOne = 65536;
constexpr uint8_t kOpaque = 255;
constexpr int16_t kCxformOne = 256;
constexpr uint8_t kStartsRun = 1;
constexpr uint8_t kBandStep = 0;
// Multiplies the visible rectangle's height to give the background band's width argument. A
// rectangle 20 rows high is drawn as a band of width 320.
constexpr int32_t kBandScale = 16;
constexpr int32_t kFullTurn = 360;

// Takes whole-pixel endpoints, so the frame code can pass Rect16 corners as they are. It draws
// with no fill matrices and returns the segment's orientation from vis_drawLineAA.
int32_t line(VisCanvas* canvas, const Rect16* clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour,
             uint32_t width, uint8_t alpha, uint8_t run, const VisClipSpans* spans)
{
    return vis_drawLineAA(canvas, clip, x0 * kFixedOne, y0 * kFixedOne, x1 * kFixedOne, y1 * kFixedOne, colour, width,
                          alpha, run, spans, nullptr);
}

// Whole degrees 0..359 of the world matrix's first rotation angle.
int16_t rotationOf(const Matrix16& m)
{
    // The script's decomposition takes the four linear terms as an array. Only the first rotation
    // angle is used; the scales and the second angle are discarded.
    const int32_t abcd[4] = {m.a, m.b, m.c, m.d};
    double xs = 0;
    double ys = 0;
    double first = 0;
    double second = 0;
    qv_scriptMatrixToScaleRotation(abcd, &xs, &ys, &first, &second);
    double r = qv_scriptRound(first);
    // A non-finite rounded angle would make the integer cast meaningless, so the record gets
    // rotation 0 instead.
    if (!std::isfinite(r)) {
        return 0;
    }
    int64_t d = static_cast<int64_t>(r);
    // Negative angles wrap into 0..359. For -90, 90 % 360 is 90, so the result is 360 - 90 = 270.
    // For -360 the inner term is 360, and the outer % 360 turns it into 0.
    if (d < 0) {
        d = (kFullTurn - ((-d) % kFullTurn)) % kFullTurn;
    } else {
        d %= kFullTurn;
    }
    return static_cast<int16_t>(d);
}

// The stage rectangle of the pool behind the canvas (or the canvas itself without one).
Rect16 stageRect(const VisCanvas* canvas, ActorsPool** pool)
{
    *pool = canvas->parseContext != nullptr ? canvas->parseContext->pool : nullptr;
    // The canvas size is the fallback. A pool with a display replaces it with the display's width
    // and height.
    int32_t w = static_cast<int32_t>(canvas->width);
    int32_t h = static_cast<int32_t>(canvas->height);
    if (*pool != nullptr && (*pool)->display != nullptr) {
        w = (*pool)->display->w;
        h = (*pool)->display->h;
    }
    // The rectangle is inclusive. A 240 by 320 stage gives {0, 0, 239, 319}.
    return Rect16{0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1)};
}

}  // namespace

int32_t vis_drawQuadOutline(VisCanvas* canvas, const int16_t* quad, uint16_t colour, int32_t width, uint8_t alpha,
                            const Rect16* clip, const VisClipSpans* clipSpans)
{
    int32_t result = 0;
    // j wraps from 3 back to 0, so the fourth side closes the outline at p0. Each side is drawn as
    // a separate run, and only the last side's orientation is returned.
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t j = (i + 1) % 4;
        result = line(canvas, clip, quad[2 * i], quad[2 * i + 1], quad[2 * j], quad[2 * j + 1], colour,
                      static_cast<uint32_t>(width), alpha, kStartsRun, clipSpans);
    }
    return result;
}

int32_t vis_drawTextFieldFrame(VisCanvas* canvas, const Rect16* visible, const EditTextDefinition* definition,
                               void* fieldLayout, EditSelection* selection, Actor* actor)
{
    // The alpha terms are written into the actor's own world transform, so the reset lasts after
    // this call. The other terms are left unchanged for the test below.
    ColorXform& cx = actor->worldCxform;
    cx.aMul = kCxformOne;
    cx.aAdd = 0;
    // The text drawer is told to transform colours unless every RGB multiplier is 256 and every
    // add term is 0.
    const int32_t colourTransformNeeded =
        (cx.rMul == kCxformOne && cx.gMul == kCxformOne && cx.bMul == kCxformOne && cx.rAdd == 0 && cx.gAdd == 0 &&
         cx.bAdd == 0)
            ? 0
            : 1;
    // The whole record is zeroed, so the text part the field drawer fills in starts from 0.
    TextDrawRecord record;
    std::memset(&record, 0, sizeof record);
    record.pixels = canvas->frame;
    record.width = static_cast<int32_t>(canvas->width);
    record.height = static_cast<int32_t>(canvas->height);
    record.alphaPlane = canvas->alphaPlane;
    record.reserved = 0;
    const Rect16 v = *visible;
    const Rect16 b = actor->worldBounds;
    // The Rect16 fields are copied in x1, y1, x2, y2 order into the record's plain four-entry
    // arrays.
    const int16_t clip[4] = {v.x1, v.y1, v.x2, v.y2};
    const int16_t bounds[4] = {b.x1, b.y1, b.x2, b.y2};
    std::memcpy(record.clip, clip, sizeof clip);
    std::memcpy(record.bounds, bounds, sizeof bounds);
    record.rotation = rotationOf(actor->worldMatrix);

    // The corners run top-left, top-right, bottom-right, bottom-left, so the outline's sides are
    // top, right, bottom, left.
    const int16_t quad[8] = {v.x1, v.y1, v.x2, v.y1, v.x2, v.y2, v.x1, v.y2};
    const bool border = definition != nullptr && definition->border != 0;
    const bool background = definition != nullptr && definition->background != 0;
    if (background) {
        // One horizontal band as wide as the rectangle is high covers it once clipped to it.
        line(canvas, &v, v.x1, v.y1, v.x2, v.y1, definition->backgroundColour, static_cast<uint32_t>((v.y2 - v.y1) * kBandScale),
             kOpaque, kBandStep, nullptr);
    }
    ActorsPool* pool = nullptr;
    // The stage is looked up even without a border, because the pool it yields is also passed to
    // the field drawer.
    const Rect16 stage = stageRect(canvas, &pool);
    if (border) {
        const uint16_t borderColour = definition->borderColour;
        // When the visible rectangle is the whole field, all four sides are drawn at once, clipped
        // to the field bounds intersected with the stage rather than to the visible rectangle.
        if (v.x1 == b.x1 && v.y1 == b.y1 && v.x2 == b.x2 && v.y2 == b.y2) {
            Rect16 clipRect;
            basic_types_rectIntersect(&clipRect, &b, &stage);
            vis_drawQuadOutline(canvas, quad, borderColour, 1, kOpaque, &clipRect, nullptr);
        } else {
            // Otherwise each side is drawn only when it lies on the field's own edge, clipped to
            // the visible rectangle. Sides that fall inside a split are left to no rectangle.
            if (v.y1 == b.y1) {
                line(canvas, &v, v.x1, v.y1, v.x2, v.y1, borderColour, 1, kOpaque, kStartsRun, nullptr);
            }
            if (v.y2 == b.y2) {
                line(canvas, &v, v.x2, v.y2, v.x1, v.y2, borderColour, 1, kOpaque, kStartsRun, nullptr);
            }
            if (v.x1 == b.x1) {
                line(canvas, &v, v.x1, v.y1, v.x1, v.y2, borderColour, 1, kOpaque, kStartsRun, nullptr);
            }
            if (v.x2 == b.x2) {
                line(canvas, &v, v.x2, v.y1, v.x2, v.y2, borderColour, 1, kOpaque, kStartsRun, nullptr);
            }
        }
    }
    // Text is drawn only when the visible rectangle has positive width and height. The background
    // and border above are drawn regardless.
    if (v.y1 < v.y2 && v.x1 < v.x2) {
        qv_fontDrawField(pool, definition, actor, fieldLayout, selection, colourTransformNeeded, &record);
    }
    return 1;
}
