// Reference counts of XML links over a real script core: nodes live while script objects hold
// them or an ancestor, survive the loss of one of two holders, and are freed (whole detached
// subtrees included) when the last holder goes; the engine heap is back to empty at the end.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_log.h"
#include "qv_gxml.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_scriptNative.h"
#include "test_host.h"
#include "xml_util.h"

namespace {

class XmlUtilTest : public ::testing::Test {
protected:
    // Each test gets a 4 MiB engine heap, a script core at version 8, and a holder object whose
    // properties act as script variables.
    void SetUp() override {
        host = testhost_create();
        te = testhost_engineCreate(host, 4u << 20);
        ASSERT_NE(nullptr, te);
        eng = static_cast<ScriptEngineContext*>(qv_knlMalloc(te->handle, sizeof(ScriptEngineContext)));
        ASSERT_NE(nullptr, eng);
        // The context comes from the engine heap and is zeroed before qv_scriptCoreInit sees it.
        std::memset(eng, 0, sizeof *eng);
        ASSERT_EQ(1, qv_scriptCoreInit(eng, te->handle, 8));
        eng->baseContext.swfVersion = 8;
        holder = qv_scriptNewObject(eng, CLASS_OBJECT);
        ASSERT_NE(nullptr, holder);
        // Pinned, so the releases caused by replacing its properties never free the holder itself.
        holder->refCount = kScriptPinnedCount;
    }
    void TearDown() override {
        // Unpinned so the release can free the holder along with anything still stored in it. This
        // happens before the core teardown, and the leak check comes after the context is freed.
        holder->refCount = 0;
        qv_scriptReleaseValue(eng, holder);
        qv_scriptCoreTeardown(eng);
        qv_knlFree(te->handle, eng);
        EXPECT_EQ(0u, testhost_engineLeaked(te)) << "every node and link is freed";
        testhost_engineDestroy(te);
        testhost_destroy(host);
    }

    // Stores the value in the holder under the name (null clears it).
    void hold(const char* name, ScriptValue v) {
        // Setting a name replaces its previous value, which is how the tests drop a holder;
        // nullptr stands for script null.
        ASSERT_EQ(1, qv_scriptSetProperty(eng, holder, name, v ? v : qv_scriptNull()));
    }
    ScriptObject* newXml(const char* text) {
        // The source text is a heap copy, freed right after construction, so the constructor must
        // not keep the pointer. The new object is not yet held; callers store it with hold.
        ScriptObject* x = qv_scriptNewObject(eng, CLASS_XML);
        char* t = qv_scriptStrDup(eng->allocCtx, text);
        ScriptValue args[1] = {t};
        ScriptValue out = nullptr;
        EXPECT_EQ(1, qv_scriptConstructBuiltin(eng, x, 1, args, &out));
        qv_knlFree(eng->allocCtx, t);
        return x;
    }
    ScriptObject* member(ScriptObject* o, const char* name) {
        // Each read makes a new object (as the first test checks), bound to the same link as
        // earlier reads of the same node.
        ScriptValue v = qv_scriptGetMember(eng, o, name);
        EXPECT_EQ(VT_OBJECT, qv_scriptValueType(eng, v)) << name;
        return static_cast<ScriptObject*>(v);
    }
    // Reads the link's count through native; this only works for objects bound to an XML node.
    static int32_t count(ScriptObject* o) { return static_cast<XmlNodeRef*>(o->native)->count; }

