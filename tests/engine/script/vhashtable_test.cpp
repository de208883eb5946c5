// Property table: case rule by version, buckets, insertion order, handler bits and
// clip slots ordered by depth.
#include <string>
#include <vector>

#include "script_fakes.h"

namespace {

class VhashTest : public ScriptTest {
protected:
    // Returns a pointer to the object's own property table. The vhashtable calls below take that
    // table directly.
    vhashtable* table(ScriptObject* o) { return &o->props; }
    // Walks the table with its built-in cursor, which IterReset rewinds, and collects names in
    // iteration order.
    std::vector<std::string> order(vhashtable* t) {
        std::vector<std::string> names;
        vhashtable_IterReset(t);
        while (PropertySlot* s = vhashtable_IterNext(t)) names.push_back(s->name);
        return names;
    }
    // The ASSERT inside this helper only ends the helper itself, not the calling test.
    void put(ScriptObject* o, const char* name) { ASSERT_EQ(1, qv_scriptSetProperty(eng, o, name, qv_scriptNull())); }
};

TEST_F(VhashTest, NamesFoldCaseUpToVersion6AndCompareExactlyFrom7) {
    for (uint8_t version : {5, 6, 7, 8}) {
        // A fresh object is made for each version. Version 5 and 6 find "Foo" under "fOO", while 7
        // and 8 find it only under its exact spelling.
        setVersion(version);
        ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
        put(o, "Foo");
        PropertySlot* s = vhashtable_Lookup(table(o), "fOO");
        if (version <= 6) {
            EXPECT_NE(nullptr, s) << int(version);
        } else {
            EXPECT_EQ(nullptr, s) << int(version);
        }
        EXPECT_NE(nullptr, vhashtable_Lookup(table(o), "Foo"));
        qv_scriptReleaseValue(eng, o);
    }
}

TEST_F(VhashTest, NamesSharingABucketResolveEachAndEmptyNameIsAName) {
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    // Precondition: "ab" and "ba" hash alike, so both go in one bucket and the lookups must tell
    // them apart by name.
    ASSERT_EQ(vhashtable_Hash("ab"), vhashtable_Hash("ba"));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, o, "ab", num(1)));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, o, "ba", num(2)));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, o, "", num(3)));
    EXPECT_EQ(1.0, qv_scriptToNumber(eng, qv_scriptGetOwnProperty(eng, o, "ab")));
    EXPECT_EQ(2.0, qv_scriptToNumber(eng, qv_scriptGetOwnProperty(eng, o, "ba")));
    EXPECT_EQ(3.0, qv_scriptToNumber(eng, qv_scriptGetOwnProperty(eng, o, "")));
    // The empty name hashes to 0 and is stored like any other name. A null name finds nothing.
    EXPECT_EQ(0u, vhashtable_Hash(""));
    EXPECT_EQ(nullptr, vhashtable_Lookup(table(o), nullptr));
    qv_scriptReleaseValue(eng, o);
}

TEST_F(VhashTest, InsertionOrderSurvivesRemovals) {
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    for (const char* n : {"x", "y", "z", "w"}) put(o, n);
    // __proto__ was set first at creation.
    EXPECT_EQ((std::vector<std::string>{"__proto__", "x", "y", "z", "w"}), order(table(o)));
    qv_scriptRemoveSlot(eng, table(o), vhashtable_Lookup(table(o), "y"));
    EXPECT_EQ((std::vector<std::string>{"__proto__", "x", "z", "w"}), order(table(o)));
    // Removing both ends of the order keeps "x, z", and a new name is then appended after "z".
    qv_scriptRemoveSlot(eng, table(o), vhashtable_Lookup(table(o), "__proto__"));  // oldest
    qv_scriptRemoveSlot(eng, table(o), vhashtable_Lookup(table(o), "w"));          // newest
    EXPECT_EQ((std::vector<std::string>{"x", "z"}), order(table(o)));
    put(o, "v");
    EXPECT_EQ((std::vector<std::string>{"x", "z", "v"}), order(table(o)));
    // Removing the slot under the cursor during a walk moves the walk on.
    vhashtable_IterReset(table(o));
    EXPECT_STREQ("x", vhashtable_IterNext(table(o))->name);
    // "z" is the slot after the cursor, which is on "x" at this point. The walk continues with "v"
    // and then ends with null.
    qv_scriptRemoveSlot(eng, table(o), vhashtable_Lookup(table(o), "z"));
    EXPECT_STREQ("v", vhashtable_IterNext(table(o))->name);
    EXPECT_EQ(nullptr, vhashtable_IterNext(table(o)));
    qv_scriptRemoveSlot(eng, table(o), vhashtable_Lookup(table(o), "x"));
    qv_scriptRemoveSlot(eng, table(o), vhashtable_Lookup(table(o), "v"));
    EXPECT_TRUE(order(table(o)).empty());
    put(o, "again");
    EXPECT_EQ((std::vector<std::string>{"again"}), order(table(o)));
    // Emptying the table keeps it usable: a later put starts a fresh order.
    vhashtable_Empty(eng, table(o));
    EXPECT_TRUE(order(table(o)).empty());
    put(o, "afterEmpty");
    EXPECT_EQ((std::vector<std::string>{"afterEmpty"}), order(table(o)));
    qv_scriptReleaseValue(eng, o);
}

