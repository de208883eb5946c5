// Script values: the record predicate (texts that look like records), copies,
// texts and character stepping, movie-text decoding and the operand stack.
#include <cstring>
#include <string>
#include <vector>

#include "script_fakes.h"

namespace {

class ValuesTest : public ScriptTest {};

// Texts whose bytes begin with the record tag must stay texts: they come from
// movies, loaded files and fromCharCode and would otherwise forge records.
TEST_F(ValuesTest, TextsThatBeginWithTheRecordTagStayTexts) {
    makeGlobals();
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    ScriptValue n = num(42.0);
    // Byte images of real records, cut at their first zero byte as a text would be.
    std::string objectBytes(reinterpret_cast<const char*>(o), 4);
    std::string numberBytes(static_cast<const char*>(n), 4);
    const std::string forged[] = {
        std::string("\x12\x13\x14", 3),       std::string("\x12\x13\x14\x01", 4), std::string("\x12\x13\x14\x06", 4),
        std::string("\x12\x13\x14\x08zzzz", 8), std::string("\x12\x13\x14\x09", 4), std::string("\x12\x13\x14\x0a", 4),
        std::string("\x12\x13\x14\x0b", 4),   objectBytes,                         numberBytes,
    };
    for (const std::string& bytes : forged) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        // Each byte string must come back as a text from every path: its type, its bytes, its
        // number value 0, its truth, a copy, a push and pop on the stack, and a property store and
        // read.
        ScriptValue t = text(bytes.c_str());
        EXPECT_EQ(VT_TEXT, qv_scriptValueType(eng, t));
        EXPECT_EQ(bytes, str(t)) << "a text keeps its bytes";
        EXPECT_EQ(0.0, qv_scriptToNumber(eng, t));
        EXPECT_EQ(qv_scriptTrue(), qv_scriptToBoolean(eng, t, 7));
        // A text copy is a new allocation, so its pointer differs while its bytes match.
        ScriptValue copy = qv_scriptCopyValue(eng, t);
        ASSERT_NE(copy, t);
        EXPECT_EQ(bytes, std::string(static_cast<const char*>(copy)));
        ASSERT_EQ(1, qv_scriptStackPushCopy(eng, t));
        ScriptValue popped = qv_scriptStackPop(eng);
        EXPECT_EQ(bytes, std::string(static_cast<const char*>(popped)));
        ASSERT_EQ(1, qv_scriptSetProperty(eng, o, "t", copy));
        EXPECT_EQ(bytes, str(qv_scriptGetOwnProperty(eng, o, "t")));
        qv_scriptReleaseValue(eng, popped);
        qv_scriptReleaseValue(eng, t);
    }
    // Texts that arrive through the loaders: decoded movie text and split variables.
    setVersion(6);
    char* decoded = qv_scriptDecodeSwfText(eng, "\xEF\xBB\xBF\x12\x13\x14\x08");
    EXPECT_EQ(VT_TEXT, qv_scriptValueType(eng, decoded));
    EXPECT_EQ(std::string("\x12\x13\x14\x08"), str(decoded));
    qv_scriptReleaseValue(eng, decoded);
    ScriptObject* arr = qv_scriptNewObject(eng, CLASS_ARRAY);
    // Splitting on '|' gives two elements, and neither may turn into a record.
    ASSERT_EQ(2, qv_scriptSplitToArray(eng, arr, "\x12\x13\x14\x0a|\x12\x13\x14\x01", nullptr, '|'));
    EXPECT_EQ(std::string("\x12\x13\x14\x0a,\x12\x13\x14\x01"), (arr->value = 2, str(arr)));
    qv_scriptReleaseValue(eng, arr);
    // The engine's own records are still recognised.
    EXPECT_EQ(VT_OBJECT, qv_scriptValueType(eng, o));
    EXPECT_EQ(VT_NUMBER, qv_scriptValueType(eng, n));
    EXPECT_EQ(VT_TRUE, qv_scriptValueType(eng, qv_scriptTrue()));
    EXPECT_EQ(VT_NEG_INFINITY, qv_scriptValueType(eng, qv_scriptNegInfinity()));
    EXPECT_EQ(VT_EMPTY, qv_scriptValueType(eng, nullptr));
    qv_scriptReleaseValue(eng, n);
    qv_scriptReleaseValue(eng, o);
    // Once released, the number's memory is no longer a record, so the same pointer is read as
    // text.
    EXPECT_EQ(VT_TEXT, qv_scriptValueType(eng, n)) << "a freed number is no record any more";
}

