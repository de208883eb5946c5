// The clip property bridge and host variables: a script value assigned to a display-object
// property becomes the number or text the player services take (or is stored on the clip
// directly); the variable a text field is bound to is read and written by path; the host
// stores a text, or a text split into an Array, in a variable of a target clip.
//
// Values the bridge cannot use are ignored without a report; it fails only when a text or
// handle cannot be allocated.
#include <cmath>
#include <cstring>

#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_scriptNative.h"
#include "qv_scriptProcess.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "vhashtable.h"

// Operations of this module that the display list and the player services call (declared
// beside their callers).
ScriptValue qv_scriptGetVariableByPath(ScriptEngineContext* engine, ScriptObject* start, const char* path);
// The three text readers share one lookup and differ only in which values give null: undefined and
// functions always, NaN only for the NotNaN form, objects only for the NotObject form.
char* qv_scriptGetVariableText(ScriptEngineContext* engine, Actor* clip, const char* path);
char* qv_scriptGetVariableTextNotNaN(ScriptEngineContext* engine, Actor* clip, const char* path);
char* qv_scriptGetVariableTextNotObject(ScriptEngineContext* engine, Actor* clip, const char* path);
// Always returns 1 and takes ownership of the value on every path, including the ones that store
// nothing.
int qv_scriptSetVariableByPath(ScriptEngineContext* engine, ScriptObject* start, const char* path, ScriptValue value);
int qv_scriptSetClipVariable(ScriptEngineContext* engine, Actor* clip, const char* path, const char* value);

