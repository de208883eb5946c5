// Script view of actors: the PropertyCache that keeps a script-owned transform with its
// decomposed values, property reads, world matrices in stage coordinates, container bounds
// and the registered classes that construct a clip's object.
#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolInternal.h"
#include "qva_parser.h"

namespace {

// Location code passed to QV_ASSERT when an actor is flagged as script-owned but no cache record
// is found for it.
constexpr int32_t kLineOwnedWithoutCache = 10125;
constexpr uint32_t kLastPropertyIndex = 21;
// Translations are held in sixteenths of a pixel. Adding kSubpixelHalf before shifting right by
// kSubpixelShift rounds them to the nearest pixel.
constexpr double kSubpixels = 16.0;
constexpr int32_t kSubpixelShift = 4;
constexpr int32_t kSubpixelHalf = 8;
// Scale coefficients are treated as 16.16 fixed point when edit offsets and mouse coordinates are
// computed.
constexpr int32_t kFixedShift = 16;
constexpr double kPercent = 100.0;
// A colour transform alpha multiplier of 256 is full opacity, so the alpha property is aMul * 100
// / 256 (128 reads as 50).
constexpr double kCxformOne = 256.0;
// Bound put on a container's translation before its children's bounds are mapped through it.
constexpr int32_t kTranslationClamp = 542288;

// Property indices that qva_actorsPoolGetProperty answers. Any other index up to
// kLastPropertyIndex reads as 0.
enum : uint32_t {
    kPropX = 0,
    kPropY = 1,
    kPropXScale = 2,
    kPropYScale = 3,
    kPropAlpha = 6,
    kPropWidth = 8,
    kPropHeight = 9,
    kPropRotation = 10,
    kPropXMouse = 20,
    kPropYMouse = 21,
};

// The field order matches the order of the out-parameters given to qv_scriptMatrixToScaleRotation,
// with yAngle before xAngle.
struct Decomposed {
    double xScale;
    double yScale;
    double yAngle;
    double xAngle;
};

// Only the linear coefficients a, b, c and d are decomposed; the translation plays no part in
// scale or rotation.
Decomposed decompose(const Matrix16* m)
{
    Decomposed d{};
    const int32_t abcd[4] = {m->a, m->b, m->c, m->d};
    qv_scriptMatrixToScaleRotation(abcd, &d.xScale, &d.yScale, &d.yAngle, &d.xAngle);
    return d;
}

int32_t absOf(int32_t v)
{
    return v < 0 ? -v : v;
}

// The pixel offset of an edit text's own rectangle corner through the matrix's scale.
bool editOffset(ActorsPool* pool, Actor* actor, const Matrix16* m, int32_t* dx, int32_t* dy)
{
    // Returns false without writing dx or dy, so callers set both to 0 first and can add them
    // unconditionally.
    if (actor == nullptr || actor->characterType != QVA_CHAR_EDIT_TEXT) {
        return false;
    }
    const uint8_t* definition = qva_actorsPoolEditDefinition(pool, actor);
    if (definition == nullptr) {
        return false;
    }
    Rect16 r;
    // The bounds are copied out of the definition bytes with memcpy, so no alignment is assumed. A
    // corner x1 of -2 with a of 0x20000 or -0x20000 gives dx -4, because the magnitude of the
    // scale is used.
    std::memcpy(&r, definition + QVA_EDIT_BOUNDS_FIELD, sizeof r);
    *dx = static_cast<int32_t>((static_cast<int64_t>(r.x1) * absOf(m->a)) >> kFixedShift);
    *dy = static_cast<int32_t>((static_cast<int64_t>(r.y1) * absOf(m->d)) >> kFixedShift);
    return true;
}

void unionInto(Rect16* a, const Rect16* b)
{
    if (b->x1 < a->x1) a->x1 = b->x1;
    if (b->y1 < a->y1) a->y1 = b->y1;
    if (b->x2 > a->x2) a->x2 = b->x2;
    if (b->y2 > a->y2) a->y2 = b->y2;
}

// Rounds subpixels to the nearest pixel and then saturates to 16 bits. 40 gives 3, -40 gives -2,
// and anything past 32767 pixels gives 32767.
int16_t clampPixel(int64_t subpixels)
{
    int64_t v = (subpixels + kSubpixelHalf) >> kSubpixelShift;
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

// The bounding rectangle of a rectangle through a matrix, clamped to 16 bits.
void transformRectClamped(const Matrix16* m, const Rect16* in, Rect16* out)
{
    // The four corners in order are top-left, top-right, bottom-left and bottom-right. All four
    // are needed because a rotated matrix can put any of them at an extreme.
    const int32_t xs[4] = {in->x1, in->x2, in->x1, in->x2};
    const int32_t ys[4] = {in->y1, in->y1, in->y2, in->y2};
    int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        // Each corner is multiplied in 64 bits, so the product cannot overflow before the shift.
        // The translation is added after the scaled part.
        int64_t x = m->tx + ((static_cast<int64_t>(xs[i]) * m->a + static_cast<int64_t>(ys[i]) * m->c) >> 12);
        int64_t y = m->ty + ((static_cast<int64_t>(xs[i]) * m->b + static_cast<int64_t>(ys[i]) * m->d) >> 12);
        // The first corner seeds every minimum and maximum, so the starting zeros never take part.
        if (i == 0 || x < minX) minX = x;
        if (i == 0 || x > maxX) maxX = x;
        if (i == 0 || y < minY) minY = y;
        if (i == 0 || y > maxY) maxY = y;
    }
    *out = {clampPixel(minX), clampPixel(minY), clampPixel(maxX), clampPixel(maxY)};
}

// A null actor stands for the root, whose cache is embedded in the pool. A handle of 0 means no
// cache record was ever made.
const PropertyCache* cacheOf(ActorsPool* pool, Actor* actor)
{
    if (actor == nullptr) {
        return &pool->rootProperties;
    }
    if (actor->propertyHandle == 0) {
        return nullptr;
    }
    return static_cast<const PropertyCache*>(qva_cacheHandleData(pool->cache, actor->propertyHandle));
}

}  // namespace

