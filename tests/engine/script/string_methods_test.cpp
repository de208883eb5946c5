// String methods on texts in both text modes (UTF-8 and the double-byte code page),
// fromCharCode, method-name rules and the String.prototype fallback.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qv_scriptNative.h"
#include "script_fakes.h"

namespace {

// An argument made fresh for each call (the handler does not take the arguments over).
using Arg = std::function<ScriptValue(ScriptTest&)>;

class StringMethodsTest : public ScriptTest {
protected:
    Arg T(const std::string& s) {
        return [this, s](ScriptTest&) { return text(s.c_str()); };
    }
    Arg N(double d) {
        return [this, d](ScriptTest&) { return num(d); };
    }
    Arg U() {
        return [](ScriptTest&) { return qv_scriptUndefined(); };
    }
    Arg C(ScriptValue constant) {
        return [constant](ScriptTest&) { return constant; };
    }
    Arg B(bool b) {
        return [b](ScriptTest&) { return qv_scriptBool(b); };
    }

    // The result in a readable form: "text" quoted, numbers bare, arrays as [a|b] with an
    // empty element as _, and "->3" for a method the handler does not know.
    std::string describe(ScriptValue v) {
        switch (qv_scriptValueType(eng, v)) {
            case VT_TEXT:
                return "\"" + std::string(static_cast<const char*>(v)) + "\"";
            case VT_UNDEFINED:
                return "undefined";
            case VT_NAN:
                return "NaN";
            case VT_OBJECT: {
                auto* o = static_cast<ScriptObject*>(v);
                if (o->classId != CLASS_ARRAY) return "object";
                std::string s = "[";
                for (uint32_t i = 0; i < static_cast<uint32_t>(o->value); ++i) {
                    if (i) s += "|";
                    std::string name = std::to_string(i);
                    ScriptValue e = qv_scriptGetOwnProperty(eng, o, name.c_str());
                    const char* t = qv_scriptValueType(eng, e) == VT_TEXT ? static_cast<const char*>(e) : "?";
                    s += t[0] ? t : "_";
                }
                return s + "]";
            }
            default:
                return str(v);
        }
    }

    std::string call(const std::string& subject, const char* name, const std::vector<Arg>& argMakers) {
        std::vector<ScriptValue> args;
        for (const Arg& a : argMakers) args.push_back(a(*this));
        ScriptValue out = qv_scriptUndefined();
        NativeCallResult r = qv_scriptCallStringMethod(eng, subject.c_str(), name, static_cast<uint32_t>(args.size()),
                                                       args.data(), &out);
        for (ScriptValue a : args) qv_scriptReleaseValue(eng, a);
        if (r != NATIVE_DONE) return "->" + std::to_string(r);
        std::string d = describe(out);
        qv_scriptReleaseValue(eng, out);
        return d;
    }

    std::string fromCharCode(const std::vector<Arg>& argMakers, const char* name = "fromCharCode") {
        std::vector<ScriptValue> args;
        for (const Arg& a : argMakers) args.push_back(a(*this));
        ScriptValue out = qv_scriptUndefined();
        NativeCallResult r =
            qv_scriptCallStringStaticMethod(eng, nullptr, name, static_cast<uint32_t>(args.size()), args.data(), &out);
        for (ScriptValue a : args) qv_scriptReleaseValue(eng, a);
        if (r != NATIVE_DONE) return "->" + std::to_string(r);
        std::string d = describe(out);
        qv_scriptReleaseValue(eng, out);
        return d;
    }

    struct Row {
        const char* subject;
        const char* method;
        std::vector<Arg> args;
        const char* expected;
    };
    void runTable(const std::vector<Row>& rows) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.subject) + "." + r.method + " #" + std::to_string(&r - rows.data()));
            EXPECT_EQ(r.expected, call(r.subject, r.method, r.args));
        }
    }
};

