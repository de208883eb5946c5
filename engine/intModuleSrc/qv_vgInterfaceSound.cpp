// Sound services behind the Sound class: sounds attached from the movie's exports play as
// event sounds through the kernel; volume and pan act on the whole player.
#include <cstddef>
#include <cstring>

#include "qv_fileio.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_knl_object.h"
#include "qv_http.h"
#include "qv_scriptLoads.h"
#include "qv_scriptEngine.h"
#include "qv_vgInterface.h"
#include "qv_vgInterfaceSound.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parser.h"
#include "qva_parserSound.h"
#include "qv_vgInterfaceUrl.h"
#include "typed_list.h"

namespace {

// Byte size of SoundPlayParams, stored in its size field; the static_assert below keeps the struct
// and this value in step.
constexpr uint32_t kPlayParamsSize = 20;
constexpr int32_t kPanLimit = 100;
// A requested loop count equal to this value reaches the kernel as 1; every other count is passed
// unchanged.
constexpr uint16_t kLoopsMeaningOnce = 50;
// Kind tag for loadSound requests; queuedLoad matches pending loads by it, and it is passed when
// requests are built and issued.
constexpr uint32_t kLoadSoundKind = 13;
// Request states used by qv_vgiLoadSound: pending while a load is issued, failed after it, done
// once the file is usable.
constexpr uint8_t kRequestPending = 0;
constexpr uint8_t kRequestFailed = 1;
constexpr uint8_t kRequestDone = 2;
// Stream descriptor: the format byte first, the file's path in the last word.
constexpr uint8_t kStreamFormat = 0x80;
// The descriptor is four pointer-sized words: the format goes into the first byte of word 0 and
// the path pointer into word 3.
constexpr uint32_t kStreamDescriptorWords = 4;

// Event-sound play parameters, in the kernel's field order.
struct SoundPlayParams {
    // Start offset in samples, computed as seconds times the definition's sample rate.
    uint32_t startSample;
    uint32_t endSample;
    uint16_t loops;
    uint8_t zero[2];
    uint32_t reserved;
    uint32_t size;
};
static_assert(sizeof(SoundPlayParams) == kPlayParamsSize, "the kernel reads a 20-byte record");

// Maps the definition's rate code to Hz. An unknown code gives 0, which makes any start offset 0
// samples.
uint32_t sampleRate(uint8_t code)
{
    switch (code) {
        case 0: return 5500;
        case 1: return 11025;
        case 2: return 22050;
        case 3: return 44100;
        default: return 0;
    }
}

ScriptEngineContext* scriptOf(VgI* vgi)
{
    // Null when no parser is attached; callers read a null engine as "no script running".
    return vgi->parser != nullptr ? static_cast<ScriptEngineContext*>(vgi->parser->script) : nullptr;
}

// The movie of the clip that runs the current action; the root movie when there is none.
uint8_t currentSlot(VgI* vgi)
{
    ScriptEngineContext* engine = scriptOf(vgi);
    Actor* target = engine != nullptr ? engine->currentTarget : nullptr;
    return target != nullptr ? target->slot : 0;
}

// The definition of an exported sound in the current movie, or null.
const uint8_t* soundDefinition(VgI* vgi, uint16_t id)
{
    if (id == 0) return nullptr;
    // Looks the id up in the movie of the running clip. The type is read with memcpy from the
    // first two bytes, so the definition need not be aligned.
    auto* def = static_cast<const uint8_t*>(qva_cacheGetCharacter(vgi->cache, id, currentSlot(vgi), vgi->parser));
    uint16_t type = 0;
    if (def != nullptr) std::memcpy(&type, def, sizeof type);
    return def != nullptr && type == QVA_CHAR_SOUND ? def : nullptr;
}

// A loadSound of this sound still queued for the next frame step, or null.
PendingLoad* queuedLoad(VgI* vgi, ScriptObject* sound)
{
    ScriptEngineContext* engine = scriptOf(vgi);
    // When pendingLoadsReady is false the list was never set up, so it is not read.
    if (engine == nullptr || !engine->pendingLoadsReady) return nullptr;
    // Linear scan; a load matches only when both its kind is loadSound and its listener is this
    // sound object.
    for (uint32_t i = 0, n = typed_list_count(&engine->pendingLoads); i < n; ++i) {
        auto* r = static_cast<PendingLoad*>(typed_list_getAt(&engine->pendingLoads, static_cast<int32_t>(i)));
        if (r != nullptr && r->kind == kLoadSoundKind && r->listener == sound) return r;
    }
    return nullptr;
}

// Plays a loaded sound file as a stream of the sound object.
void playStream(VgI* vgi, ScriptObject* sound, LoadRequest* request)
{
    // Without a local file there is nothing to stream.
    if (request->localPath == nullptr) return;
    char* path = request->localPath;
    // The conversion gets a copy of the pointer, so request->localPath itself is not re-pointed.
    qv_vgiFileUrlToPath(&path);
    uintptr_t descriptor[kStreamDescriptorWords] = {};
    std::memcpy(&descriptor[0], &kStreamFormat, 1);
    descriptor[kStreamDescriptorWords - 1] = reinterpret_cast<uintptr_t>(path);
    uint16_t instance = qva_actorsPoolGetStreamInstance(vgi->pool, 0, sound, 0);
    qv_knlStreamPlay(vgi->kernel, descriptor, nullptr, 0, instance, 0);
}

const char* baseUrl(VgI* vgi)
{
    const char* base = vgi->kernel != nullptr ? vgi->kernel->initText2 : nullptr;
    return base != nullptr ? base : "";
}

}  // namespace