namespace {

// Property ids as the player's services number them; only ids up to kLastBridged are accepted, and
// an id in range that is not named below reaches the switch's default and is ignored.
enum : int32_t {
    kX = 0,
    kY = 1,
    kXScale = 2,
    kYScale = 3,
    kAlpha = 6,
    kVisible = 7,
    kWidth = 8,
    kHeight = 9,
    kRotation = 10,
    kName = 13,
    kHighQuality = 16,
    kFocusRect = 17,
    kSoundBufTime = 18,
    kQuality = 19,
    kParent = 23,
    kTabEnabled = 24,
    kTabIndex = 25,
    kTrackAsMenu = 26,
    kUseHandCursor = 27,
    kEnabled = 28,
    kLockRoot = 33,
    kHitArea = 34,
    kTabChildren = 35,
    kFocusEnabled = 36,
    kOpaqueBackground = 37,
    kTransform = 39,
    kAutoSize = 40,
    kBackground = 41,
    kBackgroundColor = 42,
    kBorder = 43,
    kBorderColor = 44,
    kEmbedFonts = 46,
    kHScroll = 47,
    kHtml = 48,
    kHtmlText = 49,
    kMaxChars = 51,
    kMouseWheelEnabled = 54,
    kMultiline = 55,
    kPassword = 56,
    kRestrict = 57,
    kScroll = 58,
    kSelectable = 59,
    kText = 60,
    kTextColor = 61,
    kTextHeight = 62,
    kTextWidth = 63,
    kType = 64,
    kVariable = 65,
    kWordWrap = 66,
    kCondenseWhite = 67,
    kLastBridged = 67,
};

// The clip kind that timelineObject accepts as a timeline holding variables.
constexpr uint32_t kKindSprite = 294;
// _visible is always converted to a boolean with the rules of this version, whatever version is
// running.
constexpr uint8_t kVisibleTextVersion = 6;
constexpr uint8_t kTrackAsMenuVersion = 6;
// Stored for tabIndex when it is undefined or negative.
constexpr double kUnsetTabIndex = 65535.0;
// Results of the host setters: created, existed, out of memory, bad target or path.
constexpr int32_t kHostCreated = 1;
constexpr int32_t kHostExisted = 2;
constexpr int32_t kHostNoMemory = -1;
constexpr int32_t kHostBadArgument = -2;

// Properties taken as a number; a value that is neither a number nor numeric text leaves the
// property unchanged.
bool isNumberId(int32_t id)
{
    switch (id) {
    case kX: case kY: case kXScale: case kYScale: case kAlpha: case kWidth: case kHeight: case kRotation:
    case kSoundBufTime: case kBackgroundColor: case kBorderColor: case kHScroll: case kMaxChars: case kScroll:
    case kTextHeight: case kTextWidth:
        return true;
    default:
        return false;
    }
}

// Properties passed to the player as 1 or 0 after the script's boolean conversion.
bool isBooleanId(int32_t id)
{
    switch (id) {
    case kVisible: case kFocusRect: case kLockRoot: case kFocusEnabled: case kBackground: case kBorder:
    case kEmbedFonts: case kHtml: case kMouseWheelEnabled: case kMultiline: case kPassword: case kSelectable:
    case kWordWrap: case kCondenseWhite:
        return true;
    default:
        return false;
    }
}

// A number record, or a text that reads as a number.
bool numberOf(ScriptEngineContext* engine, ScriptValue value, double* out)
{
    // Types other than number and text give false, so the caller leaves the property as it is.
    ValueType t = qv_scriptValueType(engine, value);
    if (t == VT_NUMBER) {
        *out = qv_scriptNumberOf(value);
        return true;
    }
    if (t == VT_TEXT) {
        return Script_StringToNumber(static_cast<const char*>(value), out) != 0;
    }
    return false;
}

// Always reports success; the text half of the record stays null.
int32_t setNumber(ScriptEngineContext* engine, Actor* clip, int32_t id, double v)
{
    PropertyValue pv{v, nullptr};
    qv_scriptVgiSetProperty(engine->vgi, clip, &pv, id);
    return 1;
}

// The value's own text pointer goes into the record; no copy is made here.
int32_t setText(ScriptEngineContext* engine, Actor* clip, int32_t id, ScriptValue text)
{
    PropertyValue pv{0, static_cast<char*>(text)};
    qv_scriptVgiSetProperty(engine->vgi, clip, &pv, id);
    return 1;
}

// True only when the converted boolean is the engine's true value.
bool truthOf(ScriptEngineContext* engine, ScriptValue value, uint8_t version)
{
    return qv_scriptToBoolean(engine, value, version) == qv_scriptTrue();
}

// NaN, zero and negatives give 0, values at or above 2^32−1 give UINT32_MAX, others are truncated:
// 3.7 gives 3.
uint32_t unsignedOf(double v)
{
    if (std::isnan(v) || v <= 0) {
        return 0;
    }
    return v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v);
}

// A new handle with a copy of the text (length + 1 bytes); 0 when it cannot be made.
uint16_t textHandle(ResourceCache* cache, const char* text)
{
    // One byte more than the length, so the NUL is copied with the text.
    uint32_t n = static_cast<uint32_t>(std::strlen(text)) + 1;
    uint16_t h = qva_cacheAllocHandle(cache, n);
    void* data = h != 0 ? qva_cacheHandleData(cache, h) : nullptr;
    if (data == nullptr) {
        // A handle whose data cannot be reached is released, so the caller sees 0 and nothing
        // leaks.
        if (h != 0) {
            qva_cacheFreeHandle(cache, h);
        }
        return 0;
    }
    std::memcpy(data, text, n);
    return h;
}