// Fills a script-owned cache from a matrix and colour transform. x and y stay unrounded: tx 40
// gives x 2.5, where the uncached read in qva_actorsPoolGetProperty rounds it to 3. An edit text's
// corner offset is added as whole pixels. rotation and rotationCopy both start at the decomposed x
// angle. The matrix and cxform are stored too, because world matrices and container bounds read
// them instead of the actor's own.
void qva_actorsPoolBuildPropertyCache(ActorsPool* pool, Actor* actor, PropertyCache* out, const Matrix16* matrix,
                                      const ColorXform* cxform)
{
    Decomposed d = decompose(matrix);
    out->x = matrix->tx / kSubpixels;
    out->y = matrix->ty / kSubpixels;
    int32_t dx = 0;
    int32_t dy = 0;
    if (editOffset(pool, actor, matrix, &dx, &dy)) {
        out->x += dx;
        out->y += dy;
    }
    out->rotation = d.xAngle;
    out->rotationCopy = d.xAngle;
    out->xscale = d.xScale;
    out->yscale = d.yScale;
    out->yRotation = d.yAngle;
    out->alpha = cxform->aMul * kPercent / kCxformOne;
    out->matrix = *matrix;
    out->cxform = *cxform;
}

// Composes every matrix from the start actor up through its parents, then the root's matrix last.
// A node with a property handle contributes its cached, script-set matrix instead of its timeline
// matrix. Returns 0 only for a null pool or out; out is the identity when nothing is composed.
int32_t qva_actorsPoolGetWorldMatrix(ActorsPool* pool, Actor* actor, Matrix16* out, uint8_t includeSelf)
{
    if (pool == nullptr || out == nullptr) {
        return 0;
    }
    basic_types_matrixIdentity(out);
    if (actor == nullptr && includeSelf == 0) {
        return 1;
    }
    // Here actor is non-null whenever includeSelf is 0, because the null-root case with
    // includeSelf 0 returned above.
    Actor* start = includeSelf != 0 ? actor : actor->parent;
    for (Actor* node = start; node != nullptr; node = node->parent) {
        const PropertyCache* cache = node->propertyHandle != 0 ? cacheOf(pool, node) : nullptr;
        basic_types_matrixAppend(out, cache != nullptr ? &cache->matrix : &node->matrix);
    }
    basic_types_matrixAppend(out, &pool->rootProperties.matrix);
    return 1;
}