TEST_F(StringMethodsTest, AsciiMethodTable) {
    setVersion(7);
    runTable({
        // charAt / charCodeAt: out of range gives the empty text / NaN; positions saturate.
        {"hello", "charAt", {}, "\"h\""},
        {"hello", "charAt", {N(4)}, "\"o\""},
        {"hello", "charAt", {N(5)}, "\"\""},
        {"hello", "charAt", {N(-1)}, "\"\""},
        {"hello", "charAt", {N(1e10)}, "\"\""},
        {"hello", "charAt", {N(1.9)}, "\"e\""},
        {"hello", "charAt", {T("x")}, "\"h\""},
        {"hello", "charCodeAt", {}, "104"},
        {"hello", "charCodeAt", {N(5)}, "NaN"},
        {"", "charCodeAt", {}, "NaN"},
        // concat: no argument gives undefined; arguments are converted to text.
        {"hello", "concat", {}, "undefined"},
        {"hello", "concat", {N(1), B(true), T("x")}, "\"hello1truex\""},
        // indexOf: records are not searched; start clamps at 0; past the end -1.
        {"a1", "indexOf", {N(1)}, "-1"},
        {"a1", "indexOf", {T("1")}, "1"},
        {"abc", "indexOf", {}, "-1"},
        {"abc", "indexOf", {T(""), N(2)}, "2"},
        {"abc", "indexOf", {T(""), N(3)}, "-1"},
        {"abcabc", "indexOf", {T("c"), N(-5)}, "2"},
        {"abcabc", "indexOf", {T("c"), N(3)}, "5"},
        {"abcabc", "indexOf", {T("x")}, "-1"},
        // lastIndexOf: the match must end at or before character start.
        {"abcabc", "lastIndexOf", {T("abc")}, "3"},
        {"abcabc", "lastIndexOf", {T("abc"), N(3)}, "0"},
        {"abcabc", "lastIndexOf", {T("abc"), N(1)}, "-1"},
        {"abcabc", "lastIndexOf", {T("abc"), N(-1)}, "-1"},
        {"abcabc", "lastIndexOf", {T("c"), N(100)}, "5"},
        {"abc", "lastIndexOf", {T(""), N(2)}, "2"},
        {"a1", "lastIndexOf", {N(1)}, "1"},
        {"abc", "lastIndexOf", {}, "-1"},
        {"abc", "lastIndexOf", {U()}, "-1"},
        // slice: negatives from the end; an empty or reversed range is the empty text.
        {"hello", "slice", {}, "undefined"},
        {"hello", "slice", {N(1), N(-1)}, "\"ell\""},
        {"hello", "slice", {N(-3)}, "\"llo\""},
        {"hello", "slice", {N(3), N(1)}, "\"\""},
        {"hello", "slice", {N(-100), N(2)}, "\"he\""},
        {"hello", "slice", {N(2), N(1e12)}, "\"llo\""},
        // substr: negative start from the end, negative length from the count.
        {"hello", "substr", {}, "undefined"},
        {"hello", "substr", {N(-2)}, "\"lo\""},
        {"hello", "substr", {N(1), N(-1)}, "\"ello\""},
        {"hello", "substr", {N(1), N(2)}, "\"el\""},
        {"hello", "substr", {N(10)}, "\"\""},
        {"hello", "substr", {N(-10), N(2)}, "\"he\""},
        {"hello", "substr", {N(1), N(-9)}, "\"\""},
        {"hello", "substr", {N(-2147483648.0), N(-2147483648.0)}, "\"\""},
        // substring: clamped and exchanged.
        {"hello", "substring", {}, "undefined"},
        {"hello", "substring", {N(3), N(1)}, "\"el\""},
        {"hello", "substring", {N(-5), N(2)}, "\"he\""},
        {"hello", "substring", {N(2), N(2)}, "\"\""},
        {"hello", "substring", {N(1)}, "\"ello\""},
        // An undefined optional position takes its default; null counts as 0.
        {"hello", "substring", {N(3), U()}, "\"lo\""},
        {"hello", "substring", {N(3), C(qv_scriptNull())}, "\"hel\""},
        {"hello", "slice", {U(), U()}, "\"hello\""},
        {"hello", "substr", {N(3), U()}, "\"lo\""},
        {"abcabc", "lastIndexOf", {T("abc"), U()}, "3"},
        {"a,b", "split", {T(","), U()}, "[]"},  // the split limit is read as given
        // case changes touch ASCII letters only.
        {"MiXeD 1!", "toUpperCase", {}, "\"MIXED 1!\""},
        {"MiXeD 1!", "toLowerCase", {}, "\"mixed 1!\""},
        {"same", "toString", {}, "\"same\""},
        {"same", "valueOf", {}, "\"same\""},
    });
}