// A clip that is not current is ignored with success. A null clip is the root, whose name lives in
// the pool. For other clips the script property is renamed first, then the name is copied into a
// fresh cache handle; the old handle is freed only once the new one exists, so a failure keeps the
// old name.
int32_t setName(ScriptEngineContext* engine, Actor* clip, ScriptValue value)
{
    if (!qv_scriptIsClipCurrent(clip)) {
        return 1;
    }
    char* text = qv_scriptToString(engine, value);
    if (text == nullptr) {
        return 0;
    }
    VgI* vgi = engine->vgi;
    if (clip == nullptr) {
        ActorsPool* pool = vgi->pool;
        // The pool takes ownership of the converted text; the old root name is freed with the
        // pool's allocator.
        qv_knlFree(pool->engine, pool->rootName);
        pool->rootName = text;
        return 1;
    }
    // A failed rename returns 0 with the clip's name handle untouched.
    if (!qv_scriptRenameClipProperty(engine, clip, text)) {
        qv_knlFree(engine->allocCtx, text);
        return 0;
    }
    uint16_t h = textHandle(vgi->cache, text);
    qv_knlFree(engine->allocCtx, text);
    if (h == 0) {
        return 0;
    }
    if (clip->nameHandle != 0) {
        qva_cacheFreeHandle(vgi->cache, clip->nameHandle);
    }
    clip->nameHandle = h;
    return 1;
}

// `_parent` and `hitArea`: a MovieClip's clip, or null and undefined to clear.
int32_t setReference(ScriptEngineContext* engine, Actor* clip, int32_t id, ScriptValue value)
{
    // Only a MovieClip object, null or undefined changes anything; other values are ignored with
    // success.
    ValueType t = qv_scriptValueType(engine, value);
    Actor* target = nullptr;
    uint8_t set = 0;
    if (t == VT_OBJECT && static_cast<ScriptObject*>(value)->classId == CLASS_MOVIECLIP) {
        auto* o = static_cast<ScriptObject*>(value);
        // The root's object gives a null target with set 1, which differs from clearing (null
        // target, set 0).
        target = o == engine->root ? nullptr : static_cast<Actor*>(o->native);
        set = 1;
    } else if (t != VT_NULL && t != VT_UNDEFINED) {
        return 1;
    }
    // A null clip writes the root's fields, which the pool holds.
    ActorsPool* pool = engine->vgi->pool;
    if (id == kParent) {
        (clip != nullptr ? clip->parentClip : pool->rootParentClip) = target;
        (clip != nullptr ? clip->hasParentClip : pool->rootHasParentClip) = set;
    } else {
        (clip != nullptr ? clip->hitArea : pool->rootHitArea) = target;
        (clip != nullptr ? clip->hasHitArea : pool->rootHasHitArea) = set;
    }
    return 1;
}

// Same handle swap as setName, without a rename; the root (null clip) and clips that are not
// current are ignored.
int32_t setRestrict(ScriptEngineContext* engine, Actor* clip, ScriptValue value)
{
    if (clip == nullptr || !qv_scriptIsClipCurrent(clip)) {
        return 1;
    }
    char* text = qv_scriptToString(engine, value);
    if (text == nullptr) {
        return 0;
    }
    ResourceCache* cache = engine->vgi->cache;
    uint16_t h = textHandle(cache, text);
    qv_knlFree(engine->allocCtx, text);
    if (h == 0) {
        return 0;
    }
    if (clip->restrictHandle != 0) {
        qva_cacheFreeHandle(cache, clip->restrictHandle);
    }
    clip->restrictHandle = h;
    return 1;
}

// Takes the colour transform and matrix of the clip the Transform object belongs to; any other
// value, or a missing clip on either side, is ignored.
int32_t setTransformObject(ScriptEngineContext* engine, Actor* clip, ScriptValue value)
{
    if (qv_scriptValueType(engine, value) != VT_OBJECT ||
        static_cast<ScriptObject*>(value)->classId != CLASS_TRANSFORM) {
        return 1;
    }
    Actor* source = qv_scriptTransformClip(static_cast<ScriptObject*>(value));
    if (clip == nullptr || source == nullptr) {
        return 1;
    }
    clip->cxform = source->cxform;
    clip->matrix = source->matrix;
    // Both flags mark the copied matrix and colour transform as set on the clip.
    clip->flags |= QVA_ACTOR_MATRIX | QVA_ACTOR_CXFORM;
    return 1;
}

