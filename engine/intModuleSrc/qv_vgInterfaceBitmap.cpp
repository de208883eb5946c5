// Player services for BitmapData: a bitmap shown as a clip child (attachBitmap), a clip or the
// stage drawn into a bitmap's pixels (BitmapData.draw) and an exported bitmap copied into a
// new buffer (BitmapData.loadBitmap).
//
// Drawing into a bitmap borrows the ordinary drawing pass: the pool is pointed at a temporary
// canvas over a copy of the bitmap's pixels, the clip (or the stage) is prepared and drawn
// there, and every field of the pool and of the clip that was replaced is put back. What the
// borrowed pass leaves in the actors (world transforms and outlines in bitmap space) is
// prepared again before the next screen frame: the drawn clip is marked changed and its area
// on screen is redrawn, so that the screen afterwards equals a full redraw.
#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qv_scriptBitmap.h"
#include "qv_vgInterface.h"
#include "qv_vgInterfaceDraw.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolInternal.h"
#include "qva_cache.h"
#include "qva_parserShape.h"
#include "vis_canvas.h"

namespace {

constexpr const char* kModule = "intModuleSrc/qv_vgInterface";
constexpr uint32_t kNoScriptSeq = 0xFFFFFFFFu;
constexpr uint32_t kBitmapInstanceFlags = QVA_ACTOR_NAME | QVA_ACTOR_MATRIX;  // 0x24
constexpr uint32_t kChangedFlags = QVA_ACTOR_MATRIX | QVA_ACTOR_CXFORM;       // 0x0C
constexpr uint32_t kAlign = 8;
constexpr uint32_t kFrameAlign = 4;
constexpr uint32_t kIndexListSize = 8;  // one u16 fill index, padded
constexpr int32_t kSubpixels = 16;
constexpr uint8_t kOpaqueAlpha = 255;
constexpr uint32_t kEdgeCount = 4;
constexpr int16_t kBitsPerPixel = 16;
constexpr uint32_t kByteBits = 8;
constexpr uint32_t kLowByte = 0xFF;

uint32_t alignUp(uint64_t v, uint32_t to) { return static_cast<uint32_t>((v + to - 1) / to * to); }

int32_t storedDepth(int32_t d)
{
    const int64_t s = static_cast<int64_t>(d) + QVA_SCRIPT_DEPTH_BASE;
    return s > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s);
}