double qva_actorsPoolGetProperty(ActorsPool* pool, Actor* actor, uint32_t index)
{
    // Indices above kLastPropertyIndex read as 0 before any actor field is touched.
    if (index > kLastPropertyIndex) {
        return 0;
    }
    bool owned = actor != nullptr ? actor->scriptTransform != 0 : pool->rootScriptTransform != 0;
    const PropertyCache* cache = owned ? cacheOf(pool, actor) : nullptr;
    // A flagged actor without a cache is reported and then treated as unowned, so the read falls
    // back to its own matrix and cxform.
    if (owned && cache == nullptr) {
        QV_ASSERT(QVA_POOL_MODULE, kLineOwnedWithoutCache);
        owned = false;
    }
    const Matrix16* m = actor != nullptr ? &actor->matrix : &pool->rootProperties.matrix;
    const ColorXform* cx = actor != nullptr ? &actor->cxform : &pool->rootProperties.cxform;
    const Rect16* bounds = actor != nullptr ? &actor->bounds : &pool->rootBounds;
    switch (index) {
    case kPropX:
    case kPropY: {
        if (owned) {
            return index == kPropX ? cache->x : cache->y;
        }
        int32_t dx = 0;
        int32_t dy = 0;
        editOffset(pool, actor, m, &dx, &dy);
        int32_t t = index == kPropX ? m->tx : m->ty;
        // Uncached reads round the translation to the nearest pixel. tx 40 gives (40 + 8) >> 4 =
        // 3, and an edit text's corner offset is then added.
        return static_cast<double>(((static_cast<int64_t>(t) + kSubpixelHalf) >> kSubpixelShift) +
                                   (index == kPropX ? dx : dy));
    }
    case kPropXScale:
        return (owned ? cache->xscale : decompose(m).xScale) * kPercent;
    case kPropYScale:
        return (owned ? cache->yscale : decompose(m).yScale) * kPercent;
    case kPropAlpha:
        return owned ? cache->alpha : cx->aMul * kPercent / kCxformOne;
    case kPropWidth:
        // An empty rectangle is marked by QVA_EMPTY_X1 in x1, and its width and height read as 0.
        return bounds->x1 == QVA_EMPTY_X1 ? 0.0 : static_cast<double>(bounds->x2 - bounds->x1);
    case kPropHeight:
        return bounds->y1 == QVA_EMPTY_X1 ? 0.0 : static_cast<double>(bounds->y2 - bounds->y1);
    case kPropRotation:
        return owned ? cache->rotation : decompose(m).xAngle;
    case kPropXMouse:
    case kPropYMouse: {
        Matrix16 world;
        // The pointer is taken relative to the actor's world translation in pixels, then mapped
        // through the inverse of the linear part. The result is truncated to 16 bits.
        qva_actorsPoolGetWorldMatrix(pool, actor, &world, 1);
        Matrix16 inverse;
        basic_types_matrixInvertLinear(&inverse, &world);
        int64_t px = pool->pointerX - world.tx / 16;
        int64_t py = pool->pointerY - world.ty / 16;
        int64_t x = (inverse.a * px + inverse.c * py) >> kFixedShift;
        int64_t y = (inverse.b * px + inverse.d * py) >> kFixedShift;
        return static_cast<double>(static_cast<int16_t>(index == kPropXMouse ? x : y));
    }
    default:
        return 0;
    }
}

// Recomputes a container's bounds as the union of its children's bounds, mapped through its own
// matrix. The cached matrix is used when script owns the transform. worldBounds is the plain union
// of the children's world bounds. ownBounds keeps the union before mapping. A non-root actor with
// no children, or one flagged as script-owned without a cache, returns with its rectangles
// unchanged. The root with no children gets all three cleared.
void qva_actorsPoolChildrenBounds(ActorsPool* pool, Actor* actor)
{
    Rect16* bounds;
    Rect16* worldBounds;
    Rect16* ownBounds;
    Actor* child;
    const Matrix16* transform = nullptr;
    if (actor != nullptr) {
        if (actor->firstChild == nullptr) {
            return;
        }
        if (actor->scriptTransform != 0) {
            const PropertyCache* cache = cacheOf(pool, actor);
            if (cache == nullptr) {
                return;
            }
            transform = &cache->matrix;
        } else {
            transform = &actor->matrix;
        }
        bounds = &actor->bounds;
        worldBounds = &actor->worldBounds;
        ownBounds = &actor->ownBounds;
        child = actor->firstChild;
    } else {
        bounds = &pool->rootBounds;
        worldBounds = &pool->rootWorldBounds;
        ownBounds = &pool->rootOwnBounds;
        child = pool->rootFirst;
        // The root's matrix is applied only when script owns it, so a root that is not
        // script-owned keeps its children's union unmapped.
        if (pool->rootScriptTransform != 0) {
            transform = &pool->rootProperties.matrix;
        }
        if (child == nullptr) {
            qva_actorsPoolDrawingSetEmptyRect(bounds);
            qva_actorsPoolDrawingSetEmptyRect(worldBounds);
            qva_actorsPoolDrawingSetEmptyRect(ownBounds);
            return;
        }
    }
    // The copy lets the translation be clamped without changing the cache or actor it came from.
    Matrix16 clamped;
    if (transform != nullptr) {
        clamped = *transform;
        clamped.tx = clamped.tx < -kTranslationClamp ? -kTranslationClamp
                                                     : (clamped.tx > kTranslationClamp ? kTranslationClamp : clamped.tx);
        clamped.ty = clamped.ty < -kTranslationClamp ? -kTranslationClamp
                                                     : (clamped.ty > kTranslationClamp ? kTranslationClamp : clamped.ty);
        transform = &clamped;
    }
    // Both rectangles start empty, so the first child that counts defines them.
    qva_actorsPoolDrawingSetEmptyRect(bounds);
    qva_actorsPoolDrawingSetEmptyRect(worldBounds);
    bool counted = false;
    for (; child != nullptr; child = child->next) {
        uint32_t t = child->characterType;
        bool clip = t == QVA_CHAR_SPRITE || t == QVA_CHAR_BUTTON || t == QVA_CHAR_BUTTON2;
        // Sprites and buttons with no children, and children with empty bounds, add nothing to the
        // union.
        if ((clip && child->firstChild == nullptr) || qva_actorsPoolDrawingRectIsEmpty(&child->bounds)) {
            continue;
        }
        unionInto(bounds, &child->bounds);
        unionInto(worldBounds, &child->worldBounds);
        counted = true;
    }
    // With no counting child, bounds and ownBounds are emptied; worldBounds is already empty from
    // above.
    if (counted) {
        *ownBounds = *bounds;
        if (transform != nullptr) {
            transformRectClamped(transform, ownBounds, bounds);
        }
    } else {
        qva_actorsPoolDrawingSetEmptyRect(bounds);
        qva_actorsPoolDrawingSetEmptyRect(ownBounds);
    }
}

