// Member reads and writes of script objects: the own property table first, then the
// properties a built-in class computes from its native state (a clip, the stage, a
// geometry object's own numbers), then the __proto__ chain; and the two script-level
// accessor forms (addProperty records and "__get__"/"__set__" methods) that the member
// actions try before a plain read or write.
//
// Every __proto__ walk here is bounded by kScriptMaxProtoChain: a script can build a
// looping chain, which must end the walk rather than hang the player.
#include <cmath>
#include <cstring>
#include <iterator>

#include "basic_types.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_scriptBitmap.h"
#include "qv_scriptNative.h"
#include "qv_scriptVariables.h"
#include "qv_scriptVarLookup.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_cache.h"
#include "qv_vgInterface.h"
#include "xml_util.h"

namespace {

// CharacterType numbers the clip-property rules are keyed by.
constexpr int32_t kCharTypeButton = 262;
constexpr int32_t kCharTypeEditText = 292;
constexpr int32_t kCharTypeSprite = 294;
// The "menu" clip property is stored as an ordinary property, never set natively.
constexpr int32_t kClipPropertyMenu = 22;

// Array sort constants, readable on Array instances.
struct NamedNumber {
    const char* name;
    double value;
};
// A script can also store its own value under one of these names in an Array. The member read
// finds that own slot first and never reaches these constants.
constexpr NamedNumber kArraySortConstants[] = {
    {"CASEINSENSITIVE", 1}, {"DESCENDING", 2}, {"UNIQUESORT", 4}, {"RETURNINDEXEDARRAY", 8}, {"NUMERIC", 16},
};

// On the IME class, reading any of these names answers the name itself as text.
constexpr const char* kImeModes[] = {
    "ALPHANUMERIC_FULL",      "ALPHANUMERIC_HALF", "CHINESE", "JAPANESE_HIRAGANA", "JAPANESE_KATAKANA_FULL",
    "JAPANESE_KATAKANA_HALF", "KOREAN",            "UNKNOWN",
};

// Position equals the align code of the player services. stageAlignCode must produce the same
// numbers, from T=0 to BR=7.
constexpr const char* kStageAlignNames[] = {"T", "B", "L", "R", "TL", "TR", "BL", "BR"};
// Position equals the scale-mode code. writeStage uses 0, 2 and 3 for the same names and 1 for
// showAll.
constexpr const char* kStageScaleModeNames[] = {"exactFit", "showAll", "noBorder", "noScale"};
// Stage texts this long or longer are accepted and ignored.
constexpr size_t kStageTextBuffer = 16;
// writeStage shifts every byte above 'Z' down by kStageCaseShift before it compares texts.
constexpr uint8_t kStageUpperLimit = 'Z';
constexpr uint8_t kStageCaseShift = 0x20;
// Selected for any scaleMode text that matches none of the other three names.
constexpr int32_t kScaleModeShowAll = 1;

// External-interface request asking whether the host answers calls.
constexpr int32_t kExternalOpAvailable = 1;

// Accessor method names are built on the stack up to this property-name length.
constexpr size_t kAccessorNameStackLimit = 128;
// Room for the 7-character prefix, a name of up to 128 characters and the terminator: 7 + 128 + 1
// = 136.
constexpr size_t kAccessorNameBuffer = 136;
constexpr size_t kAccessorPrefixLength = 7;  // "__get__" / "__set__"
// The prefix plus the terminator, added to the name length for names too long for the stack
// buffer.
constexpr size_t kAccessorHeapExtra = 8;

// Fixed-point scales of the clip's transform records.
constexpr double kFixed16 = 65536.0;
// Stored tx and ty are in sixteenths: a stored 160 reads as 10, and writing 10 stores 160.
constexpr double kTwipSixteenths = 16.0;
// A stored multiplier of 256 reads as 1.0, and 128 reads as 0.5.
constexpr double kCxformUnit = 256.0;
constexpr int16_t kCxformMulMax = 255;
constexpr int16_t kCxformMulFull = 256;
constexpr int16_t kCxformAddLimit = 255;
// Set on the Actor after a script writes its matrix or colour transform.
constexpr uint32_t kActorMatrixChanged = 0x4;
constexpr uint32_t kActorCxformChanged = 0x8;

constexpr uint32_t kRgbRedShift = 16;
constexpr uint32_t kRgbGreenShift = 8;
constexpr uint32_t kRgbByte = 0xFF;

bool eq(const char* a, const char* b) { return basic_types_strEqual(a, b) != 0; }

// Position of name in a fixed list, compared with eq; -1 when absent.
template <size_t N>
int32_t indexIn(const char* const (&names)[N], const char* name) {
    for (size_t i = 0; i < N; ++i) {
        if (eq(names[i], name)) return static_cast<int32_t>(i);
    }
    return -1;
}

ScriptObject* asObject(ScriptEngineContext* engine, ScriptValue v) {
    return qv_scriptValueType(engine, v) == VT_OBJECT ? static_cast<ScriptObject*>(v) : nullptr;
}

ScriptObject* asObjectOfClass(ScriptEngineContext* engine, ScriptValue v, int32_t classId) {
    ScriptObject* o = asObject(engine, v);
    return (o && o->classId == classId) ? o : nullptr;
}

// Reads the object's own table only, without a __proto__ walk. A missing property converts as
// undefined does.
double ownNumber(ScriptEngineContext* engine, ScriptObject* o, const char* name) {
    return qv_scriptToNumber(engine, qv_scriptGetOwnProperty(engine, o, name));
}

int setNumber(ScriptEngineContext* engine, ScriptObject* o, const char* name, double d) {
    return qv_scriptStoreNumber(engine, o, name, d);
}

ScriptValue newText(ScriptEngineContext* engine, const char* text) { return qv_scriptStrDup(engine->allocCtx, text); }

// A new object of the class with the numbers stored in the given order; null (nothing
// kept) when any part fails.
ScriptObject* newNumbersObject(ScriptEngineContext* engine, int32_t classId, const NamedNumber* values, size_t n) {
    ScriptObject* o = qv_scriptNewObject(engine, classId);
    if (!o) return nullptr;
    for (size_t i = 0; i < n; ++i) {
        if (!setNumber(engine, o, values[i].name, values[i].value)) {
            // The half-filled object is released so that a failure keeps nothing.
            qv_scriptReleaseValue(engine, o);
            return nullptr;
        }
    }
    return o;
}

ScriptObject* newPoint(ScriptEngineContext* engine, double x, double y) {
    // length is stored next to x and y, e.g. (3, 4) gives length 5. writePoint keeps it in step on
    // each write.
    const NamedNumber v[] = {{"length", std::sqrt(x * x + y * y)}, {"x", x}, {"y", y}};
    return newNumbersObject(engine, CLASS_POINT, v, 3);
}

// Rectangle numbers the way a pixel rectangle is written: x and y as signed 16-bit values,
// width and height as unsigned 16-bit values.
ScriptObject* newPixelRect(ScriptEngineContext* engine, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Example: x 70000 becomes 4464, and width -1 becomes 65535.
    const NamedNumber v[] = {{"x", static_cast<double>(static_cast<int16_t>(x))},
                             {"y", static_cast<double>(static_cast<int16_t>(y))},
                             {"width", static_cast<double>(static_cast<uint16_t>(w))},
                             {"height", static_cast<double>(static_cast<uint16_t>(h))}};
    return newNumbersObject(engine, CLASS_RECTANGLE, v, 4);
}

// Buttons and text fields get their own type numbers. Every other clip class is checked as a
// sprite.
int32_t clipCharacterType(int32_t classId) {
    switch (classId) {
        case CLASS_BUTTON:
            return kCharTypeButton;
        case CLASS_TEXTFIELD:
            return kCharTypeEditText;
        default:
            return kCharTypeSprite;
    }
}

bool isRootAlias(const char* name) { return eq(name, "_root") || eq(name, "_level0") || eq(name, "_flash0"); }

// ---- reading, per class ----

ScriptValue readClipProperty(ScriptEngineContext* engine, ScriptObject* o, const char* name, uint8_t* handled) {
    int32_t index = qv_scriptPropertyIndex(engine, name);
    if (index >= 0 && qv_scriptPropertyApplies(clipCharacterType(o->classId), index)) {
        return qv_scriptGetClipProperty(engine, static_cast<Actor*>(o->native), index);
    }
    if (isRootAlias(name)) return engine->root;
    *handled = 0;
    return nullptr;
}

// kind 0 reads a matrix, 1 a colour transform and 2 pixelBounds. The world flag picks the
// concatenated form of the first two.
ScriptValue readTransform(ScriptEngineContext* engine, ScriptObject* o, const char* name, uint8_t* handled) {
    bool world = false;
    int kind;
    if (eq(name, "matrix")) {
        kind = 0;
    } else if (eq(name, "concatenatedMatrix")) {
        kind = 0;
        world = true;
    } else if (eq(name, "colorTransform")) {
        kind = 1;
    } else if (eq(name, "concatenatedColorTransform")) {
        kind = 1;
        world = true;
    } else if (eq(name, "pixelBounds")) {
        kind = 2;
    } else {
        *handled = 0;
        return nullptr;
    }
    Actor* clip = qv_scriptTransformClip(o);
    // A transform with no clip answers undefined, and the name still counts as handled.
    if (!clip) return qv_scriptUndefined();
    ActorsPool* pool = engine->vgi ? engine->vgi->pool : nullptr;
    // A transform that the script owns lives in the clip's PropertyCache.
    const PropertyCache* own = nullptr;
    // The cache block is used only when its size covers a whole PropertyCache.
    if (pool && clip->scriptTransform != 0 && clip->propertyHandle != 0 &&
        qva_cacheHandleSize(pool->cache, clip->propertyHandle) >= sizeof(PropertyCache)) {
        own = static_cast<const PropertyCache*>(qva_cacheHandleData(pool->cache, clip->propertyHandle));
    }
    if (kind == 0) {
        // The concatenated matrix maps to stage coordinates: the stage fit is not part of it.
        Matrix16 m = own ? own->matrix : clip->matrix;
        // Flag 1 asks the pool for the world matrix into m. If there is no pool or the call fails,
        // the read answers null.
        if (world && (!pool || !qva_actorsPoolGetWorldMatrix(pool, clip, &m, 1))) return qv_scriptNull();
        // Example: a stored 65536 reads as 1.0, and a tx of 160 reads as 10.
        const NamedNumber v[] = {{"a", m.a / kFixed16},           {"b", m.b / kFixed16},
                                 {"c", m.c / kFixed16},           {"d", m.d / kFixed16},
                                 {"tx", m.tx / kTwipSixteenths}, {"ty", m.ty / kTwipSixteenths}};
        return newNumbersObject(engine, CLASS_MATRIX, v, 6);
    }
    if (kind == 1) {
        // The world colour transform is composed again first: a script may have changed an
        // ancestor's since the last walk.
        if (world && (!pool || qva_actorsPoolDrawingUpdate(pool, clip, 1) < 0)) return qv_scriptNull();
        // The world form reads worldCxform, refreshed just above. The local form prefers the
        // PropertyCache copy over the Actor's own.
        const ColorXform& c = world ? clip->worldCxform : (own ? own->cxform : clip->cxform);
        const NamedNumber v[] = {{"redMultiplier", c.rMul / kCxformUnit}, {"greenMultiplier", c.gMul / kCxformUnit},
                                 {"blueMultiplier", c.bMul / kCxformUnit}, {"alphaMultiplier", c.aMul / kCxformUnit},
                                 {"redOffset", static_cast<double>(c.rAdd)}, {"greenOffset", static_cast<double>(c.gAdd)},
                                 {"blueOffset", static_cast<double>(c.bAdd)}, {"alphaOffset", static_cast<double>(c.aAdd)}};
        return newNumbersObject(engine, CLASS_COLORTRANSFORM, v, 8);
    }
    // pixelBounds refreshes the drawing with flag 0 before worldBounds is read.
    if (!pool || qva_actorsPoolDrawingUpdate(pool, clip, 0) < 0) return qv_scriptNull();
    const Rect16& b = clip->worldBounds;
    // Example: x1 10 and x2 110 give width 100.
    return newPixelRect(engine, b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1);
}

// Every value is derived from the own x, y, width and height at each read. Example: x 10 and width
// 30 give right 40 and bottomRight (40, y + height).
ScriptValue readRectangle(ScriptEngineContext* engine, ScriptObject* o, const char* name, uint8_t* handled) {
    double x = ownNumber(engine, o, "x");
    double y = ownNumber(engine, o, "y");
    if (eq(name, "left")) return qv_scriptNewNumber(engine, x);
    if (eq(name, "top")) return qv_scriptNewNumber(engine, y);
    double w = ownNumber(engine, o, "width");
    double h = ownNumber(engine, o, "height");
    if (eq(name, "right")) return qv_scriptNewNumber(engine, x + w);
    if (eq(name, "bottom")) return qv_scriptNewNumber(engine, y + h);
    if (eq(name, "topLeft")) return newPoint(engine, x, y);
    if (eq(name, "bottomRight")) return newPoint(engine, x + w, y + h);
    if (eq(name, "size")) return newPoint(engine, w, h);
    *handled = 0;
    return nullptr;
}

// A code outside the name tables leaves the read unhandled. The member read then goes on along the
// __proto__ chain.
ScriptValue readStage(ScriptEngineContext* engine, const char* name, uint8_t* handled) {
    if (eq(name, "align")) {
        int32_t code = qv_vgiGetStageAlign(engine->vgi);
        if (code >= 0 && code < static_cast<int32_t>(std::size(kStageAlignNames))) {
            return newText(engine, kStageAlignNames[code]);
        }
    } else if (eq(name, "scaleMode")) {
        int32_t code = qv_vgiGetStageScaleMode(engine->vgi);
        if (code >= 0 && code < static_cast<int32_t>(std::size(kStageScaleModeNames))) {
            return newText(engine, kStageScaleModeNames[code]);
        }
    } else if (eq(name, "width")) {
        return qv_scriptNewNumber(engine, qv_vgiGetStageWidth(engine->vgi));
    } else if (eq(name, "height")) {
        return qv_scriptNewNumber(engine, qv_vgiGetStageHeight(engine->vgi));
    } else if (eq(name, "showMenu")) {
        return qv_scriptBool(qv_vgiGetShowMenu(engine->vgi) == 1);
    }
    *handled = 0;
    return nullptr;
}

// ---- writing, per class ----

int writeColorTransform(ScriptEngineContext* engine, ScriptObject* o, const char* name, ScriptValue value) {
    static constexpr const char* kFields[] = {"redMultiplier", "greenMultiplier", "blueMultiplier",
                                              "alphaMultiplier", "redOffset", "greenOffset",
                                              "blueOffset", "alphaOffset"};
    // Each of the eight fields is stored as the converted number, with no range limit.
    if (indexIn(kFields, name) >= 0) return setNumber(engine, o, name, qv_scriptToNumber(engine, value));
    if (!eq(name, "rgb")) return 0;
    // Example: 16744448 gives redOffset 255, greenOffset 128, blueOffset 0, and the three colour
    // multipliers 0. Negative values count as 0. The alpha fields are left as they are.
    double d = std::trunc(qv_scriptToNumber(engine, value));
    uint32_t u = d < 0 ? 0 : qv_scriptDoubleToUint32(d);
    const NamedNumber v[] = {{"redMultiplier", 0},
                             {"greenMultiplier", 0},
                             {"blueMultiplier", 0},
                             {"redOffset", static_cast<double>((u >> kRgbRedShift) & kRgbByte)},
                             {"greenOffset", static_cast<double>((u >> kRgbGreenShift) & kRgbByte)},
                             {"blueOffset", static_cast<double>(u & kRgbByte)}};
    for (const NamedNumber& n : v) {
        // A failure partway returns 0 with the earlier fields already written.
        if (!setNumber(engine, o, n.name, n.value)) return 0;
    }
    return 1;
}

int writePoint(ScriptEngineContext* engine, ScriptObject* o, const char* name, ScriptValue value) {
    // Writes to length are accepted and dropped; length only changes with x or y.
    if (eq(name, "length")) return 1;  // read-only
    bool isX = eq(name, "x");
    if (!isX && !eq(name, "y")) return 0;
    double v = qv_scriptToNumber(engine, value);
    double other = ownNumber(engine, o, isX ? "y" : "x");
    // length is recomputed before the field itself is stored. Example: writing x 3 with y 4 stores
    // length 5, then x 3. If the length store fails, x is not written.
    if (!setNumber(engine, o, "length", std::sqrt(v * v + other * other))) return 0;
    return setNumber(engine, o, name, v);
}

int writeRectangle(ScriptEngineContext* engine, ScriptObject* o, const char* name, ScriptValue value) {
    if (eq(name, "x") || eq(name, "y") || eq(name, "width") || eq(name, "height")) {
        return setNumber(engine, o, name, qv_scriptToNumber(engine, value));
    }
    if (eq(name, "left")) return setNumber(engine, o, "x", qv_scriptToNumber(engine, value));
    if (eq(name, "top")) return setNumber(engine, o, "y", qv_scriptToNumber(engine, value));
    // Example: x 10 and right 50 store width 40; x stays where it is.
    if (eq(name, "right")) return setNumber(engine, o, "width", qv_scriptToNumber(engine, value) - ownNumber(engine, o, "x"));
    if (eq(name, "bottom")) {
        return setNumber(engine, o, "height", qv_scriptToNumber(engine, value) - ownNumber(engine, o, "y"));
    }
    bool size = eq(name, "size");
    bool bottomRight = eq(name, "bottomRight");
    bool topLeft = eq(name, "topLeft");
    if (!size && !bottomRight && !topLeft) return 0;
    ScriptObject* p = asObjectOfClass(engine, value, CLASS_POINT);
    // A value that is not a Point answers 0. qv_scriptSetMember then stores it in the rectangle's
    // own table under that name, and later reads find it there.
    if (!p) return 0;
    double px = ownNumber(engine, p, "x");
    double py = ownNumber(engine, p, "y");
    // && stops at the first failed store, so width can change while height does not.
    if (size) return setNumber(engine, o, "width", px) && setNumber(engine, o, "height", py);
    if (bottomRight) {
        return setNumber(engine, o, "width", px - ownNumber(engine, o, "x")) &&
               setNumber(engine, o, "height", py - ownNumber(engine, o, "y"));
    }
    // Example: x 10, width 30 and a topLeft point (20, 5) store x 20 and width 10.
    double w = ownNumber(engine, o, "width");
    double h = ownNumber(engine, o, "height");
    return setNumber(engine, o, "x", px) && setNumber(engine, o, "y", py) && setNumber(engine, o, "width", w - px) &&
           setNumber(engine, o, "height", h - py);
}

// The int32 result keeps only its low 16 bits. Example: 70000 becomes 4464, and 51200 becomes
// -14336.
int16_t toInt16(double d) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(qv_scriptDoubleToInt32(d))));
}

