// Clip properties by number: the setter and getter behind every `_x`, `_alpha`, `text`,
// `scroll` ... that a script reads or writes on a clip, a button, a text field or the root.
//
// Transform ids (0, 1, 2, 3, 6, 8, 9, 10) work on the clip's PropertyCache: the first set
// makes the script own the transform, and from then on the drawing pass takes the matrix and
// colour transform from the cache, so timeline placements no longer move the clip. Setting a
// value equal to the cached one returns at once, so that it never causes a redraw.
//
// Text-field ids act on the field's definition: setters that change its layout or look take
// the field's private copy first, so that other instances of the same definition stay as
// they are; getters read the private copy when there is one (qv_vgInterfacePropsText.cpp).
#include "qv_vgInterfaceProps.h"

#include "qv_assert.h"
#include "qv_scriptProcess.h"
#include "qv_scriptVariables.h"
#include "qva_actorsPoolDrawing.h"
#include "qv_knl_object.h"
#include "qv_vgInterfaceUrl.h"

using namespace qv_vgiProps;

namespace {

// Module name passed to QV_ASSERT.
constexpr const char* kModule = "intModuleSrc/qv_vgInterface";
// Assert code used when a clip's name handle gives no text.
constexpr int kAssertNoName = 2301;

// Ids 0..10 that go through the transform preparation: 0, 1, 2, 3, 6, 8, 9, 10.
constexpr uint32_t kTransformMask = 0x74F;

// Positions are kept in sixteenths of a pixel; kSubpixelStep is one such step.
constexpr double kSubpixels = 16.0;
constexpr double kSubpixelStep = 0.0625;
constexpr double kPercent = 100.0;
// A colour-transform multiplier of 256 stands for 1.0, so an alpha of 50 % becomes 128.
constexpr double kCxformOne = 256.0;
// Matrix scale entries are 16.16 fixed point: 65536 is a scale of 1.
constexpr int32_t kFixedShift = 16;
constexpr int32_t kAlphaFull = 255;
// Below this movie version, trackAsMenu reads back a computed value instead of the stored byte.
constexpr uint8_t kTrackAsMenuVersion = 6;
// Layout mode passed to qva_actorsPoolDrawingSyncEditText after a size or scale change.
constexpr int32_t kLayoutAfterSize = 1;

// The state a transform id works on: a clip's or the root's.
struct TransformTarget {
    // The cache that the setter edits.
    PropertyCache* cache;
    // Dirty flags ORed in so the drawing pass sees the change.
    uint32_t* flags;
    // Unscaled bounds that the width and height setters measure.
    const Rect16* ownBounds;
    Matrix16* placed;   // a clip's placed matrix (null for the root)
};

// ---- transforms ----

void rebuildMatrix(PropertyCache* c)
{
    // Only the 2x2 part is rebuilt, from the two scales and the two axis angles; tx and ty keep
    // their values.
    int32_t m[4];
    qv_scriptScaleRotationToMatrix(m, c->xscale, c->yscale, c->yRotation, c->rotationCopy);
    c->matrix.a = m[0];
    c->matrix.b = m[1];
    c->matrix.c = m[2];
    c->matrix.d = m[3];
}

// The bounds of a rectangle through the axis angles of the cache at scale 1, without
// translation, in whole pixels (worked out in doubles: a 16.16 matrix would lose a pixel at
// right angles).
Rect16 rotatedBounds(const PropertyCache* c, const Rect16* r)
{
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    const double a = std::cos(c->rotationCopy * kRadians);
    const double b = std::sin(c->rotationCopy * kRadians);
    // The y axis turns by yRotation, independently of the x axis, which is how a skew is kept.
    const double cc = -std::sin(c->yRotation * kRadians);
    const double d = std::cos(c->yRotation * kRadians);
    const double xs[4] = {static_cast<double>(r->x1), static_cast<double>(r->x2), static_cast<double>(r->x1),
                          static_cast<double>(r->x2)};
    const double ys[4] = {static_cast<double>(r->y1), static_cast<double>(r->y1), static_cast<double>(r->y2),
                          static_cast<double>(r->y2)};
    // The start values are overwritten on the first corner (i == 0).
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        double x = xs[i] * a + ys[i] * cc;
        double y = xs[i] * b + ys[i] * d;
        if (i == 0 || x < minX) minX = x;
        if (i == 0 || x > maxX) maxX = x;
        if (i == 0 || y < minY) minY = y;
        if (i == 0 || y > maxY) maxY = y;
    }
    // Rounds to the nearest pixel and clamps to int16, so 40000.4 becomes 32767.
    auto pixel = [](double v) {
        double n = std::round(v);
        return static_cast<int16_t>(n < INT16_MIN ? INT16_MIN : (n > INT16_MAX ? INT16_MAX : n));
    };
    return {pixel(minX), pixel(minY), pixel(maxX), pixel(maxY)};
}