    TestHost* host = nullptr;
    TestEngine* te = nullptr;
    ScriptEngineContext* eng = nullptr;
    ScriptObject* holder = nullptr;
};

TEST_F(XmlUtilTest, ANodeHeldTwiceSurvivesOneRelease) {
    ScriptObject* x = newXml("<a><b/></a>");
    hold("x", x);
    ScriptObject* a1 = member(x, "firstChild");
    ScriptObject* a2 = member(x, "firstChild");
    ASSERT_NE(a1, a2) << "each read makes a new object bound to the same node";
    ASSERT_EQ(a1->native, a2->native);
    XmlNodeRef* a = static_cast<XmlNodeRef*>(a1->native);
    XmlNodeRef* b = a->node->firstChild->scriptLink;
    ASSERT_NE(nullptr, b);
    // Reads alone add nothing: the 1 is x's hold on the document that contains a.
    EXPECT_EQ(1, a->count);
    hold("n", a1);
    hold("m", a2);
    // x, n and m: 1 + 2 = 3.
    EXPECT_EQ(3, a->count);
    EXPECT_EQ(3, b->count) << "a node counts the holders of its ancestors";
    hold("x", nullptr);  // the document goes; its element is cut loose and kept
    EXPECT_EQ(2, a->count);
    EXPECT_EQ(nullptr, a->node->document);
    EXPECT_EQ(nullptr, a->node->parent);
    hold("n", nullptr);
    EXPECT_EQ(1, a->count);
    EXPECT_STREQ("b", a->node->firstChild->name);
    hold("m", nullptr);  // the last holder frees a with b
}

TEST_F(XmlUtilTest, DetachedSubtreesAndReplacedDocumentsAreFreed) {
    ScriptObject* x = newXml("<r/>");
    hold("x", x);
    ScriptValue arg = qv_scriptStrDup(eng->allocCtx, "e");
    ScriptValue out = qv_scriptUndefined();
    ASSERT_EQ(NATIVE_DONE, qv_scriptCallXmlMethod(eng, x, "createElement", 1, &arg, &out));
    qv_knlFree(eng->allocCtx, arg);
    ScriptObject* e = static_cast<ScriptObject*>(out);
    hold("e", e);
    // Only the variable e holds the new element.
    EXPECT_EQ(1, count(e));
    arg = qv_scriptStrDup(eng->allocCtx, "t");
    ASSERT_EQ(NATIVE_DONE, qv_scriptCallXmlMethod(eng, x, "createTextNode", 1, &arg, &out));
    qv_knlFree(eng->allocCtx, arg);
    ScriptObject* t = static_cast<ScriptObject*>(out);
    hold("t", t);
    XmlNodeRef* tl = static_cast<XmlNodeRef*>(t->native);
    XmlNodeRef* el = static_cast<XmlNodeRef*>(e->native);
    ScriptValue child = t;
    ASSERT_EQ(NATIVE_DONE, qv_scriptCallXmlNodeMethod(eng, e, "appendChild", 1, &child, &out));
    EXPECT_EQ(3, tl->count) << "its variable, its new parent's holder and the parent's childNodes element";
    hold("t", nullptr);
    EXPECT_EQ(2, tl->count);
    // Moving e under the document's root element adds the root's holders (x and r).
    ScriptObject* r = member(x, "firstChild");
    hold("r", r);
    XmlNodeRef* rl = static_cast<XmlNodeRef*>(r->native);
    child = e;
    ASSERT_EQ(NATIVE_DONE, qv_scriptCallXmlNodeMethod(eng, r, "appendChild", 1, &child, &out));
    // e's count rises from 2 to 4 once it sits under the root element.
    EXPECT_EQ(4, el->count);
    // Parsing again leaves the old tree to its holders and frees what nobody holds.
    arg = qv_scriptStrDup(eng->allocCtx, "<s><u/></s>");
    ASSERT_EQ(NATIVE_DONE, qv_scriptCallXmlMethod(eng, x, "parseXML", 1, &arg, &out));
    qv_knlFree(eng->allocCtx, arg);
    EXPECT_STREQ("s", xml_util_nodeName(xml_util_firstChildRef(static_cast<XmlNodeRef*>(x->native))));
    // Only the variable r is left holding the old root.
    EXPECT_EQ(1, rl->count);
    EXPECT_EQ(nullptr, rl->node->parent) << "the old root lives on, cut loose from the freed document";
    EXPECT_EQ(3, el->count);
    // e's count goes from 3 to 1, and e is now without a parent.
    hold("r", nullptr);  // r goes with its childNodes Array; e leaves it and lives on
    EXPECT_EQ(1, el->count);
    EXPECT_EQ(nullptr, el->node->parent);
    EXPECT_STREQ("t", el->node->firstChild->text);
    hold("e", nullptr);
    hold("x", nullptr);
}

TEST_F(XmlUtilTest, RemovedNodesLiveOnlyWhileHeld) {
    ScriptObject* x = newXml("<r><a/><b/></r>");
    hold("x", x);
    ScriptObject* r = member(x, "firstChild");
    hold("r", r);
    ScriptObject* kids = member(r, "childNodes");
    // The childNodes Array's value gives its length: 2 for a and b.
    EXPECT_EQ(2, qv_scriptDoubleToInt32(kids->value));
    ScriptObject* a = member(r, "firstChild");
    hold("a", a);
    ScriptValue out = qv_scriptUndefined();
    ASSERT_EQ(NATIVE_DONE, qv_scriptCallXmlNodeMethod(eng, a, "removeNode", 0, nullptr, &out));
    EXPECT_EQ(nullptr, static_cast<XmlNodeRef*>(a->native)->node->parent);
    // Only the variable a is left holding the removed node.
    EXPECT_EQ(1, count(a));
    kids = member(r, "childNodes");
    EXPECT_EQ(1, qv_scriptDoubleToInt32(kids->value)) << "the cached childNodes Array is rebuilt";
    // A node held only through its parent is freed by removeNode.
    ScriptObject* b = member(r, "firstChild");
    // b is read but never stored, so after removeNode the release of b is the last hold on that
    // node.
    ASSERT_EQ(NATIVE_DONE, qv_scriptCallXmlNodeMethod(eng, b, "removeNode", 0, nullptr, &out));
    qv_scriptReleaseValue(eng, b);
    EXPECT_EQ(nullptr, static_cast<XmlNodeRef*>(r->native)->node->firstChild);
    hold("a", nullptr);
    hold("r", nullptr);
    hold("x", nullptr);
}

TEST_F(XmlUtilTest, AllocationFailuresLeaveNoLeak) {
    KnlAllocTest& t = te->context->allocTest;
    // Fault injection: the nth allocation fails. Each value of n walks the same steps, and each
    // failure must be unwound. The loop ends at the first n with no failure, which means every
    // allocation the steps make has failed once. TearDown's leak check then covers all the runs.
    for (uint32_t n = 1; n < 400; ++n) {
        t.count = 0;
        t.failures = 0;
        t.failNth = n;
        ScriptObject* x = qv_scriptNewObject(eng, CLASS_XML);
        if (x) {
            char* text = qv_scriptStrDup(eng->allocCtx, "<r a='1'><s>t</s><u/></r>");
            ScriptValue args[1] = {text};
            ScriptValue out = nullptr;
            // -1 marks a failed copy of the text, so the object takes the never-held branch below.
            int built = text ? qv_scriptConstructBuiltin(eng, x, 1, args, &out) : -1;
            if (text) qv_knlFree(eng->allocCtx, text);
            if (built == 1 && qv_scriptSetProperty(eng, holder, "x", x)) {
                ScriptValue r = qv_scriptGetMember(eng, x, "firstChild");
                if (qv_scriptValueType(eng, r) == VT_OBJECT && qv_scriptSetProperty(eng, holder, "r", r)) {
                    ScriptValue kids = qv_scriptGetMember(eng, static_cast<ScriptObject*>(r), "childNodes");
                    qv_scriptReleaseValue(eng, kids);
                    ScriptValue deep = qv_scriptTrue();
                    ScriptValue copy = qv_scriptUndefined();
                    qv_scriptCallXmlNodeMethod(eng, static_cast<ScriptObject*>(r), "cloneNode", 1, &deep, &copy);
                    // Held and dropped as a script variable would.
                    if (!qv_scriptSetProperty(eng, holder, "c", copy)) qv_scriptReleaseValue(eng, copy);
                    qv_scriptSetProperty(eng, holder, "c", qv_scriptNull());
                    qv_scriptSetProperty(eng, holder, "r", qv_scriptNull());
                } else {
                    qv_scriptReleaseValue(eng, r);
                }
                qv_scriptSetProperty(eng, holder, "x", qv_scriptNull());
            } else {
                // Never held: its document goes with it.
                qv_scriptReleaseValue(eng, x);
            }
        }
        // Cleared before the check, so the cleanup in later steps and in TearDown allocates
        // normally.
        t.failNth = 0;
        if (t.failures == 0) break;
    }
    t.failNth = 0;
}

TEST_F(XmlUtilTest, SocketMethodsCheckTheirArgumentsBeforeThePlayerServices) {
    ScriptObject* sock = qv_scriptNewObject(eng, CLASS_XMLSOCKET);
    // Clears the recorded player calls, so the check below sees only calls made by connect.
    fake_reset();
    ScriptValue out = qv_scriptUndefined();
    ScriptValue numberHost[2] = {qv_scriptNewNumber(eng, 1), qv_scriptNewNumber(eng, 80)};
    // A number where the host name belongs makes connect answer false without reaching the player.
    EXPECT_EQ(NATIVE_DONE, qv_scriptCallXmlSocketMethod(eng, sock, "connect", 2, numberHost, &out));
    EXPECT_EQ(qv_scriptFalse(), out);
    EXPECT_TRUE(fake_state().calls.empty()) << "no socket activity for a host that is not a text";
    // The port number has a fraction, 8080.9.
    ScriptValue good[2] = {qv_scriptStrDup(eng->allocCtx, "localhost"), qv_scriptNewNumber(eng, 8080.9)};
    // Good arguments reach the player's socket service (which has no player here).
    EXPECT_EQ(NATIVE_DONE, qv_scriptCallXmlSocketMethod(eng, sock, "connect", 2, good, &out));
    ScriptValue data = qv_scriptNewNumber(eng, 5);
    EXPECT_EQ(NATIVE_DONE, qv_scriptCallXmlSocketMethod(eng, sock, "send", 1, &data, &out));
    EXPECT_EQ(NATIVE_DONE, qv_scriptCallXmlSocketMethod(eng, sock, "send", 0, nullptr, &out));
    EXPECT_EQ(NATIVE_DONE, qv_scriptCallXmlSocketMethod(eng, sock, "close", 0, nullptr, &out));
    // A name that is not a socket method is reported as NATIVE_NOT_METHOD rather than run.
    EXPECT_EQ(NATIVE_NOT_METHOD, qv_scriptCallXmlSocketMethod(eng, sock, "open", 0, nullptr, &out));
    // The test created these values, so it releases them, and then the socket object.
    for (ScriptValue v : {numberHost[0], numberHost[1], good[0], good[1], data}) qv_scriptReleaseValue(eng, v);
    qv_scriptReleaseValue(eng, sock);
}

}  // namespace