TEST_F(StringMethodsTest, SplitTable) {
    setVersion(7);
    runTable({
        {"a,b,c", "split", {T(",")}, "[a|b|c]"},
        {"a,b,c", "split", {T(","), N(2)}, "[a|b]"},
        {"a,b,c", "split", {T(","), N(1)}, "[a]"},
        {"a,b,c", "split", {T(","), N(3)}, "[a|b|c]"},
        {"a,b,c", "split", {T(","), N(0)}, "[]"},
        {"a,b,c", "split", {T(","), N(-2147483648.0)}, "[]"},
        {"a,b,c", "split", {T(","), N(1e12)}, "[a|b|c]"},
        {"a,b,", "split", {T(",")}, "[a|b|_]"},
        {",a", "split", {T(",")}, "[_|a]"},
        {"a,,b", "split", {T(",")}, "[a|_|b]"},
        {"a, b, c", "split", {T(", ")}, "[a|b|c]"},
        {"a,b,c", "split", {}, "[a,b,c]"},
        {"a,b,c", "split", {U()}, "undefined"},
        {"a,b,c", "split", {N(1)}, "undefined"},
        {"", "split", {T(",")}, "[_]"},
        {"", "split", {T("")}, "[_]"},
        {"abc", "split", {T("")}, "[a|b|c]"},
        {"abc", "split", {T(""), N(2)}, "[a|b]"},
        // three arguments: the limit is the text's byte length
        {"a,b,c", "split", {T(","), N(1), N(1)}, "[a|b|c]"},
    });
}

TEST_F(StringMethodsTest, HangulInUtf8Mode) {
    eng->utf8 = 1;
    setVersion(6);
    const std::string ga = "\xEA\xB0\x80", na = "\xEB\x82\x98", da = "\xEB\x8B\xA4";
    const std::string t = ga + na + da;
    runTable({
        {t.c_str(), "lastIndexOf", {U()}, "3"},  // the count in SWF 6
        {t.c_str(), "charAt", {N(1)}, ("\"" + na + "\"").c_str()},
        {t.c_str(), "charAt", {N(3)}, "\"\""},
        {t.c_str(), "charCodeAt", {N(1)}, "45208"},
        {t.c_str(), "indexOf", {T(da)}, "2"},
        {t.c_str(), "indexOf", {T(na), N(2)}, "-1"},
        {t.c_str(), "lastIndexOf", {T(da)}, "2"},
        {t.c_str(), "lastIndexOf", {T(na + da), N(2)}, "1"},
        {t.c_str(), "substr", {N(-2)}, ("\"" + na + da + "\"").c_str()},
        {t.c_str(), "slice", {N(1), N(2)}, ("\"" + na + "\"").c_str()},
        {t.c_str(), "substring", {N(2), N(0)}, ("\"" + ga + na + "\"").c_str()},
        {t.c_str(), "split", {T(na)}, ("[" + ga + "|" + da + "]").c_str()},
        {t.c_str(), "split", {T("")}, ("[" + ga + "|" + na + "|" + da + "]").c_str()},
        // A 3-byte character takes two more from the limit.
        {t.c_str(), "split", {T(""), N(2)}, ("[" + ga + "]").c_str()},
        {("a" + ga + "b").c_str(), "toUpperCase", {}, ("\"A" + ga + "B\"").c_str()},
        {("x" + na).c_str(), "concat", {T(da)}, ("\"x" + na + da + "\"").c_str()},
    });
}

TEST_F(StringMethodsTest, HangulInDoubleByteMode) {
    eng->utf8 = 0;
    setVersion(5);
    const std::string ga = "\xB0\xA1", na = "\xB3\xAA", da = "\xB4\xD9";
    const std::string t = ga + na + da;
    runTable({
        {t.c_str(), "lastIndexOf", {U()}, "3"},
        {t.c_str(), "charAt", {N(1)}, ("\"" + na + "\"").c_str()},
        {t.c_str(), "charCodeAt", {N(1)}, "45994"},
        {t.c_str(), "indexOf", {T(da)}, "2"},
        {t.c_str(), "lastIndexOf", {T(da)}, "2"},
        {t.c_str(), "substr", {N(-2)}, ("\"" + na + da + "\"").c_str()},
        {t.c_str(), "slice", {N(0), N(-1)}, ("\"" + ga + na + "\"").c_str()},
        // Below SWF 6 an empty separator cuts single bytes.
        {ga.c_str(), "split", {T("")}, "[\xB0|\xA1]"},
        // A code-page character whose trail byte is a letter keeps it.
        {"x\x81" "ay\x81" "A", "toUpperCase", {}, "\"X\x81" "aY\x81" "A\""},
        {"x\x81" "ay\x81" "A", "toLowerCase", {}, "\"x\x81" "ay\x81" "A\""},
        // 0xE0 and above lead two bytes here, not three.
        {"\xE0\xA1z", "indexOf", {T("z")}, "1"},
    });
}