// Steps 1 to 3 of every transform set: the target, fresh world transforms and bounds, and a
// PropertyCache that the script owns. 0 on failure.
int prepareTransform(VgI* vgi, Actor* clip, int32_t id, TransformTarget* t)
{
    ActorsPool* pool = vgi->pool;
    // A clip that claims script ownership but has lost its cache data fails here, before anything
    // is changed.
    if (clip != nullptr && clip->scriptTransform != 0 &&
        (clip->propertyHandle == 0 || qva_cacheHandleData(vgi->cache, clip->propertyHandle) == nullptr)) {
        return 0;
    }
    // Width and height need fresh bounds as well as transforms, so those two ids ask for a full
    // update.
    int32_t transformsOnly = id == kWidth || id == kHeight ? 0 : 1;
    if (qva_actorsPoolDrawingUpdate(pool, clip, transformsOnly) < 0) {
        return 0;
    }
    if (clip == nullptr) {
        // The root's cache lives inside the pool. Its matrix and colour transform are copied first
        // because the build writes into the same rootProperties it reads them from.
        if (pool->rootScriptTransform == 0) {
            pool->rootScriptTransform = 1;
            const Matrix16 m = pool->rootProperties.matrix;
            const ColorXform cx = pool->rootProperties.cxform;
            qva_actorsPoolBuildPropertyCache(pool, nullptr, &pool->rootProperties, &m, &cx);
        }
        *t = {&pool->rootProperties, &pool->rootFlags, &pool->rootOwnBounds, nullptr};
        return 1;
    }
    if (clip->scriptTransform == 0) {
        // First script set on this clip: a new cache is seeded from the placed matrix and colour
        // transform, and any earlier property handle is released.
        uint16_t h = qva_cacheAllocHandle(vgi->cache, sizeof(PropertyCache));
        if (h == 0) {
            return 0;
        }
        auto* cache = static_cast<PropertyCache*>(qva_cacheHandleData(vgi->cache, h));
        if (cache == nullptr) {
            qva_cacheFreeHandle(vgi->cache, h);
            return 0;
        }
        freeHandle(vgi, &clip->propertyHandle);
        clip->propertyHandle = h;
        clip->scriptTransform = 1;
        qva_actorsPoolBuildPropertyCache(pool, clip, cache, &clip->matrix, &clip->cxform);
    }
    // Both new and existing caches are reached through the handle.
    auto* cache = static_cast<PropertyCache*>(qva_cacheHandleData(vgi->cache, clip->propertyHandle));
    if (cache == nullptr) {
        return 0;
    }
    *t = {cache, &clip->flags, &clip->ownBounds, &clip->matrix};
    return 1;
}

// ---- set: transform and display ids ----