// Writes go to the Actor's own cxform and matrix and set its change flag. readTransform prefers
// the PropertyCache copy when one is present.
int writeTransform(ScriptEngineContext* engine, ScriptObject* o, const char* name, ScriptValue value) {
    Actor* clip = qv_scriptTransformClip(o);
    // Accepted and ignored.
    if (eq(name, "pixelBounds")) return 1;  // read-only
    if (eq(name, "colorTransform")) {
        ScriptObject* ct = asObjectOfClass(engine, value, CLASS_COLORTRANSFORM);
        if (!ct) return 0;
        // A transform without a clip accepts the object and changes nothing.
        if (!clip) return 1;
        auto mul = [&](const char* field) {
            // Example: 0.5 gives 128; 2.0 gives 512, kept as 256; -0.5 gives 0. 200.0 gives 51200,
            // which toInt16 turns negative, so the result is 0.
            int16_t m = toInt16(ownNumber(engine, ct, field) * kCxformUnit);
            return m > kCxformMulMax ? kCxformMulFull : (m < 0 ? int16_t{0} : m);
        };
        auto add = [&](const char* field) {
            int16_t a = toInt16(ownNumber(engine, ct, field));
            // Offsets are held to -255..255, e.g. 300 becomes 255 and -400 becomes -255.
            return a > kCxformAddLimit ? kCxformAddLimit : (a < -kCxformAddLimit ? static_cast<int16_t>(-kCxformAddLimit) : a);
        };
        ColorXform& c = clip->cxform;
        c.rMul = mul("redMultiplier");
        c.gMul = mul("greenMultiplier");
        c.bMul = mul("blueMultiplier");
        c.aMul = mul("alphaMultiplier");
        c.rAdd = add("redOffset");
        c.gAdd = add("greenOffset");
        c.bAdd = add("blueOffset");
        c.aAdd = add("alphaOffset");
        clip->flags |= kActorCxformChanged;
        return 1;
    }
    if (eq(name, "matrix")) {
        ScriptObject* mo = asObjectOfClass(engine, value, CLASS_MATRIX);
        if (!mo) return 0;
        if (!clip) return 1;
        Matrix16& m = clip->matrix;
        // Example: 1.0 is stored as 65536, and a tx of 10 as 160.
        m.a = qv_scriptDoubleToInt32(ownNumber(engine, mo, "a") * kFixed16);
        m.b = qv_scriptDoubleToInt32(ownNumber(engine, mo, "b") * kFixed16);
        m.c = qv_scriptDoubleToInt32(ownNumber(engine, mo, "c") * kFixed16);
        m.d = qv_scriptDoubleToInt32(ownNumber(engine, mo, "d") * kFixed16);
        m.tx = qv_scriptDoubleToInt32(ownNumber(engine, mo, "tx") * kTwipSixteenths);
        m.ty = qv_scriptDoubleToInt32(ownNumber(engine, mo, "ty") * kTwipSixteenths);
        clip->flags |= kActorMatrixChanged;
        return 1;
    }
    return 0;
}