// The kind of a record is found in every chunk of its pool, the first one (asked in place) and
// those made later (walked), and a freed record is no record in any of them.
TEST_F(ValuesTest, RecordsAreKnownInEveryChunkOfTheirPool) {
    // The numbers span three chunks (two full plus 7) and the objects span two. This exercises
    // both the first chunk and the later ones that are walked.
    const uint32_t numbers = kScriptNumbersPerChunk * 2 + 7;
    const uint32_t objects = kScriptObjectsPerChunk + 9;
    std::vector<ScriptValue> n;
    std::vector<ScriptObject*> o;
    for (uint32_t i = 0; i < numbers; ++i) n.push_back(num(i));
    for (uint32_t i = 0; i < objects; ++i) o.push_back(qv_scriptNewObject(eng, CLASS_OBJECT));
    for (uint32_t i = 0; i < numbers; ++i) ASSERT_EQ(VT_NUMBER, qv_scriptValueType(eng, n[i])) << i;
    for (uint32_t i = 0; i < objects; ++i) ASSERT_EQ(VT_OBJECT, qv_scriptValueType(eng, o[i])) << i;
    // Freed in both halves: the first chunk's records and the later chunks' ones.
    for (uint32_t i : {0u, 1u, kScriptNumbersPerChunk - 1, kScriptNumbersPerChunk, numbers - 1}) {
        ScriptValue gone = n[i];
        qv_scriptReleaseValue(eng, gone);
        EXPECT_EQ(VT_TEXT, qv_scriptValueType(eng, gone)) << i;
        // Set to null so the final loop does not release it a second time.
        n[i] = nullptr;
    }
    for (uint32_t i : {0u, kScriptObjectsPerChunk - 1, kScriptObjectsPerChunk, objects - 1}) {
        ScriptObject* gone = o[i];
        qv_scriptReleaseValue(eng, gone);
        // The check is only that it is no longer an object. No other kind is asserted.
        EXPECT_NE(VT_OBJECT, qv_scriptValueType(eng, gone)) << i;
        o[i] = nullptr;
    }
    for (ScriptValue v : n) qv_scriptReleaseValue(eng, v);
    for (ScriptObject* v : o) qv_scriptReleaseValue(eng, v);
}

TEST_F(ValuesTest, CopiesOwnTextsAndNumbersButShareRecords) {
    ScriptValue n = num(2.5);
    // A number copy is a new record with the same value. The null constant copies to itself.
    ScriptValue c = qv_scriptCopyValue(eng, n);
    ASSERT_NE(n, c);
    EXPECT_EQ(2.5, qv_scriptNumberOf(c));
    EXPECT_EQ(qv_scriptNull(), qv_scriptCopyValue(eng, qv_scriptNull()));
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    EXPECT_EQ(static_cast<ScriptValue>(o), qv_scriptCopyValue(eng, o));
    // An object copy is the same pointer, and the count stays at its starting 0.
    EXPECT_EQ(0, o->refCount) << "a copy of an object takes no reference";
    qv_scriptReleaseValue(eng, n);
    qv_scriptReleaseValue(eng, c);
    qv_scriptReleaseValue(eng, o);
}

TEST_F(ValuesTest, StackGrowsPast128AndPopOfEmptyGivesUndefined) {
    EXPECT_EQ(qv_scriptUndefined(), qv_scriptStackPop(eng));
    EXPECT_EQ(128u, eng->stackCapacity);
    // The 129th push overflows the initial 128 slots, and capacity doubles to 256.
    for (int i = 0; i < 129; ++i) ASSERT_EQ(1, Stack_PushNumber(eng, i));
    EXPECT_EQ(256u, eng->stackCapacity);
    EXPECT_EQ(129u, eng->stackCount);
    // Pops return the pushed numbers in reverse, 128 down to 0. After the last one, a pop of the
    // empty stack again gives undefined.
    for (int i = 128; i >= 0; --i) EXPECT_EQ(static_cast<double>(i), Stack_PopNumber(eng));
    EXPECT_EQ(qv_scriptUndefined(), qv_scriptStackPop(eng));
    EXPECT_EQ(1, qv_scriptStackPush(eng, nullptr)) << "null pushes nothing";
    EXPECT_EQ(0u, eng->stackCount);
}