int32_t setTransform(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    // A value equal to the cached one returns 1 without setting a flag; 0 means the preparation
    // failed or the id is not a transform id.
    TransformTarget t{};
    if (!prepareTransform(vgi, clip, id, &t)) {
        return 0;
    }
    PropertyCache* c = t.cache;
    double v = value->number;
    switch (id) {
    case kX:
    case kY: {
        // Adding 0 turns a negative zero (from -0.03) into 0.
        v = std::trunc(v * kSubpixels) * kSubpixelStep + 0.0;
        // The value is written back so the caller sees what was actually stored.
        value->number = v;
        double& cached = id == kX ? c->x : c->y;
        if (cached == v) {
            return 1;
        }
        cached = v;
        double origin = v;
        // For a text field the matrix origin sits where the bounds' near edge would be, so the
        // edge times the absolute scale is subtracted: v = 100 with edge 40 at scale 65536 gives
        // origin 60, stored as 960.
        if (isEditText(clip)) {
            if (const EditTextDefinition* d = currentDefinition(vgi, clip)) {
                int32_t scale = id == kX ? c->matrix.a : c->matrix.d;
                int64_t edge = id == kX ? d->bounds.x1 : d->bounds.y1;
                origin = v - static_cast<double>((edge * (scale < 0 ? -static_cast<int64_t>(scale) : scale)) >>
                                                 kFixedShift);
            }
        }
        (id == kX ? c->matrix.tx : c->matrix.ty) = truncToInt(origin * kSubpixels);
        *t.flags |= QVA_ACTOR_MATRIX;
        return 1;
    }
    case kXScale:
    case kYScale: {
        // Stored as a factor, so 150 becomes 1.5.
        v /= kPercent;
        value->number = v;
        double& cached = id == kXScale ? c->xscale : c->yscale;
        if (cached == v) {
            return 1;
        }
        cached = v;
        rebuildMatrix(c);
        *t.flags |= QVA_ACTOR_MATRIX;
        if (isEditText(clip)) {
            EditTextDefinition* d = currentDefinition(vgi, clip);
            // A field with outline text is laid out again after a scale change.
            if (d != nullptr && hasOutlines(d)) {
                qva_actorsPoolDrawingSyncEditText(vgi->pool, clip, reinterpret_cast<uint8_t*>(d), kLayoutAfterSize);
            }
        }
        return 1;
    }
    case kAlpha: {
        // Compared as a percentage, before any conversion.
        if (c->alpha == v) {
            return 1;
        }
        c->alpha = v;
        int16_t multiplier = 0;
        // A negative or NaN alpha gives a multiplier of 0, and anything over 100 % is capped at
        // 256.
        if (!(v < 0)) {
            double m = v / kPercent * kCxformOne;
            multiplier = m > kCxformOne ? static_cast<int16_t>(kCxformOne)
                                        : (m <= 0 || std::isnan(m) ? 0 : static_cast<int16_t>(m));
        }
        c->cxform.aMul = multiplier;
        // When the alpha is in 0..100, the stored value becomes the alpha the multiplier and aAdd
        // actually give: 50 gives 128, (128 * 255) >> 8 = 127, and so 49.8 %.
        if (c->alpha >= 0 && c->alpha <= kPercent) {
            int32_t e = c->cxform.aAdd + ((multiplier * kAlphaFull) >> 8);
            c->alpha = e <= 0 ? 0.0 : (e > kAlphaFull ? kAlphaFull : e) / static_cast<double>(kAlphaFull) * kPercent;
        }
        *t.flags |= QVA_ACTOR_CXFORM;
        return 1;
    }
    case kWidth:
    case kHeight: {
        // A negative or NaN size is ignored but still reported as success.
        if (v < 0 || std::isnan(v)) {
            return 1;
        }
        bool horizontal = id == kWidth;
        if (isEditText(clip)) {
            // A text field is resized by moving the far edge of its private definition's bounds,
            // not by scaling.
            EditTextDefinition* d = qv_vgiGetEditTextCopy(vgi, clip);
            if (d == nullptr) {
                return 0;
            }
            Rect16 r = rotatedBounds(c, &d->bounds);
            int32_t extent = horizontal ? r.x2 - r.x1 : r.y2 - r.y1;
            if (extent < 0) {
                return 1;
            }
            markChanged(clip);
            int16_t low = horizontal ? d->bounds.x1 : d->bounds.y1;
            int16_t& high = horizontal ? d->bounds.x2 : d->bounds.y2;
            // The far edge moves by the difference between the requested and the measured extent,
            // in 16-bit arithmetic, and never drops below the near edge: x1 = 0, x2 = 100 and a
            // width of 150 give x2 = 150.
            auto grown = static_cast<int16_t>(static_cast<uint16_t>(high) +
                                              static_cast<uint16_t>(truncToInt(v - extent)));
            high = grown > low ? grown : low;
            basic_types_matrixIdentity(&clip->matrix);
            if (hasOutlines(d)) {
                qva_actorsPoolDrawingSyncEditText(vgi->pool, clip, reinterpret_cast<uint8_t*>(d), kLayoutAfterSize);
            }
            return 1;
        }
        const Rect16* own = t.ownBounds;
        // When the own bounds are empty, the requested width is taken as the x scale itself and a
        // height request changes nothing.
        bool empty = qva_actorsPoolDrawingRectIsEmpty(own) || (own->x1 == 0 && own->x2 == 0);
        Rect16 r = rotatedBounds(c, own);
        if (horizontal) {
            if (empty) {
                c->xscale = v;
            } else if (r.x2 - r.x1 != 0) {
                // The scale is the requested size over the rotated extent: 200 over 100 gives 2.
                c->xscale = v / (r.x2 - r.x1);
            } else {
                return 1;  // nothing to stretch: a zero width cannot be scaled to another
            }
        } else {
            if (empty || r.y2 - r.y1 == 0) {
                return 1;
            }
            c->yscale = v / (r.y2 - r.y1);
        }
        rebuildMatrix(c);
        *t.flags |= QVA_ACTOR_MATRIX;
        return 1;
    }
    case kRotation: {
        // yRotation moves by the same amount as the rotation, which keeps any skew: 30/30 set to
        // 45 becomes 45/45.
        v = qv_scriptNormalizeAngle(v);
        if (c->rotation == v) {
            return 1;
        }
        c->rotation = v;
        c->yRotation += v - c->rotationCopy;
        c->rotationCopy = v;
        rebuildMatrix(c);
        *t.flags |= QVA_ACTOR_MATRIX;
        return 1;
    }
    default:
        return 0;
    }
}

