// BitmapData buffers, pixel formats and operations, and the BitmapData methods.
//
// Every operation reads and writes the stored formats directly (opaque RGB565, or alpha with
// premultiplied RGB565) and ends by marking the instances that show the bitmap for redraw.
// Regions are clipped to both bitmaps before any pixel is touched; an operation whose source
// and destination are the same bitmap reads from a snapshot taken first, so that it never
// reads pixels it has already written.
#include <cmath>
#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qv_scriptBitmap.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"

namespace {

// Bit positions of the alpha, red and green bytes in a 32-bit ARGB value; blue sits at bit 0, so
// channelOf(argb, 0) yields it.
constexpr uint32_t kAlphaShift = 24;
constexpr uint32_t kRedShift = 16;
constexpr uint32_t kGreenShift = 8;
constexpr uint32_t kChannelMax = 255;
constexpr uint32_t kRgbMask = 0x00FFFFFFu;
constexpr uint32_t kAlphaMask = 0xFF000000u;
// Colour-transform multipliers are fixed point with 256 standing for 1, and offsets are limited to
// plus or minus kOffsetLimit; see transformOf.
constexpr int32_t kTransformOne = 256;
constexpr int32_t kOffsetLimit = 255;
// Merge weights are out of 256: a multiplier m takes m parts of the source and 256 - m parts of
// the destination, and the sum is shifted down by 8.
constexpr uint32_t kMergeWeight = 256;
constexpr uint32_t kMergeShift = 8;
// A push onto a full flood-fill stack is reported with this line of the module.
constexpr int32_t kLineFullStack = 6134;
// A flood-fill stack entry holds x in the upper 16 bits and y in the lower 16, so (5, 7) is stored
// as 0x00050007.
constexpr uint32_t kStackShift = 16;
constexpr uint32_t kStackLowMask = 0xFFFF;
// From this running version on, method names must match exactly; below it they match without
// regard to case (see sameName).
constexpr uint8_t kSwfVersionExactNames = 7;
// draw turns a Matrix object's a, b, c and d into 16.16 fixed point and its tx and ty into
// sixteenths of a pixel.
constexpr double kFixedOne = 65536.0;
constexpr double kSubpixels = 16.0;
// threshold's colour and mask when those arguments are left out.
constexpr uint32_t kDefaultThresholdColour = 0xFF000000u;
constexpr uint32_t kAllBits = 0xFFFFFFFFu;
// hitTest: a second object of a class numbered below the Point class gives false.
constexpr int32_t kHitFalseBelowClass = CLASS_POINT;

// ---- buffers ----

uint32_t pixelBytes(int32_t width, int32_t height, int32_t transparent)
{
    // Both sides are at most QV_BITMAP_MAX_SIZE: at most 2880 x 2880 x 3, far below 2^32.
    return static_cast<uint32_t>(width) * static_cast<uint32_t>(height) *
           (transparent != 0 ? QV_BITMAP_TRANSPARENT_BYTES : QV_BITMAP_OPAQUE_BYTES);
}

// Address of pixel (x, y) in row-major order; the caller must have checked that the point lies
// inside. In a bitmap 10 wide, (3, 2) is pixel 23, at byte 23 times the pixel size.
uint8_t* pixelAt(BitmapBuffer* b, int32_t x, int32_t y)
{
    const uint32_t index = static_cast<uint32_t>(y) * b->record.width + static_cast<uint32_t>(x);
    return qv_bitmapPixels(b) + index * qv_bitmapPixelSize(b);
}

// Taking 64-bit coordinates lets hitTest pass differences of int32 values without wrapping;
// negative values fail the first two tests.
bool inside(const BitmapBuffer* b, int64_t x, int64_t y)
{
    return x >= 0 && y >= 0 && x < b->record.width && y < b->record.height;
}

// Normalises the stored flag to 0 or 1, the t value passed to the pixel pack, unpack and store
// helpers.
int32_t isTransparent(const BitmapBuffer* b) { return b->record.hasAlpha != 0 ? 1 : 0; }

// A read-only view of pixels: a bitmap's own, or a snapshot of them.
struct PixelView {
    const uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t transparent;
    uint32_t size;  // bytes per pixel
    uint8_t* owned; // the snapshot to free, or null

