// Calls of the player into the script engine, the display list and the player services that the
// player tests observe, wrapped at link time (extra.cmake): each is recorded in the fake log and
// then made for real; the input handler can be made to fail.
#include <string>

#include "fake_log.h"
#include "qv_scriptEngine.h"
#include "qv_scriptProcess.h"
#include "qv_vgInterface.h"

// Each wrapper below pairs a `__real_` declaration of a mangled player function with a `__wrap_`
// definition of the same signature, so the player's calls land here first. Every wrapper appends
// one text line to the fake log before anything else, naming the call plus any numbers or strings
// it carries, so tests can check both the order and the arguments of the calls. `PlayerEvent` and
// `ActorsPool` are declared without bodies because only pointers to them pass through. Only the
// input-handler wrapper reads the shared fake state, which a test sets before it drives the
// player.
struct PlayerEvent;
struct ActorsPool;

extern "C" {
// The `__real_` name is resolved by the linker to the unwrapped function, so each such declaration
// must keep exactly the mangled name and parameter list of its `__wrap_` partner.
int32_t __real__Z20qv_scriptOnLoadStartP19ScriptEngineContextP12ScriptObjectP5Actor(ScriptEngineContext*, ScriptObject*,
                                                                                    Actor*);
int32_t __wrap__Z20qv_scriptOnLoadStartP19ScriptEngineContextP12ScriptObjectP5Actor(ScriptEngineContext* e,
                                                                                    ScriptObject* o, Actor* c)
{
    fake_record("onLoadStart");
    return __real__Z20qv_scriptOnLoadStartP19ScriptEngineContextP12ScriptObjectP5Actor(e, o, c);
}

int32_t __real__Z23qv_scriptOnLoadProgressP19ScriptEngineContextP12ScriptObjectP5Actorjj(ScriptEngineContext*,
                                                                                          ScriptObject*, Actor*,
                                                                                          uint32_t, uint32_t);
int32_t __wrap__Z23qv_scriptOnLoadProgressP19ScriptEngineContextP12ScriptObjectP5Actorjj(ScriptEngineContext* e,
                                                                                          ScriptObject* o, Actor* c,
                                                                                          uint32_t loaded,
                                                                                          uint32_t total)
{
    // The counts are logged as loaded/total in decimal, e.g. 3 of 10 gives "onLoadProgress 3/10",
    // so a test can match the exact progress sequence.
    fake_record("onLoadProgress " + std::to_string(loaded) + "/" + std::to_string(total));
    return __real__Z23qv_scriptOnLoadProgressP19ScriptEngineContextP12ScriptObjectP5Actorjj(e, o, c, loaded, total);
}

int32_t __real__Z20qv_scriptOnLoadErrorP19ScriptEngineContextP12ScriptObjectP5Actorj(ScriptEngineContext*,
                                                                                     ScriptObject*, Actor*, uint32_t);
int32_t __wrap__Z20qv_scriptOnLoadErrorP19ScriptEngineContextP12ScriptObjectP5Actorj(ScriptEngineContext* e,
                                                                                     ScriptObject* o, Actor* c,
                                                                                     uint32_t code)
{
    fake_record("onLoadError " + std::to_string(code));
    return __real__Z20qv_scriptOnLoadErrorP19ScriptEngineContextP12ScriptObjectP5Actorj(e, o, c, code);
}

int32_t __real__Z21qv_vgiSendLoadedEventP3VgIP5Actori(VgI*, Actor*, int32_t);
int32_t __wrap__Z21qv_vgiSendLoadedEventP3VgIP5Actori(VgI* vgi, Actor* clip, int32_t flag)
{
    // The flag is signed, so a negative flag is logged with its minus sign.
    fake_record("sendLoadedEvent " + std::to_string(flag));
    return __real__Z21qv_vgiSendLoadedEventP3VgIP5Actori(vgi, clip, flag);
}

void __real__Z30qv_scriptDecodeUrlVarsIntoClipP19ScriptEngineContextP5ActorPKc(ScriptEngineContext*, Actor*,
                                                                              const char*);
void __wrap__Z30qv_scriptDecodeUrlVarsIntoClipP19ScriptEngineContextP5ActorPKc(ScriptEngineContext* e, Actor* c,
                                                                              const char* text)
{
    // A null text is logged as "decodeUrlVars -", so the string can be built, and the null pointer
    // itself is still forwarded to the real call.
    fake_record(std::string("decodeUrlVars ") + (text != nullptr ? text : "-"));
    __real__Z30qv_scriptDecodeUrlVarsIntoClipP19ScriptEngineContextP5ActorPKc(e, c, text);
}

int32_t __real__Z15qv_vgiLoadMovieP3VgIP5ActorPKcS4_(VgI*, Actor*, const char*, const char*);
int32_t __wrap__Z15qv_vgiLoadMovieP3VgIP5ActorPKcS4_(VgI* vgi, Actor* clip, const char* path, const char* url)
{
    // Both strings appear separated by a space, each shown as a dash when null, e.g. "loadMovie
    // a.swf -" for a null url.
    fake_record(std::string("loadMovie ") + (path != nullptr ? path : "-") + " " + (url != nullptr ? url : "-"));
    return __real__Z15qv_vgiLoadMovieP3VgIP5ActorPKcS4_(vgi, clip, path, url);
}

int32_t __real__Z25qva_actorsPoolHandleInputP10ActorsPoolP11PlayerEventP19ScriptEngineContext(ActorsPool*,
                                                                                               PlayerEvent*,
                                                                                               ScriptEngineContext*);
int32_t __wrap__Z25qva_actorsPoolHandleInputP10ActorsPoolP11PlayerEventP19ScriptEngineContext(
    ActorsPool* pool, PlayerEvent* event, ScriptEngineContext* e)
{
    // The call is recorded before the failure check, so the log shows the call even when it is
    // made to fail.
    fake_record("handleInput");
    // Any nonzero result set in the fake state is returned as is and the real handler never runs,
    // so the pool and event stay untouched; zero lets the call through.
    if (fake_state().handleInputResult != 0) {
        return fake_state().handleInputResult;
    }
    return __real__Z25qva_actorsPoolHandleInputP10ActorsPoolP11PlayerEventP19ScriptEngineContext(pool, event, e);
}

int __real__Z24qv_scriptInvokeClipEventP19ScriptEngineContextP13ActionContext(ScriptEngineContext*, ActionContext*);
int __wrap__Z24qv_scriptInvokeClipEventP19ScriptEngineContextP13ActionContext(ScriptEngineContext* e,
                                                                              ActionContext* context)
{
    // A null context is logged as kind 0 instead of being dereferenced, and the null is still
    // passed on to the real call.
    fake_record("invokeClipEvent " + std::to_string(context != nullptr ? context->clipEventKind : 0));
    return __real__Z24qv_scriptInvokeClipEventP19ScriptEngineContextP13ActionContext(e, context);
}
}  // extern "C"