// The state is changed only when the request is 0 or 1 and differs from the current one; otherwise
// the call returns success at once.
int32_t setVisible(VgI* vgi, Actor* clip, double v)
{
    ActorsPool* pool = vgi->pool;
    uint32_t u = toUnsigned(v);
    uint8_t& hidden = clip != nullptr ? clip->hidden : pool->rootHidden;
    if (u > 1 || u != hidden) {
        return 1;
    }
    hidden = static_cast<uint8_t>(1 - u);
    if (clip == nullptr) {
        // Hiding or showing the root redraws everything; for a clip, only its world bounds are
        // marked dirty.
        pool->fullRedraw = 1;
    } else {
        qva_actorsPoolDrawingAddDirtyBounds(pool, &clip->worldBounds);
    }
    return 1;
}

// Besides storing the byte, rebinds `_root` in the running context's locals to the clip's owner
// object, or to undefined when there is none.
int32_t setLockRoot(VgI* vgi, Actor* clip, double v)
{
    auto b = static_cast<uint8_t>(toUnsigned(v));
    if (clip == nullptr) {
        vgi->pool->rootLockRoot = b;
        return 1;
    }
    clip->lockRoot = b;
    ScriptEngineContext* engine = scriptOf(vgi);
    ActionContext* running = engine != nullptr ? engine->currentContext : nullptr;
    // Without a running context that has made its locals table there is nothing to rebind.
    if (running == nullptr || running->localsMade == 0 || running->locals.buckets == nullptr) {
        return 1;
    }
    ScriptObject* owner = qv_scriptOwnerClipObject(engine, clip);
    return qv_scriptSetTableProperty(engine, &running->locals, "_root",
                                     owner != nullptr ? static_cast<ScriptValue>(owner) : qv_scriptUndefined()) != 0
               ? 1
               : 0;
}

