// Rectangle, Point, Matrix and ColorTransform: plain value objects whose coordinates are
// ordinary numeric properties, read when a method runs and written back when it ends.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "basic_types.h"
#include "qv_scriptNative.h"

namespace {

// Implements the script methods of four value classes: Rectangle, Point, Matrix and
// ColorTransform. Each has one dispatcher that matches the method name and returns
// NATIVE_NOT_METHOD when no name matches. A method reads the receiver's numeric properties into a
// small struct or into locals, computes, and then either stores the numbers back on the receiver
// or builds a new object of the same class. The helpers that build new objects release the object
// if any store fails. Most argument checks end with NATIVE_DONE and leave out unwritten, so a bad
// call yields no value rather than an error. Two exported helpers copy a Rectangle to and from a
// PixelRect.
constexpr double kGradientBoxUnit = 0.0006103515625;  // 1 / 1638.4

// Converts the named property to a double. Every geometric read goes through here, so a missing or
// non-numeric property becomes whatever qv_scriptToNumber makes of it, which may be NaN.
double num(ScriptEngineContext* engine, ScriptObject* o, const char* name) {
    return qv_scriptToNumber(engine, qv_scriptGetOwnProperty(engine, o, name));
}

bool isNumber(ScriptEngineContext* engine, ScriptValue v) { return qv_scriptValueType(engine, v) == VT_NUMBER; }

// Returns args[i] as an object only when the argument exists, is an object and carries the given
// classId. Otherwise it returns null, so callers treat a missing argument and one of the wrong
// class alike.
ScriptObject* asClass(ScriptEngineContext* engine, uint32_t argc, ScriptValue* args, uint32_t i, int32_t classId) {
    if (i >= argc || qv_scriptValueType(engine, args[i]) != VT_OBJECT) return nullptr;
    auto* o = static_cast<ScriptObject*>(args[i]);
    return o->classId == classId ? o : nullptr;
}

// Only the value type is checked, so numeric text such as "5" does not pass. With fewer than two
// arguments this is false.
bool twoNumbers(ScriptEngineContext* engine, uint32_t argc, ScriptValue* args) {
    return argc >= 2 && isNumber(engine, args[0]) && isNumber(engine, args[1]);
}

// Boolean results always report NATIVE_DONE.
NativeCallResult boolean(bool b, ScriptValue* out) {
    *out = b ? qv_scriptTrue() : qv_scriptFalse();
    return NATIVE_DONE;
}

// A null conversion result gives NATIVE_FAILED and leaves out untouched.
NativeCallResult toText(ScriptEngineContext* engine, ScriptObject* self, ScriptValue* out) {
    ScriptValue v = qv_scriptValueToStringRadix(engine, self, 0, nullptr);
    if (!v) return NATIVE_FAILED;
    *out = v;
    return NATIVE_DONE;
}

// ---- Rectangle ----

struct Rect {
    // The fields map one to one onto the script properties x, y, width and height.
    double x, y, w, h;
    bool empty() const { return !(w > 0) || !(h > 0); }  // a NaN side counts as empty
};

// Does no validation: each field is whatever num gives, so an absent property can arrive as NaN
// and then counts as empty.
Rect readRect(ScriptEngineContext* engine, ScriptObject* o) {
    return {num(engine, o, "x"), num(engine, o, "y"), num(engine, o, "width"), num(engine, o, "height")};
}

// Stores the fields in order and stops at the first failed store through &&. On failure the object
// can hold a mix of new and old values. Returns 1 only when all four stores succeed.
int writeRect(ScriptEngineContext* engine, ScriptObject* o, const Rect& r) {
    return qv_scriptStoreNumber(engine, o, "x", r.x) && qv_scriptStoreNumber(engine, o, "y", r.y) && qv_scriptStoreNumber(engine, o, "width", r.w) &&
           qv_scriptStoreNumber(engine, o, "height", r.h);
}

// If a store fails, the half-filled object is released and out is left unchanged.
NativeCallResult newRect(ScriptEngineContext* engine, const Rect& r, ScriptValue* out) {
    ScriptObject* o = qv_scriptNewObject(engine, CLASS_RECTANGLE);
    if (!o) return NATIVE_FAILED;
    if (!writeRect(engine, o, r)) {
        qv_scriptReleaseValue(engine, o);
        return NATIVE_FAILED;
    }
    *out = o;
    return NATIVE_DONE;
}

// Writes result only when the two rectangles share positive area; edges that only touch fail the
// strict test. Example: (0,0,10,10) with (5,5,10,10) gives left 5, top 5, right 10 and bottom 10,
// so result is (5,5,5,5).
bool overlap(const Rect& a, const Rect& b, Rect* result) {
    if (a.empty() || b.empty()) return false;
    double left = std::fmax(a.x, b.x), top = std::fmax(a.y, b.y);
    double right = std::fmin(a.x + a.w, b.x + b.w), bottom = std::fmin(a.y + a.h, b.y + b.h);
    // The test is a negated conjunction so that a NaN edge also yields false.
    if (!(left < right && top < bottom)) return false;
    *result = {left, top, right - left, bottom - top};
    return true;
}

bool containsPoint(const Rect& r, double px, double py) {
    // The test is half-open: left and top edges are inside, right and bottom edges are outside.
    // For (0,0,10,10), the point (0,5) is inside and (10,5) is not. An empty rectangle contains no
    // point.
    return r.w > 0 && r.h > 0 && r.x <= px && px < r.x + r.w && r.y <= py && py < r.y + r.h;
}

// ---- Point ----

int writePoint(ScriptEngineContext* engine, ScriptObject* o, double x, double y, double length) {
    // length is a stored property and is not derived when read. Each caller supplies it: computed
    // from x and y, taken from the polar argument, or copied by clone. The stores stop at the
    // first failure.
    return qv_scriptStoreNumber(engine, o, "length", length) && qv_scriptStoreNumber(engine, o, "x", x) && qv_scriptStoreNumber(engine, o, "y", y);
}

// length is the Euclidean norm, so (3,4) gets length 5. A failed store releases the new object.
NativeCallResult newPoint(ScriptEngineContext* engine, double x, double y, ScriptValue* out) {
    ScriptObject* o = qv_scriptNewObject(engine, CLASS_POINT);
    if (!o) return NATIVE_FAILED;
    if (!writePoint(engine, o, x, y, std::sqrt(x * x + y * y))) {
        qv_scriptReleaseValue(engine, o);
        return NATIVE_FAILED;
    }
    *out = o;
    return NATIVE_DONE;
}

// ---- Matrix ----

constexpr const char* kMatrixNames[6] = {"a", "b", "c", "d", "tx", "ty"};

// Holds the six affine coefficients in kMatrixNames order. A point (x,y) maps to (a*x + c*y + tx,
// b*x + d*y + ty), as transformPoint computes below.
struct Mat {
    double v[6];  // a b c d tx ty
};

Mat readMatrix(ScriptEngineContext* engine, ScriptObject* o) {
    Mat m{};
    // Index i always pairs with kMatrixNames[i], so the struct layout and the name table must stay
    // in step.
    for (int i = 0; i < 6; ++i) m.v[i] = num(engine, o, kMatrixNames[i]);
    return m;
}

// Returns 0 at the first failed store; the properties stored before it keep their new values.
int writeMatrix(ScriptEngineContext* engine, ScriptObject* o, const Mat& m) {
    for (int i = 0; i < 6; ++i) {
        if (!qv_scriptStoreNumber(engine, o, kMatrixNames[i], m.v[i])) return 0;
    }
    return 1;
}

NativeCallResult written(int ok) { return ok ? NATIVE_DONE : NATIVE_FAILED; }

// createBox / createGradientBox: the optional rotation, tx and ty are taken in order, each
// only when present, a number, and every one before it was taken.
NativeCallResult createBox(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args,
                           bool gradient) {
    // Without two numeric sizes the matrix is left as it was and the call still reports
    // NATIVE_DONE.
    if (!twoNumbers(engine, argc, args)) return NATIVE_DONE;
    double sx = qv_scriptToNumber(engine, args[0]), sy = qv_scriptToNumber(engine, args[1]);
    double cosR = 1, sinR = 0, tx = 0, ty = 0;
    // A non-number stops the chain, so createBox(10, 20, "x", 5) keeps tx at 0 as well as the
    // rotation.
    if (argc > 2 && isNumber(engine, args[2])) {
        double r = qv_scriptToNumber(engine, args[2]);
        cosR = std::cos(r);
        sinR = std::sin(r);
        if (argc > 3 && isNumber(engine, args[3])) {
            tx = qv_scriptToNumber(engine, args[3]);
            if (argc > 4 && isNumber(engine, args[4])) ty = qv_scriptToNumber(engine, args[4]);
        }
    }
    Mat m{};
    if (gradient) {
        // Scales each coefficient by kGradientBoxUnit and moves the translation to the box centre.
        // With sx 100, sy 50 and no rotation: a = 100*kGradientBoxUnit, d = 50*kGradientBoxUnit,
        // tx 50, ty 25.
        m = {{cosR * sx * kGradientBoxUnit, sinR * sy * kGradientBoxUnit, -sinR * sx * kGradientBoxUnit,
              cosR * sy * kGradientBoxUnit, tx + sx / 2, ty + sy / 2}};
    } else {
        // With rotation 0 this is a plain scale plus translation: createBox(2, 3, 0, 10, 20)
        // writes a 2, b 0, c 0, d 3, tx 10, ty 20.
        m = {{cosR * sx, sinR * sy, -sinR * sx, cosR * sy, tx, ty}};
    }
    return written(writeMatrix(engine, self, m));
}

// ---- ColorTransform ----

constexpr const char* kColorNames[8] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                                        "redOffset",     "greenOffset",     "blueOffset",     "alphaOffset"};

}  // namespace