// Both letter orders of a corner are accepted, e.g. "LT" and "TL" both give 4. Any other text
// gives -1.
int32_t stageAlignCode(const char* t) {
    struct Row {
        const char* a;
        const char* b;
        int32_t code;
    };
    static constexpr Row kRows[] = {{"T", "T", 0},   {"B", "B", 1},   {"L", "L", 2},   {"R", "R", 3},
                                    {"TL", "LT", 4}, {"TR", "RT", 5}, {"BL", "LB", 6}, {"BR", "RB", 7}};
    for (const Row& r : kRows) {
        if (eq(t, r.a) || eq(t, r.b)) return r.code;
    }
    return -1;
}

int writeStage(ScriptEngineContext* engine, const char* name, ScriptValue value) {
    bool isText = qv_scriptValueType(engine, value) == VT_TEXT;
    // Zero-filled, so the copied text stays terminated, and a non-text value compares as "".
    char upper[kStageTextBuffer] = {};
    if (isText) {
        const char* t = static_cast<const char*>(value);
        size_t len = std::strlen(t);
        // This also swallows a long text written to showMenu without changing it.
        if (len >= kStageTextBuffer) return 1;  // accepted and ignored
        for (size_t i = 0; i < len; ++i) {
            uint8_t c = static_cast<uint8_t>(t[i]);
            // Every byte above 'Z' is shifted, not only letters: 'l' becomes 'L' and '_' becomes
            // '?'.
            upper[i] = static_cast<char>(c > kStageUpperLimit ? c - kStageCaseShift : c);
        }
    }
    if (eq(name, "align")) {
        // A non-text value answers 0, so qv_scriptSetMember stores it in the stage's own table.
        if (!isText) return 0;
        int32_t code = stageAlignCode(upper);
        // Unknown align text is accepted without changing the stage.
        if (code >= 0) qv_vgiSetStageAlign(engine->vgi, code);
        return 1;
    }
    if (eq(name, "scaleMode")) {
        if (!isText) return 0;
        int32_t mode = kScaleModeShowAll;
        if (eq(upper, "EXACTFIT")) mode = 0;
        else if (eq(upper, "NOBORDER")) mode = 2;
        else if (eq(upper, "NOSCALE")) mode = 3;
        qv_vgiSetStageScaleMode(engine->vgi, mode);
        return 1;
    }
    if (eq(name, "showMenu")) {
        // Any value type is accepted here and judged by the running version's truth rules.
        qv_vgiSetShowMenu(engine->vgi, qv_scriptIsTrue(engine, value, qv_scriptRunningVersion(engine)) ? 1 : 0);
        return 1;
    }
    return 0;
}