// Each value is truncated to an unsigned byte, or to 16 bits for tabIndex; a null clip writes the
// pool's root fields.
int32_t setDisplay(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    ActorsPool* pool = vgi->pool;
    double v = value->number;
    auto byte = static_cast<uint8_t>(toUnsigned(v));
    switch (id) {
    case kVisible:
        return setVisible(vgi, clip, v);
    case kFocusRect:
        (clip != nullptr ? clip->focusRect : pool->rootFocusRect) = byte;
        return 1;
    case kTabEnabled:
        (clip != nullptr ? clip->tabEnabled : pool->rootTabEnabled) = byte;
        return 1;
    case kTabIndex:
        (clip != nullptr ? clip->tabIndex : pool->rootTabIndex) = static_cast<uint16_t>(toUnsigned(v));
        return 1;
    case kUseHandCursor:
        if (clip == nullptr) {
            pool->rootHandCursor = byte;
        } else {
            // Clips store the inverse (noHandCursor, disabled), so a 0 request sets the byte to 1.
            clip->noHandCursor = byte == 0 ? 1 : 0;
        }
        return 1;
    case kEnabled:
        if (clip == nullptr) {
            pool->rootEnabled = byte;
        } else {
            clip->disabled = byte == 0 ? 1 : 0;
        }
        return 1;
    case kLockRoot:
        return setLockRoot(vgi, clip, v);
    case kTabChildren:
        (clip != nullptr ? clip->tabChildren : pool->rootTabChildren) = byte;
        return 1;
    case kFocusEnabled:
        (clip != nullptr ? clip->focusEnabled : pool->rootFocusEnabled) = byte;
        return 1;
    case kMouseWheelEnabled:
        (clip != nullptr ? clip->mouseWheel : pool->rootMouseWheel) = byte;
        return 1;
    default:
        return 0;
    }
}

// ---- get ----

// "/a/b/c": the names of the clip and its ancestors, outermost first; "/" for the root.
char* slashTarget(VgI* vgi, Actor* clip)
{
    uint32_t total = 0;
    for (Actor* a = clip; a != nullptr; a = a->parent) {
        const char* n = handleText(vgi, a->nameHandle);
        if (n == nullptr) {
            QV_ASSERT(kModule, kAssertNoName);
            continue;
        }
        total += static_cast<uint32_t>(std::strlen(n)) + 1;
    }
    if (total == 0) {
        return dupText(vgi, "/");
    }
    auto* out = static_cast<char*>(qv_knlMalloc(vgi->kernel, total + 1));
    if (out == nullptr) {
        return nullptr;
    }
    uint32_t end = total;
    out[end] = '\0';
    for (Actor* a = clip; a != nullptr; a = a->parent) {
        const char* n = handleText(vgi, a->nameHandle);
        if (n == nullptr) {
            continue;
        }
        uint32_t len = static_cast<uint32_t>(std::strlen(n));
        end -= len;
        std::memcpy(out + end, n, len);
        out[--end] = '/';
    }
    return out;
}

// The value is left untouched when there is no current drop target. A leading "_root" is dropped
// and dots become slashes, so "_root.box.item" gives "/box/item".
int32_t getDropTarget(VgI* vgi, Actor* clip, PropertyValue* value)
{
    Actor* drop = clip != nullptr ? clip->dropTarget : nullptr;
    if (drop == nullptr || !qv_scriptIsClipCurrent(drop)) {
        return 1;
    }
    char* path = qv_vgiRootPath(vgi, drop);
    if (path == nullptr) {
        return 0;
    }
    constexpr size_t kRootPrefix = 5;  // "_root"
    const char* rest = std::strncmp(path, "_root", kRootPrefix) == 0 ? path + kRootPrefix : path;
    char* out = dupText(vgi, rest);
    qv_knlFree(vgi->kernel, path);
    if (out == nullptr) {
        return 0;
    }
    for (char* p = out; *p != '\0'; ++p) {
        if (*p == '.') {
            *p = '/';
        }
    }
    value->text = out;
    return 1;
}

