// A player over the test host with one edit text "field" (initial text "hello world") on the
// root of a SWF 6 movie whose frame script ends with stop(); the handlers are called directly on
// its script engine, or through a frame script whose trace lines are read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../script/movieclip_script.h"
#include "qv_scriptEngine.h"
#include "qv_scriptNative.h"
#include "qva_actorsPool.h"
#include "qvwi_engine.h"
#include "swf_ActiveComponent.h"
#include "swf_events.h"
#include "swf_writer.h"
#include "test_host.h"
#include "test_host_player.h"

namespace textmethods {

constexpr uint32_t kHeapSize = 0xA00000;
constexpr uint16_t kFieldId = 1;

class TextMethodsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = testhost_create();
        heap = std::malloc(kHeapSize);
    }
    void TearDown() override
    {
        for (ScriptValue v : values) {
            qv_scriptReleaseValue(e(), v);
        }
        values.clear();
        if (handle != nullptr) {
            qvwi_destroy(handle);
            handle = nullptr;
        }
        std::free(heap);
        testhost_playerForget(host);
        testhost_destroy(host);
    }
    // Plays the movie: the field on frame 1, the frame script followed by stop() on frame 1 or,
    // once the field has been drawn, on frame 2.
    void start(mcscript::Assembler script, const std::string& initialText = "hello world", uint16_t flags = 0,
               bool secondFrame = false)
    {
        swftest::Movie m;
        m.version = 6;
        swftest::EditText t;
        t.id = kFieldId;
        t.bounds = swftest::pixelRect(0, 0, 100, 20);
        t.flags = flags;
        t.initialText = initialText;
        m.add(swftest::defineEditText(t));
        swftest::Place p = swftest::Place::character(kFieldId, 1);
        p.name = "field";
        m.add(swftest::placeObject2(p, 6));
        script.op(swftest::Action::Stop);
        if (secondFrame) {
            m.add(swftest::showFrame());
        }
        m.add(swftest::doAction(script.finish())).add(swftest::showFrame());
        movie = swftest::buildMovie(m);
        handle = qvwi_createFromMemory(host, movie.data(), static_cast<uint32_t>(movie.size()), heap, kHeapSize);
        ASSERT_NE(nullptr, handle);
        ASSERT_EQ(1, qvwi_intialize(handle, "", ""));
        qvwi_start(handle, 0, 0, 0, 0);
        tick();
        if (secondFrame) {
            tick();
        }
    }
    void start() { start(mcscript::Assembler()); }
    void tick() { qvwi_sendEvent(handle, SWF_EVENT_TIMER, 0, 0, 0); }
    std::vector<std::string>& traces() { return testhost_player(host).traces; }
    ScriptEngineContext* e() { return handle->player->script; }
    ActorsPool* pool() { return handle->player->pool; }
    Actor* field() { return pool()->rootFirst; }
    ScriptObject* fieldObject() { return field()->scriptObject; }
    KnlAllocTest& allocTest() { return handle->context->allocTest; }
    // A number argument released with the fixture.
    ScriptValue num(double d)
    {
        ScriptValue v = qv_scriptNewNumber(e(), d);
        values.push_back(v);
        return v;
    }
    static ScriptValue text(const char* t) { return const_cast<char*>(t); }
    // A result as a text (numbers and texts), "undefined" or "object".
    std::string show(ScriptValue v)
    {
        switch (qv_scriptValueType(e(), v)) {
            case VT_UNDEFINED:
                return "undefined";
            case VT_OBJECT:
                return "object";
            case VT_TRUE:
                return "true";
            case VT_FALSE:
                return "false";
            case VT_NUMBER: {
                char* s = qv_scriptNumberToString(e(), qv_scriptNumberOf(v));
                std::string r = s;
                qv_scriptReleaseValue(e(), s);
                return r;
            }
            case VT_TEXT:
                return std::string("'") + static_cast<const char*>(v) + "'";
            default:
                return "other";
        }
    }
    // Calls the handler and gives its result as show() does (the value is released).
    template <typename Handler>
    std::string call(Handler handler, ScriptObject* self, const char* name, std::vector<ScriptValue> args,
                     NativeCallResult expected = NATIVE_DONE)
    {
        ScriptValue out = qv_scriptUndefined();
        NativeCallResult r = handler(e(), self, name, static_cast<uint32_t>(args.size()), args.data(), &out);
        EXPECT_EQ(expected, r) << name;
        std::string s = show(out);
        qv_scriptReleaseValue(e(), out);
        return s;
    }

    TestHost* host = nullptr;
    void* heap = nullptr;
    swftest::Bytes movie;
    EngineHandle* handle = nullptr;
    std::vector<ScriptValue> values;
};

}  // namespace textmethods
