// Recording wrappers (linked with --wrap) of the player services that the timeline and
// clip-control actions reach. Each call is logged in the fake log. Host calls and loads are
// then handed on or answered 1 without loading anything; clip duplication, removal and drag
// are done by the real functions. FSCommand2 answers the number of arguments plus 40, so
// that a test sees the answer pushed.
#include <cstdint>
#include <string>

#include "fake_log.h"
#include "qv_scriptEngine.h"
#include "qv_vgInterface.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "basic_types.h"

namespace {

// "root", the clip's instance name, or "clip" for an unnamed one.
std::string who(VgI* vgi, Actor* clip)
{
    // A null clip stands for the root timeline, so it is logged as "root" rather than looked up.
    if (clip == nullptr) {
        return "root";
    }
    // Falls back to "clip" when there is no cache to resolve a name in or the clip has no name
    // handle, with 0 taken to mean none.
    if (vgi == nullptr || vgi->cache == nullptr || clip->nameHandle == 0) {
        return "clip";
    }
    // The cached data for the clip's name handle is read as a NUL-terminated instance name and
    // copied into the returned string.
    return static_cast<const char*>(qva_cacheHandleData(vgi->cache, clip->nameHandle));
}

std::string text(const char* t)
{
    // Building a std::string from a null pointer is undefined, so null arguments are logged as
    // "(null)" instead.
    return t != nullptr ? t : "(null)";
}

}  // namespace

