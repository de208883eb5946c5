// MovieClip drawing and bitmap methods: argument conversion in front of the drawing API.
//
// Numbers are cut toward zero. A wrong argument kind or count makes a method do nothing
// (result undefined); only the gradient arrays that cannot be allocated fail the call. The
// drawing itself is recorded by the player services through the forwarders, which act only on
// a live clip.
#include "qv_scriptMovieClipDraw.h"

#include <cstdio>
#include <cstring>

#include "qv_knl_memory.h"
#include "qv_scriptBitmap.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"
#include "qv_vgInterfaceDraw.h"
#include "qva_actorsPool.h"

namespace {

// From this SWF version on, a running script's method names must match the table exactly; see
// sameName.
constexpr uint8_t kSwfVersionExactNames = 7;
// Alpha is a percentage. It is the default and upper clamp for beginFill, and the default for
// lineStyle.
constexpr int32_t kAlphaOpaque = 100;
// lineStyle keeps only the low byte of thickness and alpha, so values wrap instead of clamping:
// 300 becomes 44 and -1 becomes 255.
constexpr uint32_t kLowByte = 0xFF;
// One in 16.16 fixed point. A bitmap-fill scale or skew of 1.5 becomes 98304.
constexpr double kFixedOne = 65536.0;
// Pixels to 1/16-pixel units for bitmap-fill translation: tx 3.5 becomes 56.
constexpr double kSubpixels = 16.0;
// The integer form of the same 1/16 scale, used for gradient positions: x 10 becomes 160.
constexpr int32_t kSubpixelScale = 16;
constexpr double kGradientUnits = 256.0;   // the gradient square is 256 units wide
constexpr int64_t kGradientCentre = 2048;  // its centre, 1/16 pixel, before scaling
// Used with kHalfTurn to turn the box rotation from radians into degrees.
constexpr double kPi = 3.141592;
constexpr double kHalfTurn = 180.0;
// Drops the fraction after multiplying an integer by a 16.16 scale.
constexpr int32_t kFixedShift = 16;
// The colour count of a gradient command is one byte.
constexpr int64_t kMaxGradientColours = 255;
// Holds the decimal form of any uint32_t array index (at most 10 digits) plus its terminator.
constexpr size_t kIndexKeySize = 24;
// attachBitmap keeps the low 16 bits of its depth.
constexpr uint32_t kDepthMask = 0xFFFF;

using Fn = NativeCallResult (*)(ScriptEngineContext*, ScriptObject*, Actor*, uint32_t, ScriptValue*, ScriptValue*);

ValueType kindOf(ScriptEngineContext* e, ScriptValue v) { return qv_scriptValueType(e, v); }

double num(ScriptEngineContext* e, ScriptValue v) { return qv_scriptToNumber(e, v); }

// Goes through the engine's number conversion first, so strings and other values are converted
// before the cut to int32.
int32_t toInt(ScriptEngineContext* e, ScriptValue v) { return qv_scriptDoubleToInt32(num(e, v)); }

uint32_t toUint(ScriptEngineContext* e, ScriptValue v) { return qv_scriptDoubleToUint32(num(e, v)); }

// NaN and both infinities count as numbers here, so lineStyle accepts them and leaves their value
// to qv_scriptDoubleToInt32.
bool isNumber(ScriptEngineContext* e, ScriptValue v)
{
    const ValueType t = kindOf(e, v);
    return t == VT_NUMBER || t == VT_NAN || t == VT_INFINITY || t == VT_NEG_INFINITY;
}

ScriptObject* objectOf(ScriptEngineContext* e, ScriptValue v)
{
    // The cast is done only after the type check, so any non-object gives null.
    return kindOf(e, v) == VT_OBJECT ? static_cast<ScriptObject*>(v) : nullptr;
}

ScriptValue own(ScriptEngineContext* e, ScriptObject* o, const char* name) { return qv_scriptGetOwnProperty(e, o, name); }

bool isUndefined(ScriptEngineContext* e, ScriptValue v) { return kindOf(e, v) == VT_UNDEFINED; }

// Exact comparison applies only while a context other than the base context runs a SWF 7 or later
// movie. With no running context, "BEGINFILL" matches "beginFill".
bool sameName(ScriptEngineContext* e, const char* row, const char* name)
{
    const ActionContext* running = e->currentContext;
    const bool exact = running != nullptr && running != &e->baseContext && running->swfVersion >= kSwfVersionExactNames;
    return exact ? std::strcmp(row, name) == 0 : qv_scriptStrCaseCmp(row, name) == 0;
}

// Only objects of class CLASS_BITMAPDATA qualify; anything else, including non-objects, gives
// null.
BitmapBuffer* bitmapOf(ScriptEngineContext* e, ScriptValue v)
{
    ScriptObject* o = objectOf(e, v);
    if (o == nullptr || o->classId != CLASS_BITMAPDATA) {
        return nullptr;
    }
    return static_cast<BitmapBuffer*>(o->native);
}

// ---- methods ----

NativeCallResult beginFill(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc, ScriptValue* args,
                           ScriptValue*)
{
    // Only a missing or undefined colour is skipped; null and other values go through number
    // conversion.
    if (argc == 0 || isUndefined(e, args[0])) {
        return NATIVE_DONE;
    }
    // Negative numbers keep their bit pattern: -1 is passed as 0xFFFFFFFF.
    const uint32_t rgb = static_cast<uint32_t>(toInt(e, args[0]));
    int32_t alpha = argc > 1 ? toInt(e, args[1]) : kAlphaOpaque;
    // Clamped to 0..100: 150 becomes 100 and -5 becomes 0.
    alpha = alpha < 0 ? 0 : (alpha > kAlphaOpaque ? kAlphaOpaque : alpha);
    qv_scriptVgiBeginFill(e->vgi, clip, rgb, alpha);
    return NATIVE_DONE;
}

// The gradient matrix: a box {matrixType "box", x, y, w, h, r} or the 3x3 form {a, b, d, e, g,
// h}. False when a member is missing.
bool gradientMatrix(ScriptEngineContext* e, ScriptObject* m, Matrix16* out)
{
    ScriptValue type = own(e, m, "matrixType");
    // The comparison is case-sensitive. Any other matrixType, or none, falls through to the a..h
    // form.
    if (kindOf(e, type) == VT_TEXT && std::strcmp(static_cast<const char*>(type), "box") == 0) {
        // All five members are required; r is an angle in radians.
        ScriptValue v[5] = {own(e, m, "x"), own(e, m, "y"), own(e, m, "w"), own(e, m, "h"), own(e, m, "r")};
        for (ScriptValue x : v) {
            if (isUndefined(e, x)) {
                return false;
            }
        }
        // Both axes get the same angle, so r = pi/2 gives about 90 degrees.
        const double degrees = num(e, v[4]) * kHalfTurn / kPi;
        // qv_scriptScaleRotationToMatrix fills the linear part in the order a, b, c, d.
        int32_t linear[4];
        qv_scriptScaleRotationToMatrix(linear, num(e, v[2]) / kGradientUnits, num(e, v[3]) / kGradientUnits, degrees,
                                       degrees);
        out->a = linear[0];
        out->b = linear[1];
        out->c = linear[2];
        out->d = linear[3];
        // The centre of the square through the scale alone, then the box's corner.
        const int64_t sx = qv_scriptDoubleToFixed(num(e, v[2]) / kGradientUnits);
        const int64_t sy = qv_scriptDoubleToFixed(num(e, v[3]) / kGradientUnits);
        // Worked example: w 512 gives a scale of 2.0, sx 131072 in 16.16. Then (2048 * 131072) >>
        // 16 = 4096, and x 10 adds 160, so tx is 4256. The 64-bit sum avoids overflow before the
        // cut.
        const int64_t tx = ((kGradientCentre * sx) >> kFixedShift) + int64_t{toInt(e, v[0])} * kSubpixelScale;
        const int64_t ty = ((kGradientCentre * sy) >> kFixedShift) + int64_t{toInt(e, v[1])} * kSubpixelScale;
        // The 64-bit sums are cut back to int32 through the double converter.
        out->tx = qv_scriptDoubleToInt32(static_cast<double>(tx));
        out->ty = qv_scriptDoubleToInt32(static_cast<double>(ty));
        return true;
    }
    // The six members fill out->a, b, c, d, tx and ty in that order. The first four are scaled by
    // 1/256 like the box size; g and h are pixels.
    ScriptValue v[6] = {own(e, m, "a"), own(e, m, "b"), own(e, m, "d"), own(e, m, "e"), own(e, m, "g"),
                        own(e, m, "h")};
    for (ScriptValue x : v) {
        if (isUndefined(e, x)) {
            return false;
        }
    }
    out->a = qv_scriptDoubleToFixed(num(e, v[0]) / kGradientUnits);
    out->b = qv_scriptDoubleToFixed(num(e, v[1]) / kGradientUnits);
    out->c = qv_scriptDoubleToFixed(num(e, v[2]) / kGradientUnits);
    out->d = qv_scriptDoubleToFixed(num(e, v[3]) / kGradientUnits);
    // The 64-bit product keeps large pixel values from overflowing before the conversion to int32.
    out->tx = qv_scriptDoubleToInt32(static_cast<double>(int64_t{toInt(e, v[4])} * kSubpixelScale));
    out->ty = qv_scriptDoubleToInt32(static_cast<double>(int64_t{toInt(e, v[5])} * kSubpixelScale));
    return true;
}

ScriptObject* arrayOf(ScriptEngineContext* e, ScriptValue v)
{
    ScriptObject* o = objectOf(e, v);
    // Only objects of class CLASS_ARRAY qualify; the matrix argument, by contrast, may be any
    // object.
    return o != nullptr && o->classId == CLASS_ARRAY ? o : nullptr;
}

NativeCallResult beginGradientFill(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc,
                                   ScriptValue* args, ScriptValue*)
{
    // Needs at least five arguments, with a text type first; extra arguments are ignored.
    if (argc < 5 || kindOf(e, args[0]) != VT_TEXT) {
        return NATIVE_DONE;
    }
    ScriptObject* colours = arrayOf(e, args[1]);
    ScriptObject* alphas = arrayOf(e, args[2]);
    ScriptObject* ratios = arrayOf(e, args[3]);
    ScriptObject* matrixObject = objectOf(e, args[4]);
    if (colours == nullptr || alphas == nullptr || ratios == nullptr || matrixObject == nullptr) {
        return NATIVE_DONE;
    }
    const char* typeText = static_cast<const char*>(args[0]);
    int32_t type;
    // The type name is compared case-sensitively, and only "linear" and "radial" are accepted.
    if (std::strcmp(typeText, "linear") == 0) {
        type = QV_DRAW_GRADIENT_LINEAR;
    } else if (std::strcmp(typeText, "radial") == 0) {
        type = QV_DRAW_GRADIENT_RADIAL;
    } else {
        return NATIVE_DONE;
    }
    // The count is each array object's value cut to int32. All three must agree and be at least 1,
    // so empty arrays draw nothing.
    const int64_t n = qv_scriptDoubleToInt32(colours->value);
    if (n < 1 || n != qv_scriptDoubleToInt32(alphas->value) || n != qv_scriptDoubleToInt32(ratios->value)) {
        return NATIVE_DONE;
    }
    // More colours than a gradient command can hold: nothing, like any other unusable argument.
    if (n > kMaxGradientColours) {
        return NATIVE_DONE;
    }
    // gradientMatrix sets all six fields on success; on failure the call returns before the matrix
    // is used.
    Matrix16 matrix{};
    if (!gradientMatrix(e, matrixObject, &matrix)) {
        return NATIVE_DONE;
    }
    // n is now 1..255, so count * 4 bytes cannot overflow.
    const uint32_t count = static_cast<uint32_t>(n);
    auto* c = static_cast<uint32_t*>(qv_knlMalloc(e->allocCtx, count * sizeof(uint32_t)));
    auto* a = static_cast<uint32_t*>(qv_knlMalloc(e->allocCtx, count * sizeof(uint32_t)));
    auto* r = static_cast<uint32_t*>(qv_knlMalloc(e->allocCtx, count * sizeof(uint32_t)));
    // This is the only path in this file that returns NATIVE_FAILED. All three buffers are given
    // back whichever allocation failed.
    if (c == nullptr || a == nullptr || r == nullptr) {
        qv_knlFree(e->allocCtx, c);
        qv_knlFree(e->allocCtx, a);
        qv_knlFree(e->allocCtx, r);
        return NATIVE_FAILED;
    }
    // Elements are read by the decimal keys "0", "1", and so on; a missing element converts from
    // undefined.
    for (uint32_t i = 0; i < count; ++i) {
        char key[kIndexKeySize];
        std::snprintf(key, sizeof key, "%u", i);
        // Colours keep their signed bit pattern; alphas and ratios go through the unsigned
        // conversion. Neither is clamped here.
        c[i] = static_cast<uint32_t>(toInt(e, own(e, colours, key)));
        a[i] = toUint(e, own(e, alphas, key));
        r[i] = toUint(e, own(e, ratios, key));
    }
    // The three buffers are freed as soon as this forwarder returns.
    qv_scriptVgiBeginGradientFill(e->vgi, clip, type, count, c, a, r, &matrix);
    qv_knlFree(e->allocCtx, c);
    qv_knlFree(e->allocCtx, a);
    qv_knlFree(e->allocCtx, r);
    return NATIVE_DONE;
}

NativeCallResult beginBitmapFill(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc,
                                 ScriptValue* args, ScriptValue*)
{
    // The first argument must be a BitmapData instance; without one nothing happens.
    BitmapBuffer* bitmap = argc > 0 ? bitmapOf(e, args[0]) : nullptr;
    if (bitmap == nullptr) {
        return NATIVE_DONE;
    }
    // The user entry of a fill names no instance. One empty entry at the head serves every fill
    // still waiting for its shape, so that repeated fills do not grow the list.
    BitmapUser* link = nullptr;
    // A new entry is made only when the list is empty or its head names an instance. Otherwise
    // link stays null and the existing empty head is reused.
    if (bitmap->dependents == nullptr || bitmap->dependents->actor != nullptr) {
        link = static_cast<BitmapUser*>(qv_knlMalloc(e->allocCtx, sizeof(BitmapUser)));
        if (link == nullptr) {
            return NATIVE_DONE;
        }
        link->actor = nullptr;
    }
    Matrix16 matrix;
    // With no matrix object the fill uses identity. With one, all six members are read, and a
    // missing member converts from undefined.
    basic_types_matrixIdentity(&matrix);
    ScriptObject* m = argc > 1 ? objectOf(e, args[1]) : nullptr;
    if (m != nullptr) {
        // a 2 becomes 131072 (2 * 65536).
        matrix.a = qv_scriptDoubleToInt32(num(e, own(e, m, "a")) * kFixedOne);
        matrix.b = qv_scriptDoubleToInt32(num(e, own(e, m, "b")) * kFixedOne);
        matrix.c = qv_scriptDoubleToInt32(num(e, own(e, m, "c")) * kFixedOne);
        matrix.d = qv_scriptDoubleToInt32(num(e, own(e, m, "d")) * kFixedOne);
        matrix.tx = qv_scriptDoubleToInt32(num(e, own(e, m, "tx")) * kSubpixels);
        matrix.ty = qv_scriptDoubleToInt32(num(e, own(e, m, "ty")) * kSubpixels);
    }
    // Only the value true itself repeats; a missing argument does too.
    const int32_t repeat = argc < 3 || kindOf(e, args[2]) == VT_TRUE ? 1 : 0;
    // The fill names the bitmap record that the renderer reads, inside the buffer.
    ActorsPool* pool = e->vgi != nullptr ? e->vgi->pool : nullptr;
    DrawingApiRecord* record = nullptr;
    // The drawing record is looked up only when the forwarder reports success.
    if (qv_scriptVgiBeginBitmapFill(e->vgi, clip, &bitmap->record, &matrix, repeat) != 0 && pool != nullptr) {
        record = qva_actorsPoolGetDrawing(pool, clip, nullptr, 0);
    }
    // On failure the entry made here is freed and the user list is left as it was.
    if (record == nullptr) {
        qv_knlFree(e->allocCtx, link);
        return NATIVE_DONE;
    }
    if (link != nullptr) {
        // The new empty entry goes to the head, where the next fill will find and reuse it.
        link->next = bitmap->dependents;
        bitmap->dependents = link;
    }
    // The drawing holds each bitmap object it fills with until its shape shows it.
    qv_vgiHoldPendingBitmap(pool, record, args[0]);
    return NATIVE_DONE;
}

NativeCallResult lineStyle(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc, ScriptValue* args,
                           ScriptValue*)
{
    // A string such as "2" is not accepted; the style stays unchanged.
    if (argc == 0 || !isNumber(e, args[0])) {
        return NATIVE_DONE;
    }
    const auto thickness = static_cast<uint8_t>(static_cast<uint32_t>(toInt(e, args[0])) & kLowByte);
    // The colour defaults to 0 when only a thickness is given.
    const uint32_t rgb = argc > 1 ? static_cast<uint32_t>(toInt(e, args[1])) : 0;
    // The alpha is masked, not clamped: 356 becomes 100, and 150 stays 150.
    const auto alpha =
        static_cast<uint8_t>(argc > 2 ? static_cast<uint32_t>(toInt(e, args[2])) & kLowByte : kAlphaOpaque);
    qv_scriptVgiLineStyle(e->vgi, clip, thickness, rgb, alpha);
    return NATIVE_DONE;
}

NativeCallResult moveTo(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc, ScriptValue* args,
                        ScriptValue*)
{
    // With fewer than two coordinates nothing is drawn; extra arguments are ignored.
    if (argc >= 2) {
        qv_scriptVgiMoveTo(e->vgi, clip, toInt(e, args[0]), toInt(e, args[1]));
    }
    return NATIVE_DONE;
}

NativeCallResult lineTo(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc, ScriptValue* args,
                        ScriptValue*)
{
    // Same rule as moveTo: two coordinates or nothing.
    if (argc >= 2) {
        qv_scriptVgiLineTo(e->vgi, clip, toInt(e, args[0]), toInt(e, args[1]));
    }
    return NATIVE_DONE;
}

NativeCallResult curveTo(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc, ScriptValue* args,
                         ScriptValue*)
{
    // The four coordinates are passed in argument order; with fewer than four nothing is drawn.
    if (argc >= 4) {
        qv_scriptVgiCurveTo(e->vgi, clip, toInt(e, args[0]), toInt(e, args[1]), toInt(e, args[2]),
                            toInt(e, args[3]));
    }
    return NATIVE_DONE;
}

NativeCallResult endFill(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t, ScriptValue*, ScriptValue*)
{
    // Any arguments are ignored.
    qv_scriptVgiEndFill(e->vgi, clip);
    return NATIVE_DONE;
}

NativeCallResult clear(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t, ScriptValue*, ScriptValue*)
{
    // Any arguments are ignored.
    qv_scriptVgiClear(e->vgi, clip);
    return NATIVE_DONE;
}

// Gradient line styles are not drawn by this player: accepted and ignored.
NativeCallResult lineGradientStyle(ScriptEngineContext*, ScriptObject*, Actor*, uint32_t, ScriptValue*,
                                   ScriptValue*)
{
    // The out value is left as the caller set it.
    return NATIVE_DONE;
}

// A BitmapData shown as a child of the clip at a script depth; the instance is entered in the
// bitmap's user list and holds a count on the BitmapData object until it is released.
NativeCallResult attachBitmap(ScriptEngineContext* e, ScriptObject*, Actor* clip, uint32_t argc, ScriptValue* args,
                              ScriptValue*)
{
    // Both a BitmapData and a depth are required.
    BitmapBuffer* bitmap = argc >= 2 ? bitmapOf(e, args[0]) : nullptr;
    // A null clip stands for the root and is allowed; a non-null clip must still be live.
    if (bitmap == nullptr || (clip != nullptr && qv_scriptIsClipLive(clip) == 0)) {
        return NATIVE_DONE;
    }
    // The depth keeps 16 bits: 70000 becomes 4464.
    const auto depth = static_cast<int32_t>(toUint(e, args[1]) & kDepthMask);
    // The entry is allocated before attaching, so a failed allocation leaves no instance behind.
    auto* link = static_cast<BitmapUser*>(qv_knlMalloc(e->allocCtx, sizeof(BitmapUser)));
    if (link == nullptr) {
        return NATIVE_DONE;
    }
    Actor* instance = qv_vgiAttachBitmap(e->vgi, clip, bitmap, depth);
    if (instance == nullptr) {
        qv_knlFree(e->allocCtx, link);
        return NATIVE_DONE;
    }
    link->actor = instance;
    // The instance is pushed at the head of the bitmap's user list.
    link->next = bitmap->dependents;
    bitmap->dependents = link;
    // The reference is taken before the instance stores the value.
    qv_scriptValueRef(e, args[0]);
    instance->bitmapObject = args[0];
    return NATIVE_DONE;
}

struct MethodRow {
    const char* name;
    Fn fn;
};

// Searched in order for the first row whose name matches under sameName's rule.
constexpr MethodRow kMethods[] = {
    {"attachBitmap", attachBitmap},
    {"beginBitmapFill", beginBitmapFill},
    {"beginFill", beginFill},
    {"beginGradientFill", beginGradientFill},
    {"clear", clear},
    {"curveTo", curveTo},
    {"endFill", endFill},
    {"lineStyle", lineStyle},
    {"lineTo", lineTo},
    {"moveTo", moveTo},
    {"lineGradientStyle", lineGradientStyle},
};

}  // namespace

NativeCallResult qv_scriptCallMovieClipDrawMethod(ScriptEngineContext* engine, ScriptObject* self, Actor* clip,
                                                  const char* name, uint32_t argc, ScriptValue* args,
                                                  ScriptValue* out)
{
    // args is not checked; each handler reads it only below argc.
    if (engine == nullptr || name == nullptr || out == nullptr) {
        return NATIVE_NOT_METHOD;
    }
    // Handlers see at most 65535 arguments: 0x10002 becomes 2.
    argc &= 0xFFFF;
    for (const MethodRow& row : kMethods) {
        if (sameName(engine, row.name, name)) {
            return row.fn(engine, self, clip, argc, args, out);
        }
    }
    // Names not in the table are left to other MovieClip handlers.
    return NATIVE_NOT_METHOD;
}