    // Same row-major indexing as pixelAt, but on the view's own pointer, which is the snapshot
    // when one was taken.
    const uint8_t* at(int32_t x, int32_t y) const
    {
        return pixels + (static_cast<uint32_t>(y) * static_cast<uint32_t>(width) + static_cast<uint32_t>(x)) * size;
    }
    // Unpacks in the view's own format, so a source in the other format from the destination still
    // reads as ARGB.
    uint32_t read(int32_t x, int32_t y) const { return qv_bitmapUnpackPixel(at(x, y), transparent); }
};

// A view straight onto the bitmap's pixels; owned stays null, so freeView releases nothing for it.
PixelView viewOf(const BitmapBuffer* b)
{
    return {qv_bitmapPixels(b), b->record.width, b->record.height, isTransparent(b), qv_bitmapPixelSize(b), nullptr};
}

// The source view: a snapshot when the source is the destination. False when out of memory.
bool sourceView(ScriptEngineContext* e, const BitmapBuffer* source, const BitmapBuffer* destination, PixelView* view)
{
    *view = viewOf(source);
    if (source != destination) {
        return true;
    }
    const uint32_t bytes = source->record.pixelBytes;
    // A bitmap with no pixel bytes still gets a one-byte block, so a null result means only that
    // memory ran out.
    auto* copy = static_cast<uint8_t*>(qv_knlMalloc(e->allocCtx, bytes > 0 ? bytes : 1));
    if (copy == nullptr) {
        return false;
    }
    // The snapshot is taken before any pixel is written, so overlapping source and destination
    // regions read the original values.
    std::memcpy(copy, qv_bitmapPixels(source), bytes);
    view->pixels = copy;
    view->owned = copy;
    return true;
}

// Frees only a snapshot; on a direct view, or a second time, it does nothing, since owned is
// cleared.
void freeView(ScriptEngineContext* e, PixelView* view)
{
    if (view->owned != nullptr) {
        qv_knlFree(e->allocCtx, view->owned);
        view->owned = nullptr;
    }
}

// ---- regions ----

// A region of w x h pixels read at (sx, sy) and written at (dx, dy).
struct Region {
    int32_t sx, sy, dx, dy, w, h;
};

// The rectangle clipped to a bitmap of bw x bh: nothing when it starts at or beyond the far
// side; else it starts at max(x, 0) and keeps what lies inside.
bool clipRect(const PixelRect* r, int32_t bw, int32_t bh, Region* out)
{
    const int32_t x = r->x, y = r->y, w = r->width, h = r->height;
    if (x >= bw || y >= bh) {
        return false;
    }
    out->sx = x > 0 ? x : 0;
    out->sy = y > 0 ? y : 0;
    // For x = -3, w = 10 on a bitmap 8 wide: sx = 0, x + w = 7 is not past 8 and 10 is not below
    // 7, so w = 7 and the part left of 0 is dropped. For x = 5, w = 10: 15 > 8, so w = 8 - 5 = 3.
    out->w = x + w > bw ? bw - out->sx : (w < x + w ? w : x + w);
    out->h = y + h > bh ? bh - out->sy : (h < y + h ? h : y + h);
    out->dx = out->sx;
    out->dy = out->sy;
    // A rectangle lying wholly left of or above the bitmap ends with a width or height of zero or
    // less and is refused: x = -10, w = 5 gives w = -5.
    return out->w > 0 && out->h > 0;
}

// Places the region at (max(px, 0), max(py, 0)) in a destination of dw x dh and cuts it to fit.
bool placeRegion(int32_t px, int32_t py, int32_t dw, int32_t dh, Region* r)
{
    r->dx = px > 0 ? px : 0;
    r->dy = py > 0 ? py : 0;
    if (r->dx >= dw || r->dy >= dh) {
        return false;
    }
    // The region shrinks to what fits from the destination point: in a destination 10 wide with dx
    // = 7, a region 5 wide is cut to 3.
    r->w = r->w < dw - r->dx ? r->w : dw - r->dx;
    r->h = r->h < dh - r->dy ? r->h : dh - r->dy;
    return r->w > 0 && r->h > 0;
}

// The source rectangle clipped to the source, placed in the destination.
bool copyRegion(const BitmapBuffer* destination, const BitmapBuffer* source, const PixelRect* rect, int32_t px,
                int32_t py, Region* r)
{
    // clipRect sets sx, sy, w and h and copies the start into dx, dy; placeRegion then overwrites
    // dx, dy and may narrow w and h, so the two must run in this order.
    return clipRect(rect, source->record.width, source->record.height, r) &&
           placeRegion(px, py, destination->record.width, destination->record.height, r);
}

uint32_t channelOf(uint32_t argb, uint32_t shift) { return (argb >> shift) & kChannelMax; }

// The colour transform's add and scaled multiply can fall below 0 or rise above 255, so each
// channel is pinned into 0..255.
uint32_t clampChannel(int64_t v)
{
    return static_cast<uint32_t>(v < 0 ? 0 : (v > static_cast<int64_t>(kChannelMax) ? kChannelMax : v));
}

// The channel's bit position for a channel code (1 red, 2 green, 4 blue, 8 alpha); -1 otherwise.
int32_t channelShift(uint32_t channel)
{
    switch (channel) {
    case 1:
        return static_cast<int32_t>(kRedShift);
    case 2:
        return static_cast<int32_t>(kGreenShift);
    case 4:
        return 0;
    case 8:
        return static_cast<int32_t>(kAlphaShift);
    default:
        return -1;
    }
}

// A stored transparent pixel as a script colour: un-premultiplied, alpha 0 as 0.
uint32_t scriptColour(uint32_t stored)
{
    const uint32_t a = stored >> kAlphaShift;
    if (a == 0) {
        return 0;
    }
    // At full alpha premultiplied and plain colour agree, so the division is skipped.
    return a == kChannelMax ? stored : qv_bitmapUnpremultiply(stored);
}

// ---- flood fill ----

struct FillStack {
    // Packed (x, y) entries as described at kStackShift; qv_bitmapFloodFillFrom sizes the stack at
    // width x height.
    uint32_t* entries;
    uint32_t count;
    uint32_t capacity;
};

bool qv_bitmapFillStackInit(ScriptEngineContext* e, FillStack* stack, uint32_t capacity)
{
    stack->count = 0;
    stack->capacity = capacity;
    stack->entries = static_cast<uint32_t*>(qv_knlMalloc(e->allocCtx, capacity * sizeof(uint32_t)));
    return stack->entries != nullptr;
}

void qv_bitmapFillStackFree(ScriptEngineContext* e, FillStack* stack)
{
    qv_knlFree(e->allocCtx, stack->entries);
    stack->entries = nullptr;
}

// Pixels are coloured when pushed, so each is pushed at most once and the stack of
// width x height entries can never overflow; a full stack is still refused, with the
// module's assertion line, rather than written past.
void pushFill(BitmapBuffer* b, FillStack* stack, int32_t x, int32_t y, const uint8_t* old, const uint8_t* packed)
{
    const int32_t t = isTransparent(b);
    uint8_t* p = pixelAt(b, x, y);
    // Only pixels still holding the replaced colour spread the fill; a pixel already given the new
    // colour no longer matches, which is what stops it being pushed again.
    if (qv_bitmapPixelEquals(p, old, t) == 0) {
        return;
    }
    if (stack->count >= stack->capacity) {
        QV_ASSERT(QV_BITMAP_MODULE, kLineFullStack);
        return;
    }
    qv_bitmapStorePixel(p, packed, t);
    // x goes into the high half and y into the low half; under the size limit both fit in 16 bits.
    stack->entries[stack->count++] = (static_cast<uint32_t>(x) << kStackShift) | static_cast<uint32_t>(y);
}

void qv_bitmapFloodFillFrom(ScriptEngineContext* e, BitmapBuffer* b, int32_t x, int32_t y, const uint8_t* old,
                            const uint8_t* packed)
{
    FillStack stack{};
    // One entry per pixel, the most the stack can ever hold since each pixel is pushed at most
    // once.
    const uint32_t capacity = static_cast<uint32_t>(b->record.width) * b->record.height;
    if (!qv_bitmapFillStackInit(e, &stack, capacity)) {
        // When the stack cannot be allocated the fill is skipped and every pixel, the start
        // included, keeps its colour.
        return;
    }
    const int32_t w = b->record.width, h = b->record.height;
    pushFill(b, &stack, x, y, old, packed);
    // Depth first: the last pushed pixel is taken next, and its right, left, lower and upper
    // neighbours are tried, each only when it lies inside the bitmap.
    while (stack.count > 0) {
        const uint32_t entry = stack.entries[--stack.count];
        const int32_t px = static_cast<int32_t>(entry >> kStackShift);
        const int32_t py = static_cast<int32_t>(entry & kStackLowMask);
        if (px + 1 < w) {
            pushFill(b, &stack, px + 1, py, old, packed);
        }
        if (px > 0) {
            pushFill(b, &stack, px - 1, py, old, packed);
        }
        if (py + 1 < h) {
            pushFill(b, &stack, px, py + 1, old, packed);
        }
        if (py > 0) {
            pushFill(b, &stack, px, py - 1, old, packed);
        }
    }
    qv_bitmapFillStackFree(e, &stack);
}

// ---- threshold comparators ----

bool qv_bitmapCmpLess(uint32_t a, uint32_t b) { return a < b; }
bool qv_bitmapCmpLessEqual(uint32_t a, uint32_t b) { return a <= b; }
bool qv_bitmapCmpGreater(uint32_t a, uint32_t b) { return a > b; }
bool qv_bitmapCmpGreaterEqual(uint32_t a, uint32_t b) { return a >= b; }
bool qv_bitmapCmpEqual(uint32_t a, uint32_t b) { return a == b; }
bool qv_bitmapCmpNotEqual(uint32_t a, uint32_t b) { return a != b; }

using Comparator = bool (*)(uint32_t, uint32_t);
struct ComparatorRow {
    const char* text;
    Comparator compare;
};
// Looked up by exact string; the order of the rows does not matter, as all six texts differ.
constexpr ComparatorRow kComparators[] = {
    {"<", qv_bitmapCmpLess},     {"<=", qv_bitmapCmpLessEqual}, {">", qv_bitmapCmpGreater},
    {">=", qv_bitmapCmpGreaterEqual}, {"==", qv_bitmapCmpEqual},   {"!=", qv_bitmapCmpNotEqual},
};
static_assert(sizeof kComparators / sizeof kComparators[0] == 6, "six threshold operations");

// Null for a null or unknown operation text, which makes qv_bitmapThreshold write nothing and
// leave its count at 0.
Comparator comparatorOf(const char* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    for (const ComparatorRow& row : kComparators) {
        if (std::strcmp(row.text, text) == 0) {
            return row.compare;
        }
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------------------------

BitmapBuffer* qv_bitmapCreate(ScriptEngineContext* engine, int32_t width, int32_t height, int32_t transparent)
{
    // A width or height of 0 passes, giving a bitmap with no pixel bytes; the caps keep both sizes
    // within the uint16 record fields and the byte count within 32 bits.
    if (engine == nullptr || width < 0 || height < 0 || width > QV_BITMAP_MAX_SIZE || height > QV_BITMAP_MAX_SIZE) {
        return nullptr;
    }
    const int32_t t = transparent != 0 ? 1 : 0;
    const uint32_t bytes = pixelBytes(width, height, t);
    // Header and pixels come from one block, the pixels after the header, so one free releases
    // both.
    auto* b = static_cast<BitmapBuffer*>(qv_knlMalloc(engine->allocCtx, static_cast<uint32_t>(sizeof(BitmapBuffer)) + bytes));
    if (b == nullptr) {
        return nullptr;
    }
    // Only the header is cleared; the pixel bytes are left as allocated for callers such as
    // qv_bitmapCreateFilled and qv_bitmapClone to write.
    std::memset(b, 0, sizeof(BitmapBuffer));
    b->disposed = 0;
    b->dependents = nullptr;
    b->record.type = t != 0 ? QV_BITMAP_KIND_TRANSPARENT : QV_BITMAP_KIND_OPAQUE;
    b->record.pixels = qv_bitmapPixels(b);
    b->record.pixelOffset = static_cast<uint32_t>(sizeof(VisBitmapRecord));
    b->record.pixelBytes = bytes;
    b->record.width = static_cast<uint16_t>(width);
    b->record.height = static_cast<uint16_t>(height);
    b->record.keyColour = 0;
    b->record.keyed = 0;
    b->record.hasAlpha = static_cast<uint8_t>(t);
    return b;
}

BitmapBuffer* qv_bitmapCreateFilled(ScriptEngineContext* engine, int32_t width, int32_t height, int32_t transparent,
                                    uint32_t argb)
{
    BitmapBuffer* b = qv_bitmapCreate(engine, width, height, transparent);
    if (b == nullptr) {
        return nullptr;
    }
    const int32_t t = isTransparent(b);
    uint8_t packed[QV_BITMAP_TRANSPARENT_BYTES];
    // A transparent bitmap stores premultiplied colour, so the fill colour is premultiplied once:
    // 0x80FF0000 is stored as 0x80800000. The packed bytes are then copied into every pixel.
    qv_bitmapPackPixel(t != 0 ? qv_bitmapPremultiply(argb) : argb, packed, t);
    const uint32_t size = qv_bitmapPixelSize(b);
    uint8_t* p = qv_bitmapPixels(b);
    // Steps through the pixel bytes one pixel at a time; with no pixels the body never runs.
    for (uint32_t at = 0; at < b->record.pixelBytes; at += size) {
        qv_bitmapStorePixel(p + at, packed, t);
    }
    return b;
}

BitmapBuffer* qv_bitmapClone(ScriptEngineContext* engine, const BitmapBuffer* buffer)
{
    if (buffer == nullptr) {
        return nullptr;
    }
    // Same size and format as the original, whose pixel bytes are then copied in one block; a null
    // from running out of memory is passed on.
    BitmapBuffer* b = qv_bitmapCreate(engine, buffer->record.width, buffer->record.height, isTransparent(buffer));
    if (b != nullptr) {
        std::memcpy(qv_bitmapPixels(b), qv_bitmapPixels(buffer), b->record.pixelBytes);
    }
    return b;
}

void qv_bitmapMarkDirty(ScriptEngineContext*, BitmapBuffer* buffer)
{
    // Flagging each showing instance with QVA_ACTOR_MATRIX is how a pixel change reaches the
    // display; links without an instance are passed over.
    for (BitmapUser* u = buffer->dependents; u != nullptr; u = u->next) {
        if (u->actor != nullptr) {
            u->actor->flags |= QVA_ACTOR_MATRIX;
        }
    }
}

// Pushes a link at the head of the dependents list; returns 0 with the list unchanged when the
// link cannot be allocated.
int32_t qv_bitmapAddUser(ScriptEngineContext* engine, BitmapBuffer* buffer, Actor* actor)
{
    auto* link = static_cast<BitmapUser*>(qv_knlMalloc(engine->allocCtx, sizeof(BitmapUser)));
    if (link == nullptr) {
        return 0;
    }
    link->actor = actor;
    link->next = buffer->dependents;
    buffer->dependents = link;
    return 1;
}

void qv_scriptFreeBitmapBuffer(ScriptEngineContext* engine, ScriptObject* object)
{
    auto* b = object != nullptr ? static_cast<BitmapBuffer*>(object->native) : nullptr;
    if (b == nullptr) {
        return;
    }
    // Frees each link but not the instances it names; the next pointer is read before its link is
    // freed.
    for (BitmapUser* u = b->dependents; u != nullptr;) {
        BitmapUser* next = u->next;
        qv_knlFree(engine->allocCtx, u);
        u = next;
    }
    // Header and pixels share this one block; clearing native leaves the object with no pointer to
    // freed memory.
    qv_knlFree(engine->allocCtx, b);
    object->native = nullptr;
}

int qv_scriptBitmapRemoveUser(ScriptEngineContext* engine, void* bitmapObject, Actor* actor)
{
    auto* o = static_cast<ScriptObject*>(bitmapObject);
    // Returns 0 unless the value is a BitmapData object holding a bitmap, and also when no link
    // names the instance.
    if (engine == nullptr || o == nullptr || o->classId != CLASS_BITMAPDATA || o->native == nullptr) {
        return 0;
    }
    auto* b = static_cast<BitmapBuffer*>(o->native);
    // Walking a pointer to each link pointer lets the first match be unlinked wherever it is, the
    // head included; only that first matching link is removed.
    for (BitmapUser** at = &b->dependents; *at != nullptr; at = &(*at)->next) {
        if ((*at)->actor == actor) {
            BitmapUser* gone = *at;
            *at = gone->next;
            qv_knlFree(engine->allocCtx, gone);
            // An instance has no character id, so its release does not redraw its area: the
            // bitmap's going does, whatever removed it (dispose, its clip, a replacement).
            ActorsPool* pool = engine->vgi != nullptr ? engine->vgi->pool : nullptr;
            if (pool != nullptr && actor != nullptr) {
                qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
            }
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Pixel arithmetic
// ---------------------------------------------------------------------------------------------

uint32_t qv_bitmapPremultiply(uint32_t argb)
{
    // Each channel is scaled by alpha / 255, rounding down: 0x80FF0000 has alpha 128, and red 255
    // x 128 / 255 = 128 gives 0x80800000. The alpha byte is kept.
    const uint32_t a = argb >> kAlphaShift;
    const uint32_t r = channelOf(argb, kRedShift) * a / kChannelMax;
    const uint32_t g = channelOf(argb, kGreenShift) * a / kChannelMax;
    const uint32_t b = channelOf(argb, 0) * a / kChannelMax;
    return (argb & kAlphaMask) | (r << kRedShift) | (g << kGreenShift) | b;
}

uint32_t qv_bitmapUnpremultiply(uint32_t argb)
{
    const uint32_t a = argb >> kAlphaShift;
    // Alpha 0 carries no colour, so it yields 0 instead of dividing by zero.
    if (a == 0) {
        return 0;
    }
    auto up = [a](uint32_t c) {
        // Red 128 at alpha 128 gives 128 x 255 / 128 = 255; a channel above its alpha would give
        // more than 255, so the result is capped.
        const uint32_t v = c * kChannelMax / a;
        return v > kChannelMax ? kChannelMax : v;
    };
    return (argb & kAlphaMask) | (up(channelOf(argb, kRedShift)) << kRedShift) |
           (up(channelOf(argb, kGreenShift)) << kGreenShift) | up(channelOf(argb, 0));
}

uint32_t qv_bitmapApplyColorTransform(uint32_t argb, const ColorXform* t)
{
    auto apply = [](uint32_t c, int16_t mul, int16_t add) {
        // With 256 standing for 1, mul 128 and add 10 on a channel of 200 give 10 + (128 x 200 >>
        // 8) = 110; mul 256 and add 0 leave the channel as it is.
        return clampChannel(static_cast<int64_t>(add) + ((static_cast<int64_t>(mul) * c) >> 8));
    };
    const uint32_t a = apply(channelOf(argb, kAlphaShift), t->aMul, t->aAdd);
    const uint32_t r = apply(channelOf(argb, kRedShift), t->rMul, t->rAdd);
    const uint32_t g = apply(channelOf(argb, kGreenShift), t->gMul, t->gAdd);
    const uint32_t b = apply(channelOf(argb, 0), t->bMul, t->bAdd);
    return (a << kAlphaShift) | (r << kRedShift) | (g << kGreenShift) | b;
}

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

void qv_bitmapColorTransform(ScriptEngineContext* engine, BitmapBuffer* buffer, const PixelRect* rect,
                             const ColorXform* transform)
{
    Region r{};
    if (!clipRect(rect, buffer->record.width, buffer->record.height, &r)) {
        return;
    }
    const int32_t t = isTransparent(buffer);
    for (int32_t y = r.sy; y < r.sy + r.h; ++y) {
        for (int32_t x = r.sx; x < r.sx + r.w; ++x) {
            uint8_t* p = pixelAt(buffer, x, y);
            uint32_t c = qv_bitmapUnpackPixel(p, t);
            // A transparent pixel is un-premultiplied so the transform works on plain colour; the
            // transformed value is premultiplied by its new alpha in either format before it is
            // packed back.
            if (t != 0) {
                c = qv_bitmapUnpremultiply(c);
            }
            c = qv_bitmapPremultiply(qv_bitmapApplyColorTransform(c, transform));
            qv_bitmapPackPixel(c, p, t);
        }
    }
    qv_bitmapMarkDirty(engine, buffer);
}

int32_t qv_bitmapCopyChannel(ScriptEngineContext* engine, BitmapBuffer* destination, const BitmapBuffer* source,
                             const PixelRect* rect, int32_t px, int32_t py, uint32_t sourceChannel,
                             uint32_t destinationChannel)
{
    // An unknown destination channel code changes nothing; an unknown source channel is not
    // refused but writes 0 into the destination channel.
    const int32_t to = channelShift(destinationChannel);
    if (to < 0) {
        return QV_BITMAP_DONE;
    }
    const int32_t from = channelShift(sourceChannel);
    Region r{};
    if (!copyRegion(destination, source, rect, px, py, &r)) {
        return QV_BITMAP_DONE;
    }
    PixelView src{};
    if (!sourceView(engine, source, destination, &src)) {
        return QV_BITMAP_NO_MEMORY;
    }
    const int32_t t = isTransparent(destination);
    // Clears only the target channel's byte: for red, shift 16, keep is ~0x00FF0000.
    const uint32_t keep = ~(kChannelMax << to);
    for (int32_t j = 0; j < r.h; ++j) {
        for (int32_t i = 0; i < r.w; ++i) {
            const uint32_t s = src.read(r.sx + i, r.sy + j);
            const uint32_t value = from < 0 ? 0 : channelOf(s, static_cast<uint32_t>(from));
            uint8_t* p = pixelAt(destination, r.dx + i, r.dy + j);
            // The destination pixel is unpacked in its own format, one channel replaced with the
            // source channel's byte, and packed back.
            const uint32_t d = (qv_bitmapUnpackPixel(p, t) & keep) | (value << to);
            qv_bitmapPackPixel(d, p, t);
        }
    }
    // The snapshot, if one was taken, is freed on this path; the only failure reported to the
    // caller is running out of memory.
    freeView(engine, &src);
    qv_bitmapMarkDirty(engine, destination);
    return QV_BITMAP_DONE;
}

int32_t qv_bitmapCopyPixels(ScriptEngineContext* engine, BitmapBuffer* destination, const BitmapBuffer* source,
                            const PixelRect* rect, int32_t px, int32_t py, const BitmapBuffer* alphaBitmap,
                            int32_t ax, int32_t ay, int32_t merge)
{
    Region r{};
    if (!copyRegion(destination, source, rect, px, py, &r)) {
        return QV_BITMAP_DONE;
    }
    // The alpha bitmap is read from the alpha point on, region pixel (i, j) at (ax + i, ay + j).
    const int32_t alphaX = ax > 0 ? ax : 0, alphaY = ay > 0 ? ay : 0;
    if (alphaBitmap != nullptr) {
        // An alpha point at or past the alpha bitmap's far side leaves nothing to copy.
        if (alphaX >= alphaBitmap->record.width || alphaY >= alphaBitmap->record.height) {
            return QV_BITMAP_DONE;
        }
        // The region is also cut to the part of the alpha bitmap lying from the alpha point on.
        r.w = r.w < alphaBitmap->record.width - alphaX ? r.w : alphaBitmap->record.width - alphaX;
        r.h = r.h < alphaBitmap->record.height - alphaY ? r.h : alphaBitmap->record.height - alphaY;
    }
    PixelView src{};
    if (!sourceView(engine, source, destination, &src)) {
        return QV_BITMAP_NO_MEMORY;
    }
    const int32_t t = isTransparent(destination);
    // Merging needs both bitmaps transparent; otherwise each source pixel is converted and written
    // whole, alpha included.
    const bool merging = merge != 0 && t != 0 && src.transparent != 0;
    // Without an alpha bitmap both sides use the transparent format, so each row moves as raw
    // bytes with no unpacking.
    if (merging && alphaBitmap == nullptr) {
        const uint32_t rowBytes = static_cast<uint32_t>(r.w) * QV_BITMAP_TRANSPARENT_BYTES;
        for (int32_t j = 0; j < r.h; ++j) {
            std::memmove(pixelAt(destination, r.dx, r.dy + j), src.at(r.sx, r.sy + j), rowBytes);
        }
    } else if (merging) {
        // The written pixel is the source pixel scaled by the alpha bitmap's alpha m: its alpha
        // becomes q = source alpha x m / 255 and its premultiplied colour scales alike, so the
        // stored pixel stays premultiplied. The alpha bitmap is read in its own format.
        const PixelView alpha = viewOf(alphaBitmap);
        for (int32_t j = 0; j < r.h; ++j) {
            for (int32_t i = 0; i < r.w; ++i) {
                const uint32_t s = src.read(r.sx + i, r.sy + j);
                // m = 255 leaves the source pixel as it is (200 x 255 / 255 = 200); m = 128 on a
                // source alpha of 255 gives q = 128, with each colour channel halved alike.
                const uint32_t m = alpha.read(alphaX + i, alphaY + j) >> kAlphaShift;
                const uint32_t q = channelOf(s, kAlphaShift) * m / kChannelMax;
                const uint32_t c = (q << kAlphaShift) | ((channelOf(s, kRedShift) * m / kChannelMax) << kRedShift) |
                                   ((channelOf(s, kGreenShift) * m / kChannelMax) << kGreenShift) |
                                   (channelOf(s, 0) * m / kChannelMax);
                // Written with the transparent packer directly, since merging is only chosen for a
                // transparent destination.
                qv_bitmapPackPixel3(c, pixelAt(destination, r.dx + i, r.dy + j));
            }
        }
    } else {
        for (int32_t j = 0; j < r.h; ++j) {
            for (int32_t i = 0; i < r.w; ++i) {
                // Each pixel is converted between formats by unpacking in the source's format and
                // packing in the destination's.
                qv_bitmapPackPixel(src.read(r.sx + i, r.sy + j), pixelAt(destination, r.dx + i, r.dy + j), t);
            }
        }
    }
    freeView(engine, &src);
    qv_bitmapMarkDirty(engine, destination);
    return QV_BITMAP_DONE;
}

void qv_bitmapDispose(ScriptEngineContext* engine, BitmapBuffer* buffer)
{
    // The disposed flag is set even when there is no pool, and a second dispose does nothing.
    if (buffer->disposed != 0) {
        return;
    }
    buffer->disposed = 1;
    ActorsPool* pool = engine->vgi != nullptr ? engine->vgi->pool : nullptr;
    if (pool == nullptr) {
        return;
    }
    // Each removal takes its instance out of the list; the count bounds the loop should one
    // removal leave its entry behind.
    uint32_t shown = 0;
    // Counts only links that name an instance; links with a null actor are never removed here.
    for (BitmapUser* u = buffer->dependents; u != nullptr; u = u->next) {
        shown += u->actor != nullptr ? 1u : 0u;
    }
    for (; shown > 0; --shown) {
        BitmapUser* u = buffer->dependents;
        // Each round restarts at the head, since the previous round's removal changed the list.
        while (u != nullptr && u->actor == nullptr) {
            u = u->next;
        }
        if (u == nullptr) {
            break;
        }
        Actor* actor = u->actor;
        // The pool's current parent is set to the instance's parent for the removal and restored
        // afterwards, so the caller's setting is kept.
        Actor* saved = pool->currentParent;
        pool->currentParent = actor->parent;
        qva_actorsPoolRemoveActor(pool, actor);
        pool->currentParent = saved;
    }
}

int32_t qv_bitmapDraw(ScriptEngineContext* engine, BitmapBuffer* buffer, Actor* clip, const Matrix16* matrix,
                      const ColorXform* transform, const PixelRect* clipRect)
{
    // A missing matrix or colour transform means identity; both are copied into locals, so the
    // caller's values are left untouched.
    Matrix16 m;
    basic_types_matrixIdentity(&m);
    if (matrix != nullptr) {
        m = *matrix;
    }
    ColorXform cx;
    basic_types_cxformIdentity(&cx);
    if (transform != nullptr) {
        cx = *transform;
    }
    const int32_t w = buffer->record.width, h = buffer->record.height;
    // The bounds are inclusive pixel coordinates, the whole bitmap by default.
    int32_t x1 = 0, y1 = 0, x2 = w - 1, y2 = h - 1;
    if (clipRect != nullptr) {
        x1 = clipRect->x > 0 ? clipRect->x : 0;
        y1 = clipRect->y > 0 ? clipRect->y : 0;
        // For a bitmap 100 wide and a clip with x = -10, width 50: x1 = 0, right = 39, x2 = 39. A
        // clip wholly outside gives x1 > x2 and nothing is drawn.
        const int32_t right = clipRect->x + clipRect->width - 1, bottom = clipRect->y + clipRect->height - 1;
        x2 = right < x2 ? right : x2;
        y2 = bottom < y2 ? bottom : y2;
    }
    if (x1 > x2 || y1 > y2) {
        return QV_BITMAP_DONE;
    }
    const Rect16 bounds{static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                        static_cast<int16_t>(y2)};
    // A failed draw returns 0 and marks nothing dirty; the script method ignores this result.
    if (qv_vgiDrawClipToBitmap(engine->vgi, buffer, clip, &m, &cx, &bounds) == 0) {
        return 0;
    }
    qv_bitmapMarkDirty(engine, buffer);
    return QV_BITMAP_DONE;
}

void qv_bitmapFillRect(ScriptEngineContext* engine, BitmapBuffer* buffer, const PixelRect* rect, uint32_t argb)
{
    Region r{};
    if (!clipRect(rect, buffer->record.width, buffer->record.height, &r)) {
        return;
    }
    const int32_t t = isTransparent(buffer);
    uint8_t packed[QV_BITMAP_TRANSPARENT_BYTES];
    // The colour is packed once, premultiplied for a transparent bitmap, then stored into each
    // pixel of the clipped rectangle row by row.
    qv_bitmapPackPixel(t != 0 ? qv_bitmapPremultiply(argb) : argb, packed, t);
    for (int32_t y = r.sy; y < r.sy + r.h; ++y) {
        uint8_t* p = pixelAt(buffer, r.sx, y);
        for (int32_t x = 0; x < r.w; ++x, p += qv_bitmapPixelSize(buffer)) {
            qv_bitmapStorePixel(p, packed, t);
        }
    }
    qv_bitmapMarkDirty(engine, buffer);
}

namespace {

// Visits every pixel row by row; the bounds widen to each match. False when nothing matched.
bool qv_bitmapFindColorBounds(const BitmapBuffer* buffer, uint32_t mask, uint32_t colour, int32_t findColor,
                              int32_t* minX, int32_t* minY, int32_t* maxX, int32_t* maxY)
{
    // Minimum bounds start at the far corner and maximum at 0, so the first match sets all four;
    // with no match found stays false.
    const PixelView v = viewOf(buffer);
    *minX = v.width - 1;
    *minY = v.height - 1;
    *maxX = 0;
    *maxY = 0;
    bool found = false;
    for (int32_t y = 0; y < v.height; ++y) {
        for (int32_t x = 0; x < v.width; ++x) {
            // findColor chooses whether pixels equal to the colour under the mask count, or those
            // that differ from it.
            const bool same = (v.read(x, y) & mask) == colour;
            if (same != (findColor != 0)) {
                continue;
            }
            found = true;
            *minX = x < *minX ? x : *minX;
            *minY = y < *minY ? y : *minY;
            *maxX = x > *maxX ? x : *maxX;
            *maxY = y > *maxY ? y : *maxY;
        }
    }
    return found;
}

}  // namespace

void qv_bitmapGetColorBoundsRect(ScriptEngineContext*, const BitmapBuffer* buffer, uint32_t mask, uint32_t colour,
                                 int32_t findColor, PixelRect* out)
{
    // The colour's RGB goes through the bitmap's format, so that it compares with stored pixels.
    uint8_t packed[QV_BITMAP_TRANSPARENT_BYTES];
    // Packing with the opaque packer and unpacking again reduces the RGB to what an opaque pixel
    // can hold; the alpha byte of the given colour is kept.
    qv_bitmapPackPixel2(colour, packed);
    const uint32_t c = (colour & kAlphaMask) | (qv_bitmapUnpackPixel2(packed) & kRgbMask);
    int32_t minX, minY, maxX, maxY;
    if (!qv_bitmapFindColorBounds(buffer, mask, c, findColor, &minX, &minY, &maxX, &maxY)) {
        *out = {0, 0, 0, 0};
        return;
    }
    out->x = static_cast<int16_t>(minX);
    out->y = static_cast<int16_t>(minY);
    // Inclusive bounds give width max - min + 1: matches at x = 2 and x = 5 give x 2, width 4.
    out->width = static_cast<uint16_t>(maxX - minX + 1);
    out->height = static_cast<uint16_t>(maxY - minY + 1);
}

uint32_t qv_bitmapGetPixel32(const BitmapBuffer* buffer, int32_t x, int32_t y)
{
    // Points outside the bitmap read as 0.
    if (!inside(buffer, x, y)) {
        return 0;
    }
    const PixelView v = viewOf(buffer);
    // A transparent pixel is returned un-premultiplied; an opaque pixel unpacks with alpha 255 and
    // passes through unchanged.
    return scriptColour(v.read(x, y));
}

uint32_t qv_bitmapGetPixel(const BitmapBuffer* buffer, int32_t x, int32_t y)
{
    // The alpha byte is dropped, so only RGB is returned.
    return qv_bitmapGetPixel32(buffer, x, y) & kRgbMask;
}

void qv_bitmapSetPixel(ScriptEngineContext* engine, BitmapBuffer* buffer, int32_t x, int32_t y, uint32_t rgb)
{
    if (!inside(buffer, x, y)) {
        return;
    }
    const int32_t t = isTransparent(buffer);
    uint8_t* p = pixelAt(buffer, x, y);
    if (t != 0) {
        // The first stored byte is read as the pixel's alpha and kept; only the colour is
        // replaced, premultiplied by that alpha, so a pixel with alpha 0 stores no colour.
        const uint32_t a = p[0];
        qv_bitmapPackPixel3(qv_bitmapPremultiply((a << kAlphaShift) | (rgb & kRgbMask)), p);
    } else {
        // An opaque bitmap takes the RGB as given.
        qv_bitmapPackPixel2(rgb, p);
    }
    qv_bitmapMarkDirty(engine, buffer);
}

void qv_bitmapSetPixel32(ScriptEngineContext* engine, BitmapBuffer* buffer, int32_t x, int32_t y, uint32_t argb)
{
    if (!inside(buffer, x, y)) {
        return;
    }
    const int32_t t = isTransparent(buffer);
    // The given alpha is used: premultiplied for a transparent bitmap, packed as is for an opaque
    // one.
    qv_bitmapPackPixel(t != 0 ? qv_bitmapPremultiply(argb) : argb, pixelAt(buffer, x, y), t);
    qv_bitmapMarkDirty(engine, buffer);
}

int32_t qv_bitmapHitTest(const BitmapBuffer* buffer, BitmapPoint first, uint32_t firstThreshold,
                         const BitmapPoint* secondPoint, uint32_t secondThreshold, const BitmapPoint* point,
                         const PixelRect* rect, const BitmapBuffer* second)
{
    // Widened to 64 bits so sums such as fx + w cannot overflow for large point coordinates.
    const int64_t fx = first.x, fy = first.y, w = buffer->record.width, h = buffer->record.height;
    if (point != nullptr) {
        if (isTransparent(buffer) == 0) {
            // On an opaque bitmap any point within the bitmap's rectangle, placed at first, is a
            // hit.
            return fx <= point->x && point->x < fx + w && fy <= point->y && point->y < fy + h ? 1 : 0;
        }
        const int64_t x = point->x - fx, y = point->y - fy;
        if (!inside(buffer, x, y)) {
            return 0;
        }
        const uint32_t c = qv_bitmapGetPixel32(buffer, static_cast<int32_t>(x), static_cast<int32_t>(y));
        // A transparent pixel hits when its alpha reaches the threshold and its RGB is not all
        // zero.
        return (c >> kAlphaShift) >= firstThreshold && (c & kRgbMask) != 0 ? 1 : 0;
    }
    if (rect != nullptr) {
        const int64_t x = rect->x, y = rect->y, rw = rect->width, rh = rect->height;
        // Half-open overlap test of the rectangle with the placed bitmap: edges that only touch do
        // not count.
        return x < fx + w && fx < x + rw && y < fy + h && fy < y + rh ? 1 : 0;
    }
    if (second == nullptr || secondPoint == nullptr) {
        return 0;
    }
    const int64_t sx = secondPoint->x, sy = secondPoint->y, sw = second->record.width, sh = second->record.height;
    const int64_t left = fx > sx ? fx : sx, top = fy > sy ? fy : sy;
    const int64_t right = fx + w < sx + sw ? fx + w : sx + sw, bottom = fy + h < sy + sh ? fy + h : sy + sh;
    // The overlap of both bitmaps as placed, spanning [left, right) by [top, bottom); with none
    // there is no hit.
    if (left >= right || top >= bottom) {
        return 0;
    }
    const int32_t t1 = isTransparent(buffer), t2 = isTransparent(second);
    // Two opaque bitmaps hit whenever they overlap.
    if (t1 == 0 && t2 == 0) {
        return 1;
    }
    const PixelView a = viewOf(buffer), b = viewOf(second);
    for (int64_t y = top; y < bottom; ++y) {
        for (int64_t x = left; x < right; ++x) {
            // For a transparent side the first stored byte is compared, as alpha, with that side's
            // threshold; an opaque side always counts. The scan stops at the first pixel hit on
            // both sides.
            const bool hitA = t1 == 0 || *a.at(static_cast<int32_t>(x - fx), static_cast<int32_t>(y - fy)) >= firstThreshold;
            const bool hitB = t2 == 0 || *b.at(static_cast<int32_t>(x - sx), static_cast<int32_t>(y - sy)) >= secondThreshold;
            if (hitA && hitB) {
                return 1;
            }
        }
    }
    return 0;
}

int32_t qv_bitmapMerge(ScriptEngineContext* engine, BitmapBuffer* destination, const BitmapBuffer* source,
                       const PixelRect* rect, int32_t px, int32_t py, const uint32_t multipliers[4])
{
    Region r{};
    if (!copyRegion(destination, source, rect, px, py, &r)) {
        return QV_BITMAP_DONE;
    }
    PixelView src{};
    if (!sourceView(engine, source, destination, &src)) {
        return QV_BITMAP_NO_MEMORY;
    }
    const int32_t t = isTransparent(destination);
    // Multipliers in the order red, green, blue, alpha, with their channel positions.
    const uint32_t shifts[4] = {kRedShift, kGreenShift, 0, kAlphaShift};
    for (int32_t j = 0; j < r.h; ++j) {
        for (int32_t i = 0; i < r.w; ++i) {
            const uint32_t s = src.read(r.sx + i, r.sy + j);
            uint8_t* p = pixelAt(destination, r.dx + i, r.dy + j);
            const uint32_t d = qv_bitmapUnpackPixel(p, t);
            uint32_t out = 0;
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t m = multipliers[k];
                // For m = 128, source 200 and destination 100: (200 x 128 + 100 x 128) >> 8 = 150.
                // With m capped at 255 by the script method, the destination still keeps a weight
                // of 1.
                const uint32_t c = (channelOf(s, shifts[k]) * m + channelOf(d, shifts[k]) * (kMergeWeight - m)) >> kMergeShift;
                out |= (c > kChannelMax ? kChannelMax : c) << shifts[k];
            }
            qv_bitmapPackPixel(out, p, t);
        }
    }
    freeView(engine, &src);
    qv_bitmapMarkDirty(engine, destination);
    return QV_BITMAP_DONE;
}

int32_t qv_bitmapScroll(ScriptEngineContext* engine, BitmapBuffer* buffer, int32_t dx, int32_t dy)
{
    const int64_t w = buffer->record.width, h = buffer->record.height;
    const int64_t adx = dx < 0 ? -static_cast<int64_t>(dx) : dx, ady = dy < 0 ? -static_cast<int64_t>(dy) : dy;
    // A shift of the full width or height or more brings nothing in view; the bitmap is left
    // unchanged.
    if (adx >= w || ady >= h) {
        return QV_BITMAP_DONE;
    }
    const uint32_t size = qv_bitmapPixelSize(buffer);
    const uint32_t rowBytes = static_cast<uint32_t>(w - adx) * size;
    const uint32_t rows = static_cast<uint32_t>(h - ady);
    // The kept block is copied out to a temporary first, so overlapping source and destination
    // rows read the original pixels.
    auto* temp = static_cast<uint8_t*>(qv_knlMalloc(engine->allocCtx, rowBytes * rows));
    if (temp == nullptr) {
        return QV_BITMAP_NO_MEMORY;
    }
    // On a bitmap 10 wide, dx = 3 copies columns 0..6 to 3..9, and dx = -3 copies 3..9 to 0..6;
    // the columns left behind keep their old pixels.
    const int32_t fromX = dx > 0 ? 0 : static_cast<int32_t>(adx), fromY = dy > 0 ? 0 : static_cast<int32_t>(ady);
    const int32_t toX = dx > 0 ? dx : 0, toY = dy > 0 ? dy : 0;
    for (uint32_t j = 0; j < rows; ++j) {
        std::memcpy(temp + j * rowBytes, pixelAt(buffer, fromX, fromY + static_cast<int32_t>(j)), rowBytes);
    }
    for (uint32_t j = 0; j < rows; ++j) {
        std::memcpy(pixelAt(buffer, toX, toY + static_cast<int32_t>(j)), temp + j * rowBytes, rowBytes);
    }
    qv_knlFree(engine->allocCtx, temp);
    qv_bitmapMarkDirty(engine, buffer);
    return QV_BITMAP_DONE;
}

int32_t qv_bitmapThreshold(ScriptEngineContext* engine, BitmapBuffer* destination, const BitmapBuffer* source,
                           const PixelRect* rect, int32_t px, int32_t py, const char* operation, uint32_t threshold,
                           uint32_t colour, uint32_t mask, int32_t copySource, uint32_t* count)
{
    *count = 0;
    // With an unknown operation or an empty region the count stays 0 and nothing is written.
    const Comparator compare = comparatorOf(operation);
    Region r{};
    if (compare == nullptr || !copyRegion(destination, source, rect, px, py, &r)) {
        return QV_BITMAP_DONE;
    }
    PixelView src{};
    if (!sourceView(engine, source, destination, &src)) {
        return QV_BITMAP_NO_MEMORY;
    }
    const int32_t t = isTransparent(destination);
    uint8_t packed[QV_BITMAP_TRANSPARENT_BYTES];
    // The replacement colour is packed as given, without premultiplying.
    qv_bitmapPackPixel(colour, packed, t);
    // Both sides of the comparison are masked: with mask 0x00FF0000 only the red bytes take part.
    const uint32_t limit = threshold & mask;
    for (int32_t j = 0; j < r.h; ++j) {
        for (int32_t i = 0; i < r.w; ++i) {
            uint8_t* p = pixelAt(destination, r.dx + i, r.dy + j);
            // The destination pixel, unpacked and masked, is compared with the threshold; a match
            // takes the colour and is counted, otherwise the source pixel may be copied in.
            if (compare(qv_bitmapUnpackPixel(p, t) & mask, limit)) {
                qv_bitmapStorePixel(p, packed, t);
                ++*count;
            } else if (copySource != 0) {
                // An opaque source unpacks with alpha 255.
                qv_bitmapPackPixel(src.read(r.sx + i, r.sy + j), p, t);
            }
        }
    }
    freeView(engine, &src);
    qv_bitmapMarkDirty(engine, destination);
    return QV_BITMAP_DONE;
}

void qv_bitmapFloodFill(ScriptEngineContext* engine, BitmapBuffer* buffer, int32_t x, int32_t y, uint32_t argb)
{
    if (!inside(buffer, x, y)) {
        return;
    }
    const int32_t t = isTransparent(buffer);
    uint8_t packed[QV_BITMAP_TRANSPARENT_BYTES];
    // The fill colour is packed as given, not premultiplied.
    qv_bitmapPackPixel(argb, packed, t);
    uint8_t old[QV_BITMAP_TRANSPARENT_BYTES] = {};
    qv_bitmapStorePixel(old, pixelAt(buffer, x, y), t);
    // When the start pixel already holds the fill colour nothing is done; the fill depends on
    // filled pixels no longer matching the old colour, so it could not end otherwise.
    if (qv_bitmapPixelEquals(old, packed, t) != 0) {
        return;
    }
    qv_bitmapFloodFillFrom(engine, buffer, x, y, old, packed);
    qv_bitmapMarkDirty(engine, buffer);
}

// ---------------------------------------------------------------------------------------------
// The BitmapData methods
// ---------------------------------------------------------------------------------------------

namespace {

using Method = NativeCallResult (*)(ScriptEngineContext* e, ScriptObject* self, BitmapBuffer* b, uint32_t argc,
                                    ScriptValue* args, ScriptValue* out);

// Null unless the value is an object of exactly the given class.
ScriptObject* objectOf(ScriptEngineContext* e, ScriptValue v, int32_t classId)
{
    if (qv_scriptValueType(e, v) != VT_OBJECT) {
        return nullptr;
    }
    auto* o = static_cast<ScriptObject*>(v);
    return o->classId == classId ? o : nullptr;
}

BitmapBuffer* bufferOf(ScriptEngineContext* e, ScriptValue v)
{
    ScriptObject* o = objectOf(e, v, CLASS_BITMAPDATA);
    return o != nullptr ? static_cast<BitmapBuffer*>(o->native) : nullptr;
}

double num(ScriptEngineContext* e, ScriptValue v) { return qv_scriptToNumber(e, v); }
int32_t intOf(ScriptEngineContext* e, ScriptValue v) { return qv_scriptDoubleToInt32(num(e, v)); }
// Numbers are converted to a 32-bit unsigned value, the form colours, thresholds and multipliers
// take here.
uint32_t colourOf(ScriptEngineContext* e, ScriptValue v) { return qv_scriptDoubleToUint32(num(e, v)); }
// Reads a property of the object itself as a number.
double own(ScriptEngineContext* e, ScriptObject* o, const char* name)
{
    return num(e, qv_scriptGetOwnProperty(e, o, name));
}

// The x and y properties are converted to int32; false when the value is not a Point, leaving p
// untouched.
bool pointOf(ScriptEngineContext* e, ScriptValue v, BitmapPoint* p)
{
    ScriptObject* o = objectOf(e, v, CLASS_POINT);
    if (o == nullptr) {
        return false;
    }
    p->x = qv_scriptDoubleToInt32(own(e, o, "x"));
    p->y = qv_scriptDoubleToInt32(own(e, o, "y"));
    return true;
}

// Only the value true counts; any other value reads as false.
bool isTrue(ScriptEngineContext* e, ScriptValue v) { return qv_scriptValueType(e, v) == VT_TRUE; }

int16_t limited(int32_t v, int32_t low, int32_t high)
{
    return static_cast<int16_t>(v < low ? low : (v > high ? high : v));
}

// A ColorTransform object as multipliers x 256 (0..256) and offsets (-255..255).
bool transformOf(ScriptEngineContext* e, ScriptValue v, ColorXform* cx)
{
    ScriptObject* o = objectOf(e, v, CLASS_COLORTRANSFORM);
    if (o == nullptr) {
        return false;
    }
    // A redMultiplier of 0.5 gives 128 and 1.5 gives 384, pinned to 256; an offset of 300 becomes
    // 255.
    auto mul = [&](const char* name) { return limited(qv_scriptDoubleToInt32(own(e, o, name) * kTransformOne), 0, kTransformOne); };
    auto add = [&](const char* name) { return limited(qv_scriptDoubleToInt32(own(e, o, name)), -kOffsetLimit, kOffsetLimit); };
    cx->rMul = mul("redMultiplier");
    cx->gMul = mul("greenMultiplier");
    cx->bMul = mul("blueMultiplier");
    cx->aMul = mul("alphaMultiplier");
    cx->rAdd = add("redOffset");
    cx->gAdd = add("greenOffset");
    cx->bAdd = add("blueOffset");
    cx->aAdd = add("alphaOffset");
    return true;
}

NativeCallResult numberResult(ScriptEngineContext* e, double d, ScriptValue* out)
{
    return qv_scriptNumberResult(e, d, out);
}

// A new BitmapData object holding the buffer (taken over); failed when it cannot be made.
NativeCallResult newBitmapObject(ScriptEngineContext* e, BitmapBuffer* b, ScriptValue* out)
{
    // A null from a failed create or clone becomes a failed call.
    if (b == nullptr) {
        return NATIVE_FAILED;
    }
    ScriptObject* o = qv_scriptNewObject(e, CLASS_BITMAPDATA);
    if (o == nullptr) {
        // The buffer is freed when no object can hold it, so the caller must not use it after this
        // call on either path.
        qv_knlFree(e->allocCtx, b);
        return NATIVE_FAILED;
    }
    o->native = b;
    *out = o;
    return NATIVE_DONE;
}

NativeCallResult accepted(ScriptEngineContext*, ScriptObject*, BitmapBuffer*, uint32_t, ScriptValue*, ScriptValue*)
{
    return NATIVE_DONE;
}

// The copy goes into a new BitmapData object; running out of memory fails the call.
NativeCallResult clone(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t, ScriptValue*, ScriptValue* out)
{
    return newBitmapObject(e, qv_bitmapClone(e, b), out);
}

NativeCallResult colorTransform(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t argc,
                                ScriptValue* args, ScriptValue*)
{
    PixelRect rect{};
    ColorXform cx{};
    // Needs a Rectangle and a ColorTransform; with anything else the call does nothing.
    if (argc >= 2 && qv_scriptRectFromObject(e, args[0], &rect) != 0 && transformOf(e, args[1], &cx)) {
        qv_bitmapColorTransform(e, b, &rect, &cx);
    }
    return NATIVE_DONE;
}

NativeCallResult copyChannel(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t argc,
                             ScriptValue* args, ScriptValue*)
{
    PixelRect rect{};
    BitmapPoint p{};
    // Fewer than five arguments, a source that is not a BitmapData holding a bitmap, or a bad
    // rectangle or point makes the call do nothing.
    BitmapBuffer* source = argc >= 5 ? bufferOf(e, args[0]) : nullptr;
    if (source == nullptr || qv_scriptRectFromObject(e, args[1], &rect) == 0 || !pointOf(e, args[2], &p)) {
        return NATIVE_DONE;
    }
    // Channel codes are converted to int32 and then unsigned; unknown codes are dealt with inside
    // qv_bitmapCopyChannel.
    const int32_t r = qv_bitmapCopyChannel(e, b, source, &rect, p.x, p.y, static_cast<uint32_t>(intOf(e, args[3])),
                                           static_cast<uint32_t>(intOf(e, args[4])));
    return r == QV_BITMAP_NO_MEMORY ? NATIVE_FAILED : NATIVE_DONE;
}

NativeCallResult copyPixels(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t argc,
                            ScriptValue* args, ScriptValue*)
{
    PixelRect rect{};
    BitmapPoint p{};
    BitmapBuffer* source = argc >= 3 ? bufferOf(e, args[0]) : nullptr;
    if (source == nullptr || qv_scriptRectFromObject(e, args[1], &rect) == 0 || !pointOf(e, args[2], &p)) {
        return NATIVE_DONE;
    }
    BitmapBuffer* alpha = argc >= 4 ? bufferOf(e, args[3]) : nullptr;
    BitmapPoint ap{};
    // The alpha point stays (0, 0) when it is left out or is not a Point.
    if (alpha != nullptr && argc >= 5) {
        pointOf(e, args[4], &ap);
    }
    const bool bothTransparent = isTransparent(b) != 0 && isTransparent(source) != 0;
    // Merging needs both bitmaps transparent and is on by default when the sixth argument is
    // missing; given, only the value true turns it on.
    const int32_t merge = bothTransparent && (argc < 6 || isTrue(e, args[5])) ? 1 : 0;
    const int32_t r = qv_bitmapCopyPixels(e, b, source, &rect, p.x, p.y, alpha, ap.x, ap.y, merge);
    return r == QV_BITMAP_NO_MEMORY ? NATIVE_FAILED : NATIVE_DONE;
}

NativeCallResult dispose(ScriptEngineContext* e, ScriptObject* self, BitmapBuffer* b, uint32_t, ScriptValue*,
                         ScriptValue*)
{
    // The removed instances drop their counts on this object: keep it alive meanwhile.
    qv_scriptObjectRef(e, self);
    qv_bitmapDispose(e, b);
    qv_scriptObjectUnref(e, self);
    return NATIVE_DONE;
}

NativeCallResult draw(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t argc, ScriptValue* args,
                      ScriptValue*)
{
    if (argc < 1) {
        return NATIVE_DONE;
    }
    // Undefined and null are told apart from objects by type before any conversion to a clip is
    // tried.
    const ValueType kind = qv_scriptValueType(e, args[0]);
    // Only clips are drawn: a null source or a bitmap draws nothing.
    if (kind == VT_NULL || kind == VT_UNDEFINED || objectOf(e, args[0], CLASS_BITMAPDATA) != nullptr) {
        return NATIVE_DONE;
    }
    Actor* clip = nullptr;
    // A value that does not convert to a clip, or a clip no longer live, draws nothing.
    if (qv_scriptValueToClip(e, args[0], &clip) == 0 || (clip != nullptr && qv_scriptIsClipLive(clip) == 0)) {
        return NATIVE_DONE;
    }
    Matrix16 m;
    basic_types_matrixIdentity(&m);
    ScriptObject* mo = argc >= 2 ? objectOf(e, args[1], CLASS_MATRIX) : nullptr;
    if (mo != nullptr) {
        // a = 1 becomes 65536 and tx = 2.5 becomes 40 sixteenths of a pixel.
        m.a = qv_scriptDoubleToInt32(own(e, mo, "a") * kFixedOne);
        m.b = qv_scriptDoubleToInt32(own(e, mo, "b") * kFixedOne);
        m.c = qv_scriptDoubleToInt32(own(e, mo, "c") * kFixedOne);
        m.d = qv_scriptDoubleToInt32(own(e, mo, "d") * kFixedOne);
        m.tx = qv_scriptDoubleToInt32(own(e, mo, "tx") * kSubpixels);
        m.ty = qv_scriptDoubleToInt32(own(e, mo, "ty") * kSubpixels);
    }
    ColorXform cx;
    basic_types_cxformIdentity(&cx);
    if (argc >= 3) {
        // A third argument that is not a ColorTransform leaves the identity in place.
        transformOf(e, args[2], &cx);
    }
    PixelRect rect{};
    // The clip rectangle is read from the fifth argument; without it the whole bitmap may be drawn
    // into.
    const bool clipped = argc >= 5 && qv_scriptRectFromObject(e, args[4], &rect) != 0;
    qv_bitmapDraw(e, b, clip, &m, &cx, clipped ? &rect : nullptr);
    return NATIVE_DONE;
}

NativeCallResult fillRect(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t argc, ScriptValue* args,
                          ScriptValue*)
{
    PixelRect rect{};
    if (argc >= 2 && qv_scriptRectFromObject(e, args[0], &rect) != 0) {
        // The colour is passed as given; qv_bitmapFillRect premultiplies it for a transparent
        // bitmap.
        qv_bitmapFillRect(e, b, &rect, colourOf(e, args[1]));
    }
    return NATIVE_DONE;
}

NativeCallResult floodFill(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t argc, ScriptValue* args,
                           ScriptValue*)
{
    if (argc >= 3) {
        // Coordinates are converted to int32; a start point outside the bitmap does nothing.
        qv_bitmapFloodFill(e, b, intOf(e, args[0]), intOf(e, args[1]), colourOf(e, args[2]));
    }
    return NATIVE_DONE;
}

NativeCallResult getColorBoundsRect(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t argc,
                                    ScriptValue* args, ScriptValue* out)
{
    if (argc < 2) {
        return NATIVE_DONE;
    }
    // findColor is true by default; given, only the value true keeps it.
    const int32_t findColor = argc < 3 || isTrue(e, args[2]) ? 1 : 0;
    PixelRect rect{};
    qv_bitmapGetColorBoundsRect(e, b, colourOf(e, args[0]), colourOf(e, args[1]), findColor, &rect);
    ScriptObject* o = qv_scriptNewObject(e, CLASS_RECTANGLE);
    if (o == nullptr) {
        return NATIVE_FAILED;
    }
    if (qv_scriptRectToObject(e, o, &rect) == 0) {
        // The new rectangle object is released when it cannot be filled in.
        qv_scriptReleaseValue(e, o);
        return NATIVE_FAILED;
    }
    *out = o;
    return NATIVE_DONE;
}

NativeCallResult getPixel(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t argc, ScriptValue* args,
                          ScriptValue* out)
{
    if (argc < 2) {
        return NATIVE_DONE;
    }
    return numberResult(e, qv_bitmapGetPixel(b, intOf(e, args[0]), intOf(e, args[1])), out);
}

NativeCallResult getPixel32(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t argc, ScriptValue* args,
                            ScriptValue* out)
{
    if (argc < 2) {
        return NATIVE_DONE;
    }
    return numberResult(e, qv_bitmapGetPixel32(b, intOf(e, args[0]), intOf(e, args[1])), out);
}

NativeCallResult hitTest(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t argc, ScriptValue* args,
                         ScriptValue* out)
{
    BitmapPoint first{};
    if (argc < 3 || !pointOf(e, args[0], &first)) {
        return NATIVE_DONE;
    }
    // An opaque bitmap ignores the threshold argument and uses 255; a transparent one converts it.
    const uint32_t firstThreshold = isTransparent(b) != 0 ? colourOf(e, args[1]) : kChannelMax;
    if (qv_scriptValueType(e, args[2]) != VT_OBJECT) {
        return NATIVE_DONE;
    }
    auto* other = static_cast<ScriptObject*>(args[2]);
    BitmapPoint point{}, secondPoint{};
    PixelRect rect{};
    const BitmapPoint* pointArg = nullptr;
    const PixelRect* rectArg = nullptr;
    const BitmapBuffer* second = nullptr;
    const BitmapPoint* secondPointArg = nullptr;
    uint32_t secondThreshold = kChannelMax;
    // The third argument is tried as a Point, then as anything the rectangle conversion accepts,
    // then as a BitmapData.
    if (pointOf(e, other, &point)) {
        pointArg = &point;
    } else if (qv_scriptRectFromObject(e, other, &rect) != 0) {
        rectArg = &rect;
    } else if (other->classId == CLASS_BITMAPDATA) {
        // A BitmapData without a bitmap, or a missing or non-Point fourth argument, leaves
        // qv_bitmapHitTest returning false.
        second = static_cast<const BitmapBuffer*>(other->native);
        if (argc >= 4 && pointOf(e, args[3], &secondPoint)) {
            secondPointArg = &secondPoint;
        }
        if (argc >= 5) {
            secondThreshold = colourOf(e, args[4]);
        }
    } else {
        // Any other object leaves the result undefined unless its class number is below the Point
        // class's.
        if (other->classId < kHitFalseBelowClass) {
            *out = qv_scriptFalse();
        }
        return NATIVE_DONE;
    }
    const int32_t hit =
        qv_bitmapHitTest(b, first, firstThreshold, secondPointArg, secondThreshold, pointArg, rectArg, second);
    *out = qv_scriptBool(hit != 0);
    return NATIVE_DONE;
}

NativeCallResult loadBitmap(ScriptEngineContext* e, ScriptObject*, BitmapBuffer*, uint32_t argc, ScriptValue* args,
                            ScriptValue* out)
{
    if (argc < 1) {
        return NATIVE_DONE;
    }
    char* name = qv_scriptToString(e, args[0]);
    if (name == nullptr) {
        return NATIVE_FAILED;
    }
    // The target of the running context, or the engine's current target when none is running.
    Actor* target = e->currentContext != nullptr ? e->currentContext->target : e->currentTarget;
    BitmapBuffer* loaded = qv_vgiLoadBitmap(e->vgi, target, name);
    // The name is freed whatever the outcome; a failed load returns undefined rather than failing
    // the call.
    qv_knlFree(e->allocCtx, name);
    return loaded != nullptr ? newBitmapObject(e, loaded, out) : NATIVE_DONE;
}

NativeCallResult merge(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t argc, ScriptValue* args,
                       ScriptValue*)
{
    PixelRect rect{};
    BitmapPoint p{};
    // Seven arguments are needed: source, rectangle, point and the four multipliers.
    BitmapBuffer* source = argc >= 7 ? bufferOf(e, args[0]) : nullptr;
    if (source == nullptr || qv_scriptRectFromObject(e, args[1], &rect) == 0 || !pointOf(e, args[2], &p)) {
        return NATIVE_DONE;
    }
    uint32_t m[4];
    for (uint32_t k = 0; k < 4; ++k) {
        // Each multiplier is capped at 255, so the destination always keeps some weight in
        // qv_bitmapMerge.
        const uint32_t v = colourOf(e, args[3 + k]);
        m[k] = v > kChannelMax ? kChannelMax : v;
    }
    return qv_bitmapMerge(e, b, source, &rect, p.x, p.y, m) == QV_BITMAP_NO_MEMORY ? NATIVE_FAILED : NATIVE_DONE;
}

NativeCallResult scroll(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t argc, ScriptValue* args,
                        ScriptValue*)
{
    if (argc < 2) {
        return NATIVE_DONE;
    }
    return qv_bitmapScroll(e, b, intOf(e, args[0]), intOf(e, args[1])) == QV_BITMAP_NO_MEMORY ? NATIVE_FAILED
                                                                                            : NATIVE_DONE;
}

NativeCallResult setPixel(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t argc, ScriptValue* args,
                          ScriptValue*)
{
    if (argc >= 3) {
        qv_bitmapSetPixel(e, b, intOf(e, args[0]), intOf(e, args[1]), colourOf(e, args[2]));
    }
    return NATIVE_DONE;
}

NativeCallResult setPixel32(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t argc, ScriptValue* args,
                            ScriptValue*)
{
    if (argc >= 3) {
        qv_bitmapSetPixel32(e, b, intOf(e, args[0]), intOf(e, args[1]), colourOf(e, args[2]));
    }
    return NATIVE_DONE;
}

NativeCallResult threshold(ScriptEngineContext* e, ScriptObject*, BitmapBuffer* b, uint32_t argc, ScriptValue* args,
                           ScriptValue* out)
{
    PixelRect rect{};
    BitmapPoint p{};
    BitmapBuffer* source = argc >= 5 ? bufferOf(e, args[0]) : nullptr;
    if (source == nullptr || qv_scriptRectFromObject(e, args[1], &rect) == 0 || !pointOf(e, args[2], &p)) {
        return NATIVE_DONE;
    }
    // Converted to a string that must be freed; it is freed on every path after this point.
    char* operation = qv_scriptToString(e, args[3]);
    if (operation == nullptr) {
        return NATIVE_FAILED;
    }
    // Truncated to an integer and taken modulo 2^32, so that a threshold written with its alpha
    // (0xFF000000 and up) keeps its bits instead of saturating.
    const auto limit = static_cast<uint32_t>(qv_scriptDoubleToInt64(std::trunc(num(e, args[4]))));
    const uint32_t colour = argc >= 6 ? colourOf(e, args[5]) : kDefaultThresholdColour;
    const uint32_t mask = argc >= 7 ? colourOf(e, args[6]) : kAllBits;
    const int32_t copySource = argc >= 8 && isTrue(e, args[7]) ? 1 : 0;
    uint32_t count = 0;
    // The count of replaced pixels is returned to the script as a number.
    const int32_t r = qv_bitmapThreshold(e, b, source, &rect, p.x, p.y, operation, limit, colour, mask, copySource, &count);
    qv_knlFree(e->allocCtx, operation);
    if (r == QV_BITMAP_NO_MEMORY) {
        return NATIVE_FAILED;
    }
    return numberResult(e, count, out);
}

struct MethodRow {
    const char* name;
    Method fn;
    uint8_t needsBitmap;  // 0 for the one static method
};

// loadBitmap is the only row with needsBitmap 0, so it alone runs without a bitmap on self.
constexpr MethodRow kMethods[] = {
    {"applyFilter", accepted, 1},
    {"clone", clone, 1},
    {"colorTransform", colorTransform, 1},
    {"copyChannel", copyChannel, 1},
    {"copyPixels", copyPixels, 1},
    {"dispose", dispose, 1},
    {"draw", draw, 1},
    {"fillRect", fillRect, 1},
    {"floodFill", floodFill, 1},
    {"generateFilterRect", accepted, 1},
    {"getColorBoundsRect", getColorBoundsRect, 1},
    {"getPixel", getPixel, 1},
    {"getPixel32", getPixel32, 1},
    {"hitTest", hitTest, 1},
    {"loadBitmap", loadBitmap, 0},
    {"merge", merge, 1},
    {"noise", accepted, 1},
    {"paletteMap", accepted, 1},
    {"perlinNoise", accepted, 1},
    {"pixelDissolve", accepted, 1},
    {"scroll", scroll, 1},
    {"setPixel", setPixel, 1},
    {"setPixel32", setPixel32, 1},
    {"threshold", threshold, 1},
};
static_assert(sizeof kMethods / sizeof kMethods[0] == 24, "the BitmapData method table");

bool sameName(ScriptEngineContext* e, const char* row, const char* name)
{
    // The running version picks exact or case-insensitive name matching for every row.
    const bool exact = qv_scriptRunningVersion(e) >= kSwfVersionExactNames;
    return exact ? std::strcmp(row, name) == 0 : qv_scriptStrCaseCmp(row, name) == 0;
}

}  // namespace

NativeCallResult qv_scriptCallBitmapDataMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                               uint32_t argc, ScriptValue* args, ScriptValue* out)
{
    // Missing engine, object, name or result slot is reported as no such method.
    if (engine == nullptr || self == nullptr || name == nullptr || out == nullptr) {
        return NATIVE_NOT_METHOD;
    }
    *out = qv_scriptUndefined();
    // argc is kept to its low 16 bits, and a non-zero count without an argument array is treated
    // as no arguments.
    argc &= 0xFFFF;
    if (argc > 0 && args == nullptr) {
        argc = 0;
    }
    // Only a BitmapData object supplies a bitmap; for any other object b stays null, so only
    // loadBitmap can run.
    auto* b = self->classId == CLASS_BITMAPDATA ? static_cast<BitmapBuffer*>(self->native) : nullptr;
    for (const MethodRow& row : kMethods) {
        if (!sameName(engine, row.name, name)) {
            continue;
        }
        // An instance made without a bitmap, or the class itself, has no pixels to work on.
        if (row.needsBitmap != 0 && b == nullptr) {
            // The call is accepted but returns undefined, as out was set above.
            return NATIVE_DONE;
        }
        return row.fn(engine, self, b, argc, args, out);
    }
    // A name matching no row gives NATIVE_NOT_METHOD.
    return NATIVE_NOT_METHOD;
}

// ---------------------------------------------------------------------------------------------
// Links with the members and the clip conversion
// ---------------------------------------------------------------------------------------------

ScriptValue qv_scriptBitmapDataProperty(ScriptEngineContext* engine, ScriptObject* object, const char* name,
                                        uint8_t* handled)
{
    *handled = 1;
    // handled is already 1, so an object without a bitmap answers undefined for every name.
    auto* b = static_cast<BitmapBuffer*>(object->native);
    if (b == nullptr) {
        return qv_scriptUndefined();
    }
    // A disposed bitmap answers -1 for every property name, including names not listed below.
    if (b->disposed != 0) {
        return qv_scriptNewNumber(engine, -1);
    }
    if (std::strcmp(name, "width") == 0) {
        return qv_scriptNewNumber(engine, b->record.width);
    }
    if (std::strcmp(name, "height") == 0) {
        return qv_scriptNewNumber(engine, b->record.height);
    }
    if (std::strcmp(name, "transparent") == 0) {
        return qv_scriptBool(b->record.hasAlpha != 0);
    }
    if (std::strcmp(name, "rectangle") == 0) {
        ScriptObject* r = qv_scriptNewObject(engine, CLASS_RECTANGLE);
        // The whole bitmap, from the origin, with its width and height.
        const PixelRect whole{0, 0, b->record.width, b->record.height};
        if (r == nullptr || qv_scriptRectToObject(engine, r, &whole) == 0) {
            if (r != nullptr) {
                qv_scriptReleaseValue(engine, r);
            }
            // Failure to build the rectangle returns null with handled still 1.
            return nullptr;
        }
        return r;
    }
    *handled = 0;
    // Other names are left to the caller, flagged by handled 0.
    return nullptr;
}

int qv_scriptBitmapDataToClip(ScriptEngineContext* engine, ScriptObject* object, Actor** clip)
{
    auto* b = object != nullptr ? static_cast<BitmapBuffer*>(object->native) : nullptr;
    if (b == nullptr) {
        return 0;
    }
    // An instance already showing the bitmap is reused, the first one in the list.
    for (BitmapUser* u = b->dependents; u != nullptr; u = u->next) {
        if (u->actor != nullptr) {
            *clip = u->actor;
            return 1;
        }
    }
    ActorsPool* pool = engine->vgi != nullptr ? engine->vgi->pool : nullptr;
    // Without a pool no link is allocated and the conversion fails.
    auto* link = pool != nullptr ? static_cast<BitmapUser*>(qv_knlMalloc(engine->allocCtx, sizeof(BitmapUser))) : nullptr;
    if (link == nullptr) {
        return 0;
    }
    // A new instance on the root, above everything there, prepared once so that its bounds
    // and outline are ready for whoever asked.
    Actor* instance = qv_vgiAttachBitmap(engine->vgi, nullptr, b, qv_vgiGetNextHighestDepth(engine->vgi, nullptr));
    if (instance == nullptr) {
        qv_knlFree(engine->allocCtx, link);
        return 0;
    }
    link->actor = instance;
    link->next = b->dependents;
    b->dependents = link;
    // The instance keeps a counted reference to the object, taken before it is stored in
    // bitmapObject.
    qv_scriptObjectRef(engine, object);
    instance->bitmapObject = object;
    qva_actorsPoolDrawingUpdate(pool, instance, 0);
    *clip = instance;
    return 1;
}
