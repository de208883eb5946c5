// Recording fakes of the functions that the clip property setter and getter call and that
// other modules are building now: the text-field engine's field text and embedded-font
// layout, the HTML-to-plain conversion of the drawing pass, and the text-field events.
// Weak: each real definition replaces its fake once it lands.
#include <cstring>
#include <string>

#include "fake_log.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parserText.h"
#include "qv_vgInterface.h"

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

// Tags dropped, nothing else: enough for the getters' plain-text path.
[[gnu::weak]] char* qva_actorsPoolDrawingStripHtml(ActorsPool* pool, const uint8_t*, const char* text, uint8_t* owned)
{
    fake_record("stripHtml");
    *owned = 0;
    if (text == nullptr || text[0] == '\0') {
        return const_cast<char*>(text);
    }
    std::string plain;
    bool inTag = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '<') {
            inTag = true;
        } else if (*p == '>') {
            inTag = false;
        } else if (!inTag) {
            plain += *p;
        }
    }
    char* copy = heapCopy(pool->engine, plain.c_str());
    if (copy == nullptr) {
        return const_cast<char*>(text);
    }
    *owned = 1;
    return copy;
}

[[gnu::weak]] int qv_scriptOnTextFieldEvent(ScriptEngineContext*, Actor*, int32_t event)
{
    fake_record("onTextFieldEvent " + std::to_string(event));
    return 1;
}

// ---- player services of the neighbouring helpers ----

// Checks the clip as the script-side forwarder does (the root, or a current clip) and sets.
[[gnu::weak]] int32_t qv_scriptVgiSetProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    fake_record("scriptVgiSetProperty " + std::to_string(id));
    if (!qv_scriptIsClipCurrent(clip)) {
        return 1;
    }
    return qv_vgiSetProperty(vgi, clip, value, id);
}

// The field's private definition: made on first use as a copy of the whole shared record.
[[gnu::weak]] EditTextDefinition* qv_vgiGetEditTextCopy(VgI* vgi, Actor* field)
{
    fake_record("getEditTextCopy");
    if (vgi == nullptr || field == nullptr) {
        return nullptr;
    }
    if (field->hasPrivateCopy != 0 && field->privateCopyHandle != 0) {
        return static_cast<EditTextDefinition*>(qva_cacheHandleData(vgi->cache, field->privateCopyHandle));
    }
    auto* shared = static_cast<uint8_t*>(qva_cacheGetCharacter(vgi->cache, field->characterId, field->slot, vgi->parser));
    if (shared == nullptr) {
        return nullptr;
    }
    uint32_t size = qva_cacheDefinitionHeader(shared)->totalSize - static_cast<uint32_t>(sizeof(DefinitionHeader));
    uint16_t h = qva_cacheAllocHandle(vgi->cache, size);
    void* copy = h != 0 ? qva_cacheHandleData(vgi->cache, h) : nullptr;
    shared = static_cast<uint8_t*>(qva_cacheGetCharacter(vgi->cache, field->characterId, field->slot, vgi->parser));
    if (copy == nullptr || shared == nullptr) {
        if (h != 0) {
            qva_cacheFreeHandle(vgi->cache, h);
        }
        return nullptr;
    }
    std::memcpy(copy, shared, size);
    field->privateCopyHandle = h;
    field->hasPrivateCopy = 1;
    return static_cast<EditTextDefinition*>(copy);
}

[[gnu::weak]] uint16_t qv_vgiRgbToRgb565(uint32_t rgb)
{
    return static_cast<uint16_t>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F));
}

[[gnu::weak]] uint32_t qv_vgiRgb565ToRgb(uint16_t c)
{
    return ((c & 0xF800u) << 8) | ((c & 0x07E0u) << 5) | ((c & 0x001Fu) << 3);
}

// "_root.a.b" from the clips' names.
[[gnu::weak]] char* qv_vgiRootPath(VgI* vgi, Actor* clip)
{
    fake_record("rootPath");
    std::string path;
    for (Actor* a = clip; a != nullptr; a = a->parent) {
        const char* n =
            a->nameHandle != 0 ? static_cast<const char*>(qva_cacheHandleData(vgi->cache, a->nameHandle)) : "";
        path = "." + std::string(n != nullptr ? n : "") + path;
    }
    return heapCopy(vgi->kernel, ("_root" + path).c_str());
}

[[gnu::weak]] int32_t qv_vgiSetQuality(VgI* vgi, uint8_t quality)
{
    fake_record("setQuality " + std::to_string(quality));
    if (vgi != nullptr && vgi->pool != nullptr) {
        vgi->pool->quality = quality;
    }
    return 1;
}