TEST_F(ValuesTest, StackHoldsAReferenceThatPopHandsOver) {
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    ASSERT_EQ(1, qv_scriptStackPush(eng, o));
    ASSERT_EQ(1, qv_scriptStackPush(eng, o));
    // Each push takes a reference, so two pushes of the same object give a count of 2.
    EXPECT_EQ(2, o->refCount);
    qv_scriptStackSetTopName(eng, qv_scriptStrDup(eng->allocCtx, "a"));
    qv_scriptStackSetTopName(eng, qv_scriptStrDup(eng->allocCtx, "b"));
    // With two entries the top slot is index 1. The second name replaces the first in that slot.
    EXPECT_STREQ("b", eng->stackNames[1]);
    ScriptValue v = qv_scriptStackPop(eng);
    EXPECT_EQ(1, o->refCount);
    qv_scriptReleaseValue(eng, v);  // count still 1: nothing freed
    EXPECT_EQ(VT_OBJECT, qv_scriptValueType(eng, o));
    v = qv_scriptStackPop(eng);
    // The pop lowers the count to 0 but leaves the object alive. Only the release that follows
    // frees it.
    EXPECT_EQ(0, o->refCount);
    EXPECT_EQ(VT_OBJECT, qv_scriptValueType(eng, o)) << "pop never frees";
    qv_scriptReleaseValue(eng, v);
    EXPECT_NE(VT_OBJECT, qv_scriptValueType(eng, o));
}

TEST_F(ValuesTest, XmlObjectsOnTheStackMoveTheirWrapperCounts) {
    ScriptObject* xml = qv_scriptNewObject(eng, CLASS_XML);
    ScriptObject* attrs = qv_scriptNewObject(eng, CLASS_XML_ATTRIBUTES);
    int link = 0;
    xml->native = &link;
    attrs->native = &link;
    qv_scriptStackPush(eng, xml);
    qv_scriptStackPush(eng, attrs);
    qv_scriptStackPop(eng);
    qv_scriptStackPop(eng);
    // The pushes go xml then attrs, and the pops take attrs then xml. So the fake XML hooks see
    // the object's addRefs, the attributes' incRef, then the attributes' decRef and the object's
    // subtractRefs.
    EXPECT_EQ((std::vector<std::string>{"addRefs 1", "incRef", "decRef", "subtractRefs 1"}), g_fake.xmlCalls);
    xml->native = nullptr;
    attrs->native = nullptr;
    qv_scriptReleaseValue(eng, xml);
    qv_scriptReleaseValue(eng, attrs);
}

TEST_F(ValuesTest, CharacterSteppingInBothEncodings) {
    const char* dbcs = "\xB0\xA1\xB0\xA2";
    // A third argument of 0 steps two bytes per character here. Index 2 is past the two characters
    // and gives null, as does index 0 of an empty text.
    EXPECT_EQ(dbcs, qv_scriptCharPtr(dbcs, 0, 0));
    EXPECT_EQ(dbcs + 2, qv_scriptCharPtr(dbcs, 1, 0));
    EXPECT_EQ(nullptr, qv_scriptCharPtr(dbcs, 2, 0));
    EXPECT_EQ(nullptr, qv_scriptCharPtr("", 0, 0));
    const char* utf8 = "a\xC3\xA9\xED\x95\x9C" "b";  // a, e-acute, a Hangul syllable, b
    // With a third argument of 1 the step follows UTF-8 lengths. Characters of 1, 2, 3 and 1 bytes
    // start at offsets 0, 1, 3 and 6, with the terminator at 7.
    EXPECT_EQ(utf8 + 1, qv_scriptCharPtr(utf8, 1, 1));
    EXPECT_EQ(utf8 + 3, qv_scriptCharPtr(utf8, 2, 1));
    EXPECT_EQ(utf8 + 6, qv_scriptCharPtr(utf8, 3, 1));
    EXPECT_EQ(utf8 + 7, qv_scriptCharSkip(utf8, 10, 1)) << "stops at the terminator";
    EXPECT_EQ(4, qv_scriptCharCountBetween(utf8, utf8 + 7));
    // Counting from a later pointer back to an earlier one gives 0, not a negative number.
    EXPECT_EQ(0, qv_scriptCharCountBetween(utf8 + 3, utf8));
    // A lead byte whose trail is cut by the terminator never steps over it.
    const char* cut = "a\xED";
    // The skip stops at offset 2, the terminator, in both encodings. A lead byte whose trail is
    // missing does not step past it.
    EXPECT_EQ(cut + 2, qv_scriptCharSkip(cut, 5, 1));
    EXPECT_EQ(nullptr, qv_scriptCharPtr(cut, 2, 1));
    EXPECT_EQ(cut + 2, qv_scriptCharSkip(cut, 5, 0));
}