// Loaded or made-up text can end in a lead byte: nothing steps over the terminator
// (the sanitizer sees an overrun; the texts fill their 4-byte blocks exactly).
TEST_F(StringMethodsTest, LoneLeadByteBeforeTheEndStaysInsideTheText) {
    for (uint8_t utf8 : {1, 0}) {
        eng->utf8 = utf8;
        setVersion(utf8 ? 7 : 5);
        SCOPED_TRACE(utf8 ? "utf8" : "double-byte");
        runTable({
            {"ab\xE0", "charAt", {N(2)}, "\"\xE0\""},
            {"ab\xE0", "charAt", {N(3)}, "\"\""},
            {"ab\xE0", "substring", {N(1), N(9)}, "\"b\xE0\""},
            {"ab\xE0", "slice", {N(-1)}, "\"\xE0\""},
            {"ab\xE0", "substr", {N(2), N(5)}, "\"\xE0\""},
            {"ab\xE0", "indexOf", {T("\xE0")}, "2"},
            {"ab\xE0", "lastIndexOf", {T("\xE0")}, "2"},
            {"ab\xE0", "toUpperCase", {}, "\"AB\xE0\""},
            {"abcdef\xC3", "split", {T("")}, "[a|b|c|d|e|f|\xC3]"},
        });
        EXPECT_EQ(utf8 ? "0" : "57344", call("ab\xE0", "charCodeAt", {N(2)}));
    }
}

TEST_F(StringMethodsTest, NamesFoldCaseUpToVersion6AndCompareExactlyFrom7) {
    setVersion(7);
    // No running context (the base context is current): names fold case.
    EXPECT_EQ("\"E\"", call("e", "TOUPPERCASE", {}));
    ActionContext* base = eng->currentContext;
    ActionContext ctx{};
    ctx.swfVersion = 6;
    eng->currentContext = &ctx;
    EXPECT_EQ("\"e\"", call("hello", "CharAt", {N(1)}));
    ctx.swfVersion = 7;
    EXPECT_EQ("->3", call("hello", "CharAt", {N(1)}));
    EXPECT_EQ("\"e\"", call("hello", "charAt", {N(1)}));
    EXPECT_EQ("->3", call("hello", "noSuchMethod", {}));
    eng->currentContext = base;
}

// A text that concat builds counts toward the running script's action limit: one action for
// every whole 256 bytes, on the running context and on its call root. A short text counts
// nothing, nor does any text when no script runs, and a counter past the limit does not wrap.
TEST_F(StringMethodsTest, ConcatCountsALongTextTowardTheActionLimit) {
    ActionContext* base = eng->currentContext;
    const uint32_t baseCount = base != nullptr ? base->actionCounter : 0;
    const std::string half(600, 'a');
    const std::string expected = "\"" + half + std::string(423, 'b') + "\"";
    ActionContext root{};
    ActionContext ctx{};
    ctx.swfVersion = 7;
    ctx.callRoot = &root;
    eng->currentContext = &ctx;
    EXPECT_EQ(expected, call(half, "concat", {T(std::string(423, 'b'))}));  // 1023 bytes
    EXPECT_EQ(3u, ctx.actionCounter);
    EXPECT_EQ(3u, root.actionCounter);
    call("short", "concat", {T(std::string(250, 'b'))});  // 255 bytes
    EXPECT_EQ(3u, ctx.actionCounter);
    ctx.actionCounter = 0xFFFFFFF0u;
    call(half, "concat", {T(half)});
    EXPECT_EQ(0xFFFFFFF0u, ctx.actionCounter);
    EXPECT_EQ(7u, root.actionCounter);
    eng->currentContext = base;
    call(half, "concat", {T(half)});
    if (base != nullptr) {
        EXPECT_EQ(baseCount, base->actionCounter);
    }
}

