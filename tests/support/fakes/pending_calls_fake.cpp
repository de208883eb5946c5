// Recording stand-ins of the functions the interpreter's call, construction and run-loop
// actions use that other modules are building now (built-in construction, timers, variable
// paths, load callbacks). Weak: each real definition replaces its stand-in at link time.
// Tests and desktop tools only.
#include <cstring>
#include <string>

#include "fake_log.h"
#include "qv_scriptActions.h"
#include "qv_scriptNative.h"
#include "qv_scriptVariables.h"

[[gnu::weak]] int qv_scriptOnLoadInit(ScriptEngineContext*, ScriptObject*, Actor*)
{
    fake_record("onLoadInit clip");
    return 0;
}

[[gnu::weak]] int qv_scriptConstructBuiltin(ScriptEngineContext*, ScriptObject*, uint32_t, ScriptValue*, ScriptValue*)
{
    fake_record("constructBuiltin");
    return 0;
}

[[gnu::weak]] ScriptValue qv_scriptClearIntervalById(uint32_t id, ScriptEngineContext* engine)
{
    fake_record("clearInterval " + std::to_string(id));
    TypedList* list = &engine->timers;
    for (uint32_t i = 0, n = typed_list_count(list); i < n; ++i) {
        auto* t = static_cast<IntervalTimer*>(typed_list_getAt(list, static_cast<int32_t>(i)));
        if (t != nullptr && t->id == id) {
            typed_list_removeItem(list, t);
            typed_list_append(&engine->clearedTimers, t);
            break;
        }
    }
    return qv_scriptUndefined();
}

[[gnu::weak]] ScriptValue qv_scriptRegisterAt(ScriptEngineContext*, ScriptValue* registers, uint32_t index,
                                              uint32_t count)
{
    return index < count && registers[index] != nullptr ? registers[index] : qv_scriptUndefined();
}

// Plain names only: the running call's locals, then the current target's members.
[[gnu::weak]] PropertySlot* qv_scriptFindVariable(ScriptEngineContext* engine, const char* path, uint8_t* inScope)
{
    *inScope = 0;
    ActionContext* c = engine->currentContext;
    if (c != nullptr && c->localsMade && c->locals.buckets != nullptr) {
        if (PropertySlot* s = vhashtable_Lookup(&c->locals, path)) {
            return s;
        }
    }
    return qv_scriptFindClipMember(engine, engine->currentTarget, path);
}

// A plain name (2) or a "_global." name (3); every other path is refused.
[[gnu::weak]] int qv_scriptPathStep(ScriptEngineContext*, const char* path, const char** rest, Actor**)
{
    if (std::strncmp(path, "_global.", 8) == 0) {
        *rest = path + 8;
        return 3;
    }
    if (std::strpbrk(path, ":./") != nullptr) {
        return 0;
    }
    *rest = path;
    return 2;
}

[[gnu::weak]] int qv_scriptDeleteVariable(ScriptEngineContext*, const char* path)
{
    fake_record(std::string("deleteVariable ") + path);
    return 0;
}

[[gnu::weak]] int qv_scriptValueToClip(ScriptEngineContext*, ScriptValue, Actor** clip)
{
    *clip = nullptr;
    return 0;
}

[[gnu::weak]] void qv_scriptMarkClipCurrent(Actor*) {}