// The rectangle shape of a bitmap instance, laid out as the tag parser lays out a DefineShape:
// head, set table, one style set with one clipped bitmap fill naming the bitmap's record,
// four straight edges around (0, 0)-(width, height) and one style change.
uint16_t buildBitmapShape(ResourceCache* cache, BitmapBuffer* bitmap)
{
    const uint32_t setAt = alignUp(QVA_SHAPE_HEAD_SIZE + 4u, kAlign);
    const uint32_t tableAt = setAt + static_cast<uint32_t>(sizeof(StyleSet));
    const uint32_t fillAt = alignUp(tableAt + 4u, kAlign);
    const uint32_t listAt = fillAt + alignUp(sizeof(VisBitmapFill), kAlign);
    const uint32_t linesAt = listAt + kIndexListSize;
    const uint32_t edgesAt = alignUp(linesAt, kAlign);
    const uint32_t changesAt = edgesAt + (kEdgeCount + 1) * static_cast<uint32_t>(sizeof(ShapeEdge));
    const uint32_t total = changesAt + 2 * static_cast<uint32_t>(sizeof(StyleChange));
    const uint16_t handle = qva_cacheAllocHandle(cache, total);
    if (handle == 0) {
        return 0;
    }
    auto* block = static_cast<uint8_t*>(qva_cacheHandleData(cache, handle));
    if (block == nullptr) {
        QV_ASSERT(kModule, __LINE__);
        qva_cacheFreeHandle(cache, handle);
        return 0;
    }
    std::memset(block, 0, total);
    const int16_t w = static_cast<int16_t>(bitmap->record.width), h = static_cast<int16_t>(bitmap->record.height);
    ShapeDefinitionHead head{};
    head.characterType = QVA_CHAR_SHAPE;
    head.bounds = Rect16{0, 0, w, h};
    head.setCount = 1;
    head.setTableOffset = QVA_SHAPE_HEAD_SIZE;
    std::memcpy(block, &head, sizeof head);
    std::memcpy(block + QVA_SHAPE_HEAD_SIZE, &setAt, sizeof setAt);

    StyleSet set{};
    set.fillCount = 1;
    set.fillTableOffset = tableAt - setAt;
    set.lineCount = 0;
    set.lineStylesOffset = linesAt - setAt;
    set.bitmapCount = 1;
    set.bitmapListOffset = listAt - setAt;
    set.gradientListOffset = listAt - setAt + 2;
    set.edges.fillsUsed = 1;
    set.edges.edgeCount = kEdgeCount;
    set.edges.changeCount = 1;
    const uint32_t run = setAt + static_cast<uint32_t>(offsetof(StyleSet, edges));
    set.edges.edgesOffset = edgesAt - run;
    set.edges.changesOffset = changesAt - run;
    std::memcpy(block + setAt, &set, sizeof set);
    const uint32_t entry = fillAt - setAt;
    std::memcpy(block + tableAt, &entry, sizeof entry);

    VisBitmapFill fill{};
    fill.head.kind = kVisFillBitmap;
    fill.alpha = kOpaqueAlpha;
    fill.clipped = 1;
    fill.bitmapId = kVisNoStyle;
    fill.fillIndex = 0;
    basic_types_matrixIdentity(&fill.matrix);
    fill.runTimeBitmap = 1;
    fill.runTimeBitmapRef = &bitmap->record;
    std::memcpy(block + fillAt, &fill, sizeof fill);

    const int32_t x[kEdgeCount + 1] = {0, w * kSubpixels, w * kSubpixels, 0, 0};
    const int32_t y[kEdgeCount + 1] = {0, 0, h * kSubpixels, h * kSubpixels, 0};
    for (uint32_t i = 0; i < kEdgeCount; ++i) {
        ShapeEdge e{};
        e.straight = 1;
        e.x0 = x[i];
        e.y0 = y[i];
        e.x1 = x[i + 1];
        e.y1 = y[i + 1];
        e.cx = (x[i] + x[i + 1]) / 2;
        e.cy = (y[i] + y[i + 1]) / 2;
        std::memcpy(block + edgesAt + i * sizeof(ShapeEdge), &e, sizeof e);
    }
    StyleChange change{};
    change.endIndex = kEdgeCount;
    change.fillStyle0 = 0;
    change.fillStyle1 = kVisNoStyle;
    change.lineStyle = kVisNoStyle;
    std::memcpy(block + changesAt, &change, sizeof change);
    return handle;
}

Actor** firstOf(ActorsPool* pool, Actor* parent) { return parent != nullptr ? &parent->firstChild : &pool->rootFirst; }

// Everything of the pool and of the drawn clip that drawing into a bitmap replaces.
struct SavedPass {
    FrameInfo* display;
    Rect16 viewRect;
    Rect16 drawClip;
    VisCanvas* canvas;
    Rect16 dirtyRects[QVA_DIRTY_MAX];
    uint8_t dirtyCount;
    uint8_t fullRedraw;
    Actor* rootFirst;
    Actor* rootLast;
    Actor* rootMask;
    Matrix16 fitMatrix;
    Matrix16 rootMatrix;
    ColorXform rootCxform;
    uint32_t rootFlags;
    uint8_t rootHidden;
    uint8_t focusByKey;
    void* drawTarget;
    // the clip
    Actor* next;
    Actor* prev;
    Actor* parent;
    Actor* mask;
    Matrix16 matrix;
    ColorXform cxform;
    Rect16 screenBounds;
    uint8_t scriptTransform;
    uint8_t hidden;
    uint8_t alwaysPrepare;
};

