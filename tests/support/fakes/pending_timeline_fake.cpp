// Recording fakes of the player services that the timeline forwarders and the clip-control
// actions call and that other modules are building now: clip creation and removal, depths,
// drag, hit tests and masks, clip properties, loads and unloads, the browser request.
// Weak: each real definition replaces its fake once it lands.
#include <cstring>
#include <string>

#include "fake_log.h"
#include "qv_knl_memory.h"
#include "qv_scriptLoads.h"
#include "qv_scriptVariables.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "basic_types.h"

// The script engine of a pool (the pool's own module defines it).
ScriptEngineContext* qva_actorsPoolScript(ActorsPool* pool);

namespace {

// Looks up a clip's instance name through the display list's cache, so the fakes can log and
// report real names from a running movie.
const char* clipName(VgI* vgi, Actor* clip)
{
    // A missing interface, cache or clip, or a name handle of 0, means there is no name, and
    // callers fall back to their own placeholder text.
    if (vgi == nullptr || vgi->cache == nullptr || clip == nullptr || clip->nameHandle == 0) {
        return nullptr;
    }
    // The cache's data for the handle is read as a nul-terminated string and is not copied, so it
    // stays valid only while the cache keeps that entry.
    return static_cast<const char*>(qva_cacheHandleData(vgi->cache, clip->nameHandle));
}

// "root", the clip's instance name, or "clip" for an unnamed one.
std::string who(VgI* vgi, Actor* clip)
{
    // A null clip stands for the root timeline in every recorded line.
    if (clip == nullptr) {
        return "root";
    }
    // A clip that exists but has no name is logged as "clip", so that it can be told apart from
    // the root.
    const char* n = clipName(vgi, clip);
    return n != nullptr ? n : "clip";
}

// Gives null strings a printable form, because building a std::string from a null pointer is
// undefined.
std::string text(const char* t)
{
    return t != nullptr ? t : "(null)";
}

// Yields null when the interface or its pool is missing, and getProperty then leaves string
// results null.
ScriptEngineContext* scriptOf(VgI* vgi)
{
    return vgi != nullptr && vgi->pool != nullptr ? qva_actorsPoolScript(vgi->pool) : nullptr;
}

}  // namespace

// ---- clip properties ----

[[gnu::weak]] int32_t qv_vgiSetProperty(VgI* vgi, Actor* clip, PropertyValue*, int32_t id)
{
    // Only the clip and the property id are recorded; the value is never applied, and success is
    // reported.
    fake_record("setProperty " + who(vgi, clip) + " " + std::to_string(id));
    return 1;
}

// Numbers from the display list's own reader, the name and target texts, and `_visible`.
[[gnu::weak]] int32_t qv_vgiGetProperty(VgI* vgi, Actor* clip, PropertyValue* value, int32_t id)
{
    // The id is recorded before any check, so calls made without a pool still show up in the log.
    fake_record("getProperty " + std::to_string(id));
    // Without a pool the value is left untouched and the call still reports success.
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 1;
    }
    ScriptEngineContext* engine = scriptOf(vgi);
    // Name and target produce strings, visibility comes from the clip's hidden flag, the other ids
    // up to kLastDisplayNumber go to the pool's reader, and higher ids leave the value as it was.
    constexpr int32_t kTarget = 11, kName = 13, kVisible = 7, kLastDisplayNumber = 21;
    if (id == kName) {
        const char* n = clipName(vgi, clip);
        // The name is duplicated with the engine's allocator so the script side owns the copy; an
        // unnamed clip gets an empty string.
        value->text = engine != nullptr ? qv_scriptStrDup(engine->allocCtx, n != nullptr ? n : "") : nullptr;
    } else if (id == kTarget) {
        std::string path;
        // Walks from the clip up through its parents, putting "/name" in front at each step: for
        // clip b under a, under an unnamed clip with no parent, the path is "//a/b".
        for (Actor* a = clip; a != nullptr; a = a->parent) {
            const char* n = clipName(vgi, a);
            path = "/" + std::string(n != nullptr ? n : "") + path;
        }
        // A null clip leaves the path empty, which is reported as "/".
        value->text = engine != nullptr ? qv_scriptStrDup(engine->allocCtx, path.empty() ? "/" : path.c_str()) : nullptr;
    } else if (id == kVisible) {
        // The root, passed as a null clip, always counts as visible.
        value->number = clip != nullptr && clip->hidden ? 0 : 1;
    } else if (id <= kLastDisplayNumber) {
        // The pool reads the number from the display list itself, so movies run headless report
        // their real positions and sizes.
        value->number = qva_actorsPoolGetProperty(vgi->pool, clip, static_cast<uint32_t>(id));
    }
    return 1;
}