// The URL of the movie the clip came from: a movie loaded into a level or a clip reads its own
// file's URL wherever the script that asks runs.
int32_t getUrl(VgI* vgi, Actor* clip, PropertyValue* value)
{
    // The clip's slot URL, or the root's when clip is null, is returned as a copy.
    uint8_t slot = clip != nullptr ? clip->slot : vgi->pool->rootSlot;
    MovieSlot* s = qva_cacheGetSlot(vgi->cache, slot);
    if (s != nullptr && s->url != nullptr) {
        value->text = dupText(vgi, s->url);
        return value->text != nullptr ? 1 : 0;
    }
    // No URL yet: the movie's own location, resolved against the base, becomes the root's.
    EngineHandle* kernel = vgi->kernel;
    const char* own = kernel != nullptr && kernel->initText1 != nullptr ? kernel->initText1 : "";
    const char* base = kernel != nullptr && kernel->initText2 != nullptr ? kernel->initText2 : "";
    // The resolved string is handed over to slot 0 as its URL, and the caller receives a separate
    // copy.
    char* resolved = qv_vgiResolveUrl(vgi, base, own);
    MovieSlot* root = qva_cacheGetSlot(vgi->cache, 0);
    if (resolved == nullptr || root == nullptr) {
        qv_knlFree(vgi->kernel, resolved);
        return 0;
    }
    value->text = dupText(vgi, resolved);
    if (value->text == nullptr) {
        qv_knlFree(vgi->kernel, resolved);
        return 0;
    }
    qv_knlFree(vgi->kernel, root->url);
    root->url = resolved;
    return 1;
}

// The root reads the pool's counters. A clip's total frames and frames loaded both come from its
// sprite definition's frame count, which is 0 for a non-sprite or a missing definition.
int32_t getFrames(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    if (clip == nullptr) {
        value->number = id == kCurrentFrame ? vgi->pool->currentFrame : vgi->pool->frameCount;
        return 1;
    }
    if (id == kCurrentFrame) {
        value->number = clip->currentFrame;
        return 1;
    }
    const void* def = clip->characterType == kKindSprite && clip->characterId != 0
                          ? qva_cacheGetCharacter(vgi->cache, clip->characterId, clip->slot, vgi->parser)
                          : nullptr;
    value->number = def != nullptr ? static_cast<const SpriteDefinition*>(def)->frameCount : 0;
    return 1;
}

// Maps 1 to 1 and 0 to 0; any other byte reads as -1.
double triState(uint8_t b)
{
    return b == 1 ? 1.0 : (b == 0 ? 0.0 : -1.0);
}

int32_t getDisplay(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    ActorsPool* pool = vgi->pool;
    switch (id) {
    case kVisible:
        value->number = yesNo((clip != nullptr ? clip->hidden : pool->rootHidden) == 0);
        return 1;
    case kFocusRect:
        value->number = clip != nullptr ? clip->focusRect : pool->rootFocusRect;
        return 1;
    // Accepted without setting a value.
    case kSoundBufTime:
        return 1;
    case kTabEnabled:
        value->number = triState(clip != nullptr ? clip->tabEnabled : pool->rootTabEnabled);
        return 1;
    case kTabChildren:
        value->number = triState(clip != nullptr ? clip->tabChildren : pool->rootTabChildren);
        return 1;
    case kTabIndex: {
        uint16_t t = clip != nullptr ? clip->tabIndex : pool->rootTabIndex;
        // An unset tab index reads as -1.
        value->number = t == QVA_UNSET_TAB_INDEX ? -1.0 : t;
        return 1;
    }
    case kTrackAsMenu:
        // For older movies the root and sprites report 1, and other clips report 0.
        if (movieVersion(vgi, clip) >= kTrackAsMenuVersion) {
            value->number = clip != nullptr ? clip->trackAsMenu : pool->rootTrackAsMenu;
        } else {
            value->number = yesNo(clip == nullptr || clip->characterType == kKindSprite);
        }
        return 1;
    case kUseHandCursor:
        value->number = clip != nullptr ? yesNo(clip->noHandCursor == 0) : pool->rootHandCursor;
        return 1;
    case kEnabled:
        value->number = clip != nullptr ? yesNo(clip->disabled == 0) : pool->rootEnabled;
        return 1;
    case kLockRoot:
        value->number = clip != nullptr ? clip->lockRoot : pool->rootLockRoot;
        return 1;
    case kFocusEnabled:
        value->number = clip != nullptr ? clip->focusEnabled : pool->rootFocusEnabled;
        return 1;
    case kMouseWheelEnabled:
        value->number = clip != nullptr ? clip->mouseWheel : pool->rootMouseWheel;
        return 1;
    default:
        return 0;
    }
}

}  // namespace

