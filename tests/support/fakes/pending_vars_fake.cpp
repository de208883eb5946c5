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

[[gnu::weak]] Actor* qv_vgiFindBoundTextField(VgI*, const char* name, const char*)
{
    fake_record(std::string("findBoundTextField ") + (name != nullptr ? name : ""));
    return nullptr;
}