// False for the classes whose instances take every member into their own table (the writer
// below answers 0 for them whatever the name); asked at every step of a member write.
bool hasNativeSetters(int32_t classId) {
    switch (classId) {
        case CLASS_ARRAY:
        case CLASS_BUTTON:
        case CLASS_MOVIECLIP:
        case CLASS_TEXTFIELD:
        case CLASS_TEXTFORMAT:
        case CLASS_COLORTRANSFORM:
        case CLASS_MATRIX:
        case CLASS_POINT:
        case CLASS_RECTANGLE:
        case CLASS_TRANSFORM:
        case CLASS_BITMAPDATA:
        case CLASS_STAGE:
        case CLASS_SYSTEM:
        case CLASS_XML:
        case CLASS_XML_ATTRIBUTES:
        case CLASS_XMLNODE:
            return true;
        default:
            return false;
    }
}

// ---- accessors ----

struct AccessorHolder {
    vhashtable* props;
    AccessorRecord* accessors;
};

bool holderOf(ScriptEngineContext* engine, ScriptValue v, AccessorHolder* h) {
    switch (qv_scriptValueType(engine, v)) {
        case VT_OBJECT: {
            ScriptObject* o = static_cast<ScriptObject*>(v);
            *h = {&o->props, o->accessors};
            return true;
        }
        case VT_FUNCTION: {
            ScriptFunction* f = static_cast<ScriptFunction*>(v);
            *h = {&f->props, f->accessors};
            return true;
        }
        default:
            return false;
    }
}