// Ids outside 0..kLastSetter, or a null value, fail. Transform ids go to setTransform, display ids
// to setDisplay, and text-field ids to the text setter.
int32_t qv_vgiSetProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    if (vgi == nullptr || vgi->pool == nullptr || value == nullptr || id < 0 || id > kLastSetter) {
        return 0;
    }
    if (id <= kRotation && ((kTransformMask >> id) & 1u) != 0) {
        return setTransform(vgi, clip, value, id);
    }
    switch (id) {
    case kVisible:
    case kFocusRect:
    case kTabEnabled:
    case kTabIndex:
    case kUseHandCursor:
    case kEnabled:
    case kLockRoot:
    case kTabChildren:
    case kFocusEnabled:
    case kMouseWheelEnabled:
        return setDisplay(vgi, clip, value, id);
    case kRestrict:
    case kTextHeight:
    case kTextWidth:
    case kTabStops:
        // These ids are accepted and have no effect.
        return 1;
    case kAutoSize:
    case kBackground:
    case kBackgroundColor:
    case kBorder:
    case kBorderColor:
    case kEmbedFonts:
    case kHScroll:
    case kHtml:
    case kHtmlText:
    case kMaxChars:
    case kMultiline:
    case kPassword:
    case kScroll:
    case kSelectable:
    case kText:
    case kTextColor:
    case kType:
    case kVariable:
    case kWordWrap:
    case kCondenseWhite:
        return qv_vgiSetTextFieldProperty(vgi, clip, value, id);
    default:
        return 0;
    }
}

// Transform and mouse reads refresh the drawing state first, and width and height ask for the full
// update that refreshes bounds too.
int32_t qv_vgiGetProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    if (vgi == nullptr || vgi->pool == nullptr || value == nullptr || id < 0 || id > kLastGetter) {
        return 0;
    }
    ActorsPool* pool = vgi->pool;
    switch (id) {
    case kX:
    case kY:
    case kXScale:
    case kYScale:
    case kAlpha:
    case kRotation:
    case kXMouse:
    case kYMouse:
    case kWidth:
    case kHeight:
        if (qva_actorsPoolDrawingUpdate(pool, clip, id == kWidth || id == kHeight ? 0 : 1) < 0) {
            return 0;
        }
        value->number = qva_actorsPoolGetProperty(pool, clip, static_cast<uint32_t>(id));
        return 1;
    case kCurrentFrame:
    case kTotalFrames:
    case kFramesLoaded:
        return getFrames(vgi, clip, value, id);
    case kTarget:
        value->text = slashTarget(vgi, clip);
        return value->text != nullptr ? 1 : 0;
    case kName: {
        if (clip == nullptr) {
            if (pool->rootName != nullptr) {
                value->text = dupText(vgi, pool->rootName);
                return value->text != nullptr ? 1 : 0;
            }
            return 1;
        }
        const char* n = handleText(vgi, clip->nameHandle);
        if (n == nullptr) {
            QV_ASSERT(kModule, kAssertNoName);
            return 1;
        }
        value->text = dupText(vgi, n);
        return value->text != nullptr ? 1 : 0;
    }
    case kDropTarget:
        return getDropTarget(vgi, clip, value);
    case kUrl:
        return getUrl(vgi, clip, value);
    case kVisible:
    case kFocusRect:
    case kSoundBufTime:
    case kTabEnabled:
    case kTabIndex:
    case kTrackAsMenu:
    case kUseHandCursor:
    case kEnabled:
    case kLockRoot:
    case kTabChildren:
    case kFocusEnabled:
    case kMouseWheelEnabled:
        return getDisplay(vgi, clip, value, id);
    default:
        break;
    }
    // Any other id in the text-field range goes to the text getter; everything else fails.
    if (id >= kAutoSize && id <= kCondenseWhite) {
        return qv_vgiGetTextFieldProperty(vgi, clip, value, id);
    }
    return 0;
}