TEST_F(VhashTest, HandlerNamesKeepTheOwnersClipEventBits) {
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    put(o, "onRelease");
    // According to the bit table below, "onRelease" sets 0x800 on the owning object and
    // "onDragOut" adds 0x10000.
    EXPECT_EQ(0x800u, o->clipEventFlags);
    put(o, "onDragOut");
    EXPECT_EQ(0x10800u, o->clipEventFlags);
    qv_scriptRemoveSlot(eng, table(o), vhashtable_Lookup(table(o), "onRelease"));
    // Removing a handler slot clears only that handler's bit.
    EXPECT_EQ(0x10000u, o->clipEventFlags);
    // A name differing in case or length ("OnRelease", "onReleased", "on") sets no bit.
    put(o, "OnRelease");
    put(o, "onReleased");
    put(o, "on");
    EXPECT_EQ(0x10000u, o->clipEventFlags) << "the full name compares exactly";
    ScriptFunction* f = qv_scriptNewFunction(eng);
    // The function's table has no owning object, so the property is stored but no flags are
    // touched.
    ASSERT_EQ(1, qv_scriptSetTableProperty(eng, &f->props, "onRelease", qv_scriptNull()));
    EXPECT_NE(nullptr, vhashtable_Lookup(&f->props, "onRelease")) << "a table without owner sets no bits";
    const struct {
        const char* name;
        uint32_t bit;
    } bits[] = {{"onPress", 0x400},   {"onRelease", 0x800},  {"onReleaseOutside", 0x1000}, {"onRollOver", 0x2000},
                {"onRollOut", 0x4000}, {"onDragOver", 0x8000}, {"onDragOut", 0x10000},      {"onLoad", 0}};
    // "onLoad" maps to 0: it is a handler name with no bit in this set.
    for (const auto& b : bits) EXPECT_EQ(b.bit, qv_scriptHandlerBitOfName(b.name)) << b.name;
    qv_scriptReleaseValue(eng, f);
    qv_scriptReleaseValue(eng, o);
}

TEST_F(VhashTest, ClipSlotsOfOneNameAreOrderedByDepth) {
    ScriptObject* parent = qv_scriptNewObject(eng, CLASS_MOVIECLIP);
    // Each clip's `value` holds its depth. The slot gets its own reference to the clip before
    // insertion.
    auto addClip = [&](double depth, int32_t cls) {
        ScriptObject* c = qv_scriptNewObject(eng, cls);
        c->value = depth;
        PropertySlot* s = qv_scriptNewSlot(eng, "a");
        qv_scriptValueRef(eng, c);
        s->value = c;
        qv_scriptInsertClipSlot(eng, table(parent), s);
        return c;
    };
    ScriptObject* at5 = addClip(5, CLASS_MOVIECLIP);
    ScriptObject* at2 = addClip(2, CLASS_TEXTFIELD);
    // The slot found first by name is the lowest-depth clip.
    EXPECT_EQ(static_cast<ScriptValue>(at2), vhashtable_Lookup(table(parent), "a")->value);
    ScriptObject* at2b = addClip(2, CLASS_BUTTON);
    EXPECT_EQ(static_cast<ScriptValue>(at2b), vhashtable_Lookup(table(parent), "a")->value)
        << "a later clip at the same depth goes first";
    ScriptObject* at9 = addClip(9, CLASS_REMOVED_CLIP);
    // Bucket order: 2 (later), 2, 5, 9; insertion order is arrival order.
    std::vector<ScriptValue> bucket;
    // Walks the bucket for "a" from head to tail. Insertion-order iteration is separate and keeps
    // arrival order.
    for (PropertySlot* s = table(parent)->buckets[vhashtable_Hash("a")].head; s; s = s->next) bucket.push_back(s->value);
    EXPECT_EQ((std::vector<ScriptValue>{at2b, at2, at5, at9}), bucket);
    // The bucket tail is the deepest clip, at depth 9.
    EXPECT_EQ(static_cast<ScriptValue>(at9), table(parent)->buckets[vhashtable_Hash("a")].tail->value);
    // A slot that does not hold a clip object is not inserted.
    PropertySlot* plain = qv_scriptNewSlot(eng, "a");
    // The slot holds no clip object, so it is not inserted and the head stays at2b. The slot stays
    // with the caller, which frees it.
    qv_scriptInsertClipSlot(eng, table(parent), plain);
    EXPECT_EQ(static_cast<ScriptValue>(at2b), vhashtable_Lookup(table(parent), "a")->value);
    vhashtable_FreeSlot(eng, plain);
    qv_scriptReleaseValue(eng, parent);
}

TEST_F(VhashTest, LookupInAClearedTableReportsAndFindsNothing) {
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    vhashtable t = o->props;
    vhashtable_Clear(eng, &o->props);
    (void)t;
    testing::internal::CaptureStdout();
    // Lookup on the cleared table returns null and prints the assertion line that is captured
    // here.
    EXPECT_EQ(nullptr, vhashtable_Lookup(&o->props, "x"));
    EXPECT_EQ("QV_ASSERT(scriptEngine/vhashtable,990)\n", testing::internal::GetCapturedStdout());
    // The table is initialised again so that releasing the object afterwards finds a usable table.
    ASSERT_EQ(1, vhashtable_Init(eng->allocCtx, &o->props));
    qv_scriptReleaseValue(eng, o);
}

}  // namespace