// The nearest ancestor-or-self movie clip's object (the root's when there is none), marked current.
ScriptObject* timelineObject(ScriptEngineContext* engine, Actor* clip)
{
    // Walks from the clip up through its parents; the first clip of kKindSprite supplies the
    // object and is marked current first.
    for (Actor* a = clip; a != nullptr; a = a->parent) {
        uint32_t kind = 0;
        qv_vgiGetClipKind(engine->vgi, a, &kind);
        if (kind == kKindSprite) {
            qv_scriptMarkClipCurrent(a);
            return a->scriptObject;
        }
    }
    // No such ancestor, including a null clip, means the root's object.
    return engine->root;
}

enum class TextRule : uint8_t { kAny, kNotNaN, kNotObject };

char* variableText(ScriptEngineContext* engine, Actor* clip, const char* path, TextRule rule)
{
    if (engine == nullptr || path == nullptr) {
        return nullptr;
    }
    ScriptObject* start = timelineObject(engine, clip);
    if (start == nullptr) {
        return nullptr;
    }
    ScriptValue v = qv_scriptGetVariableByPath(engine, start, path);
    if (v == nullptr) {
        return nullptr;
    }
    ValueType t = qv_scriptValueType(engine, v);
    // Example: a variable holding 0/0 gives null under kNotNaN but its text under kAny; an object
    // gives null only under kNotObject.
    bool none = t == VT_UNDEFINED || t == VT_FUNCTION ||
                (rule == TextRule::kNotNaN && (t == VT_NAN || (t == VT_NUMBER && std::isnan(qv_scriptNumberOf(v))))) ||
                (rule == TextRule::kNotObject && t == VT_OBJECT);
    char* text = none ? nullptr : qv_scriptToString(engine, v);
    // The fetched reference is dropped after conversion; the returned text is a new block the
    // caller frees with the engine's allocator.
    qv_scriptDropValue(engine, v);
    return text;
}

// Walks "a.b.c" (after an optional "target:" part) through own and native members from a
// start object, without prototypes. *object is the object that holds the final part, whose
// name *last points into `copy`; *held is the reference the walk took on it (null when it is
// the start object or a clip's object), which the caller drops. False when a step fails.
bool walkToHolder(ScriptEngineContext* engine, ScriptObject* start, char* copy, ScriptObject** object,
                  ScriptValue* held, char** last)
{
    // The copy is cut in place: each ':' and '.' becomes a NUL, so *last points into it and the
    // caller frees it only after the final member access.
    char* p = copy;
    ScriptObject* current = start;
    *held = nullptr;
    // A "target:" prefix is resolved relative to the start object's clip by swapping currentTarget
    // for the call; it is restored before the result is checked, so a failure leaves it unchanged.
    if (char* colon = std::strchr(copy, ':')) {
        *colon = '\0';
        Actor* saved = engine->currentTarget;
        engine->currentTarget = start == engine->root ? nullptr : static_cast<Actor*>(start->native);
        Actor* found = nullptr;
        int ok = qv_scriptResolveTargetClip(engine, copy, &found);
        engine->currentTarget = saved;
        if (!ok) {
            return false;
        }
        current = qv_scriptGetClipObject(engine, found);
        if (current == nullptr) {
            return false;
        }
        p = colon + 1;
    }
    // Example "a.b.c": a is read from start, b from a, and the walk ends with b as holder and last
    // pointing at "c"; each step's reference replaces and drops the previous one.
    for (char* dot = std::strchr(p, '.'); dot != nullptr; dot = std::strchr(p, '.')) {
        *dot = '\0';
        ScriptValue next = qv_scriptGetOwnOrNativeMember(engine, current, p);
        qv_scriptDropValue(engine, *held);
        *held = next;
        // A step that is not an object fails, dropping its reference so the caller sees held null.
        if (qv_scriptValueType(engine, next) != VT_OBJECT) {
            qv_scriptDropValue(engine, *held);
            *held = nullptr;
            return false;
        }
        current = static_cast<ScriptObject*>(next);
        p = dot + 1;
    }
    *object = current;
    *last = p;
    return true;
}