// Outcomes: an unresolvable URL gives 0; the same URL still pending gives 1 and does nothing; the
// same URL after a failure is issued again; a new URL replaces the old request and either starts
// an HTTP load or, for a local file, counts as loaded at once. The same URL already done falls
// through and fires onLoad again.
int32_t qv_vgiLoadSound(VgI* vgi, ScriptObject* sound, const char* url, uint8_t streaming)
{
    ScriptEngineContext* engine = scriptOf(vgi);
    if (engine == nullptr || sound == nullptr || url == nullptr) return 0;
    // This reference is released only on the failure paths and in the already-pending case; every
    // other return of 1 keeps it.
    qv_scriptObjectRef(engine, sound);
    LoadRequest* request = qva_actorsPoolFindRequestByObject(vgi->pool, sound);
    char* resolved = qv_vgiResolveUrl(vgi, baseUrl(vgi), url);
    if (resolved == nullptr) {
        qv_scriptObjectUnref(engine, sound);
        return 0;
    }
    if (request != nullptr && std::strcmp(request->url, resolved) == 0) {
        if (request->state == kRequestPending) {
            qv_knlFree(vgi->kernel, resolved);
            qv_scriptObjectUnref(engine, sound);
            return 1;
        }
        if (request->state == kRequestFailed) {
            request->state = kRequestPending;
            // The retry reuses the request's id and local path instead of building a new request.
            qv_vgiIssueLoad(vgi, resolved, nullptr, nullptr, request->requestId, request->localPath, nullptr,
                            kLoadSoundKind, nullptr);
            qv_knlFree(vgi->kernel, resolved);
            return 1;
        }
    } else {
        // A different URL: the old request is dropped before a new one is built for the same
        // sound.
        if (request != nullptr) qva_actorsPoolRemoveRequest(vgi->pool, request);
        request = qv_vgiBuildLoadRequest(vgi, resolved, nullptr, sound, kLoadSoundKind);
        if (request == nullptr) {
            qv_knlFree(vgi->kernel, resolved);
            qv_scriptObjectUnref(engine, sound);
            return 0;
        }
        // HTTP loads finish later, so onLoad is not called here.
        if (qv_vgiIsHttpUrl(resolved)) {
            qv_vgiIssueLoad(vgi, resolved, nullptr, nullptr, request->requestId, request->localPath, nullptr,
                            kLoadSoundKind, nullptr);
            qv_knlFree(vgi->kernel, resolved);
            return 1;
        }
        // A local file needs no transfer: the request is marked done and onLoad fires just below.
        request->state = kRequestDone;
    }
    qv_knlFree(vgi->kernel, resolved);
    qv_scriptCallOnLoad(engine, sound, 1);
    // Streaming starts only when the flag is exactly 1.
    if (streaming == 1) playStream(vgi, sound, request);
    return 1;
}

int32_t qv_vgiSoundStart(VgI* vgi, ScriptObject* sound, uint32_t seconds, uint16_t loops)
{
    LoadRequest* request = qva_actorsPoolFindRequestByObject(vgi->pool, sound);
    // A sound with any loadSound activity never falls back to the attached-sound path; it reports
    // 1 even while its load has not finished, and plays only once done.
    if (queuedLoad(vgi, sound) != nullptr || request != nullptr) {
        if (request != nullptr && request->state == kRequestDone) playStream(vgi, sound, request);
        return 1;
    }
    return qv_vgiPlayAttachedSound(vgi, sound, seconds, loops);
}

int32_t qv_vgiSoundStop(VgI* vgi, ScriptObject* sound, const char* name)
{
    PendingLoad* queued = queuedLoad(vgi, sound);
    if (queued != nullptr || qva_actorsPoolFindRequestByObject(vgi->pool, sound) != nullptr) {
        // Clearing the queued load's streaming flag means it will not start a stream when it is
        // processed.
        if (queued != nullptr) queued->streaming = 0;
        SoundInstance* stream = qva_actorsPoolFindStreamByOwner(vgi->pool, sound);
        if (stream != nullptr) qv_knlStreamStop(vgi->kernel, stream->instance);
        return 1;
    }
    return qv_vgiStopNamedSound(vgi, name);
}