TEST_F(StringMethodsTest, FromCharCodeTable) {
    eng->utf8 = 1;
    EXPECT_EQ("\"Hi\"", fromCharCode({N(72), N(105)}));
    EXPECT_EQ("\"\xFF\"", fromCharCode({N(255)}));
    EXPECT_EQ("\"\xEA\xB0\x80\"", fromCharCode({N(0xAC00)}));
    EXPECT_EQ("\"A\"", fromCharCode({N(0x10041)})) << "the low 16 bits of a large code";
    EXPECT_EQ("\"\xEF\xBF\xBF\"", fromCharCode({N(1e12)})) << "codes saturate";
    EXPECT_EQ("\"\xFF\"", fromCharCode({N(-1)}));
    EXPECT_EQ("\"H\"", fromCharCode({N(72), T("x"), N(105)})) << "only the leading run of numbers";
    EXPECT_EQ("\"\"", fromCharCode({T("72")}));
    EXPECT_EQ("\"\"", fromCharCode({U(), N(72)}));
    EXPECT_EQ("undefined", fromCharCode({}));
    EXPECT_EQ("->3", fromCharCode({N(72)}, "fromcharcode")) << "the static name compares exactly";
    EXPECT_EQ("->3", fromCharCode({N(72)}, "charAt"));
    eng->utf8 = 0;
    EXPECT_EQ("\"\xB0\xA1" "a\"", fromCharCode({N(0xB0A1), N(97)}));
}

// A text made of the record tag bytes is a text like any other.
TEST_F(StringMethodsTest, FromCharCodeOfTheRecordTagIsAText) {
    eng->utf8 = 1;
    for (double type : {1.0, 4.0, 8.0, 9.0, 10.0}) {
        ScriptValue args[] = {num(0x12), num(0x13), num(0x14), num(type), num(0x41)};
        ScriptValue out = qv_scriptUndefined();
        ASSERT_EQ(NATIVE_DONE, qv_scriptCallStringStaticMethod(eng, nullptr, "fromCharCode", 5, args, &out));
        EXPECT_EQ(VT_TEXT, qv_scriptValueType(eng, out));
        EXPECT_EQ(5u, std::strlen(static_cast<const char*>(out)));
        ScriptValue index = num(3);
        ScriptValue code = qv_scriptUndefined();
        ASSERT_EQ(NATIVE_DONE,
                  qv_scriptCallStringMethod(eng, static_cast<const char*>(out), "charCodeAt", 1, &index, &code));
        EXPECT_EQ(type, qv_scriptNumberOf(code));
        qv_scriptReleaseValue(eng, code);
        qv_scriptReleaseValue(eng, index);
        qv_scriptReleaseValue(eng, out);
        for (ScriptValue a : args) qv_scriptReleaseValue(eng, a);
    }
}

// A name that String does not know is looked up on String.prototype (the String
// constructor object in _global) and queued as a method of a temporary String object.
TEST_F(StringMethodsTest, PrototypeFunctionIsQueuedOnATemporaryStringObject) {
    makeGlobals();
    setVersion(7);
    EXPECT_EQ("->3", call("hi", "shout", {})) << "no String in _global";
    ScriptObject* ctor = qv_scriptNewObject(eng, CLASS_STRING + CLASS_CONSTRUCTOR_OFFSET);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, eng->global, "String", ctor));
    ScriptFunction* shout = qv_scriptNewFunction(eng);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, ctor, "shout", shout));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, ctor, "notAFunction", num(1)));
    EXPECT_EQ("->3", call("hi", "notAFunction", {}));

    const std::string hangul = "\xEA\xB0\x80";
    ScriptValue arg = num(5);
    ScriptValue out = qv_scriptUndefined();
    ASSERT_EQ(NATIVE_QUEUED, qv_scriptCallStringMethod(eng, hangul.c_str(), "shout", 1, &arg, &out));
    EXPECT_EQ(qv_scriptUndefined(), out);
    ASSERT_EQ(1u, g_fake.contexts.size());
    ActionContext* ctx = g_fake.contexts[0];
    EXPECT_EQ(kActionKindMethod, ctx->kind);
    EXPECT_EQ(shout, ctx->function);
    EXPECT_EQ(1, ctx->pushUndefined) << "the result lands on the operand stack";
    ASSERT_EQ(VT_OBJECT, qv_scriptValueType(eng, ctx->thisValue));
    auto* self = static_cast<ScriptObject*>(ctx->thisValue);
    EXPECT_EQ(CLASS_STRING, self->classId);
    EXPECT_EQ(hangul, static_cast<const char*>(self->native));
    EXPECT_NE(static_cast<const void*>(hangul.c_str()), self->native);
    EXPECT_EQ(3.0, qv_scriptToNumber(eng, qv_scriptGetOwnProperty(eng, self, "length"))) << "the byte length";
    qv_scriptReleaseValue(eng, arg);
    // Only the context holds the temporary object: it goes with the context.
    fake_freeContext(eng, ctx);
    g_fake.contexts.clear();
    EXPECT_NE(VT_OBJECT, qv_scriptValueType(eng, self));
}

}  // namespace
