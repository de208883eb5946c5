// MovieClip and Button methods: argument conversion in front of the player services.
//
// Almost every method converts its arguments and hands one operation to the VG interface
// through the script-side forwarders, which check that the clip is still live. Wrong argument
// kinds or counts make a method do nothing (result undefined); only a failed allocation fails
// the call. A name that is no method here is looked up as a member function of the clip.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "basic_types.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_scriptLoads.h"
#include "qv_scriptNative.h"
#include "qv_scriptText.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawingGlyphs.h"
#include "qva_cache.h"
#include "qva_parserText.h"

// The text-field service and the drawing-API and bitmap methods, called by name until their
// modules publish declarations.
NativeCallResult qv_scriptCallMovieClipDrawMethod(ScriptEngineContext* engine, ScriptObject* self, Actor* clip,
                                                  const char* name, uint32_t argc, ScriptValue* args,
                                                  ScriptValue* out);

namespace {

constexpr uint8_t kSwfVersionExactNames = 7;
// getNextHighestDepth answers only when the clip's own SWF version, as the VG interface reports
// it, is at least this. For an older clip the result stays undefined.
constexpr uint8_t kSwfVersionNextHighestDepth = 7;
// A script depth d is stored as d + 16384.
constexpr int32_t kScriptDepthOffset = 16384;
// Method codes passed to qv_vgiGetUrl and qv_scriptQueueClipLoad. methodCode yields 0 when the
// text is neither of these.
constexpr int32_t kMethodGet = 1;
constexpr int32_t kMethodPost = 2;
// The load kind handed to qv_scriptQueueClipLoad: loadVariables passes 0 and loadMovie passes 1.
constexpr int32_t kLoadVariables = 0;
constexpr int32_t kLoadMovie = 1;
// Level choice of a queued member function: a new level above the running one.
constexpr int32_t kLevelAbove = 2;
// Hit-test points and translations are in 1/16 pixel.
constexpr double kSubpixels = 16.0;
// Shifting right by 4 divides by 16, the same scale as kSubpixels, and drops the fraction. A
// translation of 40 subpixels becomes 2 whole pixels, not 2.5.
constexpr int32_t kSubpixelShift = 4;
constexpr double kFixedOne = 65536.0;
// Screen bounds of a clip without content.
constexpr int16_t kNoContent = 32767;
// ActorFlags: the transform changed (the instance is prepared again).
constexpr uint32_t kActorChanged = 0x4;

using Fn = NativeCallResult (*)(ScriptEngineContext*, ScriptObject*, Actor*, uint32_t, ScriptValue*, ScriptValue*,
                                const char*);

ValueType kindOf(ScriptEngineContext* e, ScriptValue v) { return qv_scriptValueType(e, v); }

// Any value kind is accepted: it is converted to a number first, then narrowed to 32 bits by
// qv_scriptDoubleToInt32.
int32_t toInt(ScriptEngineContext* e, ScriptValue v) { return qv_scriptDoubleToInt32(qv_scriptToNumber(e, v)); }

bool isText(ScriptEngineContext* e, ScriptValue v) { return kindOf(e, v) == VT_TEXT; }

bool isObject(ScriptEngineContext* e, ScriptValue v) { return kindOf(e, v) == VT_OBJECT; }

// Releases text from qv_scriptToString, and the snapshot buffer, to the engine allocator.
void freeText(ScriptEngineContext* e, char* t) { qv_knlFree(e->allocCtx, t); }

// Allocating the number is the only way this can fail, so a NATIVE_FAILED from a method means an
// allocation failed rather than a bad argument.
NativeCallResult number(ScriptEngineContext* e, ScriptValue* out, double d)
{
    ScriptValue n = qv_scriptNewNumber(e, d);
    if (n == nullptr) {
        return NATIVE_FAILED;
    }
    *out = n;
    return NATIVE_DONE;
}

// qv_scriptBool is stored with no check, so boolean results never fail the call.
NativeCallResult boolean(ScriptValue* out, bool b)
{
    *out = qv_scriptBool(b);
    return NATIVE_DONE;
}

// The clip's script object as the result, when a clip was made.
NativeCallResult clipResult(ScriptEngineContext* e, Actor* made, ScriptValue* out)
{
    // When no clip was made, or it has no script object, out is left as the caller set it. The
    // call still reports success.
    if (made != nullptr) {
        ScriptObject* o = qv_scriptGetClipObject(e, made);
        if (o != nullptr) {
            *out = o;
        }
    }
    return NATIVE_DONE;
}

// The depth the running action block holds: attaching or duplicating onto it does nothing.
bool isHeldDepth(ScriptEngineContext* e, int32_t depth)
{
    // Widening to 64 bits keeps d + 16384 from overflowing for depths near INT32_MAX. Example:
    // depth 5 is refused while currentEventId is 16389.
    return static_cast<int64_t>(depth) + kScriptDepthOffset == e->currentEventId;
}

// Case-sensitive: "get" or "Post" yield 0, the same as no method.
int32_t methodCode(const char* text)
{
    if (std::strcmp(text, "GET") == 0) {
        return kMethodGet;
    }
    return std::strcmp(text, "POST") == 0 ? kMethodPost : 0;
}

// Null when the engine has no VG interface. Every caller treats that as nothing to do.
ActorsPool* poolOf(ScriptEngineContext* e) { return e->vgi != nullptr ? e->vgi->pool : nullptr; }

// Copies the init object's members onto a new clip's object.
NativeCallResult initAttached(ScriptEngineContext* e, Actor* made, uint32_t argc, ScriptValue* args, uint32_t at,
                              ScriptValue* out)
{
    // out is set before the init object is applied. If qv_scriptInitAttachedClip then fails, the
    // new clip object is still in out but the call reports failure.
    if (made == nullptr) {
        return NATIVE_DONE;
    }
    ScriptObject* o = qv_scriptGetClipObject(e, made);
    if (o == nullptr) {
        return NATIVE_DONE;
    }
    *out = o;
    // The init members are copied only when an argument exists at index `at` and is an object. Any
    // other value, or none, leaves the clip with just its class setup.
    if (argc > at && isObject(e, args[at])) {
        if (!qv_scriptInitAttachedClip(e, made, o, static_cast<ScriptObject*>(args[at]))) {
            return NATIVE_FAILED;
        }
    }
    return NATIVE_DONE;
}

// ---- methods ----

NativeCallResult attachMovie(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc, ScriptValue* args,
                             ScriptValue* out, const char*)
{
    // Fewer than three arguments (id, name, depth) leave the result undefined, and nothing is
    // converted or allocated.
    if (argc < 3) {
        return NATIVE_DONE;
    }
    char* id = qv_scriptToString(e, args[0]);
    // The name is converted only if the id succeeded. A null name therefore covers both failures,
    // and the id (possibly null) is released before failing.
    char* name = id != nullptr ? qv_scriptToString(e, args[1]) : nullptr;
    if (name == nullptr) {
        freeText(e, id);
        return NATIVE_FAILED;
    }
    int32_t depth = toInt(e, args[2]);
    NativeCallResult r = NATIVE_DONE;
    // On a held depth, no clip is attached, the result stays undefined and both texts are still
    // released.
    if (!isHeldDepth(e, depth)) {
        Actor* made = qv_scriptVgiAttachMovie(e->vgi, clip, id, name, depth);
        // The init object for attachMovie is the fourth argument, index 3.
        r = initAttached(e, made, argc, args, 3, out);
    }
    freeText(e, id);
    freeText(e, name);
    return r;
}

NativeCallResult createEmptyMovieClip(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc,
                                      ScriptValue* args, ScriptValue* out, const char*)
{
    // Needs a name and a depth. Extra arguments are ignored.
    if (argc < 2) {
        return NATIVE_DONE;
    }
    // An object argument stands for its own "0" property, so an array ["a"] names the clip "a". An
    // object without that property yields undefined and is rejected below.
    ScriptValue name = args[0];
    if (isObject(e, name)) {
        name = qv_scriptGetOwnProperty(e, static_cast<ScriptObject*>(name), "0");
    }
    char* converted = nullptr;
    ValueType k = kindOf(e, name);
    // A number name is turned into text, so 3 becomes the name "3". Any kind other than number or
    // text returns undefined.
    if (k == VT_NUMBER) {
        converted = qv_scriptToString(e, name);
        if (converted == nullptr) {
            return NATIVE_FAILED;
        }
    } else if (k != VT_TEXT) {
        return NATIVE_DONE;
    }
    // Text values are handed over as their own character pointer. Only the converted copy is freed
    // afterwards.
    const char* text = converted != nullptr ? converted : static_cast<const char*>(name);
    // Unlike attachMovie and duplicateMovieClip, the depth is not checked against the held depth
    // here.
    Actor* made = qv_scriptVgiCreateEmptyMovieClip(e->vgi, clip, text, toInt(e, args[1]));
    freeText(e, converted);
    return clipResult(e, made, out);
}

NativeCallResult createTextField(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc,
                                 ScriptValue* args, ScriptValue* out, const char*)
{
    // Fewer than six arguments map to VT_EMPTY, which fails the kind test just like a non-text,
    // non-number name.
    ValueType k = argc >= 6 ? kindOf(e, args[0]) : VT_EMPTY;
    if (k != VT_TEXT && k != VT_NUMBER) {
        return NATIVE_DONE;
    }
    char* converted = nullptr;
    if (k == VT_NUMBER) {
        converted = qv_scriptToString(e, args[0]);
        if (converted == nullptr) {
            return NATIVE_FAILED;
        }
    }
    const char* text = converted != nullptr ? converted : static_cast<const char*>(args[0]);
    // The five arguments after the name are converted to integers and passed in argument order.
    Actor* made = qv_scriptVgiCreateTextField(e->vgi, clip, text, toInt(e, args[1]), toInt(e, args[2]),
                                              toInt(e, args[3]), toInt(e, args[4]), toInt(e, args[5]));
    freeText(e, converted);
    return clipResult(e, made, out);
}

NativeCallResult duplicateMovieClip(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc,
                                    ScriptValue* args, ScriptValue* out, const char*)
{
    // A null clip (the root) or fewer than two arguments leave the result undefined.
    if (clip == nullptr || argc < 2) {
        return NATIVE_DONE;
    }
    // The depth is checked before the name is converted, so a held depth allocates nothing.
    int32_t depth = toInt(e, args[1]);
    if (isHeldDepth(e, depth)) {
        return NATIVE_DONE;
    }
    char* name = qv_scriptToString(e, args[0]);
    if (name == nullptr) {
        return NATIVE_FAILED;
    }
    Actor* made = qv_scriptVgiDuplicateMovieClip(e->vgi, clip, name, depth);
    freeText(e, name);
    // For duplicateMovieClip the init object is the third argument, index 2.
    return initAttached(e, made, argc, args, 2, out);
}

NativeCallResult bounds(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc, ScriptValue* args,
                        ScriptValue* out, const char* name)
{
    ActorsPool* pool = poolOf(e);
    if (pool == nullptr) {
        return NATIVE_DONE;
    }
    // 1. The target coordinate space and its world matrix.
    Actor* space = clip;
    // With no argument, the clip's own space is the target. A MovieClip object names its clip, and
    // the root object maps to null, the pool's root. Text is resolved as a target path. Any other
    // value, or an unresolved path, yields undefined.
    if (argc > 0) {
        ValueType k = kindOf(e, args[0]);
        // The cast happens before the kind test, but o is only read when the value is an object.
        auto* o = static_cast<ScriptObject*>(args[0]);
        if (k == VT_OBJECT && o->classId == CLASS_MOVIECLIP) {
            space = o == e->root ? nullptr : static_cast<Actor*>(o->native);
        } else if (k == VT_TEXT) {
            if (!qv_scriptResolveTargetClip(e, static_cast<const char*>(args[0]), &space)) {
                return NATIVE_DONE;
            }
        } else {
            return NATIVE_DONE;
        }
    }
    Matrix16 m;
    // The matrix of the target space, not of the measured clip. If the pool cannot give it, the
    // result is undefined.
    if (!qva_actorsPoolGetWorldMatrix(pool, space, &m, 1)) {
        return NATIVE_DONE;
    }
    // 2.-4. The screen rectangle, without line widths for getRect.
    bool rect = std::strcmp(name, "getRect") == 0;
    // For getRect the pool leaves line widths out of the bounds. Marking the clip (or the root
    // through rootFlags) as changed makes its bounds be worked out again under that setting.
    if (rect) {
        pool->boundsWithoutLines = 1;
        if (clip != nullptr) {
            clip->flags |= kActorChanged;
        } else {
            pool->rootFlags |= kActorChanged;
        }
    }
    Rect16 r{};
    int32_t got = qv_scriptVgiGetScreenBounds(e->vgi, clip, &r);
    // Cleared right after the measurement, whether or not it succeeded, so later bounds include
    // lines again.
    pool->boundsWithoutLines = 0;
    if (!got) {
        return NATIVE_DONE;
    }
    double xMin = 0;
    double xMax = 0;
    double yMin = 0;
    double yMax = 0;
    // A clip without content gives an object with all four values 0.
    if (r.x1 != kNoContent && r.y1 != kNoContent) {
        // Screen to stage through the inverse of the fit matrix, then into the target space: its
        // translation in whole pixels off, then the inverse of its linear part.
        const Matrix16& f = pool->fitMatrix;
        double fa = f.a / kFixedOne, fb = f.b / kFixedOne, fc = f.c / kFixedOne, fd = f.d / kFixedOne;
        double fdet = fa * fd - fb * fc;
        double ma = m.a / kFixedOne, mb = m.b / kFixedOne, mc = m.c / kFixedOne, md = m.d / kFixedOne;
        double mdet = ma * md - mb * mc;
        // A zero determinant is replaced by 1 so the divisions stay finite. The mapping is then no
        // longer an inverse.
        if (fdet == 0) {
            fdet = 1;
        }
        if (mdet == 0) {
            mdet = 1;
        }
        // The four corners in order: (x1,y1), (x2,y1), (x1,y2), (x2,y2). All four are mapped,
        // because rotation or skew can change which one ends up smallest.
        const double xs[4] = {static_cast<double>(r.x1), static_cast<double>(r.x2), static_cast<double>(r.x1),
                              static_cast<double>(r.x2)};
        const double ys[4] = {static_cast<double>(r.y1), static_cast<double>(r.y1), static_cast<double>(r.y2),
                              static_cast<double>(r.y2)};
        for (int i = 0; i < 4; ++i) {
            // The fit translation is in subpixels and is divided by 16 to match the screen
            // rectangle's units.
            double sx = xs[i] - f.tx / kSubpixels;
            double sy = ys[i] - f.ty / kSubpixels;
            // This applies the inverse of the fit matrix's linear part, then subtracts the
            // target's translation in whole pixels. Example: fit scale 2 with no translation,
            // target translation 160 subpixels, corner x 100: px = 100/2 - 10 = 40.
            double px = (fd * sx - fc * sy) / fdet - (m.tx >> kSubpixelShift);
            double py = (-fb * sx + fa * sy) / fdet - (m.ty >> kSubpixelShift);
            // The inverse of the target's linear part, rounded to whole numbers. With an identity
            // linear part, px 40 stays 40.
            double lx = std::round((md * px - mc * py) / mdet);
            double ly = std::round((-mb * px + ma * py) / mdet);
            // The first corner seeds all four extremes. Later corners only widen them.
            if (i == 0 || lx < xMin) xMin = lx;
            if (i == 0 || lx > xMax) xMax = lx;
            if (i == 0 || ly < yMin) yMin = ly;
            if (i == 0 || ly > yMax) yMax = ly;
        }
    }
    // 5. A new Object with the four numbers.
    ScriptObject* o = qv_scriptNewObject(e, CLASS_OBJECT);
    if (o == nullptr) {
        return NATIVE_FAILED;
    }
    const struct {
        const char* key;
        double value;
    } fields[] = {{"xMin", xMin}, {"xMax", xMax}, {"yMin", yMin}, {"yMax", yMax}};
    for (const auto& field : fields) {
        ScriptValue n = qv_scriptNewNumber(e, field.value);
        // On a failed number or property set, both the pending number and the object are released,
        // and the call fails with out untouched.
        if (n == nullptr || !qv_scriptSetProperty(e, o, field.key, n)) {
            qv_scriptReleaseValue(e, n);
            qv_scriptReleaseValue(e, o);
            return NATIVE_FAILED;
        }
    }
    *out = o;
    return NATIVE_DONE;
}

NativeCallResult bytesLoaded(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t, ScriptValue*,
                             ScriptValue* out, const char* name)
{
    // The dispatcher passes the table's spelling of the name, so this exact comparison holds even
    // when the script's spelling matched case-folded.
    bool total = std::strcmp(name, "getBytesTotal") == 0;
    return number(e, out, total ? qv_scriptVgiGetBytesTotal(e->vgi, clip) : qv_scriptVgiGetBytesLoaded(e->vgi, clip));
}

NativeCallResult addProperty(ScriptEngineContext* e, ScriptObject* self, Actor*, uint32_t argc, ScriptValue* args,
                             ScriptValue* out, const char*)
{
    // Short-circuit order: the property is added only when the name is non-empty text, the getter
    // is a function and the setter is a function or null. The result is true only when
    // qv_scriptAddProperty returns 1.
    bool ok = argc >= 3 && isText(e, args[0]) && static_cast<const char*>(args[0])[0] != '\0' &&
              kindOf(e, args[1]) == VT_FUNCTION &&
              (kindOf(e, args[2]) == VT_FUNCTION || kindOf(e, args[2]) == VT_NULL) &&
              qv_scriptAddProperty(e, self, static_cast<const char*>(args[0]), args[1], args[2]) == 1;
    return boolean(out, ok);
}

NativeCallResult getDepth(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t, ScriptValue*,
                          ScriptValue* out, const char*)
{
    return number(e, out, qv_scriptVgiGetDepth(e->vgi, clip));
}

NativeCallResult getInstanceAtDepth(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc,
                                    ScriptValue* args, ScriptValue* out, const char*)
{
    // With no argument, depth 0 is looked up. The result stays undefined unless the service
    // returns 1 and gives an object.
    int32_t depth = argc > 0 ? toInt(e, args[0]) : 0;
    ScriptObject* found = nullptr;
    if (qv_scriptVgiGetInstanceAtDepth(e->vgi, clip, depth, &found) == 1 && found != nullptr) {
        *out = found;
    }
    return NATIVE_DONE;
}

NativeCallResult getNextHighestDepth(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t, ScriptValue*,
                                     ScriptValue* out, const char*)
{
    if (qv_scriptVgiGetSwfVersion(e->vgi, clip) < kSwfVersionNextHighestDepth) {
        return NATIVE_DONE;
    }
    return number(e, out, qv_scriptVgiGetNextHighestDepth(e->vgi, clip));
}

NativeCallResult getSwfVersion(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t, ScriptValue*,
                               ScriptValue* out, const char*)
{
    return number(e, out, qv_scriptVgiGetSwfVersion(e->vgi, clip));
}

// ---- getTextSnapshot ----
//
// The glyph codes of the static texts among the clip's children (the root's instances for the
// root), in display order, one text after the other. Every offset, font id and glyph index comes
// from the movie and is checked against its definition before it is read; a glyph its font cannot
// name adds nothing.

// TextRecordHead flags: the record names its font.
constexpr uint16_t kRecordHasFont = 0x08;
// A 16-bit code is at most 3 bytes of UTF-8.
constexpr uint64_t kMaxCodeBytes = 3;
// The snapshot block holds the text twice over (text and selection bytes).
constexpr uint64_t kMaxSnapshotText = UINT32_MAX / 2 - 1;

// memcpy reads four bytes at any alignment, in host byte order.
uint32_t read32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// A static text's definition: its head, and its size without the cache header.
struct StaticText {
    // Points just past the cache header. Every offset below is measured from here.
    const uint8_t* def;
    uint32_t size;
    // A copy of the definition's leading bytes, taken with memcpy so the definition itself need
    // not be aligned.
    TextDefinitionHead head;
};

// The definition of a static-text instance with its record table checked to lie inside it;
// false for any other instance or a definition that does not hold its table.
bool staticTextOf(ActorsPool* pool, Actor* a, StaticText* out)
{
    // Only the two static-text kinds with a nonzero character id are read. Every other instance
    // contributes nothing.
    if ((a->characterType != QVA_CHAR_TEXT && a->characterType != QVA_CHAR_TEXT2) || a->characterId == 0) {
        return false;
    }
    auto* def = static_cast<const uint8_t*>(qva_cacheGetCharacter(pool->cache, a->characterId, a->slot, pool->parser));
    if (def == nullptr) {
        return false;
    }
    // totalSize includes the cache header. A definition too short to hold that header plus a text
    // head is refused before its head is read.
    const uint32_t total = qva_cacheDefinitionHeader(const_cast<uint8_t*>(def))->totalSize;
    if (total < sizeof(DefinitionHeader) + sizeof(TextDefinitionHead)) {
        return false;
    }
    out->def = def;
    out->size = total - static_cast<uint32_t>(sizeof(DefinitionHeader));
    std::memcpy(&out->head, def, sizeof(out->head));
    const TextDefinitionHead& h = out->head;
    // The head must name a text kind, and its table of 4-byte offsets must end inside the
    // definition. This is summed in 64 bits so it cannot wrap. Example: tableOffset 20 with 3
    // records needs size 32 or more.
    return (h.characterType == QVA_CHAR_TEXT || h.characterType == QVA_CHAR_TEXT2) &&
           static_cast<uint64_t>(h.tableOffset) + 4u * static_cast<uint64_t>(h.recordCount) <= out->size;
}

// Record `index` (below the record count) and the offset of its glyph entries; false when the
// record or its entries reach past the definition.
bool recordOf(const StaticText& st, uint32_t index, TextRecordHead* rec, uint32_t* glyphsAt)
{
    // The table entry lies inside the definition because staticTextOf checked the whole table and
    // index is below recordCount.
    const uint32_t at = read32(st.def + st.head.tableOffset + 4u * static_cast<uint64_t>(index));
    if (static_cast<uint64_t>(at) + sizeof(TextRecordHead) > st.size) {
        return false;
    }
    std::memcpy(rec, st.def + at, sizeof(*rec));
    // glyphsOffset is relative to the record's start. Example: a record at 40 with glyphsOffset 8
    // and 4 glyphs needs 48 + 4 entries to fit within size.
    const uint64_t glyphs = static_cast<uint64_t>(at) + rec->glyphsOffset;
    if (glyphs + static_cast<uint64_t>(rec->glyphCount) * sizeof(TextGlyphEntry) > st.size) {
        return false;
    }
    *glyphsAt = static_cast<uint32_t>(glyphs);
    return true;
}

// The glyphs of the instance's records that hold (0 for any other instance).
uint64_t staticTextGlyphs(ActorsPool* pool, Actor* a)
{
    StaticText st;
    if (!staticTextOf(pool, a, &st)) {
        return 0;
    }
    uint64_t sum = 0;
    // Records that fail recordOf are left out of the count, just as appendStaticText skips them.
    // This keeps the buffer size in step with what is written.
    for (uint32_t r = 0; r < st.head.recordCount; ++r) {
        TextRecordHead rec;
        uint32_t at = 0;
        if (recordOf(st, r, &rec, &at)) {
            sum += rec.glyphCount;
        }
    }
    return sum;
}

// The text being built: `capacity` bytes, `length` used.
struct SnapshotText {
    char* data;
    uint64_t length;
    uint64_t capacity;
};

// Appends the codes of one static text. A record that names no font keeps the one before it.
void appendStaticText(ActorsPool* pool, Actor* a, SnapshotText* text)
{
    StaticText st;
    if (!staticTextOf(pool, a, &st)) {
        return;
    }
    // Font state lasts only within one text. Each instance starts with no font, so records before
    // its first font record add nothing.
    GlyphRunFont font{};
    bool haveFont = false;
    for (uint32_t r = 0; r < st.head.recordCount; ++r) {
        TextRecordHead rec;
        uint32_t at = 0;
        if (!recordOf(st, r, &rec, &at)) {
            continue;
        }
        if ((rec.flags & kRecordHasFont) != 0) {
            // A failed font lookup turns output off until a later record names a font.
            haveFont = qva_actorsPoolDrawingRunFont(pool, nullptr, 0, 0, rec.fontId, a->slot, 0, 0, 0, 0, &font) == 1;
            // Fetching the font may parse and so purge: the text is taken again.
            const uint32_t records = st.head.recordCount;
            // After the refetch, the record count must be unchanged and the current record must
            // read again. Otherwise the rest of this text is dropped.
            if (!staticTextOf(pool, a, &st) || st.head.recordCount != records || !recordOf(st, r, &rec, &at)) {
                return;
            }
        }
        if (!haveFont) {
            continue;
        }
        for (uint32_t g = 0; g < rec.glyphCount; ++g) {
            TextGlyphEntry entry;
            std::memcpy(&entry, st.def + at + static_cast<uint64_t>(g) * sizeof(TextGlyphEntry), sizeof(entry));
            // A glyph index beyond the font's codes adds nothing. So does a glyph when fewer than
            // 3 bytes are free, even if its code would need only one.
            if (entry.index >= font.glyphCount || text->length + kMaxCodeBytes > text->capacity) {
                continue;
            }
            uint16_t code = 0;
            if (font.wideCodes != 0) {
                // Wide codes take two bytes per glyph and are read with memcpy in host order.
                std::memcpy(&code, font.codes + 2u * static_cast<uint64_t>(entry.index), sizeof(code));
            } else {
                code = font.codes[entry.index];
            }
            // The snapshot's text ends at its first NUL: a code 0 would cut it short.
            if (code == 0) {
                continue;
            }
            if (font.wideCodes != 0) {
                // UTF-8 encoding adds one to three bytes. The returned count advances length; a
                // code such as 0x20AC takes three.
                text->length += static_cast<uint64_t>(qv_charUcs2ToUtf8(text->data + text->length, code));
            } else {
                // Narrow codes are stored as one byte each, not encoded: a code above 127 goes in
                // as a single raw byte.
                text->data[text->length++] = static_cast<char>(code);
            }
        }
    }
}

NativeCallResult getTextSnapshot(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t, ScriptValue*,
                                 ScriptValue* out, const char*)
{
    ActorsPool* pool = poolOf(e);
    Actor* first = nullptr;
    // A clip no longer on the display list has no instances to read.
    if (pool != nullptr && pool->cache != nullptr && qv_scriptIsClipLive(clip)) {
        // A null clip is the root, whose instances start at rootFirst.
        first = clip != nullptr ? clip->firstChild : pool->rootFirst;
    }
    // Room for every glyph as the longest code.
    uint64_t glyphs = 0;
    // First pass: count the glyphs so the buffer can be sized once before any text is written.
    for (Actor* a = first; a != nullptr; a = a->next) {
        glyphs += staticTextGlyphs(pool, a);
    }
    // kMaxSnapshotText is 2147483646, so at most 715827882 glyphs are accepted. Their bytes then
    // still fit the 32-bit allocation size.
    if (glyphs > kMaxSnapshotText / kMaxCodeBytes) {
        return NATIVE_FAILED;
    }
    // Three bytes per glyph: 10 glyphs reserve 30 bytes.
    SnapshotText text{nullptr, 0, glyphs * kMaxCodeBytes};
    // Zero glyphs skip the allocation, and a null pointer with length 0 is passed on.
    if (glyphs != 0) {
        text.data = static_cast<char*>(qv_knlMalloc(e->allocCtx, static_cast<uint32_t>(text.capacity)));
        if (text.data == nullptr) {
            return NATIVE_FAILED;
        }
        for (Actor* a = first; a != nullptr; a = a->next) {
            appendStaticText(pool, a, &text);
        }
    }
    // The text is handed over with an explicit length and no terminating NUL. The buffer is freed
    // right after, whether or not the snapshot was made.
    ScriptObject* snapshot = qv_scriptNewTextSnapshot(e, text.data, static_cast<uint32_t>(text.length));
    if (text.data != nullptr) {
        freeText(e, text.data);
    }
    if (snapshot == nullptr) {
        return NATIVE_FAILED;
    }
    *out = snapshot;
    return NATIVE_DONE;
}

NativeCallResult getUrl(ScriptEngineContext* e, ScriptObject*, Actor*, uint32_t argc, ScriptValue* args,
                        ScriptValue*, const char*)
{
    // The URL must already be text; it is not converted. The window counts only when it is text,
    // and the method is 0 unless the third argument is exactly "GET" or "POST".
    if (argc == 0 || !isText(e, args[0])) {
        return NATIVE_DONE;
    }
    const char* window = argc > 1 && isText(e, args[1]) ? static_cast<const char*>(args[1]) : nullptr;
    int32_t method = argc > 2 && isText(e, args[2]) ? methodCode(static_cast<const char*>(args[2])) : 0;
    qv_vgiGetUrl(e->vgi, static_cast<const char*>(args[0]), window, method);
    return NATIVE_DONE;
}

// The x and y own properties of a point object as integers; false when one is missing.
bool readPoint(ScriptEngineContext* e, ScriptObject* point, int32_t* x, int32_t* y)
{
    // Only own properties count; inherited x or y are treated as missing. Values of any other kind
    // are converted with toInt.
    ScriptValue vx = qv_scriptGetOwnProperty(e, point, "x");
    ScriptValue vy = qv_scriptGetOwnProperty(e, point, "y");
    if (kindOf(e, vx) == VT_UNDEFINED || kindOf(e, vy) == VT_UNDEFINED) {
        return false;
    }
    *x = toInt(e, vx);
    *y = toInt(e, vy);
    return true;
}

// x is written before y. If y then fails, the object keeps its new x.
NativeCallResult writePoint(ScriptEngineContext* e, ScriptObject* point, int32_t x, int32_t y)
{
    ScriptValue nx = qv_scriptNewNumber(e, x);
    if (nx == nullptr) {
        return NATIVE_FAILED;
    }
    if (!qv_scriptSetMember(e, point, "x", nx)) {
        qv_scriptReleaseValue(e, nx);
        return NATIVE_FAILED;
    }
    ScriptValue ny = qv_scriptNewNumber(e, y);
    if (ny == nullptr) {
        return NATIVE_FAILED;
    }
    if (!qv_scriptSetMember(e, point, "y", ny)) {
        qv_scriptReleaseValue(e, ny);
        return NATIVE_FAILED;
    }
    return NATIVE_DONE;
}

// The casts narrow to 16 bits without clamping: under C++20 modular conversion, 40000 becomes
// -25536.
Point16 point16(int32_t x, int32_t y)
{
    Point16 p;
    p.x = static_cast<int16_t>(x);
    p.y = static_cast<int16_t>(y);
    return p;
}

NativeCallResult globalToLocal(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc,
                               ScriptValue* args, ScriptValue*, const char*)
{
    ActorsPool* pool = poolOf(e);
    // The point object is changed in place, and the method's result stays undefined. A missing x
    // or y leaves the point as it was.
    if (clip == nullptr || argc == 0 || !isObject(e, args[0]) || pool == nullptr) {
        return NATIVE_DONE;
    }
    auto* point = static_cast<ScriptObject*>(args[0]);
    int32_t x = 0;
    int32_t y = 0;
    if (!readPoint(e, point, &x, &y)) {
        return NATIVE_DONE;
    }
    Matrix16 screen;
    // The fit matrix is combined with the root's matrix to take stage coordinates onto the screen
    // before the clip's inverse is applied.
    basic_types_matrixMultiply(&screen, &pool->fitMatrix, &pool->rootProperties.matrix);
    Point16 p = point16(x, y);
    basic_types_matrixTransformPointS16(&screen, &p);
    Matrix16 world;
    // The clip matrix here comes from the VG interface, while localToGlobal reads the pool's world
    // matrix.
    if (!qv_vgiGetClipMatrix(e->vgi, clip, &world)) {
        return NATIVE_DONE;
    }
    Matrix16 inverse;
    basic_types_matrixInvert(&inverse, &world);
    basic_types_matrixTransformPointS16(&inverse, &p);
    return writePoint(e, point, p.x, p.y);
}

NativeCallResult localToGlobal(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc,
                               ScriptValue* args, ScriptValue*, const char*)
{
    ActorsPool* pool = poolOf(e);
    if (clip == nullptr || argc == 0 || !isObject(e, args[0]) || pool == nullptr) {
        return NATIVE_DONE;
    }
    auto* point = static_cast<ScriptObject*>(args[0]);
    int32_t x = 0;
    int32_t y = 0;
    // Unlike globalToLocal, a point missing x or y, or a clip with no world matrix, fails the
    // call.
    if (!readPoint(e, point, &x, &y)) {
        return NATIVE_FAILED;
    }
    Matrix16 world;
    if (!qva_actorsPoolGetWorldMatrix(pool, clip, &world, 1)) {
        return NATIVE_FAILED;
    }
    Point16 in = point16(x, y);
    Point16 p;
    basic_types_matrixTransformPoint(&world, &p, &in);
    return writePoint(e, point, p.x, p.y);
}

// Ends the running block when the jump removed or replaced its own timeline.
void endBlockIfTargetGone(ScriptEngineContext* e)
{
    ActionContext* running = e->currentContext;
    // The base context and a context without a target are never ended here.
    if (running == nullptr || running == &e->baseContext || running->target == nullptr) {
        return;
    }
    Actor* target = running->target;
    // A target counts as gone when it is no longer current, has no script object, or its object's
    // class has become CLASS_REMOVED_CLIP.
    bool gone = !qv_scriptIsClipCurrent(target) || target->scriptObject == nullptr ||
                target->scriptObject->classId == CLASS_REMOVED_CLIP;
    if (gone) {
        // Setting pc to the block length makes the rest of the running block be skipped.
        running->pc = running->length;
    }
}

NativeCallResult gotoFrame(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc, ScriptValue* args,
                           ScriptValue*, const char* name)
{
    if (argc == 0) {
        return NATIVE_DONE;
    }
    bool play = std::strcmp(name, "gotoAndPlay") == 0;
    ScriptValue frame = args[0];
    // An Array stands for its own "0" element. An Array whose value converts to 0 or less fails
    // the call; a missing element leaves it doing nothing.
    if (isObject(e, frame) && static_cast<ScriptObject*>(frame)->classId == CLASS_ARRAY) {
        auto* array = static_cast<ScriptObject*>(frame);
        if (qv_scriptDoubleToInt32(array->value) <= 0) {
            return NATIVE_FAILED;
        }
        frame = qv_scriptGetOwnProperty(e, array, "0");
        if (kindOf(e, frame) == VT_UNDEFINED) {
            return NATIVE_DONE;
        }
    }
    ValueType k = kindOf(e, frame);
    if (k == VT_NUMBER) {
        // Script frames count from 1, the VG interface from 0, so frame 1 goes as 0. Frames below
        // 1 are ignored, and the goto's return value is not checked on this path.
        int32_t n = toInt(e, frame);
        if (n < 1) {
            return NATIVE_DONE;
        }
        qv_scriptVgiGotoFrame(e->vgi, clip, n - 1);
        if (play) {
            qv_scriptVgiPlay(e->vgi, clip);
        }
    } else if (k == VT_TEXT) {
        const char* text = static_cast<const char*>(frame);
        uint32_t index = 0;
        // Text that parses as an index is a frame number, so "3" goes as 2. Here a failed goto
        // fails the call.
        if (qv_scriptParseIndex(text, &index)) {
            if (!qv_scriptVgiGotoFrame(e->vgi, clip, static_cast<int32_t>(index) - 1)) {
                return NATIVE_FAILED;
            }
            if (play) {
                qv_scriptVgiPlay(e->vgi, clip);
            }
        } else {
            // Any other text is a label. A result of 0 fails the call, and 2 returns at once: no
            // play and no check of the running block. Other results go on.
            int32_t r = qv_scriptVgiGotoLabel(e->vgi, clip, text);
            if (r == 0) {
                return NATIVE_FAILED;
            }
            if (r == 2) {
                return NATIVE_DONE;
            }
            if (play) {
                qv_scriptVgiPlay(e->vgi, clip);
            }
        }
    }
    // Reached after a number or text goto, and also for frame values of any other kind, which move
    // nothing.
    endBlockIfTargetGone(e);
    return NATIVE_DONE;
}

NativeCallResult hitTest(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc, ScriptValue* args,
                         ScriptValue* out, const char*)
{
    if (argc == 0) {
        return boolean(out, false);
    }
    if (argc == 1) {
        // The target is resolved with the clip as current target. The previous target is restored
        // before any result is given.
        Actor* saved = e->currentTarget;
        e->currentTarget = clip;
        Actor* other = nullptr;
        int resolved = qv_scriptValueToClip(e, args[0], &other);
        e->currentTarget = saved;
        if (!resolved) {
            return boolean(out, false);
        }
        // A value that resolves but names no clip counts as a hit.
        if (other == nullptr) {
            return boolean(out, true);
        }
        return boolean(out, qv_scriptVgiHitTestClip(e->vgi, clip, other) == 1);
    }
    // Pixels become subpixels before narrowing, so 10.5 becomes 168.
    int32_t x = qv_scriptDoubleToInt32(qv_scriptToNumber(e, args[0]) * kSubpixels);
    int32_t y = qv_scriptDoubleToInt32(qv_scriptToNumber(e, args[1]) * kSubpixels);
    // The third argument selects the shape test when it is true under the running version's rules.
    int32_t shape = argc > 2 && qv_scriptIsTrue(e, args[2], qv_scriptRunningVersion(e)) ? 1 : 0;
    return boolean(out, qv_scriptVgiHitTestPoint(e->vgi, clip, x, y, shape) == 1);
}

NativeCallResult loadMovie(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc, ScriptValue* args,
                           ScriptValue*, const char*)
{
    if (argc == 0) {
        return NATIVE_DONE;
    }
    // Records (numbers, objects, constants) are loaded by their text.
    char* url = qv_scriptToString(e, args[0]);
    if (url == nullptr) {
        return NATIVE_FAILED;
    }
    int32_t method = 0;
    // The method is converted to text and must then match "GET" or "POST" exactly. Otherwise it is
    // 0.
    if (argc > 1) {
        char* m = qv_scriptToString(e, args[1]);
        if (m == nullptr) {
            freeText(e, url);
            return NATIVE_FAILED;
        }
        method = methodCode(m);
        freeText(e, m);
    }
    // The URL text is released after queueing, whether or not the queue accepted it.
    int32_t r = qv_scriptQueueClipLoad(e, url, clip, method, kLoadMovie);
    freeText(e, url);
    return r ? NATIVE_DONE : NATIVE_FAILED;
}

NativeCallResult loadVariables(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc,
                               ScriptValue* args, ScriptValue*, const char*)
{
    // Unlike loadMovie, the URL must already be text, and a non-text method counts as 0.
    if (argc == 0 || !isText(e, args[0])) {
        return NATIVE_DONE;
    }
    int32_t method = argc > 1 && isText(e, args[1]) ? methodCode(static_cast<const char*>(args[1])) : 0;
    return qv_scriptQueueClipLoad(e, static_cast<const char*>(args[0]), clip, method, kLoadVariables) ? NATIVE_DONE
                                                                                                      : NATIVE_FAILED;
}

NativeCallResult timeline(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t, ScriptValue*, ScriptValue*,
                          const char* name)
{
    if (std::strcmp(name, "nextFrame") == 0) {
        qv_scriptVgiNextFrame(e->vgi, clip);
    } else if (std::strcmp(name, "prevFrame") == 0) {
        qv_scriptVgiPrevFrame(e->vgi, clip);
    } else if (std::strcmp(name, "play") == 0) {
        qv_scriptVgiPlay(e->vgi, clip);
    } else {
        // Only the "stop" row reaches this branch, since the dispatcher passes the table's names.
        qv_scriptVgiStop(e->vgi, clip);
    }
    return NATIVE_DONE;
}

NativeCallResult removeMovieClip(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t, ScriptValue*,
                                 ScriptValue*, const char*)
{
    qv_scriptVgiRemoveMovieClip(e->vgi, clip);
    return NATIVE_DONE;
}

NativeCallResult setMask(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc, ScriptValue* args,
                         ScriptValue*, const char*)
{
    // No argument, or a null argument, removes the mask. A value of any other kind that names no
    // clip leaves the mask as it is.
    if (argc == 0) {
        qv_scriptVgiClearMask(e->vgi, clip);
        return NATIVE_DONE;
    }
    Actor* mask = nullptr;
    if (qv_scriptValueToClip(e, args[0], &mask)) {
        qv_scriptVgiSetMask(e->vgi, clip, mask);
    } else if (kindOf(e, args[0]) == VT_NULL) {
        qv_scriptVgiClearMask(e->vgi, clip);
    }
    return NATIVE_DONE;
}

NativeCallResult startDrag(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc, ScriptValue* args,
                           ScriptValue*, const char*)
{
    // No argument starts an unlocked drag with no bounds. One argument sets only the lock flag
    // from its truth value.
    if (argc == 0) {
        qv_scriptVgiStartDrag(e->vgi, clip, 0, nullptr);
        return NATIVE_DONE;
    }
    int32_t lock = qv_scriptIsTrue(e, args[0], qv_scriptRunningVersion(e)) ? 1 : 0;
    if (argc == 1) {
        qv_scriptVgiStartDrag(e->vgi, clip, lock, nullptr);
        return NATIVE_DONE;
    }
    // Two to four arguments do nothing: the bounds need all four values.
    if (argc < 5) {
        return NATIVE_DONE;
    }
    int32_t left = toInt(e, args[1]);
    int32_t top = toInt(e, args[2]);
    int32_t right = toInt(e, args[3]);
    int32_t bottom = toInt(e, args[4]);
    Rect16 r;
    // The corners are ordered, so left 100 with right 20 gives x1 20 and x2 100. Each value is
    // then narrowed to 16 bits.
    r.x1 = static_cast<int16_t>(left < right ? left : right);
    r.y1 = static_cast<int16_t>(top < bottom ? top : bottom);
    r.x2 = static_cast<int16_t>(left < right ? right : left);
    r.y2 = static_cast<int16_t>(top < bottom ? bottom : top);
    qv_scriptVgiStartDrag(e->vgi, clip, lock, &r);
    return NATIVE_DONE;
}

NativeCallResult stopDrag(ScriptEngineContext* e, ScriptObject*, Actor*, uint32_t, ScriptValue*, ScriptValue*,
                          const char*)
{
    qv_vgiStopDrag(e->vgi);
    return NATIVE_DONE;
}

NativeCallResult swapDepths(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc, ScriptValue* args,
                            ScriptValue*, const char*)
{
    if (clip == nullptr || argc == 0) {
        return NATIVE_DONE;
    }
    Actor* other = nullptr;
    int resolved = qv_scriptValueToClip(e, args[0], &other);
    // A number is passed as a depth, together with the clip found for it if any, with mode 0. Any
    // other value must resolve to a clip and goes with mode 1 and depth 0. Otherwise nothing
    // happens.
    if (kindOf(e, args[0]) == VT_NUMBER) {
        qv_scriptVgiSwapDepths(e->vgi, clip, resolved ? other : nullptr, toInt(e, args[0]), 0);
    } else if (resolved) {
        qv_scriptVgiSwapDepths(e->vgi, clip, other, 0, 1);
    }
    return NATIVE_DONE;
}

NativeCallResult valueOf(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t, ScriptValue*,
                         ScriptValue* out, const char*)
{
    // The clip's target path text itself becomes the result.
    char* path = qv_scriptClipTargetPath(e, clip);
    if (path == nullptr) {
        return NATIVE_FAILED;
    }
    *out = path;
    return NATIVE_DONE;
}

NativeCallResult unloadMovie(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t, ScriptValue*,
                             ScriptValue*, const char*)
{
    qv_scriptVgiUnloadClip(e->vgi, clip);
    return NATIVE_DONE;
}

// In the order the names are tested.
struct MethodRow {
    const char* name;
    Fn fn;
};
// Several names share one function, which tells them apart by the row name it receives. So a row's
// spelling must match the text its function compares against.
constexpr MethodRow kMethods[] = {
    {"attachMovie", attachMovie},
    {"createEmptyMovieClip", createEmptyMovieClip},
    {"createTextField", createTextField},
    {"duplicateMovieClip", duplicateMovieClip},
    {"getBounds", bounds},
    {"getRect", bounds},
    {"getBytesLoaded", bytesLoaded},
    {"getBytesTotal", bytesLoaded},
    {"addProperty", addProperty},
    {"getDepth", getDepth},
    {"getInstanceAtDepth", getInstanceAtDepth},
    {"getNextHighestDepth", getNextHighestDepth},
    {"getSWFVersion", getSwfVersion},
    {"getTextSnapshot", getTextSnapshot},
    {"getURL", getUrl},
    {"globalToLocal", globalToLocal},
    {"gotoAndPlay", gotoFrame},
    {"gotoAndStop", gotoFrame},
    {"hitTest", hitTest},
    {"loadMovie", loadMovie},
    {"loadVariables", loadVariables},
    {"localToGlobal", localToGlobal},
    {"nextFrame", timeline},
    {"play", timeline},
    {"prevFrame", timeline},
    {"removeMovieClip", removeMovieClip},
    {"setMask", setMask},
    {"startDrag", startDrag},
    {"stopDrag", stopDrag},
    {"stop", timeline},
    {"swapDepths", swapDepths},
    {"valueOf", valueOf},
    {"unloadMovie", unloadMovie},
};

// Exact from SWF 7 on; case-folded for older code and when no code runs. addProperty is
// always exact.
bool sameName(ScriptEngineContext* e, const char* row, const char* name)
{
    const ActionContext* running = e->currentContext;
    // Only a running context other than the base context, of version 7 or above, is matched
    // exactly. In version 6 code, "GOTOANDPLAY" still finds gotoAndPlay.
    bool exact = running != nullptr && running != &e->baseContext && running->swfVersion >= kSwfVersionExactNames;
    if (exact || std::strcmp(row, "addProperty") == 0) {
        return std::strcmp(row, name) == 0;
    }
    return qv_scriptStrCaseCmp(row, name) == 0;
}

}  // namespace

