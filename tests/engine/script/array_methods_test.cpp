// Array methods called through their handler: sort orders, the moving and copying methods
// as tables, element counts kept across moves, a length of 1e9 with three elements, the
// comparator sort's start, name case by version and allocation failures.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "qv_scriptActions.h"
#include "qv_scriptNative.h"
#include "script_fakes.h"

namespace {

class ArrayMethodsTest : public ScriptTest {
protected:
    // makeGlobals runs only after the base setup, so the engine it fills exists.
    void SetUp() override {
        ScriptTest::SetUp();
        makeGlobals();
    }
    void TearDown() override {
        // Each pinned array gets its own count dropped before its release, which undoes the ref
        // taken in array().
        for (ScriptObject* a : pinned) {
            qv_scriptObjectUnref(eng, a);
            qv_scriptReleaseValue(eng, a);
        }
        pinned.clear();
        ScriptTest::TearDown();
    }
    // An array of texts ("_" leaves a hole), held by the test.
    ScriptObject* array(const std::vector<std::string>& items) {
        ScriptObject* a = qv_scriptNewObject(eng, CLASS_ARRAY);
        // The extra count keeps the array alive between method calls until TearDown. Arrays built
        // from "@" arguments are pinned the same way.
        qv_scriptObjectRef(eng, a);
        pinned.push_back(a);
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i] == "_") continue;
            EXPECT_EQ(1, qv_scriptSetProperty(eng, a, std::to_string(i).c_str(), text(items[i].c_str())));
        }
        // The length is kept in value and set directly. For {"b","_","a"} only keys "0" and "2"
        // get slots, yet the length is 3.
        a->value = static_cast<double>(items.size());
        return a;
    }
    // Argument spec: "#n" a number, "@a,b" an array of texts, "!u" undefined, anything else a text.
    ScriptValue arg(const std::string& spec) {
        if (spec == "!u") return qv_scriptUndefined();
        if (!spec.empty() && spec[0] == '#') return num(std::stod(spec.substr(1)));
        if (!spec.empty() && spec[0] == '@') {
            std::vector<std::string> items;
            size_t p = 1;
            // The loop runs while p <= size, so every comma-separated piece is kept. "@y,z" gives
            // y and z, and "@" alone gives one empty text.
            while (p <= spec.size()) {
                size_t c = spec.find(',', p);
                if (c == std::string::npos) c = spec.size();
                items.push_back(spec.substr(p, c - p));
                p = c + 1;
            }
            return array(items);
        }
        return text(spec.c_str());
    }
    // Elements 0..length-1 ("_" for a missing one) and the length.
    std::string dump(ScriptObject* a) {
        std::string s;
        // At most 32 elements are printed, but the full length follows the bar. "_" marks a key
        // with no slot, while "undefined" is a slot holding undefined; the tests rely on telling
        // those apart.
        int64_t len = static_cast<int64_t>(a->value);
        for (int64_t i = 0; i < len && i < 32; ++i) {
            if (i) s += ",";
            PropertySlot* slot = vhashtable_Lookup(&a->props, std::to_string(i).c_str());
            s += slot ? str(slot->value) : "_";
        }
        return s + "|" + std::to_string(len);
    }
    NativeCallResult call(ScriptObject* a, const char* name, const std::vector<std::string>& specs,
                          std::string* result) {
        std::vector<ScriptValue> args;
        for (const std::string& s : specs) args.push_back(arg(s));
        ScriptValue out = qv_scriptUndefined();
        NativeCallResult r = qv_scriptCallArrayMethod(eng, a, name, static_cast<uint32_t>(args.size()), args.data(), &out);
        if (result) {
            // "this" means the method returned the array it was called on. A different array
            // prints as its dump in brackets, and any other value prints as text.
            if (qv_scriptIsObject(eng, out) && static_cast<ScriptObject*>(out)->classId == CLASS_ARRAY) {
                *result = out == a ? "this" : "[" + dump(static_cast<ScriptObject*>(out)) + "]";
            } else {
                *result = str(out);
            }
        }
        // The array passed in stays owned by the test. Object arguments are pinned arrays freed in
        // TearDown, so only non-object arguments are released here.
        if (out != a) qv_scriptReleaseValue(eng, out);
        for (ScriptValue v : args) {
            if (!qv_scriptIsObject(eng, v)) qv_scriptReleaseValue(eng, v);
        }
        return r;
    }
    std::vector<ScriptObject*> pinned;
};