// Whether a name is found on an object or along its prototypes (bounded walk).
bool existsInChain(ScriptEngineContext* engine, ScriptObject* object, const char* name)
{
    // At most kScriptMaxProtoChain + 1 objects are searched; an object without a property table
    // ends the search with false.
    ScriptObject* o = object;
    for (uint32_t hops = 0; o != nullptr && hops <= kScriptMaxProtoChain; ++hops) {
        if (o->props.buckets == nullptr) {
            return false;
        }
        if (vhashtable_Lookup(&o->props, name) != nullptr) {
            return true;
        }
        // Only an object-valued __proto__ is followed; any other value ends the chain.
        PropertySlot* p = vhashtable_LookupHashed(&o->props, "__proto__", kVhashProtoHash);
        o = p != nullptr && qv_scriptValueType(engine, p->value) == VT_OBJECT ? static_cast<ScriptObject*>(p->value)
                                                                              : nullptr;
    }
    return false;
}

// The holder and final name of a host variable; -2 when the target or the path fails.
int32_t hostHolder(ScriptEngineContext* engine, const char* target, bool emptyIsCurrent, const char* name,
                   ScriptObject** holder, char** finalName)
{
    // The current target is used when no target is given, or when the target is empty and
    // emptyIsCurrent is set; otherwise the target text must resolve.
    Actor* clip = engine->currentTarget;
    if (target != nullptr && !(emptyIsCurrent && target[0] == '\0')) {
        if (!qv_scriptResolveTargetClip(engine, target, &clip)) {
            return kHostBadArgument;
        }
    }
    // On failure any final name already allocated is freed; on success the caller owns *finalName.
    if (!qv_scriptResolveVarPath(engine, clip, name, holder, finalName) || *holder == nullptr || *finalName == nullptr) {
        if (*finalName != nullptr) {
            qv_knlFree(engine->allocCtx, *finalName);
            *finalName = nullptr;
        }
        return kHostBadArgument;
    }
    return 0;
}

}  // namespace

