// Recording stand-ins for the runtime operations that the script core calls in
// modules not built here, and the fixture every script test uses: a test engine
// instance with the core state of a ScriptEngineContext and a small _global.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "test_host.h"

// A clip: a real Actor record (parent and script object are read through it) with what
// the stand-ins of the clip-path operations need beside it.
struct FakeClip {
    FakeClip();
    ~FakeClip();
    FakeClip(const FakeClip&) = delete;
    FakeClip& operator=(const FakeClip&) = delete;
    void setParent(FakeClip* p);
    void setObject(ScriptObject* o);
    // A stand-in clip is current (its script stamp matches its placement) until set otherwise.
    void setCurrent(bool current);
    Actor* actor;
    std::string path;  // its target path, given by the player-services stand-in
    int resets = 0;
};

Actor* asActor(FakeClip* c);
FakeClip* asFake(Actor* a);

struct FakeRecord {
    ScriptEngineContext* engine = nullptr;  // the fixture's engine (heap of the path texts)
    std::vector<FakeClip*> clips;          // resolvable by their path
    std::vector<ActionContext*> contexts;  // made by the run-loop stand-in
    std::vector<std::string> xmlCalls;
    int looseEqualsCalls = 0;
};
extern FakeRecord g_fake;

// Frees a context made by the run-loop stand-in: its this, registers and locals.
void fake_freeContext(ScriptEngineContext* engine, ActionContext* ctx);

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes _global with Object, Array (constructors that are their own prototype).
    void makeGlobals();
    ScriptValue text(const char* s) { return qv_scriptStrDup(eng->allocCtx, s); }
    ScriptValue num(double d) { return qv_scriptNewNumber(eng, d); }
    std::string str(ScriptValue v);  // qv_scriptToString, freed
    void setVersion(uint8_t v) { eng->baseContext.swfVersion = v; }

    TestHost* host = nullptr;
    TestEngine* te = nullptr;
    ScriptEngineContext* eng = nullptr;
    uint8_t rootVersion = 7;
};