TEST_F(ArrayMethodsTest, SortOrdersByTextOrNumberAndKeepsTheFirstOfEqualKeys) {
    struct Case {
        std::vector<std::string> items;
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {{"10", "9", "1"}, {}, "1,10,9|3"},
        {{"10", "9", "1"}, {"#16"}, "1,9,10|3"},
        {{"10", "9", "1"}, {"#18"}, "1,9,10|3"},  // DESCENDING has no effect
        {{"b", "a", "b", "c"}, {"#4"}, "a,b,b,c|4"},  // nor has UNIQUESORT
        {{"B", "a", "b"}, {"#1"}, "B,a,b|3"},  // nor CASEINSENSITIVE: bytes compare
        {{"ab", "a", "\xC3\xA9", "b"}, {}, "a,ab,b,\xC3\xA9|4"},  // prefix first, bytes unsigned
        // Equal keys: the first found stays the minimum, so 1.0 and 1 change places.
        {{"1.0", "1", "0"}, {"#16"}, "0,1,1.0|3"},
        {{"b", "_", "a"}, {}, "a,b,undefined|3"},  // a hole sorts as undefined
        {{}, {}, "|0"},
        {{"x"}, {"#16"}, "x|1"},
    };
    for (const Case& c : cases) {
        ScriptObject* a = array(c.items);
        std::string result;
        // Each case must finish in one call and return the array itself.
        ASSERT_EQ(NATIVE_DONE, call(a, "sort", c.args, &result));
        EXPECT_EQ("this", result);
        EXPECT_EQ(c.expected, dump(a)) << c.items.size() << " items";
    }
}