// The own slot of a name whose bucket index (vhashtable_Hash) is known.
PropertySlot* ownSlot(vhashtable* table, const char* name, uint32_t hash) {
    return qv_scriptLookupHashed(table, name, hash);
}

// The __proto__ of a holder when it is an object or a function, else null.
ScriptValue protoOf(ScriptEngineContext* engine, const AccessorHolder& h) {
    PropertySlot* s = ownSlot(h.props, "__proto__", kVhashProtoHash);
    if (!s) return nullptr;
    ValueType t = qv_scriptValueType(engine, s->value);
    return (t == VT_OBJECT || t == VT_FUNCTION) ? s->value : nullptr;
}

// Returns the first record of the name whose getter or setter is a function other than the one
// running. Records that fail this are passed over, and the search goes on to later records.
ScriptFunction* matchRecord(ScriptEngineContext* engine, AccessorRecord* list, const char* name, bool setter) {
    ScriptFunction* running = engine->currentContext ? engine->currentContext->function : nullptr;
    for (AccessorRecord* a = list; a; a = a->next) {
        if (!a->name || std::strcmp(a->name, name) != 0) continue;
        ScriptValue fn = setter ? a->setter : a->getter;
        // An addProperty accessor that touches its own property reaches the stored value
        // instead of calling itself again.
        if (qv_scriptValueType(engine, fn) == VT_FUNCTION && fn != running) return static_cast<ScriptFunction*>(fn);
    }
    return nullptr;
}

// The accessor function for the name, null when there is none; *failed on allocation failure.
ScriptFunction* findAccessor(ScriptEngineContext* engine, ScriptValue target, const char* name, bool setter,
                             bool* failed) {
    AccessorHolder h;
    if (!holderOf(engine, target, &h)) return nullptr;
    ScriptValue cur = target;
    // With records on the target, the walk follows __proto__ while each holder has records. It
    // stops at the first holder without records, and the method search below starts from that
    // holder.
    if (h.accessors) {
        for (uint32_t hops = 0; h.accessors; ++hops) {
            if (hops > kScriptMaxProtoChain) return nullptr;
            if (ScriptFunction* f = matchRecord(engine, h.accessors, name, setter)) return f;
            cur = protoOf(engine, h);
            if (!cur) return nullptr;
            holderOf(engine, cur, &h);
        }
    } else if (ownSlot(h.props, name, vhashtable_Hash(name))) {
        return nullptr;  // a plain property
    }
    // Accessor methods "__get__name" / "__set__name".
    size_t nameLen = std::strlen(name);
    char stackBuf[kAccessorNameBuffer];
    char* methodName = stackBuf;
    if (nameLen > kAccessorNameStackLimit) {
        methodName = static_cast<char*>(qv_knlMalloc(engine->allocCtx, nameLen + kAccessorHeapExtra));
        if (!methodName) {
            *failed = true;
            return nullptr;
        }
    }
    std::memcpy(methodName, setter ? "__set__" : "__get__", kAccessorPrefixLength);
    // nameLen + 1 also copies the terminator.
    std::memcpy(methodName + kAccessorPrefixLength, name, nameLen + 1);
    const uint32_t methodHash = vhashtable_Hash(methodName);
    ScriptFunction* found = nullptr;
    bool lookUpMethod = true;
    // Each holder's own table is searched for the method. When a prototype has accessor records,
    // its records are matched instead, and its own methods are not looked up.
    for (uint32_t hops = 0; hops <= kScriptMaxProtoChain; ++hops) {
        if (lookUpMethod) {
            PropertySlot* s = ownSlot(h.props, methodName, methodHash);
            if (s && qv_scriptValueType(engine, s->value) == VT_FUNCTION) {
                found = static_cast<ScriptFunction*>(s->value);
                break;
            }
        }
        cur = protoOf(engine, h);
        if (!cur) break;
        holderOf(engine, cur, &h);
        if (h.accessors) {
            if ((found = matchRecord(engine, h.accessors, name, setter)) != nullptr) break;
            lookUpMethod = false;
        } else {
            lookUpMethod = true;
        }
    }
    // Only a heap buffer is freed; the stack buffer is left alone.
    if (methodName != stackBuf) qv_knlFree(engine->allocCtx, methodName);
    return found;
}