TEST_F(ValuesTest, CaseCompareFoldsAsciiLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        int n;
        int expect;
    };
    const Case cases[] = {
        {"abc", "ABC", 99, 0}, {"abc", "abd", 99, -1}, {"abd", "ABC", 99, 1}, {"ab", "abc", 99, -1},
        {"\xC0", "\xE0", 99, -1}, {"abcx", "ABCy", 3, 0}, {"x", "y", 0, 0}, {"", "", 99, 0},
    };
    for (const Case& c : cases) {
        // A length of 99 marks the cases also run through the unbounded compare. A length of 3
        // compares only "abc", and 0 compares nothing.
        if (c.n == 99) {
            // Results come out as -1, 0 or 1. "\xC0" and "\xE0" stay unequal because only ASCII
            // letters are folded.
            EXPECT_EQ(c.expect, qv_scriptStrCaseCmp(c.a, c.b)) << c.a << " " << c.b;
        }
        EXPECT_EQ(c.expect, qv_scriptStrNCaseCmp(c.a, c.b, c.n)) << c.a << " " << c.b;
    }
}

TEST_F(ValuesTest, TextBufferGrowsBy256AndSubstringsClamp) {
    TextBuffer b;
    qv_scriptTextBufInit(&b);
    // Capacity grows in steps of 256, so 300 characters need 512. The text stays terminated, so
    // strlen agrees with length.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(1, qv_scriptTextBufAppendChar(eng, &b, 'x'));
    EXPECT_EQ(300u, b.length);
    EXPECT_EQ(512u, b.capacity);
    EXPECT_EQ(300u, std::strlen(b.chars));
    qv_scriptTextBufFree(eng, &b);
    // The buffer can be appended to again after it is freed. The most negative int prints in full.
    ASSERT_EQ(1, qv_scriptTextBufAppendDecimal(eng, &b, INT32_MIN));
    EXPECT_STREQ("-2147483648", b.chars);
    qv_scriptTextBufFree(eng, &b);
    struct Case {
        int start, length;
        const char* expect;
    };
    // On "hello": a negative start is held at 0 (-3, 2 gives "he"), a negative length runs to the
    // end (1, -1 gives "ello"), a long length stops at the end (3, 99 gives "lo"), and a start
    // past the end gives an empty text.
    const Case cases[] = {{-3, 2, "he"}, {1, -1, "ello"}, {3, 99, "lo"}, {9, 2, ""}, {0, 0, ""}};
    for (const Case& c : cases) {
        char* s = Script_SubStr(eng, "hello", c.start, c.length);
        EXPECT_STREQ(c.expect, s);
        qv_knlFree(eng->allocCtx, s);
    }
    // A null source gives null. The counted duplicate copies at most 3 bytes and terminates them.
    EXPECT_EQ(nullptr, qv_scriptStrDup(eng->allocCtx, nullptr));
    char* n3 = qv_scriptStrNDup(eng, "abcdef", 3);
    EXPECT_STREQ("abc", n3);
    qv_knlFree(eng->allocCtx, n3);
}

TEST_F(ValuesTest, MovieTextDecodingByVersionMarkAndCodePage) {
    struct Case {
        uint8_t version;
        bool codepage;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {5, false, "\xEF\xBB\xBF" "abc", "\xEF\xBB\xBF" "abc"},  // SWF 5 keeps the mark
        {6, false, "\xEF\xBB\xBF" "abc", "abc"},                 // SWF 6 strips it
        {6, false, "\xFF\xFE" "A", "A"},                         // UTF-16LE, the terminator ends the unit
        {6, false, "\xFF\xFE\x5C\xD5", "\xED\x95\x9C"},          // U+D55C
        {6, false, "\xFE\xFF" "A", "\xFE\xFF" "A"},              // big-endian mark: not decoded
        {6, false, "plain", "plain"},
        {6, true, "\xB0\xA1", "\xEA\xB0\x80"},                   // one double-byte character
        {6, true, "a", "a"},
        {6, true, "\xEF\xBB\xBF" "x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        setVersion(c.version);
        // Each case sets the version and the code-page flag fresh, since both decide which
        // decoding is applied.
        eng->flags = c.codepage ? kScriptFlagUseCodepage : 0;
        char* out = qv_scriptDecodeSwfText(eng, c.in.c_str());
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(c.out, std::string(out));
        // The decoded text is a new allocation, freed through the engine's allocator.
        qv_knlFree(eng->allocCtx, out);
    }
}

}  // namespace