TEST_F(ArrayMethodsTest, MovingAndCopyingMethodsTable) {
    struct Case {
        std::vector<std::string> items;
        const char* method;
        std::vector<std::string> args;
        const char* result;
        const char* after;
    } cases[] = {
        {{"a", "b", "c", "d"}, "splice", {"#1", "#2"}, "[b,c|2]", "a,d|2"},
        {{"a", "b", "c"}, "splice", {"#1", "#0", "x", "y"}, "[|0]", "a,x,y,b,c|5"},
        {{"a", "b", "c"}, "splice", {"#1", "#1", "x"}, "[b|1]", "a,x,c|3"},
        {{"a", "b", "c"}, "splice", {"#-1"}, "[c|1]", "a,b|2"},
        {{"a", "b", "c"}, "splice", {"#-5", "#1"}, "[a|1]", "b,c|2"},
        {{"a", "b"}, "splice", {"#5", "#1", "x"}, "[|0]", "a,b,x|3"},
        {{"a", "b", "c"}, "splice", {"#1", "#-3"}, "[|0]", "a,b,c|3"},
        {{"a", "b", "c"}, "splice", {}, "undefined", "a,b,c|3"},
        {{"a", "b", "c", "d", "e"}, "slice", {"#-2"}, "[d,e|2]", "a,b,c,d,e|5"},
        {{"a", "b", "c", "d", "e"}, "slice", {"#3", "#1"}, "[|0]", "a,b,c,d,e|5"},
        {{"a", "b", "c", "d"}, "slice", {"#1", "#-1"}, "[b,c|2]", "a,b,c,d|4"},
        {{"a", "b", "c"}, "slice", {}, "[a,b,c|3]", "a,b,c|3"},
        {{"a", "b", "c", "d"}, "slice", {"#1", "!u"}, "[b,c,d|3]", "a,b,c,d|4"},  // undefined end: none
        {{"a", "b"}, "concat", {"x", "@y,z", "#3"}, "[a,b,x,y,z,3|6]", "a,b|2"},
        {{"a", "_", "c"}, "concat", {"x"}, "[a,_,x|3]", "a,_,c|3"},  // present elements counted
        {{"a", "b", "c"}, "join", {}, "a,b,c", "a,b,c|3"},
        {{"a", "b", "c"}, "join", {"#0"}, "a,b,c", "a,b,c|3"},
        {{"a", "b", "c"}, "join", {""}, "abc", "a,b,c|3"},
        {{"a", "_", "c"}, "join", {"--"}, "a--undefined--c", "a,_,c|3"},
        {{}, "join", {"-"}, "", "|0"},
        {{"a", "b", "c"}, "reverse", {}, "this", "c,b,a|3"},
        {{"a", "_", "c", "_"}, "reverse", {}, "this", "undefined,c,undefined,a|4"},
        {{"a", "b", "c"}, "shift", {}, "a", "b,c|2"},
        {{}, "shift", {}, "undefined", "|0"},
        // Every index of a moved range gets a slot, undefined where a hole moved onto it.
        {{"_", "_", "c"}, "shift", {}, "undefined", "undefined,c|2"},
        {{"_", "b"}, "unshift", {"x"}, "3", "x,undefined,b|3"},
        {{"a", "b", "_", "d"}, "splice", {"#0", "#1"}, "[a|1]", "b,undefined,d|3"},
        {{"a", "b", "c"}, "pop", {}, "c", "a,b|2"},
        {{}, "pop", {}, "undefined", "|0"},
        {{"a", "b", "c"}, "push", {"x", "#7"}, "5", "a,b,c,x,7|5"},
        {{"a", "b", "c"}, "push", {}, "3", "a,b,c|3"},
        {{"a", "b"}, "unshift", {"x", "y"}, "4", "x,y,a,b|4"},
        {{"a", "b"}, "unshift", {}, "undefined", "a,b|2"},
        {{"b", "a"}, "sortOn", {"name"}, "undefined", "b,a|2"},
    };
    for (const Case& c : cases) {
        ScriptObject* a = array(c.items);
        std::string result;
        // result is what the method returned, and after is the array's dump once the call is done.
        ASSERT_EQ(NATIVE_DONE, call(a, c.method, c.args, &result)) << c.method;
        EXPECT_EQ(c.result, result) << c.method << " on " << c.after;
        EXPECT_EQ(c.after, dump(a)) << c.method;
    }
}

TEST_F(ArrayMethodsTest, ShortenedArraysKeepSlotsPastTheLength) {
    ScriptObject* a = array({"a", "b", "c"});
    // pop shortens the length to 2 but leaves slot "2" in place, now holding undefined.
    ASSERT_EQ(NATIVE_DONE, call(a, "pop", {}, nullptr));
    EXPECT_EQ("undefined", str(qv_scriptGetOwnProperty(eng, a, "2")));
    ASSERT_NE(nullptr, vhashtable_Lookup(&a->props, "2"));
    ScriptObject* b = array({"a", "b", "c", "d"});
    // splice(0, 2) on a,b,c,d moves c and d down to 0 and 1. Key "3" still holds d past the new
    // length of 2.
    ASSERT_EQ(NATIVE_DONE, call(b, "splice", {"#0", "#2"}, nullptr));
    EXPECT_EQ("c,d|2", dump(b));
    EXPECT_EQ("d", str(qv_scriptGetOwnProperty(eng, b, "3")));  // the old value stays
}

