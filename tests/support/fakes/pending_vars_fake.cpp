// Recording fakes of the functions that the variable, path and clip-object modules call and
// that other modules are building now: member reads and writes with their accessors, native
// methods and enumeration, the clip property bridge, global functions, and the player
// services that name, find and measure clips. The player-service fakes read the display
// list directly so that movies played by the headless runner reach their named clips.
// Weak: each real definition replaces its fake once it lands.
#include <cstring>
#include <string>

#include "fake_log.h"
#include "qv_knl_memory.h"
#include "qv_scriptNative.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"

// The script engine of a pool (the pool's own module defines it).
ScriptEngineContext* qva_actorsPoolScript(ActorsPool* pool);

namespace {

const char* clipName(VgI* vgi, Actor* clip)
{
    if (vgi == nullptr || vgi->cache == nullptr || clip == nullptr || clip->nameHandle == 0) {
        return nullptr;
    }
    return static_cast<const char*>(qva_cacheHandleData(vgi->cache, clip->nameHandle));
}

char* heapText(ScriptEngineContext* engine, const std::string& s)
{
    return qv_scriptStrDup(engine->allocCtx, s.c_str());
}

ScriptEngineContext* scriptOf(VgI* vgi)
{
    return vgi != nullptr && vgi->pool != nullptr ? qva_actorsPoolScript(vgi->pool) : nullptr;
}

}  // namespace

// ---- members ----

// Own names along the prototype chain, newest first.

// ---- player services ----
[[gnu::weak]] char* qv_vgiLevel0Path(VgI* vgi, Actor* clip)
{
    ScriptEngineContext* engine = scriptOf(vgi);
    if (engine == nullptr) {
        return nullptr;
    }
    std::string path;
    for (Actor* a = clip; a != nullptr; a = a->parent) {
        const char* n = clipName(vgi, a);
        path = "." + std::string(n != nullptr ? n : "") + path;
    }
    return heapText(engine, "_level0" + path);
}

[[gnu::weak]] Actor* qv_vgiFindChildByName(VgI* vgi, Actor* parent, const char* name, uint32_t* kind)
{
    if (vgi == nullptr || vgi->pool == nullptr || name == nullptr) {
        return nullptr;
    }
    for (Actor* a = parent != nullptr ? parent->firstChild : vgi->pool->rootFirst; a != nullptr; a = a->next) {
        const char* n = clipName(vgi, a);
        if (n != nullptr && std::strcmp(n, name) == 0) {
            *kind = a->characterType;
            return a;
        }
    }
    return nullptr;
}

[[gnu::weak]] Actor* qv_scriptVgiFindChildClip(VgI* vgi, Actor* parent, const char* name, uint32_t* kind)
{
    if (!qv_scriptIsClipLive(parent) || name == nullptr) {
        return nullptr;
    }
    Actor* child = qv_vgiFindChildByName(vgi, parent, name, kind);
    qv_scriptMarkClipCurrent(child);
    return child;
}

// Numbers from the display list's own reader, the name and target texts, and `_visible`.
[[gnu::weak]] int32_t qv_scriptVgiGetProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    fake_record("getProperty " + std::to_string(id));
    if (!qv_scriptIsClipCurrent(clip) || vgi == nullptr || vgi->pool == nullptr) {
        return 1;
    }
    ScriptEngineContext* engine = scriptOf(vgi);
    constexpr int32_t kTarget = 11, kName = 13, kVisible = 7, kLastDisplayNumber = 21;
    if (id == kName) {
        const char* n = clipName(vgi, clip);
        value->text = engine != nullptr ? heapText(engine, n != nullptr ? n : "") : nullptr;
    } else if (id == kTarget) {
        std::string path;
        for (Actor* a = clip; a != nullptr; a = a->parent) {
            const char* n = clipName(vgi, a);
            path = "/" + std::string(n != nullptr ? n : "") + path;
        }
        value->text = engine != nullptr ? heapText(engine, path.empty() ? "/" : path) : nullptr;
    } else if (id == kVisible) {
        value->number = clip != nullptr && clip->hidden ? 0 : 1;
    } else if (id <= kLastDisplayNumber) {
        value->number = qva_actorsPoolGetProperty(vgi->pool, clip, static_cast<uint32_t>(id));
    }
    return 1;
}

[[gnu::weak]] int32_t qv_vgiGetClipKind(VgI*, Actor* clip, uint32_t* kind)
{
    *kind = clip != nullptr ? clip->characterType : 294;
    return 1;
}

[[gnu::weak]] int32_t qv_vgiGetClipName(VgI* vgi, Actor* clip, const char** name)
{
    *name = clipName(vgi, clip);
    return *name != nullptr ? 1 : 0;
}

[[gnu::weak]] uint8_t qv_vgiGetQuality(VgI* vgi)
{
    return vgi != nullptr && vgi->pool != nullptr ? vgi->pool->quality : 1;
}

[[gnu::weak]] Actor* qv_vgiFindBoundTextField(VgI*, const char* name, const char*)
{
    fake_record(std::string("findBoundTextField ") + (name != nullptr ? name : ""));
    return nullptr;
}