NativeCallResult qv_scriptCallRectangleMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                              uint32_t argc, ScriptValue* args, ScriptValue* out) {
    // Only the low 16 bits of argc count as the argument count; each dispatcher here applies the
    // same mask first.
    argc &= 0xFFFF;
    // clone runs before the receiver is read. It copies each field as a number value, and on the
    // first failure it releases both that value and the new object.
    if (basic_types_strEqual(name, "clone")) {
        ScriptObject* o = qv_scriptNewObject(engine, CLASS_RECTANGLE);
        if (!o) return NATIVE_FAILED;
        for (const char* field : {"x", "y", "width", "height"}) {
            ScriptValue v = qv_scriptToNumberValue(engine, qv_scriptGetOwnProperty(engine, self, field));
            if (!v || !qv_scriptSetProperty(engine, o, field, v)) {
                qv_scriptReleaseValue(engine, v);
                qv_scriptReleaseValue(engine, o);
                return NATIVE_FAILED;
            }
        }
        *out = o;
        return NATIVE_DONE;
    }
    // Every method below works from this one snapshot; the methods that change the receiver write
    // values derived from it back.
    Rect r = readRect(engine, self);
    if (basic_types_strEqual(name, "contains")) {
        if (!twoNumbers(engine, argc, args)) return NATIVE_DONE;
        return boolean(containsPoint(r, qv_scriptToNumber(engine, args[0]), qv_scriptToNumber(engine, args[1])), out);
    }
    if (basic_types_strEqual(name, "containsPoint")) {
        ScriptObject* p = asClass(engine, argc, args, 0, CLASS_POINT);
        if (!p) return NATIVE_DONE;
        return boolean(containsPoint(r, num(engine, p, "x"), num(engine, p, "y")), out);
    }
    if (basic_types_strEqual(name, "containsRectangle")) {
        ScriptObject* o = asClass(engine, argc, args, 0, CLASS_RECTANGLE);
        if (!o) return NATIVE_DONE;
        Rect q = readRect(engine, o);
        // Both rectangles must be non-empty. Unlike the point test, the far edges may coincide, so
        // (0,0,10,10) contains (5,5,5,5).
        return boolean(r.w > 0 && r.h > 0 && q.w > 0 && q.h > 0 && r.x <= q.x && q.x + q.w <= r.x + r.w &&
                           r.y <= q.y && q.y + q.h <= r.y + r.h,
                       out);
    }
    if (basic_types_strEqual(name, "equals")) {
        ScriptObject* o = asClass(engine, argc, args, 0, CLASS_RECTANGLE);
        // A missing or non-Rectangle argument gives false here, not an empty result.
        if (!o) return boolean(false, out);
        Rect q = readRect(engine, o);
        // The comparison is exact, so a NaN field makes a rectangle unequal even to itself.
        return boolean(r.x == q.x && r.y == q.y && r.w == q.w && r.h == q.h, out);
    }
    if (basic_types_strEqual(name, "inflate") || basic_types_strEqual(name, "inflatePoint")) {
        double dx, dy;
        // Index 7 is 'P' only in "inflatePoint"; in "inflate" it is the terminator.
        if (name[7] == 'P') {
            ScriptObject* p = asClass(engine, argc, args, 0, CLASS_POINT);
            if (!p) return NATIVE_DONE;
            dx = num(engine, p, "x");
            dy = num(engine, p, "y");
        } else {
            if (!twoNumbers(engine, argc, args)) return NATIVE_DONE;
            dx = qv_scriptToNumber(engine, args[0]);
            dy = qv_scriptToNumber(engine, args[1]);
        }
        // Grows outward on every side: inflate(2, 3) on (10,10,20,20) gives (8,7,24,26). Negative
        // deltas shrink the rectangle and can leave a negative width.
        return written(writeRect(engine, self, {r.x - dx, r.y - dy, r.w + 2 * dx, r.h + 2 * dy}));
    }
    if (basic_types_strEqual(name, "intersection")) {
        // With no Rectangle argument, or with no overlap, a new (0,0,0,0) rectangle is still
        // returned.
        Rect result{0, 0, 0, 0};
        if (ScriptObject* o = asClass(engine, argc, args, 0, CLASS_RECTANGLE)) {
            if (!overlap(r, readRect(engine, o), &result)) result = {0, 0, 0, 0};
        }
        return newRect(engine, result, out);
    }
    if (basic_types_strEqual(name, "intersects")) {
        ScriptObject* o = asClass(engine, argc, args, 0, CLASS_RECTANGLE);
        Rect unused{};
        // A missing argument short-circuits before readRect, so the result is false.
        return boolean(o && overlap(r, readRect(engine, o), &unused), out);
    }
    if (basic_types_strEqual(name, "isEmpty")) return boolean(r.empty(), out);
    if (basic_types_strEqual(name, "offset") || basic_types_strEqual(name, "offsetPoint")) {
        double dx, dy;
        // Index 6 is 'P' only in "offsetPoint"; in "offset" it is the terminator.
        if (name[6] == 'P') {
            ScriptObject* p = asClass(engine, argc, args, 0, CLASS_POINT);
            if (!p) return NATIVE_DONE;
            dx = num(engine, p, "x");
            dy = num(engine, p, "y");
        } else {
            if (!twoNumbers(engine, argc, args)) return NATIVE_DONE;
            dx = qv_scriptToNumber(engine, args[0]);
            dy = qv_scriptToNumber(engine, args[1]);
        }
        // Only x and y move. If the x store fails, the y store is skipped.
        return written(qv_scriptStoreNumber(engine, self, "x", r.x + dx) && qv_scriptStoreNumber(engine, self, "y", r.y + dy));
    }
    if (basic_types_strEqual(name, "setEmpty")) return written(writeRect(engine, self, {0, 0, 0, 0}));
    if (basic_types_strEqual(name, "toString")) return toText(engine, self, out);
    if (basic_types_strEqual(name, "union")) {
        ScriptObject* o = asClass(engine, argc, args, 0, CLASS_RECTANGLE);
        if (!o) return NATIVE_DONE;
        Rect q = readRect(engine, o);
        // An empty side is ignored and a copy of the other rectangle is returned, so an empty
        // rectangle never stretches the box toward its position. Example: (0,0,10,10) with
        // (20,5,5,5) gives right 25 and bottom 15, so the result is (0,0,25,15).
        if (r.empty()) return newRect(engine, q, out);
        if (q.empty()) return newRect(engine, r, out);
        double left = std::fmin(r.x, q.x), top = std::fmin(r.y, q.y);
        double right = std::fmax(r.x + r.w, q.x + q.w), bottom = std::fmax(r.y + r.h, q.y + q.h);
        return newRect(engine, {left, top, right - left, bottom - top}, out);
    }
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallPointMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                          uint32_t argc, ScriptValue* args, ScriptValue* out) {
    argc &= 0xFFFF;
    // distance, interpolate and polar do not use the receiver, so they run before its x and y are
    // read. distance treats a missing or non-Point argument as NATIVE_FAILED, not as the silent
    // NATIVE_DONE used elsewhere.
    if (basic_types_strEqual(name, "distance")) {
        ScriptObject* p1 = asClass(engine, argc, args, 0, CLASS_POINT);
        ScriptObject* p2 = asClass(engine, argc, args, 1, CLASS_POINT);
        if (!p1 || !p2) return NATIVE_FAILED;
        double dx = num(engine, p1, "x") - num(engine, p2, "x"), dy = num(engine, p1, "y") - num(engine, p2, "y");
        return qv_scriptNumberResult(engine, std::sqrt(dx * dx + dy * dy), out);
    }
    if (basic_types_strEqual(name, "interpolate")) {
        ScriptObject* p1 = asClass(engine, argc, args, 0, CLASS_POINT);
        ScriptObject* p2 = asClass(engine, argc, args, 1, CLASS_POINT);
        if (!p1 || !p2 || argc < 3 || !isNumber(engine, args[2])) return NATIVE_DONE;
        double f = qv_scriptToNumber(engine, args[2]);
        // f weights the first point: f 1 gives p1 and f 0 gives p2. With p1 (0,0), p2 (8,4) and f
        // 0.25: x = 0.25*0 + 0.75*8 = 6 and y = 0.75*4 = 3.
        return newPoint(engine, f * num(engine, p1, "x") + (1 - f) * num(engine, p2, "x"),
                        f * num(engine, p1, "y") + (1 - f) * num(engine, p2, "y"), out);
    }
    if (basic_types_strEqual(name, "polar")) {
        if (argc < 2) return NATIVE_DONE;
        double len = qv_scriptToNumber(engine, args[0]), angle = qv_scriptToNumber(engine, args[1]);
        // The arguments are converted without a type check, but a negative or NaN length fails the
        // call.
        if (!(len >= 0)) return NATIVE_FAILED;
        ScriptObject* o = qv_scriptNewObject(engine, CLASS_POINT);
        if (!o) return NATIVE_FAILED;
        // A zero length gives (0,0) whatever the angle, even NaN; otherwise polar(2, 0) gives
        // (2,0). The stored length is the argument itself.
        double x = len != 0 ? len * std::cos(angle) : 0, y = len != 0 ? len * std::sin(angle) : 0;
        if (!writePoint(engine, o, x, y, len)) {
            qv_scriptReleaseValue(engine, o);
            return NATIVE_FAILED;
        }
        *out = o;
        return NATIVE_DONE;
    }
    double x = num(engine, self, "x"), y = num(engine, self, "y");
    if (basic_types_strEqual(name, "add") || basic_types_strEqual(name, "subtract")) {
        ScriptObject* p = asClass(engine, argc, args, 0, CLASS_POINT);
        if (!p) return NATIVE_DONE;
        // add and subtract share this code. The first letter picks the sign, so subtract returns
        // the receiver minus the argument.
        double sign = name[0] == 'a' ? 1 : -1;
        return newPoint(engine, x + sign * num(engine, p, "x"), y + sign * num(engine, p, "y"), out);
    }
    if (basic_types_strEqual(name, "clone")) {
        ScriptObject* o = qv_scriptNewObject(engine, CLASS_POINT);
        if (!o) return NATIVE_FAILED;
        // Copies the stored length as it is instead of recomputing it from x and y.
        if (!writePoint(engine, o, x, y, num(engine, self, "length"))) {
            qv_scriptReleaseValue(engine, o);
            return NATIVE_FAILED;
        }
        *out = o;
        return NATIVE_DONE;
    }
    if (basic_types_strEqual(name, "equals")) {
        ScriptObject* p = asClass(engine, argc, args, 0, CLASS_POINT);
        // Compares only x and y; length plays no part.
        return boolean(p && x == num(engine, p, "x") && y == num(engine, p, "y"), out);
    }
    if (basic_types_strEqual(name, "normalize")) {
        // Rescales the receiver to the given length and keeps its direction: (3,4) normalized to
        // 10 becomes (6,8). A zero vector stays (0,0) with length 0, whatever length was asked
        // for.
        if (argc < 1 || !isNumber(engine, args[0])) return NATIVE_DONE;
        double len = qv_scriptToNumber(engine, args[0]);
        if (!(len >= 0)) return NATIVE_FAILED;
        double l = std::sqrt(x * x + y * y);
        if (l != 0) return written(writePoint(engine, self, len * x / l, len * y / l, len));
        return written(writePoint(engine, self, 0, 0, 0));
    }
    if (basic_types_strEqual(name, "offset")) {
        if (!twoNumbers(engine, argc, args)) return NATIVE_DONE;
        double nx = x + qv_scriptToNumber(engine, args[0]), ny = y + qv_scriptToNumber(engine, args[1]);
        // length is recomputed from the moved coordinates: (3,0) offset by (0,4) gets length 5.
        return written(writePoint(engine, self, nx, ny, std::sqrt(nx * nx + ny * ny)));
    }
    if (basic_types_strEqual(name, "toString")) return toText(engine, self, out);
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallMatrixMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                           uint32_t argc, ScriptValue* args, ScriptValue* out) {
    argc &= 0xFFFF;
    // These four do not depend on the current coefficients, so they run before the matrix is read.
    if (basic_types_strEqual(name, "createBox")) return createBox(engine, self, argc, args, false);
    if (basic_types_strEqual(name, "createGradientBox")) return createBox(engine, self, argc, args, true);
    if (basic_types_strEqual(name, "identity")) return written(writeMatrix(engine, self, {{1, 0, 0, 1, 0, 0}}));
    if (basic_types_strEqual(name, "toString")) return toText(engine, self, out);
    const Mat m = readMatrix(engine, self);
    const double a = m.v[0], b = m.v[1], c = m.v[2], d = m.v[3], tx = m.v[4], ty = m.v[5];
    if (basic_types_strEqual(name, "clone")) {
        ScriptObject* o = qv_scriptNewObject(engine, CLASS_MATRIX);
        if (!o) return NATIVE_FAILED;
        if (!writeMatrix(engine, o, m)) {
            qv_scriptReleaseValue(engine, o);
            return NATIVE_FAILED;
        }
        *out = o;
        return NATIVE_DONE;
    }
    if (basic_types_strEqual(name, "concat")) {
        ScriptObject* o = asClass(engine, argc, args, 0, CLASS_MATRIX);
        if (!o) return NATIVE_DONE;
        const Mat n = readMatrix(engine, o);
        // Replaces the receiver with itself followed by the argument. Example: a receiver holding
        // a translation tx 5, concatenated with a scale a 2, d 2, gives a 2, d 2 and tx 10.
        return written(writeMatrix(engine, self,
                                   {{a * n.v[0] + b * n.v[2], a * n.v[1] + b * n.v[3], c * n.v[0] + d * n.v[2],
                                     c * n.v[1] + d * n.v[3], tx * n.v[0] + ty * n.v[2] + n.v[4],
                                     tx * n.v[1] + ty * n.v[3] + n.v[5]}}));
    }
    if (basic_types_strEqual(name, "deltaTransformPoint") || basic_types_strEqual(name, "transformPoint")) {
        ScriptObject* p = asClass(engine, argc, args, 0, CLASS_POINT);
        if (!p) return NATIVE_DONE;
        double px = num(engine, p, "x"), py = num(engine, p, "y");
        // Only "transformPoint" starts with 't'. deltaTransformPoint therefore applies the 2x2
        // part alone and ignores tx and ty.
        bool translate = name[0] == 't';
        return newPoint(engine, a * px + c * py + (translate ? tx : 0), b * px + d * py + (translate ? ty : 0), out);
    }
    if (basic_types_strEqual(name, "invert")) {
        double det = a * d - b * c;
        // Only a determinant of exactly 0 resets to identity; no error is reported. Example: a 2,
        // d 4, tx 6 has det 8 and inverts to a 0.5, d 0.25, tx -3.
        if (det == 0) return written(writeMatrix(engine, self, {{1, 0, 0, 1, 0, 0}}));
        return written(writeMatrix(engine, self,
                                   {{d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det,
                                     (b * tx - a * ty) / det}}));
    }
    if (basic_types_strEqual(name, "rotate")) {
        if (argc < 1 || !isNumber(engine, args[0])) return NATIVE_DONE;
        // The rotation is applied after the existing transform, so the translation rotates too.
        // With q = pi/2, a translation tx 1 becomes roughly tx 0, ty 1.
        double q = qv_scriptToNumber(engine, args[0]), cq = std::cos(q), sq = std::sin(q);
        return written(writeMatrix(engine, self,
                                   {{a * cq - b * sq, a * sq + b * cq, c * cq - d * sq, c * sq + d * cq,
                                     tx * cq - ty * sq, tx * sq + ty * cq}}));
    }
    if (basic_types_strEqual(name, "scale")) {
        if (!twoNumbers(engine, argc, args)) return NATIVE_DONE;
        double sx = qv_scriptToNumber(engine, args[0]), sy = qv_scriptToNumber(engine, args[1]);
        // Like rotate, the scale applies after the existing transform, so tx and ty are scaled
        // too.
        return written(writeMatrix(engine, self, {{a * sx, b * sy, c * sx, d * sy, tx * sx, ty * sy}}));
    }
    if (basic_types_strEqual(name, "translate")) {
        if (!twoNumbers(engine, argc, args)) return NATIVE_DONE;
        // Only tx and ty change. A failed tx store skips the ty store.
        return written(qv_scriptStoreNumber(engine, self, "tx", tx + qv_scriptToNumber(engine, args[0])) &&
                       qv_scriptStoreNumber(engine, self, "ty", ty + qv_scriptToNumber(engine, args[1])));
    }
    return NATIVE_NOT_METHOD;
}