int qv_scriptSetClipProperty(ScriptEngineContext* engine, Actor* clip, int32_t id, ScriptValue value)
{
    // Returns 1 for everything ignored; 0 comes only from setName or setRestrict when a text or
    // handle cannot be allocated.
    if (engine == nullptr || engine->vgi == nullptr || value == nullptr || id < 0 || id > kLastBridged) {
        return 1;
    }
    ValueType t = qv_scriptValueType(engine, value);
    // Non-finite numbers are ignored for every property: _x = Infinity leaves x as it was.
    if (t == VT_NUMBER && !std::isfinite(qv_scriptNumberOf(value))) {
        return 1;
    }
    uint32_t kind = 0;
    qv_vgiGetClipKind(engine->vgi, clip, &kind);
    // A property that does not apply to the clip's kind is ignored.
    if (!qv_scriptPropertyApplies(static_cast<int32_t>(kind), id)) {
        return 1;
    }
    if (isNumberId(id)) {
        double v = 0;
        return numberOf(engine, value, &v) ? setNumber(engine, clip, id, v) : 1;
    }
    if (isBooleanId(id)) {
        uint8_t version = id == kVisible ? kVisibleTextVersion : qv_scriptRunningVersion(engine);
        return setNumber(engine, clip, id, truthOf(engine, value, version) ? 1.0 : 0.0);
    }
    ActorsPool* pool = engine->vgi->pool;
    switch (id) {
    case kName:
        return setName(engine, clip, value);
    case kHighQuality:
        // 0 selects low quality, 1 or 2 the other setting; other numbers and non-numbers are
        // ignored.
        if (t == VT_NUMBER) {
            double q = qv_scriptNumberOf(value);
            if (q == 0) {
                qv_vgiSetQuality(engine->vgi, 0);
            } else if (q == 1 || q == 2) {
                qv_vgiSetQuality(engine->vgi, 1);
            }
        }
        return 1;
    case kQuality:
        // Only the exact upper-case names are recognised; any other text changes nothing.
        if (t == VT_TEXT) {
            const char* q = static_cast<const char*>(value);
            if (std::strcmp(q, "LOW") == 0) {
                qv_vgiSetQuality(engine->vgi, 0);
            } else if (std::strcmp(q, "MEDIUM") == 0 || std::strcmp(q, "HIGH") == 0 || std::strcmp(q, "BEST") == 0) {
                qv_vgiSetQuality(engine->vgi, 1);
            }
        }
        return 1;
    case kParent:
    case kHitArea:
        return setReference(engine, clip, id, value);
    case kTabEnabled:
    case kTabChildren:
        // True gives 1, false 0, undefined -1; other types are ignored.
        if (t == VT_TRUE || t == VT_FALSE || t == VT_UNDEFINED) {
            return setNumber(engine, clip, id, t == VT_TRUE ? 1.0 : (t == VT_FALSE ? 0.0 : -1.0));
        }
        return 1;
    case kTabIndex: {
        // Undefined or negative values store 65535: -3 gives 65535, while "4" converts to 4.
        if (t == VT_UNDEFINED) {
            return setNumber(engine, clip, id, kUnsetTabIndex);
        }
        if (t != VT_NUMBER && t != VT_TEXT) {
            return 1;
        }
        double v = qv_scriptToNumber(engine, value);
        return setNumber(engine, clip, id, v < 0 ? kUnsetTabIndex : v);
    }
    case kTrackAsMenu:
        // Set only on a current clip whose slot was made for version 6 or later; the value goes
        // through unsignedOf and into a byte, so 1.9 gives 1.
        if (!qv_scriptIsClipCurrent(clip)) {
            return 1;
        }
        if (qva_cacheSlotVersion(engine->vgi->cache, clip != nullptr ? clip->slot : pool->rootSlot) >=
            kTrackAsMenuVersion) {
            auto b = static_cast<uint8_t>(unsignedOf(qv_scriptToNumber(engine, value)));
            (clip != nullptr ? clip->trackAsMenu : pool->rootTrackAsMenu) = b;
        }
        return 1;
    case kUseHandCursor:
    case kEnabled: {
        // Any value that converts to a nonzero number gives 1, zero gives 0.
        double v = qv_scriptToNumber(engine, value);
        return setNumber(engine, clip, id, v != 0 ? 1.0 : 0.0);
    }
    case kOpaqueBackground:
        // Null and undefined leave the background as it is, and the root is ignored; the colour
        // goes through unsignedOf, so -1 gives 0.
        if (t == VT_NULL || t == VT_UNDEFINED || clip == nullptr) {
            return 1;
        }
        clip->hasOpaqueBackground = 1;
        clip->opaqueBackground = unsignedOf(qv_scriptToNumber(engine, value));
        return 1;
    case kTransform:
        return setTransformObject(engine, clip, value);
    case kAutoSize:
        // Types ordered before VT_TEXT go as booleans; text and types after it go as text.
        if (t < VT_TEXT) {
            return setNumber(engine, clip, id, truthOf(engine, value, qv_scriptRunningVersion(engine)) ? 1.0 : 0.0);
        }
        return setText(engine, clip, id, value);
    case kHtmlText:
    case kText:
        // Text goes only to a non-root clip that is current.
        if (clip == nullptr || !qv_scriptIsClipCurrent(clip)) {
            return 1;
        }
        return setText(engine, clip, id, value);
    case kRestrict:
        return setRestrict(engine, clip, value);
    case kTextColor: {
        // A number is passed as it stands; text must parse as an integer, anything else is
        // ignored.
        if (t == VT_NUMBER) {
            return setNumber(engine, clip, id, qv_scriptNumberOf(value));
        }
        int32_t parsed = 0;
        if (t == VT_TEXT && Script_ParseInt(static_cast<const char*>(value), &parsed)) {
            return setNumber(engine, clip, id, parsed);
        }
        return 1;
    }
    case kType:
    case kVariable:
        // Only text values change type or variable.
        return t == VT_TEXT ? setText(engine, clip, id, value) : 1;
    default:
        return 1;
    }
}

