// Variable paths: where a plain name is searched (scope record, locals, captured scopes, the
// target), what a "_global" prefix and a leading slash mean, deletion of own variables only,
// and dotted class names under _global.
#include <cstring>
#include <string>

#include "qv_scriptVariables.h"
#include "script_fakes.h"

namespace {

class PathsTest : public ScriptTest {
protected:
    // The root clip is pinned, and the call's locals are made and tagged with version 7. The
    // current target stays null, yet names set on the root are found as the target's.
    void SetUp() override
    {
        ScriptTest::SetUp();
        makeGlobals();
        eng->root = qv_scriptNewObject(eng, CLASS_MOVIECLIP);
        ASSERT_NE(nullptr, eng->root);
        eng->root->refCount = kScriptPinnedCount;
        ASSERT_EQ(1, vhashtable_Init(eng->allocCtx, &ctx.locals));
        ctx.localsMade = 1;
        ctx.swfVersion = 7;
        ctx.locals.swfVersion = 7;
        eng->currentContext = &ctx;
        eng->currentTarget = nullptr;
    }
    void TearDown() override
    {
        eng->currentContext = nullptr;
        // The locals are cleared before the base teardown, so their values are released first.
        vhashtable_Clear(eng, &ctx.locals);
        ScriptTest::TearDown();
    }
    void setLocal(const char* name, const char* value)
    {
        ASSERT_EQ(1, qv_scriptSetTableProperty(eng, &ctx.locals, name, text(value)));
    }
    void setOnRoot(const char* name, const char* value)
    {
        ASSERT_EQ(1, qv_scriptSetProperty(eng, eng->root, name, text(value)));
    }
    std::string found(const char* path, uint8_t* inScope = nullptr)
    {
        PropertySlot* s = qv_scriptFindVariable(eng, path, inScope);
        return s != nullptr ? str(s->value) : "<none>";
    }
    ActionContext ctx{};
};

TEST_F(PathsTest, PlainNamesSearchTheLocalsBeforeTheTarget)
{
    setOnRoot("x", "target");
    setOnRoot("y", "target y");
    setLocal("x", "local");
    // The flag starts at 9 so the test can see the lookup write 0 for a local.
    uint8_t inScope = 9;
    EXPECT_EQ("local", found("x", &inScope));
    EXPECT_EQ(0, inScope);
    EXPECT_EQ("target y", found("y"));
    EXPECT_EQ("local", found("/x")) << "a leading slash alone is dropped";
    EXPECT_EQ("<none>", found("nothing"));
}

TEST_F(PathsTest, AGlobalPrefixIsDroppedNotLookedUpInGlobal)
{
    ASSERT_EQ(1, qv_scriptSetProperty(eng, eng->global, "g", text("in global")));
    setOnRoot("g", "on the target");
    EXPECT_EQ("on the target", found("_global.g"));
    EXPECT_EQ("on the target", found("_globalfoo.g")) << "only seven characters are compared";
    EXPECT_EQ("<none>", found("_global.nothing"));
}

TEST_F(PathsTest, TheScopeRecordComesFirstAndIsReported)
{
    ScopeRecord scope{};
    // A scope record with one entry and its own table. Its names shadow the call's locals, and the
    // lookup reports this by setting the flag to 1.
    scope.count = 1;
    ASSERT_EQ(1, vhashtable_Init(eng->allocCtx, &scope.locals));
    ctx.capturedScope = &scope;
    ASSERT_EQ(1, qv_scriptSetTableProperty(eng, &scope.locals, "x", text("scope")));
    setLocal("x", "local");
    uint8_t inScope = 0;
    EXPECT_EQ("scope", found("x", &inScope));
    EXPECT_EQ(1, inScope);
    // The scope is detached before its table is cleared, so the context never points at a cleared
    // table.
    ctx.capturedScope = nullptr;
    vhashtable_Clear(eng, &scope.locals);
}

TEST_F(PathsTest, DeleteRemovesTheLocalFirstAndOnlyOwnVariables)
{
    setOnRoot("x", "target");
    setLocal("x", "local");
    // The first delete removes the local and uncovers the root's x. The second removes the root's
    // x, and the third finds nothing and returns 0.
    EXPECT_EQ(1, qv_scriptDeleteVariable(eng, "x"));
    EXPECT_EQ("target", found("x"));
    EXPECT_EQ(1, qv_scriptDeleteVariable(eng, "x"));
    EXPECT_EQ("<none>", found("x"));
    EXPECT_EQ(0, qv_scriptDeleteVariable(eng, "x"));
    setLocal("y", "local y");
    EXPECT_EQ(0, qv_scriptDeleteVariable(eng, "_root.y")) << "a clip path deletes only the clip's own member";
    EXPECT_EQ("local y", found("y"));
}

TEST_F(PathsTest, StepsMoveThroughClipPartsAndStopAtNames)
{
    const char* rest = nullptr;
    Actor* clip = nullptr;
    // The results seen here are 2 for a plain name, 3 for a _global prefix, 1 for a clip path that
    // resolves (rest left at the variable name) and 0 when the target is not found.
    EXPECT_EQ(2, qv_scriptPathStep(eng, "plain", &rest, &clip));
    EXPECT_STREQ("plain", rest);
    EXPECT_EQ(3, qv_scriptPathStep(eng, "_global.a.b", &rest, &clip));
    EXPECT_STREQ("a.b", rest);
    EXPECT_EQ(1, qv_scriptPathStep(eng, "_root.v", &rest, &clip));
    EXPECT_STREQ("v", rest);
    EXPECT_EQ(nullptr, clip);
    EXPECT_EQ(1, qv_scriptPathStep(eng, "/:v", &rest, &clip));
    EXPECT_STREQ("v", rest);
    EXPECT_EQ(0, qv_scriptPathStep(eng, "missing.v", &rest, &clip));
    EXPECT_EQ(0, qv_scriptPathStep(eng, "missing/v", &rest, &clip));
    EXPECT_EQ(0, qv_scriptPathStep(eng, ":v", &rest, &clip)) << "an empty target does not resolve";
}

TEST_F(PathsTest, GlobalClassesAreFoundByTheirDottedNames)
{
    // _global is stored as a local, and the dotted name is then walked from the global object.
    ASSERT_EQ(1, qv_scriptSetTableProperty(eng, &ctx.locals, "_global", eng->global));
    ScriptObject* pkg = qv_scriptNewObject(eng, CLASS_OBJECT);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, eng->global, "pkg", pkg));
    ScriptFunction* cls = qv_scriptNewFunction(eng);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, pkg, "Cls", cls));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, pkg, "text", text("not a class")));
    EXPECT_EQ(cls, qv_scriptFindGlobalClass(eng, "pkg.Cls"));
    // Only a function at the end of the path counts. An object, a text, a path through a text, an
    // unknown first part or a null name all give null.
    EXPECT_EQ(nullptr, qv_scriptFindGlobalClass(eng, "pkg"));
    EXPECT_EQ(nullptr, qv_scriptFindGlobalClass(eng, "pkg.text"));
    EXPECT_EQ(nullptr, qv_scriptFindGlobalClass(eng, "pkg.text.more"));
    EXPECT_EQ(nullptr, qv_scriptFindGlobalClass(eng, "nothing.Cls"));
    EXPECT_EQ(nullptr, qv_scriptFindGlobalClass(eng, nullptr));
}