NativeCallResult qv_scriptCallColorTransformMethod(ScriptEngineContext* engine, ScriptObject* self,
                                                   const char* name, uint32_t argc, ScriptValue* args,
                                                   ScriptValue* out) {
    argc &= 0xFFFF;
    if (basic_types_strEqual(name, "toString")) return toText(engine, self, out);
    // concat is the only method besides toString.
    if (!basic_types_strEqual(name, "concat")) return NATIVE_NOT_METHOD;
    ScriptObject* second = asClass(engine, argc, args, 0, CLASS_COLORTRANSFORM);
    if (!second) return NATIVE_DONE;
    double mine[8], other[8];
    for (int i = 0; i < 8; ++i) {
        mine[i] = num(engine, self, kColorNames[i]);
        other[i] = num(engine, second, kColorNames[i]);
    }
    // The results go to a separate array, so each channel's formula reads the receiver's values
    // before any store happens.
    double result[8];
    for (int ch = 0; ch < 4; ++ch) {
        // The argument's transform comes first and the receiver's after it. Each new multiplier is
        // the product of the two, and each new offset is the receiver's offset plus the receiver's
        // multiplier times the argument's offset. Example: red 0.5 and 10 with 2 and 20 gives
        // multiplier 1 and offset 10 + 0.5*20 = 20.
        result[ch + 4] = mine[ch + 4] + mine[ch] * other[ch + 4];
        result[ch] = mine[ch] * other[ch];
    }
    for (int i = 0; i < 8; ++i) {
        // Returns at the first failed store; earlier channels keep their new values.
        if (!qv_scriptStoreNumber(engine, self, kColorNames[i], result[i])) return NATIVE_FAILED;
    }
    return NATIVE_DONE;
}