void savePass(ActorsPool* pool, Actor* clip, SavedPass* s)
{
    s->display = pool->display;
    s->viewRect = pool->viewRect;
    s->drawClip = pool->drawClip;
    s->canvas = pool->canvas;
    std::memcpy(s->dirtyRects, pool->dirtyRects, sizeof s->dirtyRects);
    s->dirtyCount = pool->dirtyCount;
    s->fullRedraw = pool->fullRedraw;
    s->rootFirst = pool->rootFirst;
    s->rootLast = pool->rootLast;
    s->rootMask = pool->rootMask;
    s->fitMatrix = pool->fitMatrix;
    s->rootMatrix = pool->rootProperties.matrix;
    s->rootCxform = pool->rootProperties.cxform;
    s->rootFlags = pool->rootFlags;
    s->rootHidden = pool->rootHidden;
    s->focusByKey = pool->focusByKey;
    s->drawTarget = pool->drawTarget;
    if (clip != nullptr) {
        s->next = clip->next;
        s->prev = clip->prev;
        s->parent = clip->parent;
        s->mask = clip->mask;
        s->matrix = clip->matrix;
        s->cxform = clip->cxform;
        s->screenBounds = clip->worldBounds;
        s->scriptTransform = clip->scriptTransform;
        s->hidden = clip->hidden;
        s->alwaysPrepare = clip->alwaysPrepare;
    }
}

void restorePass(ActorsPool* pool, Actor* clip, const SavedPass& s)
{
    pool->display = s.display;
    pool->viewRect = s.viewRect;
    pool->drawClip = s.drawClip;
    pool->canvas = s.canvas;
    std::memcpy(pool->dirtyRects, s.dirtyRects, sizeof s.dirtyRects);
    pool->dirtyCount = s.dirtyCount;
    pool->fullRedraw = s.fullRedraw;
    pool->rootFirst = s.rootFirst;
    pool->rootLast = s.rootLast;
    pool->rootMask = s.rootMask;
    pool->fitMatrix = s.fitMatrix;
    pool->rootProperties.matrix = s.rootMatrix;
    pool->rootProperties.cxform = s.rootCxform;
    pool->rootFlags = s.rootFlags;
    pool->rootHidden = s.rootHidden;
    pool->focusByKey = s.focusByKey;
    pool->drawTarget = s.drawTarget;
    if (clip != nullptr) {
        clip->next = s.next;
        clip->prev = s.prev;
        clip->parent = s.parent;
        clip->mask = s.mask;
        clip->matrix = s.matrix;
        clip->cxform = s.cxform;
        clip->scriptTransform = s.scriptTransform;
        clip->hidden = s.hidden;
        clip->alwaysPrepare = s.alwaysPrepare;
        // Prepared again in place before the next frame; its screen area is drawn again.
        clip->flags |= kChangedFlags;
        qva_actorsPoolDrawingAddDirtyBounds(pool, &s.screenBounds);
    } else {
        // The whole stage was prepared for the bitmap: all of it is prepared and drawn again.
        pool->rootFlags |= kChangedFlags;
        pool->fullRedraw = 1;
    }
}

}  // namespace

Actor* qv_vgiAttachBitmap(VgI* vgi, Actor* parent, BitmapBuffer* bitmap, int32_t depth)
{
    if (vgi == nullptr || vgi->pool == nullptr || bitmap == nullptr) {
        return nullptr;
    }
    ActorsPool* pool = vgi->pool;
    const uint16_t handle = buildBitmapShape(pool->cache, bitmap);
    if (handle == 0) {
        return nullptr;
    }
    ActorImage image;
    std::memset(static_cast<void*>(&image), 0, sizeof image);
    image.scriptSeq = kNoScriptSeq;
    image.characterType = QVA_CHAR_SHAPE;
    image.ownDefinition = 1;
    image.ownDefinitionHandle = handle;
    image.depth = storedDepth(depth);
    basic_types_matrixIdentity(&image.matrix);
    basic_types_matrixIdentity(&image.worldMatrix);
    basic_types_cxformIdentity(&image.cxform);
    basic_types_cxformIdentity(&image.worldCxform);
    qva_actorsPoolDrawingSetEmptyRect(&image.worldBounds);
    image.flags = kBitmapInstanceFlags;
    image.slot = parent != nullptr ? parent->slot : pool->rootSlot;
    Actor* saved = pool->currentParent;
    pool->currentParent = parent;
    // An occupant of the depth goes first: the new instance is always a fresh record (a record
    // replaced in place would be taken for a text field, which is how a script-made record with
    // its own definition is read).
    for (Actor* a = *firstOf(pool, parent); a != nullptr; a = a->next) {
        if (a->depth == image.depth) {
            qva_actorsPoolDrawingAddDirtyBounds(pool, &a->worldBounds);
            qva_actorsPoolRemoveAtDepth(pool, image.depth);
            break;
        }
    }
    Actor* actor = qva_actorsPoolPlaceActor(pool, &image, QVA_PLACE_SCRIPT);
    pool->currentParent = saved;
    if (actor == nullptr) {
        // A record that failed its initialisation stays linked and owns the definition.
        bool taken = false;
        for (Actor* a = *firstOf(pool, parent); a != nullptr; a = a->next) {
            taken = taken || (a->ownDefinition != 0 && a->ownDefinitionHandle == handle);
        }
        if (!taken) {
            qva_cacheFreeHandle(pool->cache, handle);
        }
    }
    return actor;
}