TEST_F(ArrayMethodsTest, ObjectElementsKeepOneCountPerSlotThroughEveryMove) {
    ScriptObject* o[3];
    ScriptObject* a = array({});
    for (int i = 0; i < 3; ++i) {
        o[i] = qv_scriptNewObject(eng, CLASS_OBJECT);
        // These slots are the only counts on the objects, so each refCount should equal the number
        // of slots that point to it.
        ASSERT_EQ(1, qv_scriptSetProperty(eng, a, std::to_string(i).c_str(), o[i]));
    }
    a->value = 3;
    // unshift adds x, shift removes it again, and splice(3, 0, "y") inserts y at index 3, which
    // gives the final dump of three objects then y.
    for (const char* m : {"reverse", "sort", "unshift", "shift", "splice"}) {
        std::vector<std::string> args;
        if (std::strcmp(m, "unshift") == 0) args = {"x"};
        if (std::strcmp(m, "splice") == 0) args = {"#3", "#0", "y"};
        ASSERT_EQ(NATIVE_DONE, call(a, m, args, nullptr)) << m;
        for (int i = 0; i < 3; ++i) {
            int slots = 0;
            // Every slot in the table is walked, including slots past the length, so stale copies
            // are counted too.
            for (PropertySlot* s = a->props.oldest; s; s = s->newer) slots += s->value == o[i];
            EXPECT_EQ(slots, o[i]->refCount) << m << " object " << i;
        }
    }
    EXPECT_EQ("[object Object],[object Object],[object Object],y|4", dump(a));
    ASSERT_EQ(NATIVE_DONE, call(a, "pop", {}, nullptr));
    // pop hands the object to the caller alive, with no count of its own.
    ScriptObject* last = static_cast<ScriptObject*>(qv_scriptGetOwnProperty(eng, a, "2"));
    EXPECT_EQ(o[0], last);
    ScriptValue out = qv_scriptUndefined();
    // After the first pop the length is 3. This second pop returns the object at index 2, which is
    // o[0].
    ASSERT_EQ(NATIVE_DONE, qv_scriptCallArrayMethod(eng, a, "pop", 0, nullptr, &out));
    EXPECT_EQ(static_cast<ScriptValue>(last), out);
    // Pushing the popped object onto the stack brings its count to 1, so pop handed it over with
    // no count of its own.
    ASSERT_EQ(1, qv_scriptStackPush(eng, out));
    EXPECT_EQ(1, last->refCount);
    qv_scriptReleaseValue(eng, qv_scriptStackPop(eng));
}