NativeCallResult qv_scriptCallMovieClipMethod(ScriptEngineContext* engine, ScriptObject* self, Actor* clip,
                                              const char* name, uint32_t argc, ScriptValue* args, ScriptValue* out)
{
    if (engine == nullptr || self == nullptr || name == nullptr || out == nullptr) {
        return NATIVE_FAILED;
    }
    // Only the low 16 bits of the count are kept, so 65537 arguments act as 1.
    argc &= 0xFFFF;
    for (const MethodRow& row : kMethods) {
        if (sameName(engine, row.name, name)) {
            // The table's spelling is passed on, not the script's, so handlers that compare names
            // see the canonical form.
            return row.fn(engine, self, clip, argc, args, out, row.name);
        }
    }
    // The drawing-API and bitmap methods come after unloadMovie.
    NativeCallResult drawn = qv_scriptCallMovieClipDrawMethod(engine, self, clip, name, argc, args, out);
    if (drawn != NATIVE_NOT_METHOD) {
        return drawn;
    }
    // Any other name: a member function of the clip, queued as a method call.
    PropertySlot* slot = qv_scriptFindClipMember(engine, clip, name);
    if (slot == nullptr || qv_scriptValueType(engine, slot->value) != VT_FUNCTION) {
        return NATIVE_NOT_METHOD;
    }
    // The new call takes its updateAfterEventAllowed from the running context, or 0 when none
    // runs.
    uint8_t allowed = engine->currentContext != nullptr ? engine->currentContext->updateAfterEventAllowed : 0;
    ActionContext* c = qv_scriptInvokeFunction(engine, kLevelAbove, kActionKindMethod,
                                               static_cast<ScriptFunction*>(slot->value), self, clip, argc, args,
                                               allowed);
    if (c == nullptr) {
        return NATIVE_FAILED;
    }
    // The call is only queued at a new level above the running one. out is not written; the queued
    // context is marked with pushUndefined.
    c->pushUndefined = 1;
    return NATIVE_QUEUED;
}

