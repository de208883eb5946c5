// ExternalInterface: what call sends the host and how its answer comes back, callbacks the
// host can find by name, and the freeing of external value arrays.
#include <string>
#include <vector>

#include "qv_scriptExternal.h"
#include "script_fakes.h"
#include "swfPlayer.h"
#include "test_host_player.h"

namespace {

// Every test runs with the globals in place and a movie clip as _root. _root holds a reference so
// that addCallback can use it as an instance.
class ExternalTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        makeGlobals();
        eng->root = qv_scriptNewObject(eng, CLASS_MOVIECLIP);
        qv_scriptObjectRef(eng, eng->root);
    }
    void TearDown() override {
        // _root is released and cleared before the base teardown runs; the host player's record is
        // dropped after it.
        qv_scriptReleaseValue(eng, eng->root);
        eng->root = nullptr;
        ScriptTest::TearDown();
        testhost_playerForget(host);
    }
    // out is reset to undefined first, so a method that writes nothing leaves undefined. The this
    // object is null and the count comes from the vector.
    NativeCallResult invoke(const char* name, std::vector<ScriptValue> args, ScriptValue* out) {
        *out = qv_scriptUndefined();
        return qv_scriptCallExternalInterfaceMethod(eng, nullptr, name, static_cast<uint32_t>(args.size()),
                                                    args.data(), out);
    }
    // The host's record of requests, answers and releases that the tests read and steer.
    TestPlayerHost& hostState() { return testhost_player(host); }
};

TEST_F(ExternalTest, CallSendsEachArgumentAsItsKind) {
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    ScriptValue name = text("hostFn"), one = num(1), t = text("abc");
    ScriptValue out;
    // The first argument names the host function and is sent as the request's name. The five
    // remaining arguments are sent as five kinds.
    EXPECT_EQ(NATIVE_DONE, invoke("call", {name, one, t, qv_scriptTrue(), o, qv_scriptNaN()}, &out));
    EXPECT_EQ(qv_scriptUndefined(), out);  // the host filled no result record
    ASSERT_EQ(1u, hostState().externalRequests.size());
    const auto& r = hostState().externalRequests[0];
    EXPECT_EQ(2, r.op);
    EXPECT_EQ("hostFn", r.name);
    EXPECT_EQ((std::vector<uint32_t>{9, 10, 1, 8, 5}), r.kinds);
    // Values are sent as text: index 1 is the string, and index 3 is the object's string form.
    EXPECT_EQ("abc", r.values[1]);
    EXPECT_EQ("[object Object]", r.values[3]);
    for (ScriptValue v : {name, one, t}) qv_scriptReleaseValue(eng, v);
    qv_scriptReleaseValue(eng, o);
}

// With no arguments there is no function name, and nothing reaches the host.
TEST_F(ExternalTest, CallWithoutArgumentsSendsNothingAndAFunctionArgumentFailsTheCall) {
    ScriptValue out;
    EXPECT_EQ(NATIVE_DONE, invoke("call", {}, &out));
    EXPECT_EQ(qv_scriptUndefined(), out);
    ScriptFunction* fn = qv_scriptNewFunction(eng);
    qv_scriptValueRef(eng, fn);
    ScriptValue name = text("f"), t = text("x");
    // A function among the arguments fails the whole call before any request is recorded.
    EXPECT_EQ(NATIVE_FAILED, invoke("call", {name, t, fn}, &out));
    EXPECT_TRUE(hostState().externalRequests.empty());
    for (ScriptValue v : {name, t}) qv_scriptReleaseValue(eng, v);
    qv_scriptReleaseValue(eng, fn);
}

TEST_F(ExternalTest, TheHostsResultBecomesTheValueAndIsHandedBack) {
    // The host answers with this record; a number kind becomes the script number 2.5.
    ExternalValue result{};
    result.kind = SWF_EXTERNAL_NUMBER;
    result.number = 2.5;
    hostState().externalResult = &result;
    ScriptValue name = text("f"), out;
    EXPECT_EQ(NATIVE_DONE, invoke("call", {name}, &out));
    EXPECT_EQ("2.5", str(out));
    qv_scriptReleaseValue(eng, out);
    // After the call the record is handed back to the host once.
    EXPECT_EQ(1u, hostState().externalReleases);
    char hostText[] = "from host";
    result.kind = SWF_EXTERNAL_STRING;
    result.text = hostText;
    // A string result is turned into a script string that the test releases like any other value.
    EXPECT_EQ(NATIVE_DONE, invoke("call", {name}, &out));
    EXPECT_EQ("from host", str(out));
    qv_scriptReleaseValue(eng, out);
    qv_scriptReleaseValue(eng, name);
}