// ---- clip creation, removal and depths ----

[[gnu::weak]] Actor* qv_vgiAttachMovie(VgI* vgi, Actor* parent, const char* exportName, const char* newName,
                                       int32_t depth)
{
    // Returns null, so callers see that no clip was attached and take their failure path.
    fake_record("attachMovie " + who(vgi, parent) + " " + text(exportName) + " " + text(newName) + " " +
                std::to_string(depth));
    return nullptr;
}

// Like attachMovie, this records the request and creates nothing.
[[gnu::weak]] Actor* qv_vgiCreateEmptyMovieClip(VgI* vgi, Actor* parent, const char* name, int32_t depth)
{
    fake_record("createEmptyMovieClip " + who(vgi, parent) + " " + text(name) + " " + std::to_string(depth));
    return nullptr;
}

[[gnu::weak]] Actor* qv_vgiDuplicateMovieClip(VgI* vgi, Actor* source, const char* newName, int32_t depth)
{
    fake_record("duplicateMovieClip " + who(vgi, source) + " " + text(newName) + " " + std::to_string(depth));
    return nullptr;
}

// Reports success, but the clip stays in the display list.
[[gnu::weak]] int32_t qv_vgiRemoveMovieClip(VgI* vgi, Actor* clip)
{
    fake_record("removeMovieClip " + who(vgi, clip));
    return 1;
}

// Reads the clip's own depth field; the root reports 0.
[[gnu::weak]] int32_t qv_vgiGetDepth(VgI* vgi, Actor* clip)
{
    fake_record("getDepth " + who(vgi, clip));
    return clip != nullptr ? clip->depth : 0;
}

[[gnu::weak]] int32_t qv_vgiSwapDepths(VgI* vgi, Actor* clip, Actor* other, int32_t depth, int32_t byClip)
{
    // When byClip is set, the other clip's name is logged; otherwise the target depth number is
    // logged.
    fake_record("swapDepths " + who(vgi, clip) + " " + (byClip != 0 ? who(vgi, other) : std::to_string(depth)));
    return 1;
}

// Writes no object and returns 0, so the lookup always finds nothing.
[[gnu::weak]] int32_t qv_vgiGetInstanceAtDepth(VgI* vgi, Actor* parent, int32_t depth, ScriptObject**)
{
    fake_record("getInstanceAtDepth " + who(vgi, parent) + " " + std::to_string(depth));
    return 0;
}

// Always answers 0, whatever the parent's children are.
[[gnu::weak]] int32_t qv_vgiGetNextHighestDepth(VgI* vgi, Actor* parent)
{
    fake_record("getNextHighestDepth " + who(vgi, parent));
    return 0;
}

[[gnu::weak]] int32_t qv_vgiGetSwfVersion(VgI* vgi, Actor* clip)
{
    fake_record("getSwfVersion " + who(vgi, clip));
    // The version comes from the pool, which makes it the same for every clip; it is 0 when there
    // is no pool.
    return vgi != nullptr && vgi->pool != nullptr ? vgi->pool->swfVersion : 0;
}

// ---- drag, bounds, hit tests and masks ----

[[gnu::weak]] int32_t qv_vgiStartDrag(VgI* vgi, Actor* clip, uint8_t lockCentre, const Rect16* constraint)
{
    // The constraint is logged as "x1,y1,x2,y2", or as "none" when the drag is free.
    std::string rect = constraint != nullptr ? std::to_string(constraint->x1) + "," + std::to_string(constraint->y1) +
                                                   "," + std::to_string(constraint->x2) + "," +
                                                   std::to_string(constraint->y2)
                                             : "none";
    // std::to_string promotes the uint8_t to int, so the flag is logged as digits and not as a
    // character.
    fake_record("startDrag " + who(vgi, clip) + " " + std::to_string(lockCentre) + " " + rect);
    return 1;
}

[[gnu::weak]] int32_t qv_vgiStopDrag(VgI*)
{
    fake_record("stopDrag");
    return 1;
}

[[gnu::weak]] int32_t qv_vgiGetScreenBounds(VgI* vgi, Actor* clip, Rect16*)
{
    fake_record("getScreenBounds " + who(vgi, clip));
    return 1;
}

[[gnu::weak]] int32_t qv_vgiGetWorldX(VgI* vgi, Actor* clip)
{
    fake_record("getWorldX " + who(vgi, clip));
    return 0;
}

[[gnu::weak]] int32_t qv_vgiGetWorldY(VgI* vgi, Actor* clip)
{
    fake_record("getWorldY " + who(vgi, clip));
    return 0;
}