TEST_F(PathsTest, HostVariablePathsNameTheirHolder)
{
    ScriptObject* o = qv_scriptNewObject(eng, CLASS_OBJECT);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, eng->root, "o", o));
    ScriptFunction* f = qv_scriptNewFunction(eng);
    ScriptObject* proto = qv_scriptNewObject(eng, CLASS_OBJECT);
    ASSERT_EQ(1, qv_scriptSetTableProperty(eng, &f->props, "prototype", proto));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, eng->root, "f", f));
    ScriptObject* g = qv_scriptNewObject(eng, CLASS_OBJECT);
    ASSERT_EQ(1, qv_scriptSetProperty(eng, eng->global, "g", g));
    ASSERT_EQ(1, qv_scriptSetProperty(eng, eng->root, "t", text("a text")));
    struct Row {
        const char* path;
        ScriptObject* holder;  // null: the path fails
        const char* name;
    };
    const Row rows[] = {
        {"x", eng->root, "x"},   {"/x", eng->root, "x"},   {"o.x", o, "x"},     {"/:o.x", o, "x"},
        {"./o/x", o, "x"},       {"f.x", proto, "x"},      {"g.x", g, "x"},     {"o.", o, ""},
        {"t.x", nullptr, ""},    {"nothing.x", nullptr, ""}, {".x", nullptr, ""}, {"../x", nullptr, ""},
    };
    for (const Row& r : rows) {
        ScriptObject* holder = nullptr;
        char* name = nullptr;
        int ok = qv_scriptResolveVarPath(eng, nullptr, r.path, &holder, &name);
        EXPECT_EQ(r.holder != nullptr ? 1 : 0, ok) << r.path;
        if (ok) {
            EXPECT_EQ(r.holder, holder) << r.path;
            EXPECT_STREQ(r.name, name) << r.path;
        }
        // The name is freed on every row, whether the path resolved or not.
        qv_knlFree(eng->allocCtx, name);
    }
}

}  // namespace
