// Recording fakes of the functions that the clip property setter and getter call and that
// other modules are building now: the text-field engine's field text and embedded-font
// layout, and the text-field events.
// Weak: each real definition replaces its fake once it lands.
#include <cstring>
#include <string>

#include "fake_log.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parserText.h"

char* qv_scriptGetVariableText(ScriptEngineContext* engine, Actor* clip, const char* path);
ScriptEngineContext* qva_actorsPoolScript(ActorsPool* pool);

namespace {

char* heapCopy(EngineHandle* heap, const char* text)
{
    size_t n = std::strlen(text);
    auto* p = static_cast<char*>(qv_knlMalloc(heap, static_cast<uint32_t>(n + 1)));
    if (p != nullptr) {
        std::memcpy(p, text, n + 1);
    }
    return p;
}

}  // namespace

// The field's text as the text engine gives it: the bound variable's text, the own text, or
// the initial text (the empty text when none).
[[gnu::weak]] char* qv_fontGetFieldText(ActorsPool* pool, Actor* field, const uint8_t* definition, int32_t* length,
                                        uint8_t* owned)
{
    fake_record("fontGetFieldText");
    *owned = 0;
    *length = -1;
    if (pool == nullptr || field == nullptr || definition == nullptr) {
        return nullptr;
    }
    EditTextDefinition d;
    std::memcpy(&d, definition, sizeof d);
    const char* variable = d.variableOffset != 0 ? reinterpret_cast<const char*>(definition) + d.variableOffset : "";
    ScriptEngineContext* engine = qva_actorsPoolScript(pool);
    if (variable[0] != '\0' && engine != nullptr) {
        char* v = qv_scriptGetVariableText(engine, field, variable);
        if (v != nullptr) {
            *owned = 1;
            *length = static_cast<int32_t>(std::strlen(v));
            // The caller frees it on the engine heap.
            char* copy = heapCopy(pool->engine, v);
            qv_knlFree(engine->allocCtx, v);
            *length = copy != nullptr ? *length : -1;
            *owned = copy != nullptr ? 1 : 0;
            return copy;
        }
    }
    const char* text = "";
    if (field->hasScriptText != 0 && field->scriptTextHandle != 0) {
        text = static_cast<const char*>(qva_cacheHandleData(pool->cache, field->scriptTextHandle));
    } else if (d.textOffset != 0 && (d.flags & 0x80) != 0) {
        text = reinterpret_cast<const char*>(definition) + d.textOffset;
    }
    *length = static_cast<int32_t>(std::strlen(text));
    return const_cast<char*>(text);
}

[[gnu::weak]] int32_t qva_actorsPoolDrawingSyncEditText(ActorsPool*, Actor*, uint8_t*, int32_t mode)
{
    fake_record("syncEditText " + std::to_string(mode));
    return 0;
}

[[gnu::weak]] int qv_scriptOnTextFieldEvent(ScriptEngineContext*, Actor*, int32_t event)
{
    fake_record("onTextFieldEvent " + std::to_string(event));
    return 1;
}