TEST_F(ArrayMethodsTest, HugeLengthWalksOnlyThePresentElements) {
    // Only three keys exist (0, 5 and 999999999), but the length is 1e9; walking every index would
    // blow the five-second bound below.
    auto huge = [&] {
        ScriptObject* a = array({});
        qv_scriptSetProperty(eng, a, "0", text("first"));
        qv_scriptSetProperty(eng, a, "5", text("five"));
        qv_scriptSetProperty(eng, a, "999999999", text("last"));
        a->value = 1e9;
        return a;
    };
    auto at = [&](ScriptObject* a, const char* key) {
        PropertySlot* s = vhashtable_Lookup(&a->props, key);
        return s ? str(s->value) : std::string("_");
    };
    auto started = std::chrono::steady_clock::now();
    std::string r;
    ScriptObject* a = huge();
    // reverse sends index i to 999999999 - i: 5 goes to 999999994 and 0 swaps with 999999999. The
    // old key 5 is left holding undefined.
    ASSERT_EQ(NATIVE_DONE, call(a, "reverse", {}, nullptr));
    EXPECT_EQ("last", at(a, "0"));
    EXPECT_EQ("five", at(a, "999999994"));
    EXPECT_EQ("first", at(a, "999999999"));
    EXPECT_EQ("undefined", at(a, "5"));
    a = huge();
    // shift moves each present element down one (5 to 4, 999999999 to 999999998) and lowers the
    // length to 999999999.
    ASSERT_EQ(NATIVE_DONE, call(a, "shift", {}, &r));
    EXPECT_EQ("first", r);
    EXPECT_EQ("five", at(a, "4"));
    EXPECT_EQ("last", at(a, "999999998"));
    EXPECT_EQ(999999999.0, a->value);
    a = huge();
    // unshift returns the new length, 1e9 + 1, and moves each index up one.
    ASSERT_EQ(NATIVE_DONE, call(a, "unshift", {"x"}, &r));
    EXPECT_EQ("1000000001", r);
    EXPECT_EQ("x", at(a, "0"));
    EXPECT_EQ("first", at(a, "1"));
    EXPECT_EQ("last", at(a, "1000000000"));
    a = huge();
    // splice(1, 999999990) removes indices 1 through 999999990, so the returned array has five at
    // position 4. Indices 999999991 to 999999999 move to 1 to 9, which leaves "last" at 9 and a
    // length of 10.
    ASSERT_EQ(NATIVE_DONE, call(a, "splice", {"#1", "#999999990"}, &r));
    EXPECT_EQ(0, r.find("[_,_,_,_,five,"));
    EXPECT_EQ("first,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,last|10", dump(a));
    a = huge();
    // slice(3) starts at old index 3, so five lands at position 2; the array a itself is
    // unchanged.
    ASSERT_EQ(NATIVE_DONE, call(a, "slice", {"#3"}, &r));
    EXPECT_EQ(0, r.find("[_,_,five,_"));
    ASSERT_EQ(NATIVE_DONE, call(a, "concat", {"x"}, &r));
    // As in the table, concat counts present elements: 3 present plus one argument gives a length
    // of 4 with x at index 3.
    EXPECT_EQ("[first,_,_,x|4]", r);
    ASSERT_EQ(NATIVE_DONE, call(a, "push", {"y"}, &r));
    ASSERT_EQ(NATIVE_DONE, call(a, "pop", {}, &r));
    EXPECT_EQ("y", r);
    // A joined text of a billion separators cannot be made; without separator and with
    // the empty text of undefined (version 6) it is the present elements.
    EXPECT_EQ(NATIVE_FAILED, call(a, "join", {}, &r));
    setVersion(6);
    ASSERT_EQ(NATIVE_DONE, call(a, "join", {""}, &r));
    EXPECT_EQ("firstfivelast", r);
    // The version goes back to 7 before the sort checks that follow.
    setVersion(7);
    // Past the hole limit only the present elements sort; a comparator sort calls nothing.
    ASSERT_EQ(NATIVE_DONE, call(a, "sort", {}, &r));
    EXPECT_EQ("first", at(a, "0"));
    EXPECT_EQ("five", at(a, "1"));
    EXPECT_EQ("last", at(a, "2"));
    // Default sort packs the three present elements into 0 to 2, and their old keys 5 and
    // 999999999 keep undefined slots.
    EXPECT_EQ("undefined", at(a, "5"));
    EXPECT_EQ("undefined", at(a, "999999999"));
    ScriptFunction* cmp = qv_scriptNewFunction(eng);
    ScriptValue cmpArg[1] = {cmp};
    ScriptValue out = qv_scriptUndefined();
    a = huge();
    // A fresh huge array is used. No comparator call is queued, so the fake records no context.
    EXPECT_EQ(NATIVE_DONE, qv_scriptCallArrayMethod(eng, a, "sort", 1, cmpArg, &out));
    EXPECT_TRUE(g_fake.contexts.empty());
    qv_scriptReleaseValue(eng, cmp);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(ArrayMethodsTest, ComparatorSortQueuesTheFirstComparisonOnTheLevelAbove) {
    // The sort queues its comparator calls on the engine's current queue, so a second queue is
    // created and made current first.
    ASSERT_EQ(1, qv_scriptQueueCreate(eng, &eng->queue2));
    eng->currentQueue = &eng->queue2;
    ScriptFunction* cmp = qv_scriptNewFunction(eng);
    // Two parameters x and y, not held in registers (register 0). The extra ref keeps the function
    // alive while the sort holds it.
    cmp->paramCount = 2;
    cmp->paramNames = static_cast<char**>(qv_knlMalloc(eng->allocCtx, 2 * sizeof(char*)));
    cmp->paramRegisters = static_cast<uint8_t*>(qv_knlMalloc(eng->allocCtx, 2));
    cmp->paramNames[0] = qv_scriptStrDup(eng->allocCtx, "x");
    cmp->paramNames[1] = qv_scriptStrDup(eng->allocCtx, "y");
    cmp->paramRegisters[0] = cmp->paramRegisters[1] = 0;
    cmp->registerCount = 4;
    qv_scriptValueRef(eng, cmp);

    ScriptObject* one = array({"z"});
    ScriptValue out = qv_scriptUndefined();
    ScriptValue args[1] = {cmp};
    // With one element there is nothing to compare, so the sort returns the array at once and
    // queues no call.
    ASSERT_EQ(NATIVE_DONE, qv_scriptCallArrayMethod(eng, one, "sort", 1, args, &out));
    EXPECT_EQ(static_cast<ScriptValue>(one), out);
    EXPECT_TRUE(g_fake.contexts.empty());

    ScriptObject* a = array({"c", "a", "b"});
    ScriptObject* element = qv_scriptNewObject(eng, CLASS_OBJECT);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, a, "3", element));
    a->value = 4;
    // The sort answers done at once, yet queues only the first comparison: x is element 0 ("c")
    // and y is element 1 ("a").
    ASSERT_EQ(NATIVE_DONE, qv_scriptCallArrayMethod(eng, a, "sort", 1, args, &out));
    EXPECT_EQ(static_cast<ScriptValue>(a), out);
    ASSERT_EQ(1u, g_fake.contexts.size());
    ActionContext* ctx = g_fake.contexts[0];
    EXPECT_EQ(kActionKindCall, ctx->kind);
    EXPECT_EQ(cmp, ctx->function);
    EXPECT_EQ("c", str(vhashtable_Lookup(&ctx->locals, "x")->value));
    EXPECT_EQ("a", str(vhashtable_Lookup(&ctx->locals, "y")->value));
    // The sort's state sits on the level above the current one: comparator, array, i = 0, k = 0, j
    // = 1.
    auto* level = static_cast<ContextLevel*>(typed_list_getAt(&eng->queue2.levels, eng->queue2.currentLevel + 1));
    EXPECT_EQ(cmp, level->sortComparator);
    EXPECT_EQ(a, level->sortArray);
    EXPECT_EQ(0, level->sortI);
    EXPECT_EQ(0, level->sortK);
    EXPECT_EQ(1, level->sortJ);
    EXPECT_EQ(2, element->refCount);  // the slot's count and the sort's
    EXPECT_EQ("c,a,b,[object Object]|4", dump(a));  // nothing moves before the comparator answers

    // Dropping the elements removes the slot's count and leaves the sort's. Clearing the level
    // then releases the sort state before the queue is freed.
    qv_scriptDropArrayElements(eng, a);
    EXPECT_EQ(1, element->refCount);
    qv_scriptProcessClearLevel(eng, level);
    qv_scriptQueueFree(eng, &eng->queue2);
    eng->currentQueue = nullptr;
    qv_scriptValueUnref(eng, cmp);
    qv_scriptReleaseValue(eng, cmp);
}