// Returns 0 and leaves rect untouched for anything but a Rectangle object. Each value goes through
// a 32-bit integer and keeps its low 16 bits, so it wraps instead of clamping: an x of 65537
// becomes 1.
int qv_scriptRectFromObject(ScriptEngineContext* engine, ScriptValue value, PixelRect* rect) {
    if (qv_scriptValueType(engine, value) != VT_OBJECT) return 0;
    auto* o = static_cast<ScriptObject*>(value);
    if (o->classId != CLASS_RECTANGLE) return 0;
    rect->x = static_cast<int16_t>(static_cast<uint32_t>(qv_scriptDoubleToInt32(num(engine, o, "x"))));
    rect->y = static_cast<int16_t>(static_cast<uint32_t>(qv_scriptDoubleToInt32(num(engine, o, "y"))));
    rect->width = static_cast<uint16_t>(qv_scriptDoubleToUint32(num(engine, o, "width")));
    rect->height = static_cast<uint16_t>(qv_scriptDoubleToUint32(num(engine, o, "height")));
    return 1;
}

int qv_scriptRectToObject(ScriptEngineContext* engine, ScriptValue value, const PixelRect* rect) {
    if (qv_scriptValueType(engine, value) != VT_OBJECT) return 0;
    auto* o = static_cast<ScriptObject*>(value);
    if (o->classId != CLASS_RECTANGLE) return 0;
    // Writes the integer fields back as numbers and stops at the first failed store; returns 0 for
    // anything but a Rectangle object.
    return qv_scriptStoreNumber(engine, o, "x", rect->x) && qv_scriptStoreNumber(engine, o, "y", rect->y) && qv_scriptStoreNumber(engine, o, "width", rect->width) &&
           qv_scriptStoreNumber(engine, o, "height", rect->height);
}
