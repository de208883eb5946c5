// Recording wrappers (linked with --wrap) of the script engine's queueing and clip-object calls and
// the timeline stepping: each call is logged in the shared fake state, then handed to the real function
// unless the test chose a result.
#include <cstdint>
#include <string>

#include "actors_neighbours_fake.h"
#include "qva_actorsPool.h"

// Records, in the shared fake state's log, each call the pool makes to queue an action block or a
// clip event, to step a movie clip and to sync a clip's script object. Each wrapper then either
// returns a result the test chose or forwards to the real function with its arguments unchanged.
// The log lines use fixed formats that the tests compare as exact strings. queueEventCalls numbers
// the event calls so a test can fail one of them, an advance hook can replace stepping altogether,
// and any syncResult other than 1 replaces the sync.
struct ScriptEngineContext;
struct ByteStream;

extern "C" {

// With the linker's --wrap, the engine's calls to these symbols land in the __wrap_ functions
// below, and the __real_ names reach the original functions. The symbols spell out the full
// linkage names because --wrap matches symbols, not source names.
int __real__Z25qv_scriptQueueActionBlockP19ScriptEngineContextjhP5ActorihhjhP10ByteStream(
    ScriptEngineContext*, uint32_t, uint8_t, Actor*, int32_t, uint8_t, uint8_t, uint32_t, uint8_t, ByteStream*);
int __real__Z23qv_scriptQueueClipEventP19ScriptEngineContextP5ActorPvi(ScriptEngineContext*, Actor*, void*,
                                                                       int32_t);
int32_t __real__Z22qv_resMovieClipAdvanceP10ActorsPoolP5Actori(ActorsPool*, Actor*, int32_t);
int __real__Z23qv_scriptSyncClipObjectP19ScriptEngineContextP5Actori(ScriptEngineContext*, Actor*, int32_t);

int __wrap__Z25qv_scriptQueueActionBlockP19ScriptEngineContextjhP5ActorihhjhP10ByteStream(
    ScriptEngineContext* engine, uint32_t length, uint8_t ownsCode, Actor* clip, int32_t mode,
    uint8_t updateAfterEventAllowed, uint8_t unload, uint32_t start, uint8_t slot,
    ByteStream* codeSource)
{
    // This is the format the tests expect: "block start length mode m unload u". queued() in the
    // fixture reads the same block back without its mode.
    actors_fake().log.push_back("block " + std::to_string(start) + " " + std::to_string(length) + " mode " +
                                std::to_string(mode) + " unload " + std::to_string(unload));
    return __real__Z25qv_scriptQueueActionBlockP19ScriptEngineContextjhP5ActorihhjhP10ByteStream(
        engine, length, ownsCode, clip, mode, updateAfterEventAllowed, unload, start, slot, codeSource);
}

int __wrap__Z23qv_scriptQueueClipEventP19ScriptEngineContextP5ActorPvi(ScriptEngineContext* engine, Actor* clip,
                                                                       void* keyRecord, int32_t kind)
{
    ActorsNeighboursFake& f = actors_fake();
    f.log.push_back("event " + std::to_string(kind) + (clip == nullptr ? " root" : " clip"));
    int32_t index = f.queueEventCalls++;
    // Every call is counted, failing or not, so failQueueEventAt selects a zero-based call index.
    // Setting it to the current count fails the next call. A failed call returns 0 and queues
    // nothing.
    if (index == f.failQueueEventAt) {
        return 0;
    }
    return __real__Z23qv_scriptQueueClipEventP19ScriptEngineContextP5ActorPvi(engine, clip, keyRecord, kind);
}

int32_t __wrap__Z22qv_resMovieClipAdvanceP10ActorsPoolP5Actori(ActorsPool* pool, Actor* sprite, int32_t mode)
{
    ActorsNeighboursFake& f = actors_fake();
    f.log.push_back("advance " + std::to_string(sprite->depth));
    // A set hook replaces stepping entirely. It never receives the mode, and its return value goes
    // straight back to the pool.
    if (f.advance) {
        return f.advance(pool, sprite);
    }
    return __real__Z22qv_resMovieClipAdvanceP10ActorsPoolP5Actori(pool, sprite, mode);
}

int __wrap__Z23qv_scriptSyncClipObjectP19ScriptEngineContextP5Actori(ScriptEngineContext* engine, Actor* clip,
                                                                     int32_t mode)
{
    ActorsNeighboursFake& f = actors_fake();
    f.log.push_back("sync " + std::to_string(mode) + " " + std::to_string(clip->depth));
    // Any value other than 1 is returned without syncing. With 1, the real function runs and its
    // result is returned.
    if (f.syncResult != 1) {
        return f.syncResult;
    }
    return __real__Z23qv_scriptSyncClipObjectP19ScriptEngineContextP5Actori(engine, clip, mode);
}

}  // extern "C"