extern "C" {

// Under the linker's --wrap, calls to each mangled symbol land in its __wrap_ twin, and these
// __real_ names reach the original definitions; extern "C" keeps the mangled spellings exactly as
// written.
void __real__Z19qv_knlSetHostOptionPKvPKcS2_(const void*, const char*, const char*);
int32_t __real__Z16qv_knlFsCommand2PKvPKciPKS2_(const void*, const char*, int32_t, const char* const*);
void __real__Z15qv_knlSoundStopPKvj(const void*, uint32_t);
Actor* __real__Z24qv_vgiDuplicateMovieClipP3VgIP5ActorPKci(VgI*, Actor*, const char*, int32_t);
int32_t __real__Z21qv_vgiRemoveMovieClipP3VgIP5Actor(VgI*, Actor*);
int32_t __real__Z15qv_vgiStartDragP3VgIP5ActorhPK6Rect16(VgI*, Actor*, uint8_t, const Rect16*);
int32_t __real__Z14qv_vgiStopDragP3VgI(VgI*);

void __wrap__Z19qv_knlSetHostOptionPKvPKcS2_(const void* object, const char* name, const char* value)
{
    // The call is logged before it is forwarded, so the log keeps the call order.
    fake_record("hostOption " + text(name) + " " + text(value));
    __real__Z19qv_knlSetHostOptionPKvPKcS2_(object, name, value);
}

int32_t __wrap__Z16qv_knlFsCommand2PKvPKciPKS2_(const void* object, const char* command, int32_t count,
                                                const char* const* arguments)
{
    // The line reads "fsCommand2 <command> <count>" followed by each argument; for command "x"
    // with arguments "a" and "b" it is "fsCommand2 x 2 a b".
    std::string line = "fsCommand2 " + text(command) + " " + std::to_string(count);
    // The loop reads exactly count entries, so arguments must hold at least that many pointers.
    for (int32_t i = 0; i < count; ++i) {
        line += " " + text(arguments[i]);
    }
    fake_record(line);
    __real__Z16qv_knlFsCommand2PKvPKciPKS2_(object, command, count, arguments);
    // The real call's result is discarded; for two arguments the script sees 42.
    return count + 40;
}

void __wrap__Z15qv_knlSoundStopPKvj(const void* object, uint32_t id)
{
    fake_record("soundStop " + std::to_string(id));
    __real__Z15qv_knlSoundStopPKvj(object, id);
}

void __wrap__Z17qv_httpHostGetUrlP12EngineHandlePcPKci(EngineHandle*, char* url, const char* window, int32_t method)
{
    // Nothing is forwarded, so the URL request only appears in the log and never reaches the host.
    fake_record("hostGetUrl " + text(url) + " " + text(window) + " " + std::to_string(method));
}

int32_t __wrap__Z16qv_vgiUnloadClipP3VgIP5Actor(VgI* vgi, Actor* clip)
{
    // It answers 1 without unloading, so the clip stays in the display list.
    fake_record("unloadClip " + who(vgi, clip));
    return 1;
}

int32_t __wrap__Z17qv_vgiUnloadLevelP3VgIi(VgI*, int32_t level)
{
    fake_record("unloadLevel " + std::to_string(level));
    return 1;
}

int32_t __wrap__Z13qv_vgiLoadNumP3VgIPKciS2_i(VgI*, const char* url, int32_t level, const char* variables,
                                               int32_t method)
{
    fake_record("loadNum " + text(url) + " " + std::to_string(level) + " " + text(variables) + " " +
                std::to_string(method));
    return 1;
}

int32_t __wrap__Z23qv_scriptQueueLoadMovieP19ScriptEngineContextP5ActorPKcS4_i(ScriptEngineContext* engine,
                                                                                Actor* clip, const char* url,
                                                                                const char* window, int32_t method)
{
    // With no engine, who gets a null VgI and logs any non-root clip as "clip".
    fake_record("queueLoadMovie " + who(engine != nullptr ? engine->vgi : nullptr, clip) + " " + text(url) + " " +
                text(window) + " " + std::to_string(method));
    return 1;
}

int32_t __wrap__Z27qv_scriptQueueLoadVariablesP3VgIP5ActorPKcS4_i(VgI* vgi, Actor* clip, const char* url,
                                                                   const char* window, int32_t method)
{
    fake_record("queueLoadVariables " + who(vgi, clip) + " " + text(url) + " " + text(window) + " " +
                std::to_string(method));
    return 1;
}

Actor* __wrap__Z24qv_vgiDuplicateMovieClipP3VgIP5ActorPKci(VgI* vgi, Actor* source, const char* newName,
                                                           int32_t depth)
{
    // The call is logged before the real duplication, so a duplication that gives null is still
    // recorded.
    fake_record("duplicateMovieClip " + who(vgi, source) + " " + text(newName) + " " + std::to_string(depth));
    return __real__Z24qv_vgiDuplicateMovieClipP3VgIP5ActorPKci(vgi, source, newName, depth);
}

int32_t __wrap__Z21qv_vgiRemoveMovieClipP3VgIP5Actor(VgI* vgi, Actor* clip)
{
    fake_record("removeMovieClip " + who(vgi, clip));
    return __real__Z21qv_vgiRemoveMovieClipP3VgIP5Actor(vgi, clip);
}

int32_t __wrap__Z15qv_vgiStartDragP3VgIP5ActorhPK6Rect16(VgI* vgi, Actor* clip, uint8_t lockCentre,
                                                         const Rect16* constraint)
{
    // The constraint is logged as "x1,y1,x2,y2", for example "0,0,50,60", or as "none" when there
    // is none.
    std::string rect = constraint != nullptr ? std::to_string(constraint->x1) + "," + std::to_string(constraint->y1) +
                                                   "," + std::to_string(constraint->x2) + "," +
                                                   std::to_string(constraint->y2)
                                             : "none";
    // std::to_string turns lockCentre into a digit such as 0 or 1, not a raw character.
    fake_record("startDrag " + who(vgi, clip) + " " + std::to_string(lockCentre) + " " + rect);
    return __real__Z15qv_vgiStartDragP3VgIP5ActorhPK6Rect16(vgi, clip, lockCentre, constraint);
}

int32_t __wrap__Z14qv_vgiStopDragP3VgI(VgI* vgi)
{
    fake_record("stopDrag");
    return __real__Z14qv_vgiStopDragP3VgI(vgi);
}

}  // extern "C"
