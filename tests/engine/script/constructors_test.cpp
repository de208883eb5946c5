// Built-in construction from the constructor arguments, and the names for..in visits.
#include <string>
#include <vector>

#include "fake_log.h"
#include "qv_knl_memory.h"
#include "qv_scriptBitmap.h"
#include "qv_scriptNative.h"
#include "script_fakes.h"

namespace {

class ConstructorsTest : public ScriptTest {
protected:
    // Each test starts from a fresh engine with the global objects built, and fake_reset clears
    // the shared fake host state (such as g_fake.clips) that a previous test may have filled.
    void SetUp() override {
        ScriptTest::SetUp();
        makeGlobals();
        fake_reset();
    }
    // Constructs an instance of the class with the arguments (released afterwards).
    ScriptObject* make(int32_t classId, std::vector<ScriptValue> args, int expect = 1) {
        // The object is made first and then handed to qv_scriptConstructBuiltin, which fills in
        // its built-in state from the arguments. A result of 1 means built-in construction ran and
        // stored the object itself in out. Callers that expect another result pass it as expect,
        // and then out is not checked.
        ScriptObject* o = qv_scriptNewObject(eng, classId);
        ScriptValue out = nullptr;
        EXPECT_EQ(expect, qv_scriptConstructBuiltin(eng, o, static_cast<uint32_t>(args.size()), args.data(), &out));
        if (expect == 1) {
            EXPECT_EQ(o, out);
        }
        // The test drops its own holds on the arguments once construction is done. The object is
        // returned without being released, so later checks can read it.
        for (ScriptValue a : args) qv_scriptReleaseValue(eng, a);
        return o;
    }
    std::string own(ScriptObject* o, const char* name) {
        ScriptValue v = qv_scriptGetOwnProperty(eng, o, name);
        // Maps a property to a short token for string comparison: "-" for undefined (absent or
        // stored undefined), "null" and "object" for those types, and the converted text for
        // anything else. Numbers therefore read like 1 or 2.5.
        switch (qv_scriptValueType(eng, v)) {
            case VT_UNDEFINED:
                return "-";
            case VT_NULL:
                return "null";
            case VT_OBJECT:
                return "object";
            default:
                return str(v);
        }
    }
    std::string owns(ScriptObject* o, std::vector<const char*> names) {
        std::string s;
        // Joins the tokens with single spaces. For example, a has 1 and b absent gives "1 -".
        for (const char* n : names) s += (s.empty() ? "" : " ") + own(o, n);
        return s;
    }
    // Enumerates a value and gives the names in the order a loop pops them.
    std::vector<std::string> names(ScriptValue v) {
        // qv_scriptListNativeProperties pushes the names onto the engine stack. Popping only down
        // to the earlier count keeps anything already on the stack untouched. The first name
        // popped is the last one pushed.
        uint32_t before = eng->stackCount;
        EXPECT_EQ(1, qv_scriptListNativeProperties(eng, v));
        std::vector<std::string> out;
        while (eng->stackCount > before) {
            ScriptValue t = qv_scriptStackPop(eng);
            out.push_back(str(t));
            qv_scriptReleaseValue(eng, t);
        }
        return out;
    }
    // Reverses the popped list back into the order the names were pushed.
    std::vector<std::string> inOrder(std::vector<std::string> popped) { return {popped.rbegin(), popped.rend()}; }
};

TEST_F(ConstructorsTest, ArrayArgumentsGiveALengthOrElements) {
    // A single number argument sets the array length (held in value) without creating any
    // elements.
    ScriptObject* a = make(CLASS_ARRAY, {num(3)});
    EXPECT_EQ(3, a->value);
    EXPECT_EQ("-", own(a, "0"));
    // A negative or fractional single number still gives length 0 here, not an error.
    a = make(CLASS_ARRAY, {num(-2.5)});
    EXPECT_EQ(0, a->value);
    // A single text argument is an element, not a length: the text "3" gives one element, "3", at
    // index 0.
    a = make(CLASS_ARRAY, {text("3")});
    EXPECT_EQ(1, a->value);
    EXPECT_EQ("3", own(a, "0"));
    a = make(CLASS_ARRAY, {num(1), text("b"), qv_scriptTrue()});
    EXPECT_EQ(3, a->value);
    EXPECT_EQ("1 b true", owns(a, {"0", "1", "2"}));
    a = make(CLASS_ARRAY, {});
    EXPECT_EQ(0, a->value);
}

TEST_F(ConstructorsTest, ValueClassesKeepTheirNativeState) {
    ScriptObject* s = make(CLASS_STRING, {num(12.5)});
    // The String class keeps its text in native. 12.5 becomes "12.5", whose length property is 4.
    EXPECT_STREQ("12.5", static_cast<const char*>(s->native));
    EXPECT_EQ("4", own(s, "length"));
    s = make(CLASS_STRING, {});
    EXPECT_STREQ("", static_cast<const char*>(s->native));
    EXPECT_EQ(7.5, make(CLASS_NUMBER, {text("7.5")})->value);
    EXPECT_EQ(0, make(CLASS_NUMBER, {})->value);
    // With no arguments, a Sound starts with value -1, while a Number starts at 0.
    EXPECT_EQ(-1, make(CLASS_SOUND, {})->value);
    EXPECT_EQ("true", own(make(CLASS_BOOLEAN, {num(2)}), "value"));
    EXPECT_EQ("false", own(make(CLASS_BOOLEAN, {}), "value"));
    // With a non-text argument, the message stays "Error" rather than taking the number's text.
    EXPECT_EQ("Error oops", owns(make(CLASS_ERROR, {text("oops")}), {"name", "message"}));
    EXPECT_EQ("Error", own(make(CLASS_ERROR, {num(1)}), "message"));
    EXPECT_EQ("application/x-www-form-urlencoded", own(make(CLASS_LOADVARS, {}), "contentType"));
    ScriptObject* loader = make(CLASS_MOVIECLIPLOADER, {});
    EXPECT_NE(nullptr, loader->native);
    // A null out and no arguments are passed here because the expected result is 0, meaning
    // nothing was constructed.
    EXPECT_EQ(0, qv_scriptConstructBuiltin(eng, qv_scriptNewObject(eng, 200), 0, nullptr, nullptr))
        << "a class without built-in state is made like a script class";
}

TEST_F(ConstructorsTest, DateArgumentsByCountAndKind) {
    // An offset of -9 hours stands for nine hours east. Local fields are turned into a time value
    // by subtracting nine hours, as the expected values below do.
    eng->timeZoneOffset = -9 * 3600000.0;
    // A two-digit year is read as 19xx, so 99 with month 0 gives 1 January 1999, local midnight.
    ScriptObject* d = make(CLASS_DATE, {num(99), num(0)});
    EXPECT_EQ(qv_scriptDateMakeDate(1999, 0, 1, 0, 0, 0, 0) - 9 * 3600000.0, d->value);
    // Year 100 is not mapped to 19xx. Reading the year back from local time gives 100.
    d = make(CLASS_DATE, {num(100), num(0)});
    EXPECT_EQ(100, qv_scriptDateYearFromTime(d->value - eng->timeZoneOffset));
    d = make(CLASS_DATE, {text("1234")});
    EXPECT_EQ(1234, d->value) << "one text is a time value, not parsed as a date";
    // Eight arguments are given, but only the first seven (year through milliseconds) shape the
    // date. The eighth does not change the result.
    d = make(CLASS_DATE, {num(2000), num(1), num(3), num(4), num(5), num(6), num(7), num(8)});
    EXPECT_EQ(qv_scriptDateMakeDate(2000, 1, 3, 4, 5, 6, 7) - 9 * 3600000.0, d->value);
    // The count stops at the first argument that is neither a number nor a text.
    d = make(CLASS_DATE, {num(5000), qv_scriptTrue(), num(3)});
    EXPECT_EQ(5000, d->value);
    d = make(CLASS_DATE, {});
    EXPECT_EQ(0, d->value) << "the host clock, which the test host keeps at 1970";
}

TEST_F(ConstructorsTest, GeometryObjectsGetTheGivenNumbersOnly) {
    // With no arguments, a Matrix is the identity: a=1, d=1 and the rest 0.
    EXPECT_EQ("1 0 0 1 0 0", owns(make(CLASS_MATRIX, {}), {"a", "b", "c", "d", "tx", "ty"}));
    // Given arguments fill a and b in order. The text "3" is stored as given, and the untouched
    // fields c, d, tx and ty are left absent rather than defaulted.
    EXPECT_EQ("2 3 - - - -", owns(make(CLASS_MATRIX, {num(2), text("3")}), {"a", "b", "c", "d", "tx", "ty"}));
    // Four arguments are not enough for a ColorTransform, so all eight fields take their defaults:
    // multipliers 1, offsets 0.
    EXPECT_EQ("1 1 1 1 0 0 0 0",
              owns(make(CLASS_COLORTRANSFORM, {num(5), num(5), num(5), num(5)}),
                   {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier", "redOffset",
                    "greenOffset", "blueOffset", "alphaOffset"}));
    EXPECT_EQ("1 2 3 4 5 6 7 8",
              owns(make(CLASS_COLORTRANSFORM, {num(1), num(2), num(3), num(4), num(5), num(6), num(7), num(8)}),
                   {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier", "redOffset",
                    "greenOffset", "blueOffset", "alphaOffset"}));
    EXPECT_EQ("0 0 0", owns(make(CLASS_POINT, {}), {"length", "x", "y"}));
    EXPECT_EQ("- 4 -", owns(make(CLASS_POINT, {num(4)}), {"length", "x", "y"}));
    // length is computed from the given x and y: sqrt(3*3 + 4*4) = 5.
    ScriptObject* p = make(CLASS_POINT, {num(3), num(4)});
    EXPECT_EQ("5 3 4", owns(p, {"length", "x", "y"}));
    // The oldest slot is followed by x, so x is stored before length and y.
    EXPECT_STREQ("x", p->props.oldest->newer->name) << "x, then length, then y";
    EXPECT_EQ("0 0 0 0", owns(make(CLASS_RECTANGLE, {}), {"x", "y", "width", "height"}));
    // Three arguments fill x, y and width, leaving height absent.
    EXPECT_EQ("1 2 3 -", owns(make(CLASS_RECTANGLE, {num(1), num(2), num(3)}), {"x", "y", "width", "height"}));
}

TEST_F(ConstructorsTest, TransformColorAndBitmapDataTakeTheirTargets) {
    FakeClip clip;
    clip.path = "_level0.c";
    g_fake.clips = {&clip};
    ScriptObject* mc = qv_scriptNewObject(eng, CLASS_MOVIECLIP);
    // Pinned so that reference counting during the test does not free the clip's object while the
    // fake clip still refers to it.
    mc->refCount = kScriptPinnedCount;
    mc->native = clip.actor;
    clip.setObject(mc);
    // A Transform built from a clip object keeps that clip's actor. A number argument leaves it
    // with no target.
    EXPECT_EQ(clip.actor, qv_scriptTransformClip(make(CLASS_TRANSFORM, {mc})));
    EXPECT_EQ(nullptr, make(CLASS_TRANSFORM, {num(1)})->native);

    // A Color made without arguments has no target property.
    EXPECT_EQ("-", own(make(CLASS_COLOR, {}), "target"));
    EXPECT_EQ("object", own(make(CLASS_COLOR, {mc}), "target"));
    // A text target is whatever clip the target-path resolver gives for it.
    ScriptObject* byPath = make(CLASS_COLOR, {text("_level0.c")});
    Actor* resolved = nullptr;
    // The expected value comes from the same resolver the constructor uses. It is either the
    // resolved clip's object or undefined when resolution fails.
    ScriptValue expected = qv_scriptResolveTargetClip(eng, "_level0.c", &resolved)
                               ? static_cast<ScriptValue>(qv_scriptGetClipObject(eng, resolved))
                               : qv_scriptUndefined();
    EXPECT_EQ(expected, qv_scriptGetOwnProperty(eng, byPath, "target"));
    ScriptObject* none = make(CLASS_COLOR, {text("nowhere")});
    // An unresolvable path still creates the target slot, holding undefined.
    ASSERT_NE(nullptr, vhashtable_Lookup(&none->props, "target"));
    EXPECT_EQ("-", own(none, "target"));

    // This argument pair is expected to make construction return -1.
    make(CLASS_BITMAPDATA, {num(2881), num(10)}, -1);
    EXPECT_EQ(nullptr, make(CLASS_BITMAPDATA, {num(20)})->native) << "one argument: no bitmap";
    // The fractional height 10.7 becomes 10.
    ScriptObject* b = make(CLASS_BITMAPDATA, {num(20), num(10.7)});
    ASSERT_NE(nullptr, b->native);
    const auto* buffer = static_cast<const BitmapBuffer*>(b->native);
    EXPECT_EQ(20, buffer->record.width);
    EXPECT_EQ(10, buffer->record.height);
    EXPECT_EQ(1, buffer->record.hasAlpha) << "transparent and white without the last two arguments";
    // Pixel (19, 9) is the bottom-right corner of the 20 by 10 bitmap.
    EXPECT_EQ(0xFFF8FCF8u, qv_bitmapGetPixel32(buffer, 19, 9)) << "white after RGB565";
    // Only the value true itself is transparent; -1 is opaque white.
    b = make(CLASS_BITMAPDATA, {num(2), num(3), text("true"), num(-1)});
    ASSERT_NE(nullptr, b->native);
    buffer = static_cast<const BitmapBuffer*>(b->native);
    EXPECT_EQ(0, buffer->record.hasAlpha);
    EXPECT_EQ(0xFFF8FCF8u, qv_bitmapGetPixel32(buffer, 1, 2));
    // Detaches the fake actor from the pinned object before the FakeClip on the stack goes away.
    mc->native = nullptr;
}

TEST_F(ConstructorsTest, TextFormatArgumentsAreConvertedOrNull) {
    const std::vector<const char*> all = {"align", "blockIndent", "bold", "bullet", "color", "font", "indent", "italic",
                                          "leading", "leftMargin", "rightMargin", "size", "tabStops", "target",
                                          "underline", "url"};
    // The arguments fill font, size, color, bold and italic. The text "12" is not taken as a size,
    // so size stays null. num(1) becomes bold true, and color keeps 255.
    ScriptObject* f = make(CLASS_TEXTFORMAT, {text("Arial"), text("12"), num(255), num(1), qv_scriptFalse()});
    EXPECT_EQ("null null true null 255 Arial null false null null null null null null null null", owns(f, all));
    std::vector<std::string> order;
    // Walks the slots from oldest to newest to see the order in which the constructor stored them.
    for (PropertySlot* s = f->props.oldest; s; s = s->newer) order.push_back(s->name);
    EXPECT_EQ("align", order[1]) << "stored after __proto__, in the fixed order";
    EXPECT_EQ("url", order.back());
    // An empty font text is stored as null, not as an empty string.
    f = make(CLASS_TEXTFORMAT, {text("")});
    EXPECT_EQ("null", own(f, "font"));
    std::vector<ScriptValue> fourteen;
    for (int i = 0; i < 14; ++i) fourteen.push_back(num(i));
    // Even with fourteen numeric arguments, font, size and leading read null.
    f = make(CLASS_TEXTFORMAT, fourteen);
    EXPECT_EQ("null null null", owns(f, {"font", "size", "leading"}));
}

TEST_F(ConstructorsTest, EnumerationListsByClass) {
    ScriptObject* tf = qv_scriptNewObject(eng, CLASS_TEXTFIELD);
    // A script-set property is added to show that a TextField lists only its fixed field names,
    // and "mine" is left out.
    ASSERT_EQ(1, qv_scriptSetProperty(eng, tf, "mine", num(1)));
    std::vector<std::string> n = names(tf);
    ASSERT_EQ(35u, n.size()) << "the field names only";
    EXPECT_EQ("styleSheet", n.front()) << "pushed last to first, so the first is popped first";
    EXPECT_EQ("gridFitType", n.back());
    EXPECT_EQ(20u, names(qv_scriptNewObject(eng, CLASS_TEXTFORMAT)).size());
    EXPECT_EQ((std::vector<std::string>{"tabIndex", "blendMode", "cacheAsBitmap", "filters", "scale9Grid", "getDepth",
                                        "enabled", "useHandCursor"}),
              names(qv_scriptNewObject(eng, CLASS_BUTTON)));

    // An Array: own names without the hidden ones, then its prototype's.
    ScriptObject* proto = qv_scriptNewObject(eng, CLASS_OBJECT);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, proto, "inherited", num(1)));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, proto, "callee", num(1)));
    ScriptObject* a = qv_scriptNewObject(eng, CLASS_ARRAY);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, a, "__proto__", proto));
    // Of the array's own names, "callee" and "prototype" are hidden and "__proto__" is not listed.
    // The prototype's "callee" is listed, because hiding applies per object by its class.
    for (const char* k : {"0", "callee", "prototype", "1", "inherited"}) ASSERT_EQ(1, qv_scriptSetProperty(eng, a, k, num(1)));
    EXPECT_EQ((std::vector<std::string>{"0", "1", "inherited", "inherited", "callee"}), inOrder(names(a)))
        << "a name on both the object and its prototype is listed twice; each link by its own kind";

    // Another object: accessor names first, then own names ("callee" included), then the chain
    // (a prototype's accessor names too).
    ASSERT_EQ(1, qv_scriptAddProperty(eng, proto, "protoAcc", qv_scriptUndefined(), qv_scriptUndefined()));
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, o, "__proto__", proto));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, o, "callee", num(1)));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, o, "__constructor__", num(1)));
    ASSERT_EQ(1, qv_scriptAddProperty(eng, o, "acc", qv_scriptUndefined(), qv_scriptUndefined()));
    // On a plain object, "__constructor__" and "__proto__" are left out but "callee" is kept.
    // Accessor names of the object and of its prototype come before that object's plain names.
    EXPECT_EQ((std::vector<std::string>{"acc", "callee", "protoAcc", "inherited", "callee"}), inOrder(names(o)));

    // A function lists its own table; a looping chain ends.
    ScriptFunction* f = qv_scriptNewFunction(eng);
    ASSERT_EQ(1, qv_scriptSetTableProperty(eng, &f->props, "fn", num(1)));
    // The function's "prototype" slot is not listed; only "fn" is.
    ASSERT_EQ(1, qv_scriptSetTableProperty(eng, &f->props, "prototype", proto));
    EXPECT_EQ((std::vector<std::string>{"fn"}), inOrder(names(f)));
    // proto and o now point at each other. Listing must still end, and it yields more than the
    // three names of one pass.
    ASSERT_EQ(1, qv_scriptSetProperty(eng, proto, "__proto__", o));
    EXPECT_GT(names(o).size(), 3u);
    // Values that are neither objects nor functions list nothing.
    EXPECT_TRUE(names(qv_scriptUndefined()).empty());
}

}  // namespace