int32_t qv_vgiSoundBytesLoaded(VgI* vgi, ScriptObject* sound)
{
    LoadRequest* request = qva_actorsPoolFindRequestByObject(vgi->pool, sound);
    if (request == nullptr) return -1;
    if (qv_vgiIsHttpUrl(request->url)) return qv_httpGetBytesLoaded(vgi->kernel, request->requestId);
    char* path = request->url;
    // The URL is duplicated so the file-URL conversion works on a copy, not on the request's own
    // text.
    char* copy = qv_scriptStrDup(vgi->kernel, path);
    if (copy == nullptr) return -1;
    char* local = copy;
    qv_vgiFileUrlToPath(&local);
    int32_t size = qv_vgiFileSize(vgi->kernel, local);
    qv_knlFree(vgi->kernel, copy);
    return size;
}

int32_t qv_vgiSoundBytesTotal(VgI* vgi, ScriptObject* sound)
{
    LoadRequest* request = qva_actorsPoolFindRequestByObject(vgi->pool, sound);
    if (request == nullptr) return -1;
    if (qv_vgiIsHttpUrl(request->url)) return qv_httpGetBytesTotal(vgi->kernel, request->requestId);
    // For local files the total is the same file size that bytes-loaded reports.
    return qv_vgiSoundBytesLoaded(vgi, sound);
}

int32_t qv_vgiAttachSound(VgI* vgi, ScriptObject* sound, const char* name)
{
    if (name == nullptr) return 0;
    // An unknown name gives id 0, which soundDefinition rejects, so the call returns 0.
    uint16_t id = qva_cacheFindExport(vgi->cache, name, currentSlot(vgi));
    if (soundDefinition(vgi, id) == nullptr) return 0;
    // Registers an instance owned by the sound; the returned instance number is not needed here.
    qva_actorsPoolGetSoundInstance(vgi->pool, id, sound, 0);
    return 1;
}

int32_t qv_vgiPlayAttachedSound(VgI* vgi, ScriptObject* sound, uint32_t seconds, uint16_t loops)
{
    SoundInstance* instance = qva_actorsPoolFindSoundByOwner(vgi->pool, sound);
    if (instance == nullptr) return 0;
    const uint8_t* def = soundDefinition(vgi, instance->soundId);
    if (def == nullptr) return 0;
    SoundDefinitionHead head;
    std::memcpy(&head, def, sizeof head);
    SoundPlayParams params{};
    // Example: 2 seconds at rate code 3 (44100 Hz) start at sample 88200.
    params.startSample = seconds * sampleRate(head.format.rate);
    params.loops = loops == kLoopsMeaningOnce ? 1 : loops;
    params.size = kPlayParamsSize;
    uint16_t number = qva_actorsPoolGetSoundInstance(vgi->pool, instance->soundId, sound, 0);
    // The kernel receives the format part of the head, the parameters, and the sample data found
    // dataOffset bytes from the start of the definition.
    qv_knlSoundPlay(vgi->kernel, def + offsetof(SoundDefinitionHead, format), &params, def + head.dataOffset,
                    head.dataLength, number);
    return 1;
}

int32_t qv_vgiStopNamedSound(VgI* vgi, const char* name)
{
    if (name == nullptr) {
        // Instance 0 is used for a null name, which the header documents as stopping every sound.
        qv_knlSoundStop(vgi->kernel, 0);
        return 1;
    }
    uint16_t id = qva_cacheFindExport(vgi->cache, name, currentSlot(vgi));
    if (id == 0) return 0;
    // Looks up the instance for the export with no owner and flag 1, then stops it.
    qv_knlSoundStop(vgi->kernel, qva_actorsPoolGetSoundInstance(vgi->pool, id, nullptr, 1));
    return 1;
}

int32_t qv_vgiSetVolume(VgI* vgi, ScriptObject*, int32_t volume)
{
    // The volume is player-wide; the sound object is ignored.
    qv_knlSetVolume(vgi->kernel, volume);
    return 1;
}

int32_t qv_vgiGetVolume(VgI* vgi, ScriptObject*)
{
    return qv_knlGetVolume(vgi->kernel);
}

int32_t qv_vgiSetPan(VgI* vgi, int32_t pan)
{
    // Out-of-range values are folded back across the limit. Example: 150 becomes 50, and -130
    // becomes -70.
    if (pan > kPanLimit) {
        pan = 2 * kPanLimit - pan;
    } else if (pan < -kPanLimit) {
        pan = -2 * kPanLimit - pan;
    }
    qv_knlSetPan(vgi->kernel, pan);
    return 1;
}

int32_t qv_vgiGetPan(VgI* vgi)
{
    return qv_knlGetPan(vgi->kernel);
}

int32_t qv_vgiSetSoundTransform(VgI* vgi, const SoundTransform* transform)
{
    int32_t right = static_cast<int32_t>(transform->rr) + transform->rl;
    int32_t left = static_cast<int32_t>(transform->ll) + transform->lr;
    // The pan is half the difference of the summed right and left weights. Example: ll=100 and the
    // rest 0 give right 0, left 100, pan -50.
    qv_knlSetPan(vgi->kernel, (right - left) / 2);
    return 1;
}

int32_t qv_vgiSoundDuration(VgI*, ScriptObject*)
{
    // Duration is always reported as 0.
    return 0;
}

int32_t qv_vgiSoundPosition(VgI*, ScriptObject*)
{
    // Position is always reported as 0.
    return 0;
}
