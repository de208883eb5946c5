// Script objects: __proto__ from the class, the release cascade and its bounds,
// the constructor cycle, accessors, slot stores with bound fields, arrays and
// registers.
#include <cstring>
#include <string>
#include <vector>

#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "script_fakes.h"

namespace {

class ObjectsTest : public ScriptTest {
protected:
    // Reports whether the engine still counts o as a live object, so a test can check after a
    // release whether the cascade freed it.
    bool alive(void* o) { return qv_scriptIsObject(eng, o) != 0; }
    bool aliveFn(void* f) { return qv_scriptIsFunction(eng, f) != 0; }
    // Stores an object in a property and keeps only that holder.
    void hold(ScriptObject* holder, const char* name, ScriptValue v) {
        ASSERT_EQ(1, qv_scriptSetProperty(eng, holder, name, v));
    }
};

// Checks four things: the prototype link an object gets from its class, where a member lookup
// reaches, and the defaults given to XML, Object-constructor and Point objects.
TEST_F(ObjectsTest, NewArrayGetsTheArrayConstructorAsProtoAndFindsPrototypeMethods) {
    makeGlobals();
    ScriptObject* arrayCtor = static_cast<ScriptObject*>(qv_scriptGetOwnProperty(eng, eng->global, "Array"));
    ScriptObject* a = qv_scriptNewObject(eng, CLASS_ARRAY);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(CLASS_ARRAY, a->classId);
    EXPECT_EQ(static_cast<ScriptValue>(arrayCtor), qv_scriptGetOwnProperty(eng, a, "__proto__"));
    EXPECT_EQ(static_cast<ScriptValue>(arrayCtor), qv_scriptGetOwnProperty(eng, arrayCtor, "prototype"));
    ScriptFunction* method = qv_scriptNewFunction(eng);
    // The method is stored on the constructor, not on the array, so the lookup on the next line
    // must reach it through __proto__.
    hold(arrayCtor, "myMethod", method);
    PropertySlot* s = qv_scriptFindMember(eng, a, "myMethod");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(static_cast<ScriptValue>(method), s->value);
    // A name found nowhere on the chain gives a null slot, not an undefined value.
    EXPECT_EQ(nullptr, qv_scriptFindMember(eng, a, "missing"));
    // XML objects start parsed; the Object constructor class gets no __proto__.
    ScriptObject* x = qv_scriptNewObject(eng, CLASS_XML);
    EXPECT_EQ(qv_scriptTrue(), qv_scriptGetOwnProperty(eng, x, "isParsed"));
    ScriptObject* g = qv_scriptNewObject(eng, CLASS_OBJECT_CONSTRUCTOR);
    // This reads the raw table instead of calling GetOwnProperty, so the check is that no
    // __proto__ slot exists at all.
    EXPECT_EQ(nullptr, vhashtable_Lookup(&g->props, "__proto__"));
    ScriptObject* point = qv_scriptNewObject(eng, CLASS_POINT);
    EXPECT_EQ(qv_scriptGetOwnProperty(eng, eng->global, "Object"), qv_scriptGetOwnProperty(eng, point, "__proto__"));
    // None of these four objects was stored anywhere, so each is released once here.
    for (ScriptObject* o : {a, x, g, point}) qv_scriptReleaseValue(eng, o);
}

TEST_F(ObjectsTest, AnObjectHeldTwiceSurvivesOneRemoval) {
    ScriptObject* holder = qv_scriptNewObject(eng, CLASS_OBJECT);
    // The holder is pinned so that it never enters the cascade. Only o's count changes in this
    // test.
    holder->refCount = kScriptPinnedCount;
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    ScriptObject* inner = qv_scriptNewObject(eng, CLASS_OBJECT);
    hold(o, "inner", inner);
    hold(holder, "p", o);
    hold(holder, "q", o);
    EXPECT_EQ(2, o->refCount);
    // Removing slot p drops one of o's two references. The count goes from 2 to 1 and o stays
    // alive.
    qv_scriptRemoveSlot(eng, &holder->props, vhashtable_Lookup(&holder->props, "p"));
    EXPECT_TRUE(alive(o));
    // Writing null over q drops o's last reference. The object is freed, and inner is freed with
    // it.
    hold(holder, "q", qv_scriptNull());  // the second holder lets go
    EXPECT_FALSE(alive(o));
    EXPECT_FALSE(alive(inner)) << "the cascade frees what only the object held";
    // Storing an object over itself keeps it.
    ScriptObject* same = qv_scriptNewObject(eng, CLASS_OBJECT);
    hold(holder, "s", same);
    // The second store writes the same object over itself. The count stays at 1, not 0 and not 2.
    hold(holder, "s", same);
    EXPECT_TRUE(alive(same));
    EXPECT_EQ(1, same->refCount);
}

TEST_F(ObjectsTest, DestroyingAnObjectRemovesTheLoadRequestsItOwns) {
    // Builds a zeroed pool on the engine heap and reaches it through a VgI. Destroying a LOADVARS
    // object can then find the pool's load requests.
    auto* pool = static_cast<ActorsPool*>(qv_knlMalloc(eng->allocCtx, sizeof(ActorsPool)));
    std::memset(static_cast<void*>(pool), 0, sizeof(ActorsPool));
    pool->engine = eng->allocCtx;
    VgI vgi{eng->allocCtx, nullptr, pool, nullptr};
    eng->vgi = &vgi;
    ScriptObject* owner = qv_scriptNewObject(eng, CLASS_LOADVARS);
    ScriptObject* other = qv_scriptNewObject(eng, CLASS_LOADVARS);
    // The second loader is pinned, so its request must outlive the first loader's release.
    other->refCount = kScriptPinnedCount;
    auto request = [&](ScriptObject* o) {
        auto* r = static_cast<LoadRequest*>(qv_knlMalloc(eng->allocCtx, sizeof(LoadRequest)));
        std::memset(static_cast<void*>(r), 0, sizeof(LoadRequest));
        r->kind = 6;
        r->owner = o;
        r->url = qv_scriptStrDup(eng->allocCtx, "vars.txt");
        qva_actorsPoolAddRequest(pool, r);
        return r;
    };
    // The requests are queued owner, other, owner, so the kept request sits between the two that
    // belong to owner.
    request(owner);
    LoadRequest* kept = request(other);
    request(owner);
    qv_scriptReleaseValue(eng, owner);
    // After owner is destroyed, the list head is the kept request and it has no next entry. Both
    // of owner's requests were unlinked, the one after kept included.
    EXPECT_EQ(kept, pool->loadRequests);
    EXPECT_EQ(nullptr, kept->next);
    // The test removes the kept request and detaches the VgI before freeing the pool, so nothing
    // is left pointing at the freed pool.
    qva_actorsPoolRemoveRequest(pool, kept);
    eng->vgi = nullptr;
    qv_knlFree(eng->allocCtx, pool);
}

TEST_F(ObjectsTest, AConstructorAndItsPrototypeAreFreedWithTheLastOutsideHolder) {
    ScriptObject* holder = qv_scriptNewObject(eng, CLASS_OBJECT);
    holder->refCount = kScriptPinnedCount;
    ScriptFunction* f = qv_scriptNewFunction(eng);
    ScriptObject* proto = qv_scriptNewObject(eng, CLASS_OBJECT);
    ASSERT_EQ(1, qv_scriptSetTableProperty(eng, &f->props, "prototype", proto));
    hold(proto, "__constructor__", f);
    hold(holder, "F", f);
    // The count is 2: one reference from proto's __constructor__ and one from the holder.
    EXPECT_EQ(2, f->refCount);
    // The index is read now because f's memory is gone after the release.
    uint16_t index = f->index;
    // Clearing the last outside holder leaves only the cycle. Even so, the function, its prototype
    // and its entry in functionTable are all cleared.
    hold(holder, "F", qv_scriptUndefined());
    EXPECT_FALSE(aliveFn(f));
    EXPECT_FALSE(alive(proto));
    EXPECT_EQ(nullptr, eng->functionTable[index]);
}

TEST_F(ObjectsTest, SelfHoldingObjectsLiveUntilEngineEnd) {
    ScriptObject* a = qv_scriptNewObject(eng, CLASS_OBJECT);
    ScriptObject* b = qv_scriptNewObject(eng, CLASS_OBJECT);
    // a holds itself and b, and b holds a. This is a cycle with no constructor in it, unlike the
    // previous test.
    hold(a, "me", a);
    hold(a, "b", b);
    hold(b, "a", a);
    hold(b, "text", text("kept"));
    // This drops the outside reference. The inner references keep both objects alive.
    qv_scriptReleaseValue(eng, a);
    EXPECT_TRUE(alive(a));
    EXPECT_TRUE(alive(b));
    // The fixture's teardown sweeps them; its leak check would report them otherwise.
}

TEST_F(ObjectsTest, AVeryLongChainIsReleasedWithoutDeepRecursion) {
#ifndef QV_ENGINE_MALLOC_HEAP
    // The test is skipped unless the malloc-backed heap is built in.
    GTEST_SKIP() << "tens of thousands of live blocks: run with the malloc-backed heap";
#endif
    constexpr int kChain = 20000;
    ScriptObject* head = qv_scriptNewObject(eng, CLASS_OBJECT);
    ScriptObject* prev = head;
    ScriptObject* tail = nullptr;
    for (int i = 0; i < kChain; ++i) {
        ScriptObject* next = qv_scriptNewObject(eng, CLASS_OBJECT);
        ASSERT_NE(nullptr, next);
        hold(prev, "next", next);
        // Each link also holds a number, so every object has its own property to release as the
        // chain goes.
        hold(next, "n", num(i));
        prev = tail = next;
    }
    // The head is held by nothing, so releasing it frees all 20000 links. Each link was held only
    // by its predecessor.
    qv_scriptReleaseValue(eng, head);
    EXPECT_FALSE(alive(head));
    EXPECT_FALSE(alive(tail));
    // A release depth back at 0 and an empty deferred list show that the release drained its
    // deferred work and left no state behind.
    EXPECT_EQ(0u, eng->releaseDepth);
    EXPECT_EQ(nullptr, eng->deferredObjects);
}

TEST_F(ObjectsTest, ProtoLoopsAndLongChainsEndTheLookup) {
    ScriptObject* a = qv_scriptNewObject(eng, CLASS_OBJECT);
    ScriptObject* b = qv_scriptNewObject(eng, CLASS_OBJECT);
    // a and b are each other's __proto__. A lookup for a missing name must stop instead of
    // circling, and a name on b is still found from a.
    hold(a, "__proto__", b);
    hold(b, "__proto__", a);
    hold(b, "found", num(1));
    EXPECT_EQ(nullptr, qv_scriptFindMember(eng, a, "missing"));
    EXPECT_NE(nullptr, qv_scriptFindMember(eng, a, "found"));
    // A chain longer than the bound is cut.
    ScriptObject* top = qv_scriptNewObject(eng, CLASS_OBJECT);
    ScriptObject* cur = top;
    // This builds kScriptMaxProtoChain + 10 links below top. The name stored on the last link lies
    // beyond the bound, so the lookup gives null.
    for (uint32_t i = 0; i < kScriptMaxProtoChain + 10; ++i) {
        ScriptObject* next = qv_scriptNewObject(eng, CLASS_OBJECT);
        hold(cur, "__proto__", next);
        cur = next;
    }
    hold(cur, "deep", num(2));
    EXPECT_EQ(nullptr, qv_scriptFindMember(eng, top, "deep"));
    // Each link is held only by the one above it, so releasing top frees the whole chain.
    qv_scriptReleaseValue(eng, top);
}

TEST_F(ObjectsTest, AddPropertyKeepsFunctionAccessorsAndDropsTheOwnProperty) {
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    o->refCount = kScriptPinnedCount;
    hold(o, "x", num(1));
    ScriptFunction* getter = qv_scriptNewFunction(eng);
    ScriptValue five = num(5);
    ASSERT_EQ(1, qv_scriptAddProperty(eng, o, "x", getter, five));
    AccessorRecord* a = qv_scriptFindAccessor(eng, o, "x");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(static_cast<ScriptValue>(getter), a->getter);
    EXPECT_EQ(qv_scriptUndefined(), a->setter);
    // The getter's count is 1, held by the accessor record, and the plain slot x is removed.
    EXPECT_EQ(1, getter->refCount);
    EXPECT_EQ(nullptr, vhashtable_Lookup(&o->props, "x"));
    // The second record has a null getter and uses the same function as its setter. FindAccessor
    // returns this newer record, whose setter is that function.
    ASSERT_EQ(1, qv_scriptAddProperty(eng, o, "x", qv_scriptNull(), getter));
    EXPECT_EQ(static_cast<ScriptValue>(getter), qv_scriptFindAccessor(eng, o, "x")->setter) << "newest first";
    EXPECT_EQ(0, qv_scriptAddProperty(eng, five, "x", getter, getter)) << "only objects and functions";
    // The number was never stored, so the test releases it itself.
    qv_scriptReleaseValue(eng, five);
    // Destroying the object releases both accessor records and then the getter.
    o->refCount = 0;
    qv_scriptReleaseValue(eng, o);
    EXPECT_FALSE(aliveFn(getter));
}

TEST_F(ObjectsTest, StoresIntoBoundSlotsResetCurrentFieldsWhenTheValueChanges) {
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    hold(o, "v", text("1"));
    PropertySlot* s = vhashtable_Lookup(&o->props, "v");
    FakeClip current, gone;
    // The second clip is marked as no longer current, so a change must skip it.
    gone.setCurrent(false);
    // Two fake clips are bound to the slot through its boundFields list. A store that changes the
    // value resets the current one.
    s->boundFields = static_cast<TypedList*>(qv_knlMalloc(eng->allocCtx, sizeof(TypedList)));
    ASSERT_EQ(1, typed_list_init(eng->allocCtx, s->boundFields));
    typed_list_append(s->boundFields, asActor(&current));
    typed_list_append(s->boundFields, asActor(&gone));
    // The number 1 loosely equals the text "1", so the bound clips are not reset.
    ASSERT_EQ(1, qv_scriptSetSlotValue(eng, s, num(1)));  // loosely equal: untouched
    EXPECT_EQ(0, current.resets);
    // The text "2" differs from the number 1. The current clip is reset once, and the clip that is
    // no longer current is not reset.
    ASSERT_EQ(1, qv_scriptSetSlotValue(eng, s, text("2")));
    EXPECT_EQ(1, current.resets);
    EXPECT_EQ(0, gone.resets);
    qv_scriptReleaseValue(eng, o);
}

TEST_F(ObjectsTest, SplitMakesOnePerPieceWithoutAnEmptyLastOne) {
    struct Case {
        const char* text;
        const char* start;
        double previousLength;
        int32_t length;
        std::vector<std::string> elements;
    };
    // previousLength is the array's length before the split. A result shorter than it is raised to
    // it: with start 2 and length 9, "c" lands at index 2 and the length stays 9. With start 5 and
    // length 3, "c,d" fills 5 and 6, giving 7.
    const Case cases[] = {
        {"a,,b", nullptr, 0, 3, {"a", "", "b"}},
        {"a,b,", nullptr, 0, 2, {"a", "b"}},
        {"", nullptr, 0, 0, {}},
        {"x", nullptr, 0, 1, {"x"}},
        {"c,d", "5", 3, 7, {"", "", "", "", "", "c", "d"}},
        {"", "4", 6, 6, {}},
        {"c", "2", 9, 9, {"", "", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptObject* a = qv_scriptNewObject(eng, CLASS_ARRAY);
        a->value = c.previousLength;
        EXPECT_EQ(c.length, qv_scriptSplitToArray(eng, a, c.text, c.start, ','));
        for (size_t i = 0; i < c.elements.size(); ++i) {
            if (c.elements[i].empty() && c.start) continue;  // indices before the start stay unset
            EXPECT_EQ(c.elements[i], str(qv_scriptGetOwnProperty(eng, a, std::to_string(i).c_str())));
        }
        qv_scriptReleaseValue(eng, a);
    }
    ScriptObject* a = qv_scriptNewObject(eng, CLASS_ARRAY);
    std::string many(2000, ',');
    // Two thousand commas would make 2001 pieces, but the split stops at 1024 elements.
    EXPECT_EQ(1024, qv_scriptSplitToArray(eng, a, many.c_str(), nullptr, ','));
    // A start that is not a number fails with -1.
    EXPECT_EQ(-1, qv_scriptSplitToArray(eng, a, "a", "x", ','));
    qv_scriptReleaseValue(eng, a);
}

TEST_F(ObjectsTest, ClassNamesCompareExactly) {
    // Names are compared with exact case: the lowercase "movieclip" finds nothing, while
    // "MovieClipLoader" and "XMLNode" get their ids.
    EXPECT_EQ(77, qv_scriptClassIdOfName(eng, "geom"));
    EXPECT_EQ(0, qv_scriptClassIdOfName(eng, "movieclip"));
    EXPECT_EQ(10, qv_scriptClassIdOfName(eng, "MovieClipLoader"));
    EXPECT_EQ(20, qv_scriptClassIdOfName(eng, "XMLNode"));
    EXPECT_EQ(0, qv_scriptClassIdOfName(eng, "Object"));
}

TEST_F(ObjectsTest, RegistersAndValueArraysCountTheirValues) {
    ScriptValue regs[3] = {qv_scriptUndefined(), qv_scriptUndefined(), qv_scriptUndefined()};
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    // The register store takes a reference, so the object's count goes from 0 to 1.
    EXPECT_EQ(1, qv_scriptSetRegister(eng, regs, o, 1, 3));
    EXPECT_EQ(1, o->refCount);
    // Index 3 is outside a block of 3 registers, so the store is refused.
    EXPECT_EQ(0, qv_scriptSetRegister(eng, regs, o, 3, 3));
    // Writing a number over register 1 drops the object's only reference, which frees it.
    EXPECT_EQ(1, qv_scriptSetRegister(eng, regs, num(7), 1, 3));
    EXPECT_FALSE(alive(o));
    EXPECT_EQ(7.0, qv_scriptToNumber(eng, regs[1]));
    EXPECT_EQ(1, qv_scriptClearRegister(eng, regs, 1, 3));
    EXPECT_EQ(qv_scriptUndefined(), regs[1]);
    auto* arr = static_cast<ScriptValue*>(qv_knlMalloc(eng->allocCtx, 2 * sizeof(ScriptValue)));
    arr[0] = text("a");
    arr[1] = num(1);
    // The test frees neither the two values nor the block after this call.
    qv_scriptReleaseValueArray(eng, 0x10002, arr);  // low 16 bits count
}

TEST_F(ObjectsTest, ArrayElementCountsAreRaisedAndDroppedTogether) {
    ScriptObject* a = qv_scriptNewObject(eng, CLASS_ARRAY);
    ScriptObject* e0 = qv_scriptNewObject(eng, CLASS_OBJECT);
    ScriptFunction* e1 = qv_scriptNewFunction(eng);
    ScriptObject* beyond = qv_scriptNewObject(eng, CLASS_OBJECT);
    hold(a, "0", e0);
    hold(a, "1", e1);
    hold(a, "5", beyond);
    // The length is set to 2, so only indices 0 and 1 count as elements. The object at "5" lies
    // beyond the length.
    a->value = 2;
    // Retain raises the counts of e0 and e1 from 1 to 2. The object at index 5 stays at 1.
    EXPECT_EQ(1, qv_scriptRetainArrayElements(eng, a));
    EXPECT_EQ(2, e0->refCount);
    EXPECT_EQ(2, e1->refCount);
    EXPECT_EQ(1, beyond->refCount);
    EXPECT_EQ(1, qv_scriptDropArrayElements(eng, a));
    EXPECT_EQ(1, e0->refCount);
    ScriptObject* notArray = qv_scriptNewObject(eng, CLASS_OBJECT);
    // An object that is not an array is refused with 0.
    EXPECT_EQ(0, qv_scriptRetainArrayElements(eng, notArray));
    qv_scriptReleaseValue(eng, notArray);
    // Releasing the array drops the last references to e0 and e1.
    qv_scriptReleaseValue(eng, a);
    EXPECT_FALSE(alive(e0));
    EXPECT_FALSE(aliveFn(e1));
}

TEST_F(ObjectsTest, XmlReferencesGoThroughTheirWrapperLinks) {
    ScriptObject* holder = qv_scriptNewObject(eng, CLASS_OBJECT);
    holder->refCount = kScriptPinnedCount;
    ScriptObject* node = qv_scriptNewObject(eng, CLASS_XMLNODE);
    int link = 0;
    // The node's native link points at a local int. The fake XML layer records each call made on
    // it.
    node->native = &link;
    hold(holder, "n", node);
    // Clearing the only holder gives one addRefs call and then releaseXmlObject, in that order.
    hold(holder, "n", qv_scriptNull());
    EXPECT_EQ((std::vector<std::string>{"addRefs 1", "releaseXmlObject"}), g_fake.xmlCalls);
    EXPECT_EQ(nullptr, node->native) << "the last reference clears the link";
    EXPECT_FALSE(alive(node));
}

TEST_F(ObjectsTest, LoaderListenerListsAreReleasedWithTheirObject) {
    ScriptObject* loader = qv_scriptNewObject(eng, 10);
    auto* list = static_cast<TypedList*>(qv_knlMalloc(eng->allocCtx, sizeof(TypedList)));
    ASSERT_EQ(1, typed_list_init(eng->allocCtx, list));
    loader->native = list;
    ScriptObject* plainNative = qv_scriptNewObject(eng, CLASS_COLOR);
    // A Color object's native value is a plain block, which is released with the object too.
    plainNative->native = qv_knlMalloc(eng->allocCtx, 16);
    qv_scriptReleaseValue(eng, loader);
    qv_scriptReleaseValue(eng, plainNative);
    // The fixture's teardown finds the engine heap empty: the list went with its object.
}

}  // namespace