// The walk cuts its input, so the path is copied first. The result is a reference the caller
// drops; null on any failure.
ScriptValue qv_scriptGetVariableByPath(ScriptEngineContext* engine, ScriptObject* start, const char* path)
{
    if (engine == nullptr || start == nullptr || path == nullptr) {
        return nullptr;
    }
    char* copy = qv_scriptStrDup(engine->allocCtx, path);
    if (copy == nullptr) {
        return nullptr;
    }
    ScriptObject* object = nullptr;
    ScriptValue held = nullptr;
    char* last = nullptr;
    ScriptValue result = nullptr;
    if (walkToHolder(engine, start, copy, &object, &held, &last)) {
        result = qv_scriptGetOwnOrNativeMember(engine, object, last);
        // The holder's reference is kept until the final read is done, then dropped.
        qv_scriptDropValue(engine, held);
    }
    qv_knlFree(engine->allocCtx, copy);
    return result;
}

char* qv_scriptGetVariableText(ScriptEngineContext* engine, Actor* clip, const char* path)
{
    return variableText(engine, clip, path, TextRule::kAny);
}

char* qv_scriptGetVariableTextNotNaN(ScriptEngineContext* engine, Actor* clip, const char* path)
{
    return variableText(engine, clip, path, TextRule::kNotNaN);
}

char* qv_scriptGetVariableTextNotObject(ScriptEngineContext* engine, Actor* clip, const char* path)
{
    return variableText(engine, clip, path, TextRule::kNotObject);
}

int qv_scriptSetVariableByPath(ScriptEngineContext* engine, ScriptObject* start, const char* path, ScriptValue value)
{
    if (engine == nullptr) {
        return 1;
    }
    // Without a start or a path nothing is copied and the value is dropped here, keeping the
    // ownership rule.
    char* copy = start != nullptr && path != nullptr ? qv_scriptStrDup(engine->allocCtx, path) : nullptr;
    if (copy == nullptr) {
        qv_scriptDropValue(engine, value);
        return 1;
    }
    ScriptObject* object = nullptr;
    ScriptValue held = nullptr;
    char* last = nullptr;
    if (walkToHolder(engine, start, copy, &object, &held, &last)) {
        // The member write owns the value from here, also when it reports a failure.
        qv_scriptSetMember(engine, object, last, value);
        qv_scriptDropValue(engine, held);
    } else {
        qv_scriptDropValue(engine, value);
    }
    qv_knlFree(engine->allocCtx, copy);
    return 1;
}

int qv_scriptSetClipVariable(ScriptEngineContext* engine, Actor* clip, const char* path, const char* value)
{
    if (engine == nullptr || path == nullptr || value == nullptr) {
        return 0;
    }
    // Returns 0 only for missing arguments or a failed copy; a null timeline object returns 1 with
    // nothing stored.
    ScriptObject* start = timelineObject(engine, clip);
    if (start == nullptr) {
        return 1;
    }
    // The copy becomes the path setter's, which consumes it on every path.
    ScriptValue copy = qv_scriptCopyValue(engine, const_cast<char*>(value));
    if (copy == nullptr) {
        return 0;
    }
    return qv_scriptSetVariableByPath(engine, start, path, copy);
}

