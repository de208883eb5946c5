// Recording fake of the class library operations that the player calls (ExternalInterface,
// URL-encoded variables).
// Definitions are weak, so that a real function that has landed wins at link time.
// Replaced by the class library's ExternalInterface natives (engine/scriptEngine) when they land.
#include <cstring>
#include <string>

#include "fake_log.h"
#include "qv_knl_memory.h"
#include "swfPlayer.h"

namespace {

// Both the script engine's context and the script fake begin with the engine handle.
EngineHandle* heapOf(ScriptEngineContext* script)
{
    EngineHandle* handle = nullptr;
    std::memcpy(&handle, script, sizeof handle);
    return handle;
}

}  // namespace

[[gnu::weak]] ExternalCallback* qv_externalFindCallback(ScriptEngineContext*, const char* name)
{
    fake_record(std::string("findCallback ") + name);
    return nullptr;
}

[[gnu::weak]] void qv_externalFreeValues(ScriptEngineContext* script, ExternalValue* values, int32_t count)
{
    fake_record("freeExternalValues " + std::to_string(count));
    EngineHandle* handle = heapOf(script);
    for (int32_t i = 0; i < count; ++i) {
        if (values[i].kind == SWF_EXTERNAL_OBJECT || values[i].kind == SWF_EXTERNAL_STRING) {
            qv_knlFree(handle, values[i].text);
        }
    }
    qv_knlFree(handle, values);
}

[[gnu::weak]] void qv_scriptDecodeUrlVarsIntoClip(ScriptEngineContext*, Actor*, const char* text)
{
    fake_record(std::string("decodeUrlVars ") + (text != nullptr ? text : "-"));
}