// True when the first accessor record of the name along the target's __proto__ chain has the
// running function as its getter (a getter reading its own variable reads the stored value).
bool runningGetterOf(ScriptEngineContext* engine, ScriptValue target, const char* name) {
    ActionContext* c = engine->currentContext;
    if (!c || !c->function) return false;
    ScriptValue cur = target;
    // Unlike findAccessor, this walk follows only object __proto__ values, not functions.
    for (uint32_t hops = 0; cur && hops <= kScriptMaxProtoChain; ++hops) {
        // The first accessor record found decides, even if an outer prototype has another.
        if (AccessorRecord* a = qv_scriptFindAccessor(engine, cur, name)) return a->getter == c->function;
        AccessorHolder h;
        PropertySlot* p = holderOf(engine, cur, &h) ? qv_scriptLookupHashed(h.props, "__proto__", kVhashProtoHash)
                                                    : nullptr;
        cur = p && qv_scriptValueType(engine, p->value) == VT_OBJECT ? p->value : nullptr;
    }
    return false;
}

// Starts the accessor of the name (a setter when value is given): 1 started, 0 none, -1
// failure. notFromItsGetter: none when runningGetterOf holds (asked only once an accessor is
// found, as that walk costs more than the search).
int callAccessor(ScriptEngineContext* engine, ScriptValue target, const char* name, ScriptValue* value,
                 bool notFromItsGetter = false) {
    // When engine->accessorsSeen is 0, no search is made and 0 is returned.
    if (!name || !engine->accessorsSeen) return 0;
    bool setter = value != nullptr;
    bool failed = false;
    ScriptFunction* f = findAccessor(engine, target, name, setter, &failed);
    if (!failed && !f) return 0;
    if (notFromItsGetter && runningGetterOf(engine, target, name)) return 0;
    if (failed) return -1;
    // A movie clip target is called as a clip method on its Actor, other objects as a method. A
    // function target keeps the static mode with no clip.
    int32_t mode = kActionKindStatic;
    Actor* clip = nullptr;
    if (ScriptObject* o = asObject(engine, target)) {
        if (o->classId == CLASS_MOVIECLIP) {
            mode = kActionKindClipMethod;
            clip = static_cast<Actor*>(o->native);
        } else {
            mode = kActionKindMethod;
        }
    }
    // As before a method call, the target's super link is cleared so that the accessor's super
    // is worked out from the target again: a link left by an earlier call made a getter that
    // reads super's skip a class on every read after the first.
    if (ScriptObject* o = asObject(engine, target)) o->superLink = nullptr;
    // The new call inherits the running context's updateAfterEventAllowed, or 0 when nothing is
    // running.
    uint8_t uae = engine->currentContext ? engine->currentContext->updateAfterEventAllowed : 0;
    // A setter gets one argument, the written value; a getter gets none.
    ActionContext* ctx = qv_scriptInvokeFunction(engine, 2, mode, f, target, clip, setter ? 1 : 0,
                                                 setter ? value : nullptr, uae);
    if (!ctx) return -1;
    // A setter's return value is thrown away; a getter's is left for the member action.
    if (setter) ctx->discardResult = 1;
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

ScriptValue qv_scriptGetNativeProperty(ScriptEngineContext* engine, ScriptObject* object, const char* name,
                                       uint8_t* handled) {
    uint8_t dummy;
    if (!handled) handled = &dummy;
    *handled = 1;
    if (!object || !name) {
        *handled = 0;
        return nullptr;
    }
    ScriptObject* o = object;
    switch (o->classId) {
        case CLASS_ARRAY:
            // An array's length is the number held in its value field.
            if (eq(name, "length")) return qv_scriptNewNumber(engine, o->value);
            for (const NamedNumber& n : kArraySortConstants) {
                if (eq(n.name, name)) return qv_scriptNewNumber(engine, n.value);
            }
            break;
        case CLASS_BUTTON:
        case CLASS_MOVIECLIP:
        case CLASS_TEXTFIELD:
            return readClipProperty(engine, o, name, handled);
        case CLASS_SOUND:
            // This player reports no sound timing.
            if (eq(name, "duration") || eq(name, "position")) return qv_scriptNewNumber(engine, 0);
            break;
        case CLASS_SHAREDOBJECT:
            // A missing data object is created on the first read and stored, so later reads return
            // that same object. If either step fails, the read answers undefined.
            if (eq(name, "data")) {
                ScriptValue data = qv_scriptGetOwnProperty(engine, o, "data");
                if (qv_scriptValueType(engine, data) != VT_UNDEFINED) return qv_scriptCopyValue(engine, data);
                ScriptObject* d = qv_scriptNewObject(engine, CLASS_OBJECT);
                if (!d) return qv_scriptUndefined();
                if (!qv_scriptSetProperty(engine, o, "data", d)) {
                    qv_scriptReleaseValue(engine, d);
                    return qv_scriptUndefined();
                }
                return d;
            }
            break;
        case CLASS_COLORTRANSFORM:
            // Example: offsets 255, 128 and 0 give 16744448. A NaN offset counts as 0. Offsets are
            // not clamped, so 300 adds 300 * 65536.
            if (eq(name, "rgb")) {
                double r = std::trunc(ownNumber(engine, o, "redOffset"));
                double g = std::trunc(ownNumber(engine, o, "greenOffset"));
                double b = std::trunc(ownNumber(engine, o, "blueOffset"));
                auto fin = [](double d) { return std::isnan(d) ? 0.0 : d; };
                return qv_scriptNewNumber(engine, fin(r) * 65536.0 + fin(g) * 256.0 + fin(b));
            }
            break;
        case CLASS_EXTERNALINTERFACE:
            if (eq(name, "available")) {
                // Asks the host each time; true when the request returns nonzero.
                return qv_scriptBool(qv_knlExternalRequest(engine->heap, kExternalOpAvailable, 0, 0, 0, 0) != 0);
            }
            break;
        case CLASS_IME:
            if (indexIn(kImeModes, name) >= 0) return newText(engine, name);
            break;
        case CLASS_RECTANGLE:
            return readRectangle(engine, o, name, handled);
        case CLASS_TRANSFORM:
            return readTransform(engine, o, name, handled);
        case CLASS_BITMAPDATA:
            // An instance made without a bitmap answers undefined to every name.
            return qv_scriptBitmapDataProperty(engine, o, name, handled);
        case CLASS_STAGE:
            return readStage(engine, name, handled);
        case CLASS_SYSTEM:
            // Reflects the flag that writes to useCodepage set and clear.
            if (eq(name, "useCodepage")) return qv_scriptBool((engine->flags & kScriptFlagUseCodepage) != 0);
            break;
        case CLASS_XML:
        case CLASS_XML_ATTRIBUTES:
        case CLASS_XMLNODE:
            return xml_util_getNativeProperty(engine, o, name, handled);
        default:
            break;
    }
    *handled = 0;
    return nullptr;
}

namespace {

// The own slot's value for a member read: a stale clip reference re-bound first, then a copy
// (undefined when the copy fails).
ScriptValue ownSlotValue(ScriptEngineContext* engine, PropertySlot* s) {
    qv_scriptRebindClipSlot(engine, s);
    ScriptValue v = qv_scriptCopyValue(engine, s->value ? s->value : qv_scriptUndefined());
    return v ? v : qv_scriptUndefined();
}

// The native part of qv_scriptGetOwnOrNativeMember (the object has no own slot of the name).
ScriptValue nativeMember(ScriptEngineContext* engine, ScriptObject* object, const char* name) {
    uint8_t handled = 0;
    ScriptValue v = qv_scriptGetNativeProperty(engine, object, name, &handled);
    if (!handled) {
        // A native reader that cleared the flag after making a value (never expected) must not leak.
        if (v) qv_scriptReleaseValue(engine, v);
        return qv_scriptUndefined();
    }
    return v ? v : qv_scriptUndefined();
}

}  // namespace

// Reads the own table first (skipped when it has no buckets), then the native properties. The
// __proto__ chain is not walked.
ScriptValue qv_scriptGetOwnOrNativeMember(ScriptEngineContext* engine, ScriptObject* object, const char* name) {
    if (!object || !name) return qv_scriptUndefined();
    PropertySlot* s = object->props.buckets ? vhashtable_Lookup(&object->props, name) : nullptr;
    return s ? ownSlotValue(engine, s) : nativeMember(engine, object, name);
}

ScriptValue qv_scriptGetMember(ScriptEngineContext* engine, ScriptObject* object, const char* name) {
    if (!name) return qv_scriptUndefined();
    // qv_scriptGetOwnOrNativeMember at each step with the name hashed once; the __proto__ link
    // is read from its slot in place (only an object value goes on, so no copy is needed).
    const uint32_t hash = vhashtable_Hash(name);
    ScriptObject* o = object;
    for (uint32_t hops = 0; o && hops <= kScriptMaxProtoChain; ++hops) {
        PropertySlot* s = qv_scriptLookupInline(&o->props, name, hash);
        ScriptValue v = s ? ownSlotValue(engine, s) : nativeMember(engine, o, name);
        // An own slot holding undefined counts as absent: the walk goes on, so a stored undefined
        // never hides a prototype's value.
        if (qv_scriptValueType(engine, v) != VT_UNDEFINED) return v;
        ScriptObject* next = nullptr;
        PropertySlot* p = qv_scriptLookupProto(&o->props);
        if (p) {
            if (qv_scriptValueType(engine, p->value) == VT_OBJECT) {
                qv_scriptRebindClipSlot(engine, p);
                next = asObject(engine, p->value);
            }
        } else {
            // An object with no __proto__ slot may still answer one natively. A value that is not
            // an object is released and ends the walk.
            ScriptValue pv = nativeMember(engine, o, "__proto__");
            next = asObject(engine, pv);
            if (!next) qv_scriptReleaseValue(engine, pv);
        }
        if (!next) return qv_scriptUndefined();
        o = next;
    }
    // A chain longer than kScriptMaxProtoChain reads as undefined.
    return qv_scriptUndefined();
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

int qv_scriptSetMember(ScriptEngineContext* engine, ScriptObject* object, const char* name, ScriptValue value) {
    // Each object along the __proto__ chain gets a chance to take the write natively. The first
    // one that answers 1 ends it, and the value is released. Otherwise the value is stored in the
    // original object's own table.
    if (!object || !name) return 0;
    ScriptObject* o = object;
    for (uint32_t hops = 0; o && hops <= kScriptMaxProtoChain; ++hops) {
        // An array's only native member is "length": its elements skip the native store.
        const int32_t id = o->classId;
        // Example: arr.length = 3 reaches the native store, while arr[0] skips it. Any name
        // beginning with 'l' is passed on, and the setter then checks for "length" exactly.
        if (hasNativeSetters(id) && (id != CLASS_ARRAY || name[0] == 'l') &&
            qv_scriptSetNativeProperty(engine, o, name, value) == 1) {
            qv_scriptReleaseValue(engine, value);
            return 1;
        }
        PropertySlot* p = qv_scriptLookupProto(&o->props);
        // A __proto__ that is not an object ends the native search.
        o = p ? asObject(engine, p->value) : nullptr;
    }
    // qv_scriptSetTableProperty with the name hashed once and the value stored in line.
    vhashtable* table = &object->props;
    if (table->buckets == nullptr) {
        // A table without buckets refuses the write and returns 0.
        return 0;
    }
    const uint32_t hash = vhashtable_Hash(name);
    PropertySlot* s = qv_scriptLookupInline(table, name, hash);
    if (s == nullptr) {
        s = qv_scriptNewSlot(engine, name);
        if (s == nullptr) {
            return 0;
        }
        qv_scriptSetHandlerBit(table, s);
        vhashtable_InsertHashed(table, hash, s);
    }
    return qv_scriptStoreSlotValue(engine, s, value);
}

int qv_scriptSetNativeProperty(ScriptEngineContext* engine, ScriptObject* object, const char* name,
                               ScriptValue value) {
    if (!object || !name) return 0;
    ScriptObject* o = object;
    switch (o->classId) {
        case CLASS_ARRAY:
            if (eq(name, "length")) {
                // Only the stored length changes here; elements are not touched.
                o->value = qv_scriptDoubleToInt32(qv_scriptToNumber(engine, value));
                return 1;
            }
            return 0;
        case CLASS_BUTTON:
        case CLASS_MOVIECLIP:
        case CLASS_TEXTFIELD: {
            int32_t index = qv_scriptPropertyIndex(engine, name);
            // menu is refused here, so qv_scriptSetMember stores it in the clip's own table.
            if (index < 0 || index == kClipPropertyMenu || !qv_scriptPropertyApplies(clipCharacterType(o->classId), index)) {
                return 0;
            }
            return qv_scriptSetClipProperty(engine, static_cast<Actor*>(o->native), index, value);
        }
        case CLASS_TEXTFORMAT:
            // An unknown name gives index -1, which is passed on as it is.
            return qv_scriptSetTextFormatProperty(engine, o, qv_scriptPropertyIndex(engine, name), value);
        case CLASS_COLORTRANSFORM:
            return writeColorTransform(engine, o, name, value);
        case CLASS_MATRIX: {
            static constexpr const char* kFields[] = {"a", "b", "c", "d", "tx", "ty"};
            if (indexIn(kFields, name) < 0) return 0;
            return setNumber(engine, o, name, qv_scriptToNumber(engine, value));
        }
        case CLASS_POINT:
            return writePoint(engine, o, name, value);
        case CLASS_RECTANGLE:
            return writeRectangle(engine, o, name, value);
        case CLASS_TRANSFORM:
            return writeTransform(engine, o, name, value);
        case CLASS_BITMAPDATA:
            // Answering 1 ends qv_scriptSetMember, which releases the value without storing it.
            return 1;  // its values are read-only; nothing is stored
        case CLASS_STAGE:
            return writeStage(engine, name, value);
        case CLASS_SYSTEM:
            if (eq(name, "useCodepage")) {
                if (qv_scriptIsTrue(engine, value, qv_scriptRunningVersion(engine))) {
                    engine->flags |= kScriptFlagUseCodepage;
                } else {
                    engine->flags &= ~kScriptFlagUseCodepage;
                }
                return 1;
            }
            return 0;
        case CLASS_XML:
        case CLASS_XML_ATTRIBUTES:
        case CLASS_XMLNODE:
            return xml_util_setNativeProperty(engine, o, name, value);
        default:
            return 0;
    }
}

int qv_scriptCallSetter(ScriptEngineContext* engine, ScriptValue target, const char* name, ScriptValue value) {
    // A null value is passed to the setter as undefined.
    ScriptValue v = value ? value : qv_scriptUndefined();
    return callAccessor(engine, target, name, &v);
}

int qv_scriptCallGetter(ScriptEngineContext* engine, ScriptValue target, const char* name) {
    return callAccessor(engine, target, name, nullptr);
}

int qv_scriptCallGetterNotFromItself(ScriptEngineContext* engine, ScriptValue target, const char* name) {
    return callAccessor(engine, target, name, nullptr, true);
}

int qv_scriptSetClipObjectProperty(ScriptEngineContext* engine, Actor* clip, const char* name, ScriptValue value) {
    // A null clip means the root. The value goes into the own table only, with no native setter.
    ScriptObject* o = clip ? qv_scriptGetClipObject(engine, clip) : engine->root;
    if (!o) return 0;
    return qv_scriptSetTableProperty(engine, &o->props, name, value);
}

int qv_scriptStoreNumber(ScriptEngineContext* engine, ScriptObject* object, const char* name, double d) {
    ScriptValue n = qv_scriptNewNumber(engine, d);
    if (!n) return 0;
    // On a failed store the new number is released, so nothing is left behind.
    if (!qv_scriptSetProperty(engine, object, name, n)) {
        qv_scriptReleaseValue(engine, n);
        return 0;
    }
    return 1;
}

// NATIVE_FAILED when the number cannot be made, and *out is then left unchanged.
NativeCallResult qv_scriptNumberResult(ScriptEngineContext* engine, double d, ScriptValue* out) {
    ScriptValue v = qv_scriptNewNumber(engine, d);
    if (!v) return NATIVE_FAILED;
    *out = v;
    return NATIVE_DONE;
}
