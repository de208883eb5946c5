// Recording stand-ins of functions the Array methods and the global functions call that
// other modules are building now. Weak: the real definitions replace them when they land.
#include <string>

#include "fake_log.h"
#include "qv_scriptEngine.h"
#include "qv_scriptNative.h"

// Member read: the own or inherited property (no native properties, no accessors).
[[gnu::weak]] ScriptValue qv_scriptGetMember(ScriptEngineContext* engine, ScriptObject* object, const char* name)
{
    fake_record(std::string("getMember ") + (name != nullptr ? name : "-"));
    PropertySlot* slot = qv_scriptFindMember(engine, object, name);
    if (slot == nullptr || slot->value == nullptr) {
        return qv_scriptUndefined();
    }
    return qv_scriptCopyValue(engine, slot->value);
}