TEST_F(ExternalTest, CallbacksAreFoundNewestFirstAndFreedWithTheEngine) {
    ScriptFunction* first = qv_scriptNewFunction(eng);
    ScriptFunction* second = qv_scriptNewFunction(eng);
    qv_scriptValueRef(eng, first);
    qv_scriptValueRef(eng, second);
    ScriptValue name = text("cb"), seven = num(7), out;
    // addCallback takes a name, an instance and a function, and answers true once recorded.
    EXPECT_EQ(NATIVE_DONE, invoke("addCallback", {name, seven, first}, &out));
    EXPECT_EQ(qv_scriptTrue(), out);
    EXPECT_EQ(NATIVE_DONE, invoke("addCallback", {name, eng->root, second}, &out));
    // Lookup finds the newest record for a name first; the older one follows through next. Names
    // are matched case-sensitively, so "CB" finds nothing.
    ExternalCallback* found = qv_externalFindCallback(eng, "cb");
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(second, found->function);
    EXPECT_EQ(eng->root, found->next->thisObject);  // a number as instance means _root
    EXPECT_EQ(nullptr, qv_externalFindCallback(eng, "CB"));
    EXPECT_EQ(3, hostState().externalRequests[0].op);
    // Without a function as the third argument the callback is refused with false.
    EXPECT_EQ(NATIVE_DONE, invoke("addCallback", {name, eng->root, seven}, &out));
    EXPECT_EQ(qv_scriptFalse(), out);
    // A host that refuses the name leaves no record.
    hostState().externalAnswer = 0;
    ScriptValue other = text("refused");
    EXPECT_EQ(NATIVE_DONE, invoke("addCallback", {other, eng->root, first}, &out));
    EXPECT_EQ(qv_scriptFalse(), out);
    EXPECT_EQ(nullptr, qv_externalFindCallback(eng, "refused"));
    qv_scriptReleaseValue(eng, name);
    qv_scriptReleaseValue(eng, other);
    qv_scriptReleaseValue(eng, seven);
    qv_scriptReleaseValue(eng, first);
    qv_scriptReleaseValue(eng, second);
    // The remaining records are freed by the engine's teardown (the leak check covers them).
}

TEST_F(ExternalTest, FreeValuesFreesTextsAndSkipsUnknownKinds) {
    auto* values = static_cast<ExternalValue*>(qv_knlMalloc(eng->allocCtx, 3 * sizeof(ExternalValue)));
    values[0].kind = SWF_EXTERNAL_STRING;
    values[0].text = qv_scriptStrDup(eng->allocCtx, "a");
    // Kind 42 is unknown, so its text is never set and the free skips it; string and object kinds
    // have their texts freed.
    values[1].kind = 42;
    values[2].kind = SWF_EXTERNAL_OBJECT;
    values[2].text = qv_scriptStrDup(eng->allocCtx, "b");
    qv_externalFreeValues(eng, values, 3);
    // A null array with a count of 0 is accepted.
    qv_externalFreeValues(eng, nullptr, 0);
}

TEST_F(ExternalTest, ScratchBufferIsReusedWhileLargeEnough) {
    uint32_t capacity = 0;
    // The buffer is grown to the requested size and the capacity is reported through the pointer.
    void* a = qv_scriptScratchBuffer(eng, 64, &capacity);
    EXPECT_EQ(64u, capacity);
    // A smaller request returns the same buffer and leaves the capacity at 64; a larger request
    // grows it to exactly 128.
    EXPECT_EQ(a, qv_scriptScratchBuffer(eng, 16, &capacity));
    EXPECT_EQ(64u, capacity);
    EXPECT_NE(nullptr, qv_scriptScratchBuffer(eng, 128, &capacity));
    EXPECT_EQ(128u, capacity);
}

}  // namespace
