// Recording fake of the script engine operations that the player and its frame step call.
// Definitions are weak, so that a real function that has landed wins at link time.
// Replaced by the interpreter's engine creation and run loop (engine/scriptEngine) when they land.
#include <string>

#include "fake_log.h"
#include "qv_knl_memory.h"
#include "qv_scriptProcess.h"
#include "swf_neighbours.h"

[[gnu::weak]] int32_t qv_scriptIssuePendingLoads(ScriptEngineContext*, int32_t)
{
    fake_record("issuePendingLoads");
    return 1;
}

[[gnu::weak]] int qv_scriptOnLoadInit(ScriptEngineContext*, ScriptObject*, Actor*)
{
    fake_record("onLoadInit");
    return 0;
}

[[gnu::weak]] void qv_scriptHandleInputEvent(ScriptEngineContext*, PlayerEvent* event)
{
    fake_record("scriptInput " + std::to_string(event->kind));
}

[[gnu::weak]] void qv_scriptFlushSharedObjectsAtExit(ScriptEngineContext*)
{
    fake_record("flushSharedObjects");
}

[[gnu::weak]] int32_t qv_scriptHostSetVariable(ScriptEngineContext*, const char* target, char* name, char* value)
{
    fake_record(std::string("setVariable ") + (target != nullptr ? target : "-") + " " + name + "=" + value);
    return 1;
}

[[gnu::weak]] int32_t qv_scriptHostSetVariableSplit(ScriptEngineContext*, char* name, char* value, const char* separator,
                                      const char*, uint8_t)
{
    fake_record(std::string("setVariableSplit ") + name + "=" + value + " " + (separator != nullptr ? separator : "-"));
    return 1;
}

[[gnu::weak]] int32_t qv_scriptSendExtendedEvent(ScriptEngineContext*, Actor*, uint16_t count, const char* const*, uint8_t)
{
    fake_record("extendedEvent " + std::to_string(count));
    return 1;
}

[[gnu::weak]] int32_t qv_scriptOnSoundComplete(ScriptEngineContext*, ScriptObject*)
{
    fake_record("onSoundComplete");
    return 1;
}

// Load events: the clip a target path names (the fake resolves every path to the root), and
// the listener calls.
[[gnu::weak]] int32_t qv_scriptResolveLoadTarget(ScriptEngineContext*, const char* path, Actor** out)
{
    fake_record(std::string("resolveLoadTarget ") + path);
    *out = nullptr;
    return 1;
}

[[gnu::weak]] int32_t qv_scriptOnLoadStart(ScriptEngineContext*, ScriptObject*, Actor*)
{
    fake_record("onLoadStart");
    return 1;
}

[[gnu::weak]] int32_t qv_scriptOnLoadProgress(ScriptEngineContext*, ScriptObject*, Actor*, uint32_t loaded, uint32_t total)
{
    fake_record("onLoadProgress " + std::to_string(loaded) + "/" + std::to_string(total));
    return 1;
}

[[gnu::weak]] int32_t qv_scriptOnLoadError(ScriptEngineContext*, ScriptObject*, Actor*, uint32_t failure)
{
    fake_record("onLoadError " + std::to_string(failure));
    return 1;
}

[[gnu::weak]] int32_t qv_scriptOnLoadComplete(ScriptEngineContext*, ScriptObject*, Actor*)
{
    fake_record("onLoadComplete");
    return 1;
}

[[gnu::weak]] int32_t qv_scriptOnHttpLoaded(ScriptEngineContext*, ScriptObject*, const char* text, int32_t status)
{
    fake_record(std::string("onHttpLoaded ") + (text != nullptr ? text : "-") + " " + std::to_string(status));
    return 1;
}

[[gnu::weak]] int32_t qv_scriptCallOnLoad(ScriptEngineContext*, ScriptObject*, int32_t success)
{
    fake_record("callOnLoad " + std::to_string(success));
    return 1;
}

[[gnu::weak]] int32_t qv_scriptOnSendAndLoadReply(ScriptEngineContext*, ScriptObject*, const char* text, int32_t status)
{
    fake_record(std::string("onSendAndLoadReply ") + (text != nullptr ? text : "-") + " " + std::to_string(status));
    return 1;
}

// The clip-event handler lookup: nothing to run, the event is done.
[[gnu::weak]] int qv_scriptInvokeClipEvent(ScriptEngineContext*, ActionContext* context)
{
    fake_record("invokeClipEvent " + std::to_string(context->clipEventKind));
    return 1;
}