// This and getBytesTotal both answer 7, so loaded equals total and every load looks finished.
[[gnu::weak]] int32_t qv_vgiGetBytesLoaded(VgI* vgi, Actor* clip)
{
    fake_record("getBytesLoaded " + who(vgi, clip));
    return 7;
}

[[gnu::weak]] int32_t qv_vgiGetBytesTotal(VgI* vgi, Actor* clip)
{
    fake_record("getBytesTotal " + who(vgi, clip));
    return 7;
}

// Both hit tests always report a hit.
[[gnu::weak]] int32_t qv_vgiHitTestClip(VgI* vgi, Actor* clip, Actor* other)
{
    fake_record("hitTestClip " + who(vgi, clip) + " " + who(vgi, other));
    return 1;
}

[[gnu::weak]] int32_t qv_vgiHitTestPoint(VgI* vgi, Actor* clip, int32_t x, int32_t y, int32_t shapeFlag)
{
    fake_record("hitTestPoint " + who(vgi, clip) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                std::to_string(shapeFlag));
    return 1;
}

// The mask calls return 0 and change no clip.
[[gnu::weak]] int32_t qv_vgiSetMask(VgI* vgi, Actor* clip, Actor* mask)
{
    fake_record("setMask " + who(vgi, clip) + " " + who(vgi, mask));
    return 0;
}

[[gnu::weak]] int32_t qv_vgiClearMask(VgI* vgi, Actor* clip)
{
    fake_record("clearMask " + who(vgi, clip));
    return 0;
}

// ---- colour transforms and matrix ----

[[gnu::weak]] int32_t qv_vgiGetColorTransform(VgI* vgi, Actor* clip, ColorXform*)
{
    // The colour-transform and matrix calls write nothing into their out structures and return 0.
    fake_record("getColorTransform " + who(vgi, clip));
    return 0;
}

[[gnu::weak]] int32_t qv_vgiSetColorTransform(VgI* vgi, Actor* clip, const ColorXform*)
{
    fake_record("setColorTransform " + who(vgi, clip));
    return 0;
}

[[gnu::weak]] int32_t qv_vgiGetClipMatrix(VgI* vgi, Actor* clip, Matrix16*)
{
    fake_record("getClipMatrix " + who(vgi, clip));
    return 0;
}

// ---- loads, unloads and the browser ----

[[gnu::weak]] int32_t qv_vgiUnloadClip(VgI* vgi, Actor* clip)
{
    // Unloads are only recorded; the clip or level stays.
    fake_record("unloadClip " + who(vgi, clip));
    return 1;
}

[[gnu::weak]] int32_t qv_vgiUnloadLevel(VgI*, int32_t level)
{
    fake_record("unloadLevel " + std::to_string(level));
    return 1;
}

[[gnu::weak]] int32_t qv_vgiLoadNum(VgI*, const char* url, int32_t level, const char* variables, int32_t method)
{
    fake_record("loadNum " + text(url) + " " + std::to_string(level) + " " + text(variables) + " " +
                std::to_string(method));
    return 1;
}

[[gnu::weak]] char* qv_vgiRootPath(VgI* vgi, Actor* clip)
{
    fake_record("rootPath " + who(vgi, clip));
    return nullptr;
}

[[gnu::weak]] int32_t qv_scriptQueueLoadMovie(ScriptEngineContext* engine, Actor* clip, const char* url,
                                              const char* window, int32_t method)
{
    // The interface is taken from the engine so clip names can be looked up; without an engine, a
    // named clip is logged as "clip".
    fake_record("queueLoadMovie " + who(engine != nullptr ? engine->vgi : nullptr, clip) + " " + text(url) + " " +
                text(window) + " " + std::to_string(method));
    return 1;
}

[[gnu::weak]] int32_t qv_scriptQueueLoadVariables(VgI* vgi, Actor* clip, const char* url, const char* window,
                                                  int32_t method)
{
    fake_record("queueLoadVariables " + who(vgi, clip) + " " + text(url) + " " + text(window) + " " +
                std::to_string(method));
    return 1;
}

[[gnu::weak]] int32_t qv_scriptIsFSCommand(const char* t)
{
    // Case-sensitive prefix test: "FSCommand:quit" gives 1, while null or "fscommand:quit" gives
    // 0.
    return t != nullptr && std::strncmp(t, "FSCommand:", std::strlen("FSCommand:")) == 0 ? 1 : 0;
}

[[gnu::weak]] void qv_httpHostGetUrl(EngineHandle*, const char* url, const char* window, int32_t method)
{
    // Only recorded; no request is made.
    fake_record("hostGetUrl " + text(url) + " " + text(window) + " " + std::to_string(method));
}
