// Recording fake of the player service that Object.registerClass calls, until the player
// services' class registration lands. Weak, so the real function wins at link time. Like the
// service, it binds the name to the class in the display list's registry (a name bound again
// takes the new class), so clips exported under the name get the class.
#include <cstdint>
#include <cstring>
#include <string>

#include "fake_log.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"

ScriptEngineContext* qva_actorsPoolScript(ActorsPool* pool);

[[gnu::weak]] int32_t qv_vgiRegisterClass(VgI* vgi, const char* name, ScriptFunction* constructor)
{
    fake_record(std::string("registerClass ") + (name != nullptr ? name : "-") + (constructor != nullptr ? " fn" : " none"));
    ActorsPool* pool = vgi != nullptr ? vgi->pool : nullptr;
    ScriptEngineContext* script = pool != nullptr ? qva_actorsPoolScript(pool) : nullptr;
    if (pool == nullptr || script == nullptr || name == nullptr || constructor == nullptr) {
        return 1;
    }
    for (RegisteredClass* r = pool->registeredClasses; r != nullptr; r = r->next) {
        if (r->key != nullptr && std::strcmp(r->key, name) == 0) {
            qv_scriptValueRef(script, constructor);
            qv_scriptValueUnref(script, static_cast<ScriptValue>(r->classFunction));
            qv_scriptReleaseValue(script, static_cast<ScriptValue>(r->classFunction));
            r->classFunction = constructor;
            return 1;
        }
    }
    auto* r = static_cast<RegisteredClass*>(qv_knlMalloc(pool->engine, sizeof(RegisteredClass)));
    const size_t n = std::strlen(name) + 1;
    char* key = static_cast<char*>(qv_knlMalloc(pool->engine, static_cast<uint32_t>(n)));
    if (r == nullptr || key == nullptr) {
        qv_knlFree(pool->engine, r);
        qv_knlFree(pool->engine, key);
        return 0;
    }
    std::memcpy(key, name, n);
    qv_scriptValueRef(script, constructor);
    r->key = key;
    r->classFunction = constructor;
    r->next = pool->registeredClasses;
    pool->registeredClasses = r;
    return 1;
}