// The text that join builds counts toward the running script's action limit, one action for
// every whole 256 bytes (the counting itself is checked with String.concat).
TEST_F(ArrayMethodsTest, JoinCountsALongTextTowardTheActionLimit) {
    // 600 + 423 = 1023 bytes holds three whole 256-byte units (768 ≤ 1023 < 1024), so the counter
    // should read 3.
    ScriptObject* a = array({std::string(600, 'a'), std::string(423, 'b')});
    ActionContext running{};
    running.swfVersion = 7;
    // join can only count actions against a running context, so a stub context of version 7 is
    // made current.
    eng->currentContext = &running;
    std::string r;
    EXPECT_EQ(NATIVE_DONE, call(a, "join", {""}, &r));  // 1023 bytes
    EXPECT_EQ(1023u, r.size());
    EXPECT_EQ(3u, running.actionCounter);
    EXPECT_EQ(NATIVE_DONE, call(array({"a", "b"}), "join", {}, &r));
    // "a,b" is under 256 bytes, so the counter stays at 3.
    EXPECT_EQ(3u, running.actionCounter);
    eng->currentContext = nullptr;
}

TEST_F(ArrayMethodsTest, MethodNamesFoldCaseUpToVersion6AndCompareExactlyFrom7) {
    ScriptObject* a = array({"a"});
    std::string r;
    // With no running context the name is matched without case, so PUSH works and returns the new
    // length 2.
    EXPECT_EQ(NATIVE_DONE, call(a, "PUSH", {"b"}, &r));  // nothing running: folded
    EXPECT_EQ("2", r);
    ActionContext running{};
    running.swfVersion = 6;
    eng->currentContext = &running;
    EXPECT_EQ(NATIVE_DONE, call(a, "Pop", {}, &r));
    EXPECT_EQ("b", r);
    running.swfVersion = 7;
    EXPECT_EQ(NATIVE_NOT_METHOD, call(a, "Pop", {}, &r));
    EXPECT_EQ(NATIVE_NOT_METHOD, call(a, "toString", {}, &r));
    EXPECT_EQ(NATIVE_DONE, call(a, "pop", {}, &r));
    eng->currentContext = nullptr;
    EXPECT_EQ(1, qv_scriptArrayCompareNumbers(2, 1));
    EXPECT_EQ(-1, qv_scriptArrayCompareNumbers(-1, 1));
    // The comparison returns 1, -1 or 0. NaN against 1 gives 0.
    EXPECT_EQ(0, qv_scriptArrayCompareNumbers(0.0 / 0.0, 1));
}

