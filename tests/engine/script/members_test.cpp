// Member reads and writes: own table, native properties by class, the __proto__ chain, and
// the addProperty and __get__/__set__ accessor calls.
#include <cmath>
#include <cstring>
#include <string>

#include "fake_log.h"
#include "qv_knl_memory.h"
#include "qv_scriptNative.h"
#include "qva_actorsPool.h"
#include "script_fakes.h"

namespace {

class MembersTest : public ScriptTest {
protected:
    // The globals give the Array constructor that a later test reads, and fake_reset starts each
    // test with an empty call log.
    void SetUp() override {
        ScriptTest::SetUp();
        makeGlobals();
        fake_reset();
    }
    ScriptObject* obj(int32_t classId) { return qv_scriptNewObject(eng, classId); }
    // Reads a member and gives it as text (the value is released).
    std::string get(ScriptObject* o, const char* name) {
        ScriptValue v = qv_scriptGetMember(eng, o, name);
        std::string s = describe(v);
        qv_scriptReleaseValue(eng, v);
        return s;
    }
    // Objects and functions are reported only by their kind; every other value goes through str.
    std::string describe(ScriptValue v) {
        switch (qv_scriptValueType(eng, v)) {
            case VT_UNDEFINED:
                return "undefined";
            case VT_NULL:
                return "null";
            case VT_OBJECT:
                return "object";
            case VT_FUNCTION:
                return "function";
            default:
                return str(v);
        }
    }
    double getNum(ScriptObject* o, const char* name) {
        ScriptValue v = qv_scriptGetMember(eng, o, name);
        double d = qv_scriptToNumber(eng, v);
        qv_scriptReleaseValue(eng, v);
        return d;
    }
    // ASSERT inside a helper only returns from the helper, so a refused write is reported while
    // the test itself keeps running.
    void set(ScriptObject* o, const char* name, ScriptValue v) { ASSERT_EQ(1, qv_scriptSetMember(eng, o, name, v)); }
    // __proto__ is stored with the plain property store, so no native setter or accessor sees it.
    void setProto(ScriptObject* o, ScriptObject* proto) { ASSERT_EQ(1, qv_scriptSetProperty(eng, o, "__proto__", proto)); }
};

// An Array keeps its length in value: writes truncate (5.7 gives 5, 3.9 gives 3), a negative
// length is kept as it is, and the sort constants are read natively.
TEST_F(MembersTest, ArrayLengthAndSortConstantsAreNativeToInstancesOnly) {
    ScriptObject* a = obj(CLASS_ARRAY);
    a->value = 3;
    EXPECT_EQ("3", get(a, "length"));
    set(a, "length", num(5.7));
    EXPECT_EQ("5", get(a, "length"));
    set(a, "length", num(3.9));
    EXPECT_EQ(3, a->value);
    set(a, "length", num(-1));
    EXPECT_EQ("-1", get(a, "length"));
    EXPECT_EQ("undefined", describe(qv_scriptGetOwnProperty(eng, a, "length"))) << "length is never stored";
    EXPECT_EQ("16", get(a, "NUMERIC"));
    EXPECT_EQ("1", get(a, "CASEINSENSITIVE"));
    // Through the chain: an object whose prototype is an Array instance.
    ScriptObject* o = obj(CLASS_OBJECT);
    setProto(o, a);
    EXPECT_EQ("8", get(o, "RETURNINDEXEDARRAY"));
    // The Array constructor object has no native properties.
    ScriptObject* ctor = static_cast<ScriptObject*>(qv_scriptGetOwnProperty(eng, eng->global, "Array"));
    EXPECT_EQ("undefined", describe(qv_scriptGetOwnOrNativeMember(eng, ctor, "NUMERIC")));
    // Names compare exactly.
    EXPECT_EQ("undefined", get(a, "numeric"));
}

TEST_F(MembersTest, AnOwnPropertyUnderANativeNameWins) {
    ScriptObject* stage = obj(CLASS_STAGE);
    // 320 comes from the Stage's native width until an own property of the same name is stored.
    EXPECT_EQ("320", get(stage, "width"));
    set(stage, "width", num(7));
    EXPECT_EQ("7", get(stage, "width"));
    // A stored undefined hides the native value too; the read goes on to the prototype.
    ScriptObject* a = obj(CLASS_ARRAY);
    a->value = 2;
    ASSERT_EQ(1, qv_scriptSetProperty(eng, a, "length", qv_scriptUndefined()));
    EXPECT_EQ("undefined", get(a, "length"));
}

TEST_F(MembersTest, ColorTransformRgbReadsAndWrites) {
    struct Row {
        double red, green, blue;
        double rgb;
    } rows[] = {{-1, 0, 0, -65536}, {255.9, 0, 0, 255 * 65536.0}, {18, 52, 86, 18 * 65536.0 + 52 * 256 + 86}};
    for (const Row& r : rows) {
        ScriptObject* ct = obj(CLASS_COLORTRANSFORM);
        set(ct, "redOffset", num(r.red));
        set(ct, "greenOffset", num(r.green));
        set(ct, "blueOffset", num(r.blue));
        EXPECT_EQ(r.rgb, getNum(ct, "rgb")) << r.red;
    }
    ScriptObject* ct = obj(CLASS_COLORTRANSFORM);
    set(ct, "alphaMultiplier", num(0.5));
    set(ct, "alphaOffset", text("9"));
    // The text "9" is converted to a number as it is stored.
    EXPECT_TRUE(qv_scriptIsNumber(eng, qv_scriptGetOwnProperty(eng, ct, "alphaOffset"))) << "stored as a number";
    set(ct, "rgb", num(18 * 65536 + 52 * 256 + 86));
    EXPECT_EQ("18 52 86 0 0 0 0.5 9",
              get(ct, "redOffset") + " " + get(ct, "greenOffset") + " " + get(ct, "blueOffset") + " " +
                  get(ct, "redMultiplier") + " " + get(ct, "greenMultiplier") + " " + get(ct, "blueMultiplier") +
                  " " + get(ct, "alphaMultiplier") + " " + get(ct, "alphaOffset"));
    set(ct, "rgb", num(-5));
    EXPECT_EQ("0 0 0", get(ct, "redOffset") + " " + get(ct, "greenOffset") + " " + get(ct, "blueOffset"));
    EXPECT_EQ("undefined", describe(qv_scriptGetOwnProperty(eng, ct, "rgb")));
}

TEST_F(MembersTest, PointAndRectangleKeepTheirDerivedNumbers) {
    ScriptObject* p = obj(CLASS_POINT);
    set(p, "y", num(4));
    set(p, "x", num(3));
    // The length is the distance from the origin: the square root of 3² + 4², which is 5.
    EXPECT_EQ("5", get(p, "length"));
    set(p, "length", num(99));
    EXPECT_EQ("5", get(p, "length")) << "length is read-only";

    auto rect = [&](double x, double y, double w, double h) {
        ScriptObject* r = obj(CLASS_RECTANGLE);
        set(r, "x", num(x));
        set(r, "y", num(y));
        set(r, "width", num(w));
        set(r, "height", num(h));
        return r;
    };
    auto point = [&](double x, double y) {
        ScriptObject* q = obj(CLASS_POINT);
        set(q, "x", num(x));
        set(q, "y", num(y));
        return q;
    };
    auto dims = [&](ScriptObject* r) {
        return get(r, "x") + " " + get(r, "y") + " " + get(r, "width") + " " + get(r, "height");
    };
    ScriptObject* r = rect(10, 10, 20, 20);
    // right is x + width and bottom is y + height, so both are 10 + 20 = 30.
    EXPECT_EQ("10 10 30 30", get(r, "left") + " " + get(r, "top") + " " + get(r, "right") + " " + get(r, "bottom"));
    ScriptValue br = qv_scriptGetMember(eng, r, "bottomRight");
    ASSERT_EQ(VT_OBJECT, qv_scriptValueType(eng, br));
    EXPECT_EQ(CLASS_POINT, static_cast<ScriptObject*>(br)->classId);
    EXPECT_EQ("30 30", get(static_cast<ScriptObject*>(br), "x") + " " + get(static_cast<ScriptObject*>(br), "y"));
    qv_scriptReleaseValue(eng, br);

    set(r, "topLeft", point(5, 5));
    EXPECT_EQ("5 5 15 15", dims(r));
    r = rect(10, 10, 20, 20);
    set(r, "bottomRight", point(40, 50));
    EXPECT_EQ("10 10 30 40", dims(r));
    set(r, "size", point(1, 2));
    EXPECT_EQ("10 10 1 2", dims(r));
    set(r, "right", num(15));
    set(r, "left", num(0));
    EXPECT_EQ("0 10 5 2", dims(r));
    // A size that is not a Point is stored as an ordinary property.
    set(r, "size", num(3));
    EXPECT_EQ("3", describe(qv_scriptGetOwnProperty(eng, r, "size")));
}

TEST_F(MembersTest, ANativeSetterOfAPrototypeActsOnThePrototype) {
    ScriptObject* proto = obj(CLASS_POINT);
    ScriptObject* o = obj(CLASS_OBJECT);
    setProto(o, proto);
    set(o, "x", num(3));
    EXPECT_EQ("3", describe(qv_scriptGetOwnProperty(eng, proto, "x")));
    EXPECT_EQ("undefined", describe(qv_scriptGetOwnProperty(eng, o, "x")));
    EXPECT_EQ("3", get(o, "x"));
}

TEST_F(MembersTest, BitmapDataTakesEveryWriteAndStoresNothing) {
    // Every write is accepted (set asserts 1), yet nothing is stored.
    ScriptObject* b = obj(CLASS_BITMAPDATA);
    set(b, "width", num(5));
    set(b, "madeUp", text("x"));
    EXPECT_EQ("undefined", describe(qv_scriptGetOwnProperty(eng, b, "madeUp")));
    EXPECT_EQ("undefined", get(b, "width")) << "no bitmap: every name reads undefined";
}

TEST_F(MembersTest, StageTextsAreUpperCasedAndLongTextsIgnored) {
    ScriptObject* stage = obj(CLASS_STAGE);
    set(stage, "align", text("tl"));
    // The alignment is read back in a fixed letter order, so "rb" gives "BR".
    EXPECT_EQ("TL", get(stage, "align"));
    set(stage, "align", text("rb"));
    EXPECT_EQ("BR", get(stage, "align"));
    fake_reset();
    set(stage, "align", text("top"));
    set(stage, "align", text("twenty characters!!!"));
    // Values the Stage does not take are accepted without a setStageAlign call, so the alignment
    // stays "BR".
    EXPECT_EQ(0u, fake_count("setStageAlign")) << "accepted, alignment unchanged";
    EXPECT_EQ("BR", get(stage, "align"));
    set(stage, "scaleMode", text("whatever"));
    // An unknown scale mode reads back as "showAll", and showMenu turns any value into a boolean:
    // 1 reads "true".
    EXPECT_EQ("showAll", get(stage, "scaleMode"));
    set(stage, "scaleMode", text("noScale"));
    EXPECT_EQ("noScale", get(stage, "scaleMode"));
    set(stage, "showMenu", qv_scriptFalse());
    EXPECT_EQ("false", get(stage, "showMenu"));
    set(stage, "showMenu", num(1));
    EXPECT_EQ("true", get(stage, "showMenu"));
    // A number assigned to align is an ordinary property.
    set(stage, "align", num(3));
    EXPECT_EQ("3", get(stage, "align"));
}

TEST_F(MembersTest, SystemCodepageSharedObjectDataAndImeNames) {
    ScriptObject* sys = obj(CLASS_SYSTEM);
    EXPECT_EQ("false", get(sys, "useCodepage"));
    set(sys, "useCodepage", qv_scriptTrue());
    // Writing useCodepage sets the engine flag, which is what the read below reports.
    EXPECT_EQ(kScriptFlagUseCodepage, eng->flags & kScriptFlagUseCodepage);
    EXPECT_EQ("true", get(sys, "useCodepage"));

    ScriptObject* so = obj(CLASS_SHAREDOBJECT);
    ScriptValue d1 = qv_scriptGetMember(eng, so, "data");
    ASSERT_EQ(VT_OBJECT, qv_scriptValueType(eng, d1));
    // The data object is made on the first read and stored, so the second read gives the same
    // pointer.
    EXPECT_EQ(d1, qv_scriptGetMember(eng, so, "data")) << "made once, then read from the own table";

    ScriptObject* ime = obj(CLASS_IME);
    // IME constant names read as their own text, and names compare exactly, so "korean" is
    // undefined.
    EXPECT_EQ("KOREAN", get(ime, "KOREAN"));
    EXPECT_EQ("undefined", get(ime, "korean"));
}

TEST_F(MembersTest, ClipPropertyNamesFollowTheVersionRule) {
    FakeClip field;
    field.actor->characterType = 292;
    field.actor->placeSeq = field.actor->scriptSeq = 1;
    ScriptObject* tf = obj(CLASS_TEXTFIELD);
    tf->native = field.actor;
    // Which clip property a read reaches (the clip-property reader, or the player services'
    // property read beneath it).
    auto reached = [](int index) {
        return fake_count("getClipProperty " + std::to_string(index)) +
               fake_count("getProperty " + std::to_string(index));
    };
    struct Row {
        uint8_t version;
        const char* name;
        int index;  // -1: not a clip property, read undefined
    } rows[] = {
        {6, "TEXT", 60}, {7, "TEXT", -1}, {7, "text", 60}, {6, "_X", 0}, {7, "_X", 0}, {7, "_currentframe", -1},
    };
    for (const Row& r : rows) {
        setVersion(r.version);
        fake_reset();
        std::string v = get(tf, r.name);
        if (r.index < 0) {
            EXPECT_EQ("undefined", v) << int(r.version) << " " << r.name;
            // For names that are not clip properties, neither the clip-property reader nor the
            // services reader is called for the checked indices.
            EXPECT_EQ(0u, reached(4) + reached(60)) << r.name;
        } else {
            EXPECT_EQ(1u, reached(r.index)) << int(r.version) << " " << r.name;
        }
    }
    ScriptObject* root = obj(CLASS_MOVIECLIP);
    // The root gets the pinned count because the alias reads below return it and the loop never
    // releases those results.
    root->refCount = kScriptPinnedCount;
    eng->root = root;
    // All three alias names reach the engine's root object.
    for (const char* alias : {"_root", "_level0", "_flash0"}) EXPECT_EQ(root, qv_scriptGetMember(eng, tf, alias)) << alias;
    // Writes: an applying property goes to the clip, "menu" is stored as a property.
    fake_reset();
    setVersion(7);
    FakeClip sprite;
    sprite.actor->characterType = 294;
    ScriptObject* mc = obj(CLASS_MOVIECLIP);
    mc->native = sprite.actor;
    set(mc, "menu", num(1));
    EXPECT_EQ("1", describe(qv_scriptGetOwnProperty(eng, mc, "menu")));
    set(mc, "_x", num(4));
    // _x is taken by the clip's property writer, while "menu" above is kept as an ordinary own
    // property.
    EXPECT_EQ("undefined", describe(qv_scriptGetOwnProperty(eng, mc, "_x"))) << "taken by the clip, not stored";
    // The root is cleared so the engine no longer points at this test's object.
    eng->root = nullptr;
}

TEST_F(MembersTest, TransformReadsAndWritesTheClipsOwnRecords) {
    FakeClip clip;
    // Matrix a to d are in units of 1/65536 and tx and ty in 1/16, so a 65536 reads 1, d 131072
    // reads 2, and 160 and -32 read 10 and -2.
    clip.actor->matrix = Matrix16{65536, 0, 0, 131072, 160, -32};
    clip.actor->cxform = ColorXform{256, 128, 0, 256, 10, -20, 0, 0};
    ScriptObject* mc = obj(CLASS_MOVIECLIP);
    mc->native = clip.actor;
    // This takes an extra count on mc before it is stored as the Transform's native value.
    qv_scriptObjectRef(eng, mc);
    ScriptObject* t = obj(CLASS_TRANSFORM);
    t->native = mc;
    ScriptValue m = qv_scriptGetMember(eng, t, "matrix");
    ASSERT_EQ(VT_OBJECT, qv_scriptValueType(eng, m));
    ScriptObject* mo = static_cast<ScriptObject*>(m);
    EXPECT_EQ("1 0 0 2 10 -2", get(mo, "a") + " " + get(mo, "b") + " " + get(mo, "c") + " " + get(mo, "d") + " " +
                                    get(mo, "tx") + " " + get(mo, "ty"));
    ScriptValue c = qv_scriptGetMember(eng, t, "colorTransform");
    ScriptObject* co = static_cast<ScriptObject*>(c);
    // Multipliers are in 1/256, so a gMul of 128 reads 0.5; offsets read as they are stored.
    EXPECT_EQ("0.5 10 -20", get(co, "greenMultiplier") + " " + get(co, "redOffset") + " " + get(co, "greenOffset"));

    // Writing back: multipliers clamp to 0..256, offsets to -255..255; the change bits are set.
    set(co, "redMultiplier", num(2.0));
    set(co, "greenMultiplier", num(-1));
    set(co, "redOffset", num(300));
    set(co, "greenOffset", num(-300));
    // The flags are cleared so the check below sees only the bits this write sets.
    clip.actor->flags = 0;
    set(t, "colorTransform", co);
    // A redMultiplier of 2.0 is 512 in 1/256 units and clamps to 256, and a greenMultiplier of -1
    // clamps to 0.
    EXPECT_EQ(256, clip.actor->cxform.rMul);
    EXPECT_EQ(0, clip.actor->cxform.gMul);
    EXPECT_EQ(255, clip.actor->cxform.rAdd);
    EXPECT_EQ(-255, clip.actor->cxform.gAdd);
    EXPECT_EQ(0x8u, clip.actor->flags);
    set(mo, "tx", num(2.5));
    set(mo, "a", num(0.5));
    set(t, "matrix", mo);
    // A tx of 2.5 times 16 gives 40, and an a of 0.5 times 65536 gives 32768. The matrix write
    // adds 0x4 to the 0x8 that the color write set.
    EXPECT_EQ(40, clip.actor->matrix.tx);
    EXPECT_EQ(32768, clip.actor->matrix.a);
    EXPECT_EQ(0xCu, clip.actor->flags);
    // A value of the wrong class is an ordinary property; pixelBounds is read-only.
    set(t, "matrix", num(1));
    EXPECT_EQ("1", describe(qv_scriptGetOwnProperty(eng, t, "matrix")));
    // A Transform without a clip reads undefined.
    ScriptObject* lone = obj(CLASS_TRANSFORM);
    EXPECT_EQ("undefined", get(lone, "concatenatedMatrix"));
    // A kept Transform of a clip that was removed reads undefined (it never reads the clip).
    mc->classId = CLASS_REMOVED_CLIP;
    mc->native = nullptr;
    EXPECT_EQ("undefined", get(t, "concatenatedMatrix"));
}

TEST_F(MembersTest, ALoopingPrototypeChainEndsEveryWalk) {
    ScriptObject* a = obj(CLASS_OBJECT);
    ScriptObject* b = obj(CLASS_POINT);
    // a and b now point at each other. Reads, writes and the getter lookup must all stop instead
    // of looping.
    setProto(a, b);
    setProto(b, a);
    EXPECT_EQ("undefined", get(a, "missing"));
    set(a, "name", text("v"));
    EXPECT_EQ("v", get(a, "name"));
    EXPECT_EQ(0, qv_scriptCallGetter(eng, a, "missing"));
    // A function in __proto__ ends the read.
    ScriptObject* c = obj(CLASS_OBJECT);
    ScriptFunction* f = qv_scriptNewFunction(eng);
    // A function stored as __proto__ ends the walk, so the x in its own table is never reached.
    ASSERT_EQ(1, qv_scriptSetProperty(eng, c, "__proto__", f));
    ASSERT_EQ(1, qv_scriptSetTableProperty(eng, &f->props, "x", num(1)));
    EXPECT_EQ("undefined", get(c, "x"));
}

// ---- accessors ----

TEST_F(MembersTest, AddPropertyAccessorsStartACallExceptFromThemselves) {
    ScriptObject* o = obj(CLASS_OBJECT);
    ScriptFunction* getter = qv_scriptNewFunction(eng);
    ScriptFunction* setter = qv_scriptNewFunction(eng);
    ASSERT_EQ(1, qv_scriptAddProperty(eng, o, "p", getter, setter));
    ASSERT_EQ(1, qv_scriptCallGetter(eng, o, "p"));
    ASSERT_EQ(1u, g_fake.contexts.size());
    EXPECT_EQ(getter, g_fake.contexts[0]->function);
    EXPECT_EQ(kActionKindMethod, g_fake.contexts[0]->kind);
    // A getter's result is kept (discardResult 0) so it can serve as the value that was read.
    EXPECT_EQ(0, g_fake.contexts[0]->discardResult);

    ScriptValue v = num(8);
    ASSERT_EQ(1, qv_scriptCallSetter(eng, o, "p", v));
    ASSERT_EQ(2u, g_fake.contexts.size());
    EXPECT_EQ(setter, g_fake.contexts[1]->function);
    EXPECT_EQ(1, g_fake.contexts[1]->discardResult) << "a setter's return value is dropped";
    EXPECT_TRUE(qv_scriptIsNumber(eng, v)) << "the value stays the caller's";
    qv_scriptReleaseValue(eng, v);

    // Running inside the setter itself, the same name is a plain store.
    ActionContext running{};
    running.function = setter;
    running.swfVersion = 7;
    // Inside the running setter, the same property is stored plainly and answers 0, while the
    // getter is still called.
    eng->currentContext = &running;
    EXPECT_EQ(0, qv_scriptCallSetter(eng, o, "p", qv_scriptNull()));
    EXPECT_EQ(1, qv_scriptCallGetter(eng, o, "p"));
    eng->currentContext = nullptr;

    // An inheriting object finds the accessor on its prototype; a name without one gives 0.
    ScriptObject* child = obj(CLASS_OBJECT);
    setProto(child, o);
    EXPECT_EQ(1, qv_scriptCallGetter(eng, child, "p"));
    EXPECT_EQ(0, qv_scriptCallGetter(eng, child, "q"));
    ScriptValue n = num(1);
    // Only objects and functions are searched for accessors, so a number answers 0.
    EXPECT_EQ(0, qv_scriptCallGetter(eng, n, "p")) << "only objects and functions";
    qv_scriptReleaseValue(eng, n);
}

TEST_F(MembersTest, AccessorMethodsAreFoundByPrefixedNameEvenForLongNames) {
    ScriptObject* proto = obj(CLASS_OBJECT);
    ScriptObject* o = obj(CLASS_OBJECT);
    setProto(o, proto);
    std::string longName(200, 'n');
    ScriptFunction* longSetter = qv_scriptNewFunction(eng);
    ScriptFunction* getter = qv_scriptNewFunction(eng);
    // The name is 200 characters plus the "__set__" prefix, and the lookup must still find the
    // method on the prototype.
    ASSERT_EQ(1, qv_scriptSetProperty(eng, proto, ("__set__" + longName).c_str(), longSetter));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, proto, "__get__w", getter));
    ASSERT_EQ(1, qv_scriptCallSetter(eng, o, longName.c_str(), qv_scriptTrue()));
    EXPECT_EQ(longSetter, g_fake.contexts.back()->function);
    ASSERT_EQ(1, qv_scriptCallGetter(eng, o, "w"));
    EXPECT_EQ(getter, g_fake.contexts.back()->function);
    EXPECT_EQ(o, g_fake.contexts.back()->thisValue);
    // A __set__ method is not excluded when it is the running function: it calls itself again
    // (the run loop's depth limit ends such a chain).
    ActionContext running{};
    running.function = longSetter;
    eng->currentContext = &running;
    // Unlike addProperty accessors, a __set__ method that is already running is called again here.
    EXPECT_EQ(1, qv_scriptCallSetter(eng, o, longName.c_str(), qv_scriptTrue()));
    eng->currentContext = nullptr;
    // An own plain property of the target hides the methods.
    ASSERT_EQ(1, qv_scriptSetProperty(eng, o, "w", num(1)));
    // An own plain property on the target hides the prefixed methods on the prototype, so the
    // getter is not called.
    EXPECT_EQ(0, qv_scriptCallGetter(eng, o, "w"));
    // A MovieClip target is called with its clip; a function target as a static call.
    FakeClip clip;
    ScriptObject* mc = obj(CLASS_MOVIECLIP);
    mc->native = clip.actor;
    setProto(mc, proto);
    ASSERT_EQ(1, qv_scriptCallGetter(eng, mc, "w"));
    // A MovieClip target is queued as a clip method, and a function target below is queued as a
    // static call.
    EXPECT_EQ(kActionKindClipMethod, g_fake.contexts.back()->kind);
    ScriptFunction* fn = qv_scriptNewFunction(eng);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, proto, "__get__z", getter));
    // The function's own table gets the prototype, so the getter lookup finds __get__z through it.
    ASSERT_EQ(1, qv_scriptSetTableProperty(eng, &fn->props, "__proto__", proto));
    ASSERT_EQ(1, qv_scriptCallGetter(eng, fn, "z"));
    EXPECT_EQ(kActionKindStatic, g_fake.contexts.back()->kind);
}

TEST_F(MembersTest, StoresOnAClipObjectGoToItsOwnTable) {
    ScriptObject* root = obj(CLASS_MOVIECLIP);
    eng->root = root;
    FakeClip clip;
    ScriptObject* mc = obj(CLASS_MOVIECLIP);
    clip.setObject(mc);
    // A null actor stores the property on the engine's root.
    ASSERT_EQ(1, qv_scriptSetClipObjectProperty(eng, nullptr, "r", num(1)));
    // The clip's object was attached with setObject, so the store reaches mc's own table without
    // any native setter.
    ASSERT_EQ(1, qv_scriptSetClipObjectProperty(eng, clip.actor, "_x", num(2)));
    EXPECT_EQ("1", describe(qv_scriptGetOwnProperty(eng, root, "r")));
    EXPECT_EQ("2", describe(qv_scriptGetOwnProperty(eng, mc, "_x"))) << "a plain store, no native setter";
    eng->root = nullptr;
}

}  // namespace
