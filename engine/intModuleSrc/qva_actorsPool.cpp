// Actors pool records: creation and destruction of the pool and of actor records, the walk
// that marks every actor changed, and the stage fit that maps the movie onto the display.
#include "qva_actorsPool.h"

#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qva_actorsPoolInternal.h"
#include "qva_parser.h"
#include "qv_scriptEngine.h"
#include "vis_canvas.h"

namespace {

constexpr uint8_t kInitialQuality = 1;
// Starting value of pool->placeSeq.
constexpr uint32_t kInitialPlaceSeq = 0x10000;
// Starting value of pool->nextRequestId.
constexpr uint16_t kFirstRequestId = 1;
// Movies whose version in cache slot 0 is 5 or lower start with the root tracking as a menu.
constexpr uint8_t kTrackAsMenuVersion = 5;
constexpr uint16_t kNoFade = 255;
// fitMatrix scales are 16.16 fixed point, so 1 << 16 is a scale of one.
constexpr int32_t kFixedShift = 16;
// Translations are in sixteenths of a pixel; a shift of 4 turns them into whole pixels.
constexpr int32_t kSubpixelShift = 4;
constexpr int32_t kSubpixels = 16;
constexpr int32_t kLineDestroyLiveActors = 1240;
// Handles from 1 to this value are freed; 0 and 0xFFFF are only cleared.
constexpr uint16_t kHandleLast = 0xFFFE;

// Frees a sibling chain and all descendants, children before their parent, with no script
// involvement (pool destruction).
void freeChainData(ActorsPool* pool, Actor* first)
{
    // `top` is the chain's parent: the walk never unlinks from it and stops when climbing would
    // reach it.
    Actor* top = first != nullptr ? first->parent : nullptr;
    Actor* a = first;
    while (a != nullptr) {
        // Depth-first without recursion: it goes down to a leaf, frees the leaf, and unlinks it by
        // moving the parent's firstChild on, so the parent later becomes a leaf itself. Example: P
        // with children A and B frees A, then B, then P, then P's next sibling.
        if (a->firstChild != nullptr) {
            a = a->firstChild;
            continue;
        }
        Actor* next = a->next;
        Actor* parent = a->parent;
        if (parent != top && parent != nullptr) {
            parent->firstChild = next;
            if (next == nullptr) {
                parent->lastChild = nullptr;
            }
        }
        qva_actorsPoolFreeActorData(pool, a);
        // With no next sibling the walk climbs to the parent, which is now childless; at the top
        // level it ends after the last sibling.
        a = next != nullptr ? next : (parent != top ? parent : nullptr);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers shared by the pool's files
// ---------------------------------------------------------------------------------------------

void qva_actorsPoolFreeListeners(ActorsPool* pool, Actor* actor)
{
    auto* record = static_cast<TextFieldListeners*>(actor->listeners);
    if (record == nullptr) {
        return;
    }
    // Taken off the field first: releasing a listener may free further objects.
    actor->listeners = nullptr;
    // The engine is fetched before the record is freed; the release below uses it.
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    if (record->list.sentinel != nullptr) {
        // Each listener holds one reference from addListener. Without an engine the objects
        // were swept with it and only the list goes.
        if (script != nullptr) {
            // Pops listeners from the head until the list is empty, dropping both the addListener
            // count and the held value of each.
            while (!typed_list_isEmpty(&record->list)) {
                typed_list_seek(&record->list, TYPED_LIST_HEAD, 0);
                auto* listener = static_cast<ScriptObject*>(typed_list_remove(&record->list));
                if (listener != nullptr) {
                    qv_scriptObjectUnref(script, listener);
                    qv_scriptReleaseValue(script, listener);
                }
            }
        }
        typed_list_destroy(&record->list);
    }
    // The holder value is read before the record is freed.
    void* value = record->value;
    qv_knlFree(pool->engine, record);
    if (value != nullptr && script != nullptr) {
        // The holder's native part was the list just freed.
        if (qv_scriptValueType(script, static_cast<ScriptValue>(value)) == VT_OBJECT) {
            // Cleared so the holder's native part no longer points at the freed list.
            static_cast<ScriptObject*>(value)->native = nullptr;
        }
        qv_scriptReleaseValue(script, static_cast<ScriptValue>(value));
    }
}

// memcpy reads the value at any alignment, in the host's byte order.
uint16_t qva_actorsPoolRead16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t qva_actorsPoolRead32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Null when the pool or its parser is missing, so callers must handle a pool without a script
// engine.
ScriptEngineContext* qva_actorsPoolScript(ActorsPool* pool)
{
    if (pool == nullptr || pool->parser == nullptr) {
        return nullptr;
    }
    return static_cast<ScriptEngineContext*>(pool->parser->script);
}

// Lookup order: an own definition (only through its handle, with no fallback when the handle is
// 0), then a private copy, then the cache's character by id and slot. Character id 0 gives null.
uint8_t* qva_actorsPoolEditDefinition(ActorsPool* pool, Actor* actor)
{
    if (actor->ownDefinition != 0) {
        return actor->ownDefinitionHandle != 0
                   ? static_cast<uint8_t*>(qva_cacheHandleData(pool->cache, actor->ownDefinitionHandle))
                   : nullptr;
    }
    if (actor->hasPrivateCopy != 0 && actor->privateCopyHandle != 0) {
        return static_cast<uint8_t*>(qva_cacheHandleData(pool->cache, actor->privateCopyHandle));
    }
    if (actor->characterId == 0) {
        return nullptr;
    }
    return static_cast<uint8_t*>(qva_cacheGetCharacter(pool->cache, actor->characterId, actor->slot, pool->parser));
}

const char* qva_actorsPoolEditVariable(const uint8_t* definition)
{
    if (definition == nullptr) {
        return nullptr;
    }
    // The word at QVA_EDIT_VARIABLE_FIELD is an offset from the definition's start; 0 or an empty
    // name gives null.
    uint32_t offset = qva_actorsPoolRead32(definition + QVA_EDIT_VARIABLE_FIELD);
    if (offset == 0) {
        return nullptr;
    }
    const char* name = reinterpret_cast<const char*>(definition + offset);
    return name[0] != '\0' ? name : nullptr;
}

void qva_actorsPoolDirtyRect(ActorsPool* pool, const Rect16* rect)
{
    // The rectangle's corners are converted separately and then added to the drawing's dirty area.
    qva_actorsPoolDrawingAddDirtyRect(pool, qva_actorsPoolDrawingCorner(rect->x1, rect->y1),
                                      qva_actorsPoolDrawingCorner(rect->x2, rect->y2));
}

// ---------------------------------------------------------------------------------------------
// Records and lifetime
// ---------------------------------------------------------------------------------------------

ActorsPool* qva_actorsPoolCreate(EngineHandle* engine, ResourceCache* cache, ByteStream* movieStream,
                                 FrameInfo* display)
{
    if (engine == nullptr) {
        QV_ASSERT(QVA_POOL_MODULE, __LINE__);
        return nullptr;
    }
    if (cache == nullptr) {
        QV_ASSERT(QVA_POOL_MODULE, __LINE__);
        return nullptr;
    }
    // The pool is zeroed, so every field not set below starts at 0. The canvas is allocated and
    // zeroed here but initialised only in qva_actorsPoolBindParser.
    auto* pool = static_cast<ActorsPool*>(qv_knlMalloc(engine, sizeof(ActorsPool)));
    if (pool == nullptr) {
        return nullptr;
    }
    std::memset(static_cast<void*>(pool), 0, sizeof *pool);
    pool->canvas = static_cast<VisCanvas*>(qv_knlMalloc(engine, sizeof(VisCanvas)));
    if (pool->canvas == nullptr) {
        // Without a canvas the pool itself is freed and creation fails.
        qv_knlFree(engine, pool);
        return nullptr;
    }
    std::memset(static_cast<void*>(pool->canvas), 0, sizeof(VisCanvas));
    pool->engine = engine;
    pool->movieStream = movieStream;
    pool->quality = kInitialQuality;
    pool->display = display;
    pool->cache = cache;
    pool->placeSeq = kInitialPlaceSeq;
    pool->fullRedraw = 1;
    pool->rootFlags = QVA_ACTOR_FIRST_FRAME;
    pool->nextRequestId = kFirstRequestId;
    pool->alignment = QVA_ALIGN_CENTRED;
    pool->scaleMode = QVA_SCALE_SHOW_ALL;
    pool->rootCharacterId = QVA_ROOT_CHARACTER_ID;
    pool->rootEnabled = 1;
    pool->rootHandCursor = 1;
    // Root tracking as a menu depends on the version of the movie in cache slot 0.
    pool->rootTrackAsMenu = qva_cacheSlotVersion(cache, 0) <= kTrackAsMenuVersion ? 1 : 0;
    pool->mouseState = QVA_MOUSE_INITIAL;
    pool->rootFocusRect = QVA_UNSET_BYTE;
    pool->rootTabIndex = QVA_UNSET_TAB_INDEX;
    pool->rootTabEnabled = QVA_UNSET_BYTE;
    pool->rootTabChildren = QVA_UNSET_BYTE;
    pool->fadeLevel = kNoFade;
    return pool;
}

// Always returns 1.
int32_t qva_actorsPoolBindCanvas(VisCanvas* canvas, ResourceCache* cache, ParseContext* parser)
{
    canvas->resourceCache = cache;
    canvas->parseContext = parser;
    return 1;
}

// Order of steps: initialise the canvas, bind cache and parser, attach the display's planes, fit
// the stage, then reset the root's matrix and colour transform. The result is the attach result,
// or 1 with no display.
int32_t qva_actorsPoolBindParser(ActorsPool* pool, ParseContext* parser)
{
    if (pool == nullptr) {
        QV_ASSERT(QVA_POOL_MODULE, __LINE__);
        return 0;
    }
    pool->parser = parser;
    vis_canvasInit(pool->canvas, pool->engine);
    qva_actorsPoolBindCanvas(pool->canvas, pool->cache, parser);
    int32_t attached = 1;
    if (pool->display != nullptr) {
        attached = vis_canvasAttach(pool->canvas, pool->display->pixels, pool->display->alphaPlane,
                                    static_cast<uint32_t>(pool->display->w), static_cast<uint32_t>(pool->display->h));
    }
    qva_actorsPoolFitStage(pool);
    basic_types_matrixIdentity(&pool->rootProperties.matrix);
    basic_types_cxformIdentity(&pool->rootProperties.cxform);
    if (parser != nullptr) {
        // The parser points back at the pool's canvas.
        parser->canvas = pool->canvas;
    }
    return attached;
}

int32_t qva_actorsPoolNewActor(ActorsPool* pool, Actor** out, ActorImage* image)
{
    *out = nullptr;
    // The record comes from the cache, and the image is copied into it whole; the fields below are
    // then reset because the image's values must not be shared.
    Actor* actor = qva_cacheNewActor(pool->cache);
    if (actor == nullptr) {
        return QVA_POOL_NO_MEMORY;
    }
    // An image without a colour transform gets identity transforms, written into the image itself
    // before the copy.
    if ((image->flags & QVA_ACTOR_CXFORM) == 0) {
        basic_types_cxformIdentity(&image->cxform);
        basic_types_cxformIdentity(&image->worldCxform);
    }
    // The new actor starts with its matrix marked changed and its button up.
    image->flags |= QVA_ACTOR_MATRIX;
    image->buttonState = QVA_BUTTON_UP;
    std::memcpy(static_cast<void*>(actor), image, sizeof(Actor));
    actor->lockRoot = 0;
    actor->hitMaskHandle = 0;
    actor->buttonHitHandle = 0;
    actor->selection = nullptr;
    actor->listeners = nullptr;
    actor->loadInitTarget = nullptr;
    // The image's list words are not the actor's: the record starts with no lists.
    std::memset(&actor->actionContexts, 0, sizeof actor->actionContexts);
    std::memset(&actor->textRuns, 0, sizeof actor->textRuns);
    // The character type comes from the cache unless the actor has a drawn shape or its own
    // definition.
    if (actor->hasDrawnShape == 0 && actor->ownDefinition == 0) {
        actor->characterType = qva_cacheCharacterType(pool->cache, actor->characterId, actor->slot);
    }
    if (typed_list_init(pool->engine, &actor->actionContexts) == 0) {
        std::memset(&actor->actionContexts, 0, sizeof actor->actionContexts);
        // The image keeps its clip actions and name: the caller still owns them.
        actor->clipActions = nullptr;
        actor->nameHandle = 0;
        qva_cacheFreeActor(pool->cache, actor);
        return QVA_POOL_NO_MEMORY;
    }
    // The actor owns the clip actions and the name now; whatever the image still holds after a
    // placement is the caller's to free.
    image->clipActions = nullptr;
    image->nameHandle = 0;
    *out = actor;
    return QVA_POOL_OK;
}

void qva_actorsPoolMarkChanged(ActorsPool* pool, Actor* actor)
{
    // A null actor starts at the first root actor. The walk covers the starting actor, its
    // subtree, and each later sibling with theirs; `level` counts depth below the start, and the
    // walk returns when climbing reaches level 0 with no next sibling.
    Actor* a = actor != nullptr ? actor : pool->rootFirst;
    int32_t level = 0;
    while (a != nullptr) {
        a->flags |= QVA_ACTOR_MATRIX;
        if (a->firstChild != nullptr) {
            a = a->firstChild;
            ++level;
            continue;
        }
        while (a != nullptr && a->next == nullptr) {
            if (level == 0) {
                return;
            }
            a = a->parent;
            --level;
        }
        if (a != nullptr) {
            a = a->next;
        }
    }
}

void qva_actorsPoolFitStage(ActorsPool* pool)
{
    int32_t w = pool->display != nullptr ? pool->display->w : 0;
    int32_t h = pool->display != nullptr ? pool->display->h : 0;
    // The movie size is taken as a 16-bit difference.
    int32_t mw = static_cast<int16_t>(pool->movieRect.x2 - pool->movieRect.x1);
    int32_t mh = static_cast<int16_t>(pool->movieRect.y2 - pool->movieRect.y1);
    // A movie of zero width or height is fitted as if it were one pixel.
    if (mw == 0) {
        mw = 1;
    }
    if (mh == 0) {
        mh = 1;
    }
    // The scales are display size over movie size in 16.16. Example: a 550x400 display and a
    // 1100x400 movie give sx 32768 (0.5) and sy 65536 (1.0); show-all uses 0.5 for both.
    int32_t sx = static_cast<int32_t>((static_cast<int64_t>(w) << kFixedShift) / mw);
    int32_t sy = static_cast<int32_t>((static_cast<int64_t>(h) << kFixedShift) / mh);
    int32_t smaller = sx < sy ? sx : sy;
    Matrix16* m = &pool->fitMatrix;
    switch (pool->scaleMode) {
    case QVA_SCALE_EXACT_FIT:
        m->a = sx;
        m->d = sy;
        break;
    case QVA_SCALE_SHOW_ALL:
        m->a = m->d = smaller;
        break;
    case QVA_SCALE_NO_BORDER:
        m->a = m->d = sx > sy ? sx : sy;
        break;
    case QVA_SCALE_NO_SCALE:
        m->a = m->d = BASIC_TYPES_FIXED_ONE;
        break;
    // An unknown scale mode leaves the scale factors as they were.
    default:
        break;
    }
    m->b = 0;
    m->c = 0;
    m->tx = 0;
    m->ty = 0;
    // Every actor is marked changed because the fit matrix feeds all of them.
    qva_actorsPoolMarkChanged(pool, nullptr);
    // viewRect first holds the scaled movie size; it is reset to the drawing area below.
    basic_types_matrixTransformSize(m, mw, mh, &pool->viewRect);
    int32_t vw = pool->viewRect.x2 - pool->viewRect.x1;
    int32_t vh = pool->viewRect.y2 - pool->viewRect.y1;
    // Offsets are in sixteenths of a pixel. Example: w 550 and a view 200 wide give centreX ((550
    // - 200 - 1) >> 1) * 16 = 174 * 16 = 2784.
    int32_t centreX = ((w - vw - 1) >> 1) * kSubpixels;
    int32_t centreY = ((h - vh - 1) >> 1) * kSubpixels;
    int32_t right = (w - vw - 1) * kSubpixels;
    int32_t bottom = (h - vh - 1) * kSubpixels;
    int32_t tx = 0;
    int32_t ty = 0;
    // Alignments 0 to 7 pick the x and y offsets; 4 keeps 0, 0, and any other value centres both.
    switch (pool->alignment) {
    case 0: tx = centreX; break;
    case 1: tx = centreX; ty = bottom; break;
    case 2: ty = centreY; break;
    case 3: tx = right; ty = centreY; break;
    case 4: break;
    case 5: tx = right; break;
    case 6: ty = bottom; break;
    case 7: tx = right; ty = bottom; break;
    default: tx = centreX; ty = centreY; break;
    }
    Rect16* view = &pool->viewRect;
    auto full = [&]() { basic_types_rectSet(view, 0, 0, w - 1, h - 1); };
    switch (pool->scaleMode) {
    case QVA_SCALE_EXACT_FIT:
    case QVA_SCALE_NO_BORDER:
    case QVA_SCALE_NO_SCALE:
        full();
        break;
    case QVA_SCALE_SHOW_ALL:
        // For show-all the view is the display when the scales match. Otherwise it is a band: the
        // full width starting at ty in pixels when width limits the scale, or the full height
        // starting at tx when height does. Its size is the movie side times the smaller scale.
        if (sx == sy) {
            full();
        } else if (sx < sy) {
            int32_t y1 = ty >> kSubpixelShift;
            basic_types_rectSet(view, 0, y1, w - 1,
                                y1 + static_cast<int32_t>((static_cast<int64_t>(mh) * smaller) >> kFixedShift) - 1);
        } else {
            int32_t x1 = tx >> kSubpixelShift;
            basic_types_rectSet(view, x1, 0,
                                x1 + static_cast<int32_t>((static_cast<int64_t>(mw) * smaller) >> kFixedShift) - 1,
                                h - 1);
        }
        break;
    default:
        break;
    }
    // The movie's own origin is moved to the view's corner.
    tx -= kSubpixels * ((pool->movieRect.x1 * (view->x2 - view->x1)) / mw);
    ty -= kSubpixels * ((pool->movieRect.y1 * (view->y2 - view->y1)) / mh);
    m->tx = tx;
    m->ty = ty;
    // The view is where drawing may go: never past the display. (A stage without a size is
    // fitted as one pixel, and its view was placed from that pixel's size but made as wide as
    // the scaled stage, so it reached past the right edge.)
    Rect16 display;
    basic_types_rectSet(&display, 0, 0, w - 1, h - 1);
    basic_types_rectIntersect(view, view, &display);
}

void qva_actorsPoolFreeActorData(ActorsPool* pool, Actor* actor)
{
    EngineHandle* heap = pool->engine;
    ResourceCache* cache = pool->cache;
    // Clip actions are freed for every actor; the text data below only for edit-text fields.
    qv_knlFree(heap, actor->clipActions);
    actor->clipActions = nullptr;
    if (actor->characterType == QVA_CHAR_EDIT_TEXT) {
        if (actor->textRuns.sentinel != nullptr) {
            qv_vgiFreeTextRuns(heap, actor);
            // The list is destroyed only if freeing the runs left its sentinel in place.
            if (actor->textRuns.sentinel != nullptr) {
                typed_list_destroy(&actor->textRuns);
            }
        }
        TextFormatRec** formats[] = {&actor->textFormat, &actor->newTextFormat};
        for (TextFormatRec** f : formats) {
            if (*f != nullptr) {
                qv_fontFreeFormat(heap, *f);
                qv_knlFree(heap, *f);
                *f = nullptr;
            }
        }
        // The layout inside the render handle is freed only when fieldLayout is set; the handle
        // itself is freed with the others.
        if (actor->renderHandle != 0 && actor->fieldLayout != 0) {
            void* layout = qva_cacheHandleData(cache, actor->renderHandle);
            if (layout != nullptr) {
                qv_fontFreeFieldLayout(heap, layout);
            }
        }
        actor->fieldLayout = 0;
    }
    // The handles would go with the cache; they are given back now so the pool leaves nothing.
    uint16_t* handles[] = {&actor->nameHandle,         &actor->auxHandle,         &actor->renderHandle,
                           &actor->textHandle,         &actor->edgeHandle,        &actor->propertyHandle,
                           &actor->drawnShapeHandle,   &actor->scriptTextHandle,  &actor->ownDefinitionHandle,
                           &actor->privateCopyHandle,  &actor->fontNameHandle,    &actor->restrictHandle,
                           &actor->buttonHitHandle,    &actor->hitMaskHandle};
    // Each handle is zeroed whether or not it was in the freeable range.
    for (uint16_t* h : handles) {
        if (*h >= 1 && *h <= kHandleLast) {
            qva_cacheFreeHandle(cache, *h);
        }
        *h = 0;
    }
    qva_actorsPoolFreeListeners(pool, actor);
    if (actor->selection != nullptr) {
        qv_knlFree(heap, actor->selection);
        actor->selection = nullptr;
    }
    // The record goes back to the cache last, after everything it pointed to.
    qva_cacheFreeActor(cache, actor);
}

void qva_actorsPoolDestroy(ActorsPool* pool)
{
    if (pool == nullptr || pool->engine == nullptr) {
        QV_ASSERT(QVA_POOL_MODULE, __LINE__);
        return;
    }
    EngineHandle* heap = pool->engine;
    // Pool-wide lists go first, then the root's name, then removed actors, then the tree.
    qva_actorsPoolFreeRequests(pool);
    qva_actorsPoolFreeRequestHeaders(pool);
    qva_actorsPoolFreeSockets(pool);
    qva_actorsPoolFreeSounds(pool);
    qva_actorsPoolFreeStreamSounds(pool);
    qva_actorsPoolFreeDrawings(pool);
    qv_knlFree(heap, pool->rootName);
    pool->rootName = nullptr;
    // Removed records first (their tree links may name freed siblings), then the tree.
    Actor* removed = pool->removedFirst;
    while (removed != nullptr) {
        Actor* next = removed->removedNext;
        // Children its unload handler made under it, when the frame ended before the removed
        // list was freed.
        freeChainData(pool, removed->firstChild);
        removed->firstChild = nullptr;
        removed->lastChild = nullptr;
        qva_actorsPoolFreeActorData(pool, removed);
        removed = next;
    }
    pool->removedFirst = nullptr;
    pool->removedLast = nullptr;
    freeChainData(pool, pool->rootFirst);
    pool->rootFirst = nullptr;
    pool->rootLast = nullptr;
    pool->clipList = nullptr;
    // Once everything is freed the cache must count no live actors.
    if (pool->cache != nullptr && pool->cache->liveActors != 0) {
        QV_ASSERT(QVA_POOL_MODULE, kLineDestroyLiveActors);
    }
    if (pool->canvas != nullptr) {
        // The canvas is released and then its memory freed, before the pool itself.
        vis_canvasFree(pool->canvas);
        qv_knlFree(heap, pool->canvas);
    }
    qv_knlFree(heap, pool);
}