TEST_F(ArrayMethodsTest, EveryAllocationFailureAnswersFailedWithoutLeaks) {
    // Each operation is run with its nth allocation failing, for n = 1, 2 and so on. Every run
    // must answer done or failed.
    KnlAllocTest& t = te->context->allocTest;
    struct Op {
        const char* method;
        std::vector<std::string> args;
    } ops[] = {{"splice", {"#1", "#1", "x", "y"}}, {"concat", {"@p,q", "r"}}, {"join", {"+"}},
               {"sort", {}}, {"sort", {"#16"}}, {"reverse", {}}, {"shift", {}}, {"unshift", {"u"}},
               {"slice", {"#1"}}, {"push", {"v"}}, {"pop", {}}};
    for (const Op& op : ops) {
        bool succeeded = false;
        for (uint32_t n = 1; n < 200 && !succeeded; ++n) {
            ScriptObject* a = array({"d", "b", "_", "c"});
            std::vector<ScriptValue> args;
            for (const std::string& s : op.args) args.push_back(arg(s));
            ScriptValue out = qv_scriptUndefined();
            t.count = 0;
            t.failures = 0;
            t.failNth = n;
            NativeCallResult r = qv_scriptCallArrayMethod(eng, a, op.method, static_cast<uint32_t>(args.size()),
                                                          args.data(), &out);
            t.failNth = 0;
            EXPECT_TRUE(r == NATIVE_DONE || r == NATIVE_FAILED) << op.method;
            // A run counts as succeeded only when it finished with no injected failure, meaning n
            // has gone past the number of allocations the method makes.
            succeeded = r == NATIVE_DONE && t.failures == 0;
            // out is released only when the method answered done and returned something other than
            // the array itself.
            if (r == NATIVE_DONE && out != a) qv_scriptReleaseValue(eng, out);
            for (ScriptValue v : args) {
                if (!qv_scriptIsObject(eng, v)) qv_scriptReleaseValue(eng, v);
            }
        }
        EXPECT_TRUE(succeeded) << op.method;
    }
    // The failure count is reset so nothing left by the last run carries over.
    t.failures = 0;
}

}  // namespace