// Walks the registered list from its head and returns the class function of the first entry whose
// key matches. Entries with a null key are skipped. Returns null when nothing matches or key is
// null.
void* qva_actorsPoolFindRegisteredClass(ActorsPool* pool, const char* key)
{
    if (key == nullptr) {
        return nullptr;
    }
    for (RegisteredClass* r = pool->registeredClasses; r != nullptr; r = r->next) {
        if (r->key != nullptr && basic_types_strEqual(r->key, key) != 0) {
            return r->classFunction;
        }
    }
    return nullptr;
}

// Each class function is unreferenced and released only while a script context exists. Keys and
// nodes are always freed, and the head is cleared so later lookups find nothing.
void qva_actorsPoolFreeRegisteredClasses(ActorsPool* pool)
{
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    RegisteredClass* r = pool->registeredClasses;
    while (r != nullptr) {
        RegisteredClass* next = r->next;
        if (r->classFunction != nullptr && script != nullptr) {
            qv_scriptValueUnref(script, static_cast<ScriptValue>(r->classFunction));
            qv_scriptReleaseValue(script, static_cast<ScriptValue>(r->classFunction));
        }
        qv_knlFree(pool->engine, r->key);
        qv_knlFree(pool->engine, r);
        r = next;
    }
    pool->registeredClasses = nullptr;
}

// Gives a clip's script object the class registered for its symbol and runs the constructor.
// Returns null, with nothing changed on the clip, when an argument is null or the symbol is not
// exported in the clip's slot. It also returns null when the script engine or the clip object is
// missing, or setting __proto__ or __constructor__ fails.
ActionContext* qva_actorsPoolConstructClip(ActorsPool* pool, Actor* clip, const char* symbol, void* classFunction,
                                           uint8_t setPrototype)
{
    if (clip == nullptr || symbol == nullptr || classFunction == nullptr) {
        return nullptr;
    }
    if (qva_cacheFindExport(pool->cache, symbol, clip->slot) == 0) {
        return nullptr;
    }
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    if (script == nullptr) {
        return nullptr;
    }
    auto* function = static_cast<ScriptFunction*>(classFunction);
    ScriptObject* object = qv_scriptGetClipObject(script, clip);
    if (object == nullptr) {
        return nullptr;
    }
    // The prototype is taken from the function's own props table, and both properties are set only
    // when it has one. A failure stops before the constructor is invoked.
    if (setPrototype != 0) {
        PropertySlot* prototype = vhashtable_Lookup(&function->props, "prototype");
        if (prototype != nullptr) {
            if (qv_scriptSetProperty(script, object, "__proto__", prototype->value) == 0 ||
                qv_scriptSetProperty(script, object, "__constructor__", static_cast<ScriptValue>(classFunction)) == 0) {
                return nullptr;
            }
        }
    }
    // The mark is set before the invocation whether or not a context is created.
    function->constructorMark = 1;
    // A new level above the running one: the constructor runs before the code queued below it
    // (the frame's DoAction and the clip events placed with it).
    ActionContext* context = qv_scriptInvokeFunction(script, 2, kActionKindClipMethod, function,
                                                     reinterpret_cast<ScriptValue>(object), clip, 0, nullptr, 0);
    if (context != nullptr) {
        // The object remembers its constructor; the context carries the clip's depth.
        clip->classFunction = classFunction;
        // The clip's depth is stored on both the object and the context's event id, so it is
        // recorded only once a context exists.
        object->value = clip->depth;
        context->eventId = clip->depth;
    }
    return context;
}