int32_t qv_vgiDrawClipToBitmap(VgI* vgi, BitmapBuffer* bitmap, Actor* clip, const Matrix16* matrix,
                               const ColorXform* transform, const Rect16* clipRect)
{
    if (vgi == nullptr || vgi->pool == nullptr || bitmap == nullptr || matrix == nullptr || transform == nullptr ||
        clipRect == nullptr) {
        return 0;
    }
    ActorsPool* pool = vgi->pool;
    // One draw at a time: the pool has one set of saved fields.
    if (pool->canvas == nullptr || pool->drawTarget != nullptr) {
        return 0;
    }
    const uint32_t w = bitmap->record.width, h = bitmap->record.height;
    if (w == 0 || h == 0) {
        return 1;
    }
    const bool transparent = bitmap->record.hasAlpha != 0;
    // Sides are at most 2880: every size below stays far inside 32 bits.
    const uint32_t count = w * h;
    const uint32_t canvasBytes = alignUp(sizeof(VisCanvas), kAlign);
    const uint32_t frameBytes = alignUp(uint64_t(count) * sizeof(uint16_t), kFrameAlign);
    const uint32_t alphaBytes = transparent ? alignUp(count, kFrameAlign) : 0;
    auto* block = static_cast<uint8_t*>(qv_knlMalloc(pool->engine, canvasBytes + frameBytes + alphaBytes));
    if (block == nullptr) {
        return 0;
    }
    auto* canvas = reinterpret_cast<VisCanvas*>(block);
    std::memset(static_cast<void*>(canvas), 0, sizeof(VisCanvas));
    auto* frame = reinterpret_cast<uint16_t*>(block + canvasBytes);
    uint8_t* alpha = transparent ? block + canvasBytes + frameBytes : nullptr;
    vis_canvasInit(canvas, pool->engine);
    qva_actorsPoolBindCanvas(canvas, pool->cache, pool->parser);
    if (vis_canvasAttach(canvas, frame, alpha, w, h) == 0) {
        vis_canvasFree(canvas);
        qv_knlFree(pool->engine, block);
        return 0;
    }
    const uint8_t* pixels = qv_bitmapPixels(bitmap);
    const uint32_t size = qv_bitmapPixelSize(bitmap);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = pixels + i * size + (transparent ? 1u : 0u);
        frame[i] = static_cast<uint16_t>(p[0] | (p[1] << kByteBits));
        if (alpha != nullptr) {
            alpha[i] = pixels[i * size];
        }
    }

    // Drawings recorded by scripts become shapes now, while the screen's dirty list is in place.
    qv_vgiFlushDrawings(vgi);
    SavedPass saved{};
    savePass(pool, clip, &saved);
    FrameInfo target{};
    target.w = static_cast<int16_t>(w);
    target.h = static_cast<int16_t>(h);
    target.pitch = static_cast<int16_t>(w * sizeof(uint16_t));
    target.bitsPerPixel = kBitsPerPixel;
    target.pixels = frame;
    target.alphaPlane = alpha;
    pool->display = &target;
    const Rect16 whole{0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1)};
    pool->viewRect = whole;
    pool->drawClip = whole;
    pool->canvas = canvas;
    pool->dirtyCount = 0;
    pool->fullRedraw = 0;
    pool->rootHidden = 0;
    pool->focusByKey = 0;
    if (clip != nullptr) {
        // The clip alone, with the given transforms as its world transforms.
        pool->rootFirst = clip;
        pool->rootLast = clip;
        pool->rootMask = nullptr;
        clip->next = nullptr;
        clip->prev = nullptr;
        clip->parent = nullptr;
        clip->mask = nullptr;
        clip->scriptTransform = 0;
        clip->alwaysPrepare = 0;
        clip->matrix = *matrix;
        clip->cxform = *transform;
        basic_types_matrixIdentity(&pool->fitMatrix);
        basic_types_matrixIdentity(&pool->rootProperties.matrix);
        basic_types_cxformIdentity(&pool->rootProperties.cxform);
        clip->hidden = 0;
        clip->flags |= kChangedFlags;
    } else {
        basic_types_matrixMultiply(&pool->fitMatrix, &saved.fitMatrix, matrix);
        basic_types_cxformConcat(&pool->rootProperties.cxform, &saved.rootCxform, transform);
    }
    pool->rootFlags |= kChangedFlags;
    qva_actorsPoolDrawingMakeRendering(pool, clip, 0);
    pool->dirtyRects[0] = *clipRect;
    pool->dirtyCount = 1;
    pool->fullRedraw = 0;
    pool->drawTarget = bitmap;
    qva_actorsPoolDrawingDraw(pool, 0);
    restorePass(pool, clip, saved);

    uint8_t* out = qv_bitmapPixels(bitmap);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* p = out + i * size;
        if (alpha != nullptr) {
            *p++ = alpha[i];
        }
        p[0] = static_cast<uint8_t>(frame[i] & kLowByte);
        p[1] = static_cast<uint8_t>(frame[i] >> kByteBits);
    }
    vis_canvasFree(canvas);
    qv_knlFree(pool->engine, block);
    return 1;
}