// Returns kHostCreated when the final name was not found on the holder or its prototypes before
// the write, kHostExisted when it was.
int32_t qv_scriptHostSetVariable(ScriptEngineContext* engine, const char* target, char* name, char* value)
{
    if (engine == nullptr || name == nullptr || value == nullptr) {
        return kHostBadArgument;
    }
    ScriptObject* holder = nullptr;
    char* finalName = nullptr;
    int32_t bad = hostHolder(engine, target, true, name, &holder, &finalName);
    if (bad != 0) {
        return bad;
    }
    char* text = qv_scriptStrDup(engine->allocCtx, value);
    if (text == nullptr) {
        qv_knlFree(engine->allocCtx, finalName);
        return kHostNoMemory;
    }
    // Checked before the write; afterwards the name would always be found.
    bool existed = existsInChain(engine, holder, finalName);
    int ok = qv_scriptSetMember(engine, holder, finalName, text);
    qv_knlFree(engine->allocCtx, finalName);
    if (!ok) {
        return kHostNoMemory;
    }
    return existed ? kHostExisted : kHostCreated;
}

// With separator 0 the whole text is stored. Otherwise it is split into an Array; when startIndex
// is given and the holder's own table already has an Array under the name, that Array is filled in
// place and no member write follows.
int32_t qv_scriptHostSetVariableSplit(ScriptEngineContext* engine, char* name, char* value, const char* startIndex,
                                      const char* target, uint8_t separator)
{
    if (engine == nullptr || name == nullptr || value == nullptr) {
        return kHostBadArgument;
    }
    ScriptObject* holder = nullptr;
    char* finalName = nullptr;
    int32_t bad = hostHolder(engine, target, false, name, &holder, &finalName);
    if (bad != 0) {
        return bad;
    }
    bool existed = existsInChain(engine, holder, finalName);
    ScriptValue stored = nullptr;
    if (separator == 0) {
        stored = qv_scriptStrDup(engine->allocCtx, value);
        if (stored == nullptr) {
            qv_knlFree(engine->allocCtx, finalName);
            return kHostNoMemory;
        }
    } else {
        ScriptObject* array = nullptr;
        bool reused = false;
        if (startIndex != nullptr) {
            // Only the holder's own table is searched here, not its prototypes.
            PropertySlot* s = holder->props.buckets != nullptr ? vhashtable_Lookup(&holder->props, finalName) : nullptr;
            if (s != nullptr && qv_scriptValueType(engine, s->value) == VT_OBJECT &&
                static_cast<ScriptObject*>(s->value)->classId == CLASS_ARRAY) {
                array = static_cast<ScriptObject*>(s->value);
                reused = true;
            }
        }
        if (array == nullptr) {
            array = qv_scriptNewObject(engine, CLASS_ARRAY);
            if (array == nullptr) {
                qv_knlFree(engine->allocCtx, finalName);
                return kHostNoMemory;
            }
        }
        // A negative length means failure: a new Array is released, a reused one stays with the
        // variable.
        int32_t length = qv_scriptSplitToArray(engine, array, value, startIndex, static_cast<char>(separator));
        if (length < 0) {
            if (!reused) {
                qv_scriptReleaseValue(engine, array);
            }
            qv_knlFree(engine->allocCtx, finalName);
            return kHostNoMemory;
        }
        // The Array's value field carries its length.
        array->value = length;
        if (reused) {
            // The variable already holds this Array: its elements and length are in place.
            qv_knlFree(engine->allocCtx, finalName);
            return kHostExisted;
        }
        stored = array;
    }
    // The member write receives the stored text or the new Array; the final name is freed whether
    // it succeeds or not.
    int ok = qv_scriptSetMember(engine, holder, finalName, stored);
    qv_knlFree(engine->allocCtx, finalName);
    if (!ok) {
        return kHostNoMemory;
    }
    return existed ? kHostExisted : kHostCreated;
}
