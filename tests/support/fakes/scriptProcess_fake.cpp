// Fake of the interpreter's context creation (module qv_scriptProcess) that the script core's
// function calls reach: no context is made, so a call reports failure. Replaced by
// qv_scriptProcess when it lands; weak, so a real definition always wins.
#include "qv_scriptEngine.h"

[[gnu::weak]] ActionContext* qv_scriptProcessPushContext(ScriptEngineContext*, int32_t, uint32_t, uint32_t, uint8_t,
                                                         Actor*, int32_t, ScriptFunction*, ScriptValue,
                                                         ActionQueue*, uint8_t, uint8_t)
{
    return nullptr;
}