BitmapBuffer* qv_vgiLoadBitmap(VgI* vgi, Actor* clip, const char* linkageName)
{
    if (vgi == nullptr || vgi->pool == nullptr || linkageName == nullptr) {
        return nullptr;
    }
    ActorsPool* pool = vgi->pool;
    ResourceCache* cache = pool->cache;
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    const uint8_t slot = clip != nullptr ? clip->slot : pool->rootSlot;
    const uint16_t id = qva_cacheFindExport(cache, linkageName, slot);
    if (id == 0 || script == nullptr) {
        return nullptr;
    }
    switch (qva_cacheCharacterType(cache, id, slot)) {
    case QVA_CHAR_BITS:
    case QVA_CHAR_LOSSLESS:
    case QVA_CHAR_JPEG2:
    case QVA_CHAR_JPEG3:
    case QVA_CHAR_LOSSLESS2:
        break;
    default:
        return nullptr;
    }
    const auto* def = static_cast<const VisBitmapRecord*>(qva_cacheGetCharacter(cache, id, slot, pool->parser));
    if (def == nullptr) {
        return nullptr;
    }
    qva_cachePinCharacter(cache, id, slot, 1);
    BitmapBuffer* b = qv_bitmapCreate(script, def->width, def->height, def->hasAlpha);
    // Fetched again after the allocation: the pinned record stays, but ask rather than assume.
    def = b != nullptr ? static_cast<const VisBitmapRecord*>(qva_cacheGetCharacter(cache, id, slot, pool->parser))
                       : nullptr;
    if (b != nullptr && def != nullptr) {
        // A record whose byte count disagrees with its size gives what it has; the rest is 0.
        const uint32_t have = def->pixelBytes < b->record.pixelBytes ? def->pixelBytes : b->record.pixelBytes;
        const auto* from = reinterpret_cast<const uint8_t*>(def) + def->pixelOffset;
        std::memcpy(qv_bitmapPixels(b), from, have);
        std::memset(qv_bitmapPixels(b) + have, 0, b->record.pixelBytes - have);
    } else if (b != nullptr) {
        qv_knlFree(script->allocCtx, b);
        b = nullptr;
    }
    qva_cachePinCharacter(cache, id, slot, 0);
    return b;
}