NativeCallResult qv_scriptCallButtonMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                           uint32_t, ScriptValue*, ScriptValue* out)
{
    if (engine == nullptr || self == nullptr || name == nullptr || out == nullptr) {
        return NATIVE_FAILED;
    }
    // getDepth is the only Button method here. Arguments are ignored, and the button's native
    // pointer is read as its actor.
    if (std::strcmp(name, "getDepth") != 0) {
        return NATIVE_NOT_METHOD;
    }
    return number(engine, out, qv_scriptVgiGetDepth(engine->vgi, static_cast<Actor*>(self->native)));
}

int qv_scriptInitAttachedClip(ScriptEngineContext* engine, Actor* clip, ScriptObject* object,
                              ScriptObject* initObject)
{
    if (engine == nullptr || object == nullptr) {
        return 0;
    }
    // 1. The class registered for the clip's exported symbol.
    ActorsPool* pool = poolOf(engine);
    // An export name is looked up only with a clip, a pool with a cache and a nonzero character
    // id. Without one, only the init object step runs.
    const char* exported = clip != nullptr && pool != nullptr && pool->cache != nullptr && clip->characterId != 0
                               ? qva_cacheExportName(pool->cache, clip->characterId, clip->slot)
                               : nullptr;
    void* found = exported != nullptr ? qva_actorsPoolFindRegisteredClass(pool, exported) : nullptr;
    // Only a registered function counts as a class. Its "prototype" must be an object before the
    // clip object takes it as __proto__ and the class as __constructor__.
    if (found != nullptr && qv_scriptValueType(engine, found) == VT_FUNCTION) {
        auto* cls = static_cast<ScriptFunction*>(found);
        PropertySlot* p = cls->props.buckets != nullptr ? vhashtable_Lookup(&cls->props, "prototype") : nullptr;
        if (p != nullptr && qv_scriptValueType(engine, p->value) == VT_OBJECT) {
            if (!qv_scriptSetProperty(engine, object, "__proto__", p->value) ||
                !qv_scriptSetProperty(engine, object, "__constructor__", cls)) {
                return 0;
            }
            // The class is recorded on the actor only after both properties were set.
            clip->classFunction = cls;
        }
    }
    // 2. The init object's members, in insertion order.
    if (initObject == nullptr) {
        return 1;
    }
    vhashtable_IterReset(&initObject->props);
    for (PropertySlot* p = vhashtable_IterNext(&initObject->props); p != nullptr;
         p = vhashtable_IterNext(&initObject->props)) {
        // Null and undefined members are skipped, and so is __proto__, so the init object cannot
        // replace the class prototype set above.
        if (p->value == nullptr || qv_scriptValueType(engine, p->value) == VT_UNDEFINED ||
            std::strcmp(p->name, "__proto__") == 0) {
            continue;
        }
        // A member taken by a setter on the clip object is not stored again as a plain copy.
        if (qv_scriptCallSetter(engine, object, p->name, p->value) == 1) {
            continue;
        }
        ScriptValue copy = qv_scriptCopyValue(engine, p->value);
        if (copy == nullptr) {
            return 0;
        }
        // On failure the copy is released and 0 is returned. Members set before it stay on the
        // object.
        if (!qv_scriptSetMember(engine, object, p->name, copy)) {
            qv_scriptReleaseValue(engine, copy);
            return 0;
        }
    }
    return 1;
}
