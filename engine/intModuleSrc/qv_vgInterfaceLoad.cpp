// Load requests of the VG interface: loadMovie, loadVariables, loadMovieNum, imported asset
// movies, putting a loaded movie in place (into a clip or as the new root movie) and the
// unload operations.
//
// Local files and "file://" URLs are read at once; "http://" URLs become LoadRequests in the
// pool's list and go to the HTTP client, whose completion reaches the player's event
// operation. A remote request is kept after completion and reused: a pending one gains
// waiting targets, a failed one is issued again, a done one reads its download file.
#include <cstdio>
#include <cstring>

#include "qv_http.h"
#include "qv_knl_memory.h"
#include "qv_knlServices.h"
#include "qv_scriptLoads.h"
#include "qv_scriptNative.h"
#include "qv_vgInterface.h"
#include "qv_vgInterfaceUrl.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_cache.h"
#include "qva_parser.h"
#include "qva_parserSprite.h"
#include "qva_stream.h"
#include "swfPlayer.h"

namespace {

// Request states: a pending request waits for the HTTP client and only gathers targets, a failed
// one is issued again on its next use, and a done one has its file at localPath, ready to be read.
enum : uint8_t {
    kStatePending = 0,
    kStateFailed = 1,
    kStateDone = 2,
};

// Each GET or POST kind is its base kind plus the method code (kindFor). For example,
// kKindVariables (3) with kMethodPost (2) gives kKindVariablesPost (5). qv_vgiIssueLoad sends
// kinds 2, 5, 9, 12 and 15 as POST and every other kind as GET.
enum : uint32_t {
    kKindMovie = 0,
    kKindMovieGet = 1,
    kKindMoviePost = 2,
    kKindVariables = 3,
    kKindVariablesGet = 4,
    kKindVariablesPost = 5,
    kKindSendVarsPost = 9,
    kKindSendAndLoadPost = 12,
    kKindXmlSendAndLoad = 15,
    kKindImported = 19,
};

// Method codes of loadMovie and loadVariables. Any other value leaves the base kind unchanged.
constexpr int32_t kMethodGet = 1;
constexpr int32_t kMethodPost = 2;
// Levels live at depth 2^20 + level among the root actors.
constexpr char kLevelNameFormat[] = "_level%d";
// Room for "_level" plus any 32-bit level and the terminator; snprintf cuts the name short rather
// than writing past the buffer.
constexpr uint32_t kLevelNameSize = 24;
// In qv_vgiRootPath this text takes the place of a leading "_level0".
constexpr char kRootName[] = "_root";
constexpr char kLevel0Name[] = "_level0";
// A clip, or the root, that shows a loaded movie takes this character id; the unload and release
// operations test for it.
constexpr uint16_t kLoadedMovieId = 0xC000;
// createdByScript value given to the level clips that qv_vgiLevelClip places.
constexpr uint8_t kCreatedByLoad = 3;
// 1.0 in 16.16 fixed point: the scale of an identity matrix.
constexpr int32_t kFixedOne = 0x10000;
// Set in pool->rootFlags by loadAsRoot once a new main movie is in place.
constexpr uint32_t kNewRootFlag = 0x10;
constexpr uint32_t kClipFlagsForLevel = QVA_ACTOR_MATRIX | QVA_ACTOR_NAME;
// With this cache result the load answers 0 and clears the loader owner and the started mark. Any
// other negative result still answers 1.
constexpr int32_t kCacheErrorNoFile = -3;
// A slot version of 0 counts as unset, so loadIntoClip gives the slot the version of the clip's
// previous movie.
constexpr uint8_t kSwfVersionUnset = 0;
// Only a movie URL's query is decoded into variables (not a picture's).
constexpr char kSwfExtension[] = ".swf";
// A clip-event dispatch result with this bit set failed.
constexpr int32_t kEventFailedMask = 0x80;

// Null when vgi or its parser is null. renewTable, restoreClipProto and resetScriptsForRoot then
// do nothing and report success.
ScriptEngineContext* engineOf(VgI* vgi)
{
    return vgi != nullptr && vgi->parser != nullptr ? static_cast<ScriptEngineContext*>(vgi->parser->script)
                                                    : nullptr;
}

// The host's base URL: the second text given at initialisation.
const char* baseUrl(VgI* vgi)
{
    // Falls back to "" when there is no kernel or no text, so qv_vgiResolveUrl always gets a
    // string.
    const char* base = vgi->kernel != nullptr ? vgi->kernel->initText2 : nullptr;
    return base != nullptr ? base : "";
}

// For example, kindFor(kKindMovie, kMethodGet) is 1 (kKindMovieGet), and an unknown method such as
// 0 keeps 0.
uint32_t kindFor(uint32_t first, int32_t method)
{
    if (method == kMethodGet) {
        return first + 1;
    }
    if (method == kMethodPost) {
        return first + 2;
    }
    return first;
}

// Copes with partly built requests. A null request is ignored, and a target list that was never
// set up (its sentinel still zero from the memset in qv_vgiBuildLoadRequest) is skipped. Each
// target path is freed, then the list, the URL, the local path and the request.
void freeRequest(EngineHandle* kernel, LoadRequest* r)
{
    if (r == nullptr) {
        return;
    }
    while (r->targets.sentinel != nullptr && !typed_list_isEmpty(&r->targets)) {
        typed_list_seek(&r->targets, TYPED_LIST_HEAD, 0);
        qv_knlFree(kernel, typed_list_remove(&r->targets));
    }
    if (r->targets.sentinel != nullptr) {
        typed_list_destroy(&r->targets);
    }
    qv_knlFree(kernel, r->url);
    qv_knlFree(kernel, r->localPath);
    qv_knlFree(kernel, r);
}


// Copies the name and its terminator into a new cache handle. If no handle is allocated, or the
// handle has no data, it answers 0 and frees any handle it got, so nothing leaks.
uint16_t nameHandle(ResourceCache* cache, const char* name)
{
    size_t n = std::strlen(name) + 1;
    uint16_t h = qva_cacheAllocHandle(cache, static_cast<uint32_t>(n));
    void* data = h != 0 ? qva_cacheHandleData(cache, h) : nullptr;
    if (data == nullptr) {
        if (h != 0) {
            qva_cacheFreeHandle(cache, h);
        }
        return 0;
    }
    std::memcpy(data, name, n);
    return h;
}

// The handle is zeroed after it is freed, so a second call on the same field does nothing.
void freeHandle(ResourceCache* cache, uint16_t* handle)
{
    if (*handle != 0) {
        qva_cacheFreeHandle(cache, *handle);
        *handle = 0;
    }
}

// A script object's properties and accessors are cleared and its table made anew.
bool renewTable(ScriptEngineContext* engine, ScriptObject* o)
{
    // With no engine or no object there is nothing to renew, and that counts as success.
    if (engine == nullptr || o == nullptr) {
        return true;
    }
    // The SWF version is read before the table is cleared and written back after vhashtable_Init,
    // together with the owner, so the renewed table behaves like the old one.
    uint8_t version = o->props.swfVersion;
    if (o->props.buckets != nullptr) {
        vhashtable_Clear(engine, &o->props);
    }
    qv_scriptFreeAccessors(engine, &o->accessors);
    // On false the old properties and accessors are already gone; loadIntoClip and
    // resetScriptsForRoot then answer 0.
    if (!vhashtable_Init(engine->allocCtx, &o->props)) {
        return false;
    }
    o->props.owner = o;
    o->props.swfVersion = version;
    return true;
}

// A clip object whose table was made anew inherits from MovieClip again, as a new clip's does.
bool restoreClipProto(ScriptEngineContext* engine, ScriptObject* o)
{
    if (engine == nullptr || o == nullptr) {
        return true;
    }
    // When the global object has no MovieClip property the lookup is undefined: nothing is set and
    // the call succeeds.
    ScriptValue movieClip = qv_scriptGetOwnProperty(engine, engine->global, "MovieClip");
    return qv_scriptValueType(engine, movieClip) == VT_UNDEFINED ||
           qv_scriptSetProperty(engine, o, "__proto__", movieClip);
}

// The script side of a new root movie: version, _root's table, its __proto__, the timers.
bool resetScriptsForRoot(ScriptEngineContext* engine, uint8_t version)
{
    if (engine == nullptr) {
        return true;
    }
    // The version goes both to the engine's base context and to _root's renewed table.
    engine->baseContext.swfVersion = version;
    ScriptObject* root = engine->root;
    if (!renewTable(engine, root)) {
        return false;
    }
    if (root != nullptr) {
        root->props.swfVersion = version;
        if (!restoreClipProto(engine, root)) {
            return false;
        }
    }
    // The timer list of the old movie is freed along with _root's properties.
    qv_scriptFreeTimerList(engine, &engine->timers);
    return true;
}

// Loads a movie file that is already local (a local URL or a done download) into the clip;
// a failure hides the clip (or marks the root failed) and drops the request. The query of a
// movie's URL ("movie.swf?a=1") becomes variables of the clip, as for a download.
int32_t loadLocalMovie(VgI* vgi, Actor* clip, const char* path, const char* url, LoadRequest* request)
{
    // The query is decoded only on success and only when ".swf" appears somewhere in the URL. For
    // example, "a/movie.swf?x=1&y=2" gives the clip x and y, while "pic.jpg?x=1" gives nothing.
    if (qv_vgiLoadMovie(vgi, clip, path, url) != 0) {
        const char* query = std::strstr(url, kSwfExtension) != nullptr ? std::strchr(url, '?') : nullptr;
        if (query != nullptr) {
            qv_scriptDecodeUrlVarsIntoClip(engineOf(vgi), clip, query + 1);
        }
        return 1;
    }
    // A failed local load still answers 1. The request is removed from the pool, so a later load
    // of the same URL builds a new one.
    if (clip != nullptr) {
        clip->hidden = 1;
    } else {
        vgi->pool->rootLoadFailed = 1;
    }
    if (request != nullptr) {
        qva_actorsPoolRemoveRequest(vgi->pool, request);
    }
    return 1;
}

void loadLocalVariables(VgI* vgi, Actor* clip, const char* path)
{
    // The loaded event (data flag 1) is sent only when the file could be read. The text is then
    // decoded into the clip and freed.
    char* text = qv_vgiReadFile(vgi->kernel, path);
    if (text != nullptr) {
        qv_vgiSendLoadedEvent(vgi, clip, 1);
    }
    qv_scriptDecodeUrlVarsIntoClip(engineOf(vgi), clip, text);
    qv_knlFree(vgi->kernel, text);
}

// Remote reuse: true when the request needs nothing further here (pending or re-issued).
bool reuseRemote(VgI* vgi, LoadRequest* r, Actor* clip, bool addsTargets, const char* variables)
{
    // For a pending request, only movie loads (addsTargets) add the clip as a further target.
    // Variable loads add nothing.
    if (r->state == kStatePending) {
        if (addsTargets) {
            qv_vgiAddLoadTarget(vgi, r, clip);
        }
        return true;
    }
    // A failed request is issued again under its old id and temp file, but with the variables of
    // this call.
    if (r->state == kStateFailed) {
        r->state = kStatePending;
        qv_vgiIssueLoad(vgi, r->url, variables, r->owner, r->requestId, r->localPath, nullptr, r->kind, nullptr);
        return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

bool qv_vgiAddLoadTarget(VgI* vgi, LoadRequest* r, Actor* clip)
{
    // The target is stored as the clip's _level0 path text, owned by the list and freed by
    // freeRequest. If the append fails, the path is freed here.
    char* path = qv_vgiLevel0Path(vgi, clip);
    if (path == nullptr) {
        return false;
    }
    if (!typed_list_append(&r->targets, path)) {
        qv_knlFree(vgi->kernel, path);
        return false;
    }
    return true;
}

// Builds a request for a URL and adds it to the pool, or answers null with everything freed. A
// remote URL downloads into a temp file named after the next request id. A local URL uses a copy
// of itself as its path and is marked done at once.
LoadRequest* qv_vgiBuildLoadRequest(VgI* vgi, const char* url, Actor* target, void* owner, uint32_t kind)
{
    if (vgi == nullptr || vgi->pool == nullptr || url == nullptr) {
        return nullptr;
    }
    EngineHandle* kernel = vgi->kernel;
    ActorsPool* pool = vgi->pool;
    auto* r = static_cast<LoadRequest*>(qv_knlMalloc(kernel, sizeof(LoadRequest)));
    if (r == nullptr) {
        return nullptr;
    }
    // Zero-filling lets freeRequest undo a build that stops at any step below.
    std::memset(r, 0, sizeof *r);
    r->kind = kind;
    r->owner = owner;
    bool ok = typed_list_init(kernel, &r->targets) != 0 && qv_vgiAddLoadTarget(vgi, r, target);
    bool remote = qv_vgiIsHttpUrl(url) != 0;
    r->url = ok ? qv_scriptStrDup(kernel, url) : nullptr;
    if (ok && r->url != nullptr && remote) {
        // A temp-name size of 0, or an allocation failure, leaves localPath null, and the check
        // below then frees the request.
        uint32_t size = qva_actorsPoolTempFileNameSize(pool);
        r->localPath = size != 0 ? static_cast<char*>(qv_knlMalloc(kernel, size)) : nullptr;
        if (r->localPath != nullptr) {
            std::memset(r->localPath, 0, size);
            // The id is read here but advanced only after the request is complete (the remote
            // branch below), so a failed build does not use up an id.
            r->requestId = pool->nextRequestId;
            qva_actorsPoolTempFileName(pool, r->requestId, r->localPath);
        }
    } else if (ok && r->url != nullptr) {
        r->localPath = qv_scriptStrDup(kernel, url);
    }
    if (r->url == nullptr || r->localPath == nullptr) {
        freeRequest(kernel, r);
        return nullptr;
    }
    if (remote) {
        ++pool->nextRequestId;
        ++pool->downloadCount;
        r->state = kStatePending;
        r->started = 0;
        // downloaded is set only for remote requests. qv_vgiLoadImportedMovie uses it to choose
        // between issuing a download and parsing the file at once.
        r->downloaded = 1;
    } else {
        r->state = kStateDone;
        r->started = 1;
    }
    // The owner is put where loadIntoClip and loadAsRoot look for it later: the target clip's
    // loaderOwner, or the pool's rootLoaderOwner when the target is the root.
    if (target != nullptr) {
        target->loaderOwner = owner;
    } else {
        pool->rootLoaderOwner = owner;
    }
    qva_actorsPoolAddRequest(pool, r);
    return r;
}

// For an XML sender the body is the node's text; otherwise it is the escaped variables. POST kinds
// send "" when there is no body and add any headers stored for the owner. The prepared body is
// freed once the HTTP call has been made.
void qv_vgiIssueLoad(VgI* vgi, const char* url, const char* body, void* owner, uint16_t requestId,
                     const char* localPath, const char* contentType, uint32_t kind, ScriptObject* sender)
{
    EngineHandle* kernel = vgi->kernel;
    ScriptEngineContext* engine = engineOf(vgi);
    char* prepared = nullptr;
    if (sender != nullptr && engine != nullptr && qv_scriptIsObject(engine, sender) && sender->classId == CLASS_XML) {
        prepared = xml_util_toString(engine, static_cast<XmlNodeRef*>(sender->native));
    } else if (body != nullptr) {
        prepared = qv_vgiEscapeUrl(kernel, body, nullptr);
    }
    bool post = kind == kKindMoviePost || kind == kKindVariablesPost || kind == kKindSendVarsPost ||
                kind == kKindSendAndLoadPost || kind == kKindXmlSendAndLoad;
    if (post) {
        RequestHeaderBlock* headers = qva_actorsPoolFindRequestHeaders(vgi->pool, owner);
        qv_httpStartPost(kernel, url, prepared != nullptr ? prepared : "", requestId, localPath, owner, contentType,
                         headers != nullptr ? headers->text : nullptr, kind);
    } else {
        qv_httpStartGet(kernel, url, requestId, localPath, owner, kind);
    }
    qv_knlFree(kernel, prepared);
}

namespace {

// loadMovie and loadVariables share the request handling; they differ in the kind and in what
// a local (or already downloaded) file becomes.
int32_t loadUrl(VgI* vgi, Actor* clip, const char* url, const char* variables, uint32_t kind, bool movie)
{
    // Resolves the URL against the host's base URL. A remote URL either gets a new request that is
    // issued at once, or reuses the request found for the same URL and kind. A local URL is read
    // at once. Answers 0 only when resolving, copying or building fails.
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    char* resolved = qv_vgiResolveUrl(vgi, baseUrl(vgi), url);
    if (resolved == nullptr) {
        return 0;
    }
    // Movie loads answer with loadLocalMovie's result; variable loads always answer 1.
    auto loadLocal = [&](const char* path, const char* source, LoadRequest* request) {
        if (movie) {
            return loadLocalMovie(vgi, clip, path, source, request);
        }
        loadLocalVariables(vgi, clip, path);
        return int32_t{1};
    };
    int32_t result = 1;
    LoadRequest* r = qva_actorsPoolFindRequest(vgi->pool, nullptr, resolved, kind);
    if (qv_vgiIsHttpUrl(resolved)) {
        if (r == nullptr) {
            r = qv_vgiBuildLoadRequest(vgi, resolved, clip, nullptr, kind);
            if (r == nullptr) {
                result = 0;
            } else {
                // The new request has no owner, and the variables go out as the GET query or the
                // POST body.
                qv_vgiIssueLoad(vgi, r->url, variables, nullptr, r->requestId, r->localPath, nullptr, kind, nullptr);
            }
        } else if (!reuseRemote(vgi, r, clip, movie, variables)) {
            // A done request reads its downloaded file. The URL is passed as well, so the query of
            // a movie URL is still decoded.
            result = loadLocal(r->localPath, r->url, r);
        }
    } else {
        // A query is no part of a local file's name: the file is read without it.
        char* path = qv_scriptStrDup(vgi->kernel, resolved);
        if (path == nullptr) {
            result = 0;
        } else {
            // For example, "data/vars.txt?a=1" reads "data/vars.txt", while loadLocal still gets
            // the full URL for the query. Any request found for this URL goes along, so a failure
            // removes it.
            if (char* query = std::strchr(path, '?')) {
                *query = '\0';
            }
            result = loadLocal(path, resolved, r);
            qv_knlFree(vgi->kernel, path);
        }
    }
    qv_knlFree(vgi->kernel, resolved);
    return result;
}

}  // namespace

int32_t qv_vgiLoadMovieUrl(VgI* vgi, Actor* clip, const char* url, const char* variables, int32_t method)
{
    return loadUrl(vgi, clip, url, variables, kindFor(kKindMovie, method), true);
}

int32_t qv_vgiLoadVariablesUrl(VgI* vgi, Actor* clip, const char* url, const char* variables, int32_t method)
{
    return loadUrl(vgi, clip, url, variables, kindFor(kKindVariables, method), false);
}

// The load is queued through the script engine rather than run here. Level 0 queues with a null
// clip, meaning the root. Other levels find their clip, creating it if needed, and answer 0 when
// it cannot be made.
int32_t qv_vgiLoadNum(VgI* vgi, const char* url, int32_t level, const char* variables, int32_t method)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    ScriptEngineContext* engine = engineOf(vgi);
    if (level == 0) {
        return qv_scriptQueueLoadMovie(engine, nullptr, url, variables, method);
    }
    Actor* clip = qv_vgiLevelClip(vgi, level);
    return clip != nullptr ? qv_scriptQueueLoadMovie(engine, clip, url, variables, method) : 0;
}

// Answers the existing clip at the level's depth, or places a new, empty one named "_levelN". For
// example, level 3 gives "_level3" at QV_LEVEL_DEPTH_BASE + 3, with an identity matrix and empty
// bounds.
Actor* qv_vgiLevelClip(VgI* vgi, int32_t level)
{
    ActorsPool* pool = vgi->pool;
    Actor* clip = qv_vgiFindLevelClip(pool, level);
    if (clip != nullptr) {
        return clip;
    }
    char name[kLevelNameSize];
    std::snprintf(name, sizeof name, kLevelNameFormat, level);
    ActorImage image;
    std::memset(static_cast<void*>(&image), 0, sizeof image);
    image.flags = kClipFlagsForLevel;
    image.createdByScript = kCreatedByLoad;
    image.matrix.a = kFixedOne;
    image.matrix.d = kFixedOne;
    qva_actorsPoolDrawingSetEmptyRect(&image.worldBounds);
    image.depth = QV_LEVEL_DEPTH_BASE + level;
    image.nameHandle = nameHandle(vgi->cache, name);
    // When the name handle cannot be made, nothing is placed and the answer is null.
    if (image.nameHandle == 0) {
        return nullptr;
    }
    // currentParent is cleared for the placement, so the clip joins the root actors, and then
    // restored for the code that was running.
    Actor* savedParent = pool->currentParent;
    pool->currentParent = nullptr;
    clip = qva_actorsPoolPlaceActor(pool, &image, QVA_PLACE_SCRIPT);
    pool->currentParent = savedParent;
    return clip;
}

// ---------------------------------------------------------------------------
// Putting a movie in place
// ---------------------------------------------------------------------------

namespace {

// Answers 2 when a new movie is in place (the caller then sends the loaded event), 1 when it is
// done or failed without a missing file, and 0 for a missing file or a script-table failure. When
// the same cached slot is already shown, only the loaded event is sent.
int32_t loadIntoClip(VgI* vgi, Actor* clip, const char* path, const char* url)
{
    ActorsPool* pool = vgi->pool;
    ResourceCache* cache = vgi->cache;
    int32_t found = qva_cacheFindSlot(cache, path, url);
    clip->loadStarted = 1;
    if (found > 0 && clip->holdsLoadedMovie != 0 && clip->slot == found) {
        qv_vgiSendLoadedEvent(vgi, clip, 0);
        return 1;
    }
    // The old version is read before the slot is released, so a new slot with no version can take
    // it.
    uint8_t oldVersion = qva_cacheSlotVersion(cache, clip->slot);
    qva_actorsPoolDestroyTree(pool, clip->firstChild);
    if (clip->holdsLoadedMovie != 0) {
        qva_cacheReleaseSlot(cache, clip->slot);
        clip->holdsLoadedMovie = 0;
        clip->ownsSlot = 0;
    }
    int32_t slot = found;
    // A slot already cached for this path and URL gains one use; otherwise the movie is loaded
    // into a new slot.
    if (slot > 0) {
        MovieSlot* s = qva_cacheGetSlot(cache, static_cast<uint32_t>(slot));
        if (s != nullptr) {
            ++s->useCount;
        }
    } else {
        slot = qva_cacheLoadMovie(cache, path, url);
    }
    // On failure the clip is emptied, hidden and stopped, and is still told of the load through a
    // loaded event with flag 0.
    if (slot <= 0) {
        qva_actorsPoolDestroyTree(pool, clip->firstChild);
        clip->hidden = 1;
        clip->firstChild = nullptr;
        clip->lastChild = nullptr;
        clip->stopped = 1;
        clip->slot = 0;
        clip->currentFrame = 0;
        qv_vgiSendLoadedEvent(vgi, clip, 0);
        clip->characterId = 0;
        if (slot == kCacheErrorNoFile) {
            clip->loaderOwner = nullptr;
            clip->loadStarted = 0;
            return 0;
        }
        return 1;
    }
    MovieSlot* s = qva_cacheGetSlot(cache, static_cast<uint32_t>(slot));
    // For example, a clip that showed a version-6 movie gives version 6 to a loaded slot whose
    // version is still 0.
    if (s != nullptr && s->version == kSwfVersionUnset) {
        s->version = oldVersion;
    }
    clip->characterId = kLoadedMovieId;
    clip->holdsLoadedMovie = 1;
    clip->slot = static_cast<uint8_t>(slot);
    // The clip holds one use of the slot: destroying the clip gives it back.
    clip->ownsSlot = 1;
    clip->ownedSlot = clip->slot;
    clip->firstChild = nullptr;
    clip->lastChild = nullptr;
    clip->streamPos = 0;
    clip->currentFrame = 0;
    clip->stopped = 0;
    clip->hidden = 0;
    // The old movie's cached render, edge, aux and text data are freed, and their handles zeroed.
    freeHandle(cache, &clip->renderHandle);
    freeHandle(cache, &clip->edgeHandle);
    clip->edgeCapacity = 0;
    freeHandle(cache, &clip->auxHandle);
    freeHandle(cache, &clip->textHandle);
    // The clip's old script properties are dropped, and its __proto__ is set to MovieClip again.
    if (!renewTable(engineOf(vgi), clip->scriptObject) || !restoreClipProto(engineOf(vgi), clip->scriptObject)) {
        return 0;
    }
    // The clip starts over with the new movie: its next advance sends the load event (its
    // onClipEvent(load) runs again) before the movie's first frame.
    clip->flags |= QVA_ACTOR_MATRIX | QVA_ACTOR_FIRST_FRAME;
    // A MovieClipLoader's movie tells its loader once its first frame has run. The loader
    // (with the load's reference) moves to the clip's onLoadInit: a later load into the clip
    // that no loader made tells nobody.
    if (clip->loaderOwner != nullptr) {
        clip->loadInitTarget = clip->loaderOwner;
        clip->loaderOwner = nullptr;
        clip->loadInitPending = 1;
    }
    return 2;
}

// Replaces the main movie in cache slot 0 and empties the root actors. On success it resets the
// frame count, stream, version and script state for the new movie and answers 2. Failures follow
// loadIntoClip's 0/1 rule.
int32_t loadAsRoot(VgI* vgi, const char* path, const char* url)
{
    ActorsPool* pool = vgi->pool;
    ResourceCache* cache = vgi->cache;
    pool->rootLoadStarted = 1;
    qva_actorsPoolDestroyTree(pool, pool->rootFirst);
    int32_t r = qva_cacheReplaceMain(cache, path, url);
    if (r < 0) {
        pool->rootStopped = 1;
        pool->rootFirst = nullptr;
        pool->rootLast = nullptr;
        pool->rootSlot = 0;
        pool->currentFrame = 0;
        if (r == kCacheErrorNoFile) {
            pool->rootLoaderOwner = nullptr;
            pool->rootLoadStarted = 0;
            return 0;
        }
        return 1;
    }
    pool->rootFirst = nullptr;
    pool->rootLast = nullptr;
    pool->rootStopped = 0;
    pool->rootSlot = 0;
    pool->currentFrame = 0;
    // The new root's definition is fetched as character kLoadedMovieId, and its frameCount becomes
    // the pool's.
    auto* root = static_cast<SpriteDefinition*>(qva_cacheGetCharacter(cache, kLoadedMovieId, 0, vgi->parser));
    if (root == nullptr) {
        return 0;
    }
    pool->frameCount = root->frameCount;
    ByteStream* stream = qva_cacheSlotStream(cache, 0);
    if (stream == nullptr) {
        return 0;
    }
    // Slot 0's stream is rewound and shared by the pool and the player, so playback starts from
    // the new movie's beginning.
    qva_streamSeek(stream, 0, QVWA_SEEK_SET);
    pool->movieStream = stream;
    if (vgi->kernel != nullptr && vgi->kernel->player != nullptr) {
        vgi->kernel->player->stream = stream;
    }
    pool->rootFlags |= kNewRootFlag;
    pool->rootLoadFailed = 0;
    uint8_t version = qva_cacheSlotVersion(cache, 0);
    pool->swfVersion = version;
    if (!resetScriptsForRoot(engineOf(vgi), version)) {
        return 0;
    }
    // A MovieClipLoader's movie in place of the root tells its loader from the frame step,
    // after the new root's first frame is queued.
    if (pool->rootLoaderOwner != nullptr) {
        // A null target stands for the root in the pending load-init.
        pool->pendingLoadInit = 1;
        pool->pendingLoadInitTarget = nullptr;
    }
    return 2;
}

}  // namespace

// Works on a copy of the path because qv_vgiFileUrlToPath may move the pointer within it; the
// copy, not the moved pointer, is freed. A result of 2 becomes 1 after the loaded event is sent (a
// null clip dispatches it to the pool).
int32_t qv_vgiLoadMovie(VgI* vgi, Actor* clip, const char* localPath, const char* url)
{
    if (vgi == nullptr || vgi->pool == nullptr || localPath == nullptr) {
        return 0;
    }
    char* copy = qv_scriptStrDup(vgi->kernel, localPath);
    if (copy == nullptr) {
        return 0;
    }
    char* path = copy;
    qv_vgiFileUrlToPath(&path);
    int32_t r = clip != nullptr ? loadIntoClip(vgi, clip, path, url) : loadAsRoot(vgi, path, url);
    qv_knlFree(vgi->kernel, copy);
    if (r != 2) {
        return r;
    }
    qv_vgiSendLoadedEvent(vgi, clip, 0);
    return 1;
}

// The slot is given back only when the clip shows a loaded movie with a slot. The slot and
// character id are cleared in every case, and the answer is always 1.
int32_t qv_vgiReleaseLoadedMovie(VgI* vgi, Actor* clip)
{
    if (vgi == nullptr || clip == nullptr) {
        return 1;
    }
    if (clip->characterId == kLoadedMovieId && clip->slot != 0) {
        qva_cacheReleaseSlot(vgi->cache, clip->slot);
    }
    clip->slot = 0;
    clip->characterId = 0;
    return 1;
}

// The clip's queued script loads are cancelled first. For the root (null), the root actors are
// destroyed and stopped, and an unload event is dispatched; the answer is 0 when the result has
// bit 0x80. For a clip, its children and bounds are emptied and an unload event is sent with flag
// 1; a negative result answers 0.
int32_t qv_vgiUnloadClip(VgI* vgi, Actor* clip)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 1;
    }
    ActorsPool* pool = vgi->pool;
    qv_scriptCancelClipLoads(engineOf(vgi), clip);
    if (clip == nullptr) {
        qva_actorsPoolDestroyTree(pool, pool->rootFirst);
        pool->rootFirst = nullptr;
        pool->rootLast = nullptr;
        pool->rootStopped = 1;
        uint32_t event = QVA_EVENT_UNLOAD;
        return (qva_actorsPoolDispatchClipEvent(pool, &event) & kEventFailedMask) != 0 ? 0 : 1;
    }
    qva_actorsPoolDestroyTree(pool, clip->firstChild);
    qva_actorsPoolDrawingSetEmptyRect(&clip->bounds);
    qva_actorsPoolDrawingSetEmptyRect(&clip->worldBounds);
    // The emptied clip shows no definition any more, so later frames do not advance it over
    // the loaded movie's. The movie's slot is given back at the end of the frame, after the
    // actions already queued from it have run.
    if (clip->holdsLoadedMovie != 0 && clip->ownsSlot != 0) {
        // The release is queued rather than made now, and ownsSlot is cleared, so the slot is
        // given back once.
        qva_cacheQueueRelease(vgi->cache, clip->ownedSlot);
        clip->ownsSlot = 0;
    }
    if (clip->characterId == kLoadedMovieId) {
        clip->characterId = 0;
    }
    clip->holdsLoadedMovie = 0;
    clip->slot = 0;
    clip->firstChild = nullptr;
    clip->lastChild = nullptr;
    PlayerEvent event;
    std::memset(&event, 0, sizeof event);
    event.kind = QVA_EVENT_UNLOAD;
    return qva_actorsPoolSendClipEvent(clip, pool, &event, 1) < 0 ? 0 : 1;
}

// Level 0 unloads the root. A missing level has nothing to unload and answers 1.
int32_t qv_vgiUnloadLevel(VgI* vgi, int32_t level)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 1;
    }
    if (level == 0) {
        return qv_vgiUnloadClip(vgi, nullptr);
    }
    Actor* clip = qv_vgiFindLevelClip(vgi->pool, level);
    return clip != nullptr ? qv_vgiUnloadClip(vgi, clip) : 1;
}

// With a null clip the data event is dispatched through the pool. Otherwise it goes to the clip
// with dataFlag (1 when a variables file was read, 0 for movie loads).
int32_t qv_vgiSendLoadedEvent(VgI* vgi, Actor* clip, int32_t dataFlag)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    if (clip == nullptr) {
        uint32_t event = QVA_EVENT_DATA;
        return qva_actorsPoolDispatchClipEvent(vgi->pool, &event);
    }
    PlayerEvent event;
    std::memset(&event, 0, sizeof event);
    event.kind = QVA_EVENT_DATA;
    return qva_actorsPoolSendClipEvent(clip, vgi->pool, &event, static_cast<uint8_t>(dataFlag));
}

char* qv_vgiRootPath(VgI* vgi, Actor* clip)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return nullptr;
    }
    // "_level0.a.b" with its level name replaced.
    char* level0 = qv_vgiLevel0Path(vgi, clip);
    if (level0 == nullptr) {
        return nullptr;
    }
    // For example, "_level0.a.b" skips 7 characters, and "_root" followed by ".a.b" gives
    // "_root.a.b". sizeof kRootName counts the terminator, so the allocation holds 5 + rest + 1
    // bytes.
    size_t skip = std::strncmp(level0, kLevel0Name, sizeof kLevel0Name - 1) == 0 ? sizeof kLevel0Name - 1 : 0;
    size_t rest = std::strlen(level0 + skip);
    auto* text = static_cast<char*>(qv_knlMalloc(vgi->kernel, static_cast<uint32_t>(sizeof kRootName + rest)));
    if (text != nullptr) {
        std::memcpy(text, kRootName, sizeof kRootName - 1);
        std::memcpy(text + sizeof kRootName - 1, level0 + skip, rest + 1);
    }
    qv_knlFree(vgi->kernel, level0);
    return text;
}

// A failed request is issued again, and a done one parses its download and drops its owner; a
// pending one is left to finish. With no request, a remote URL (downloaded set) is issued with the
// import block as owner, while a local file is parsed at once.
int32_t qv_vgiLoadImportedMovie(VgI* vgi, void* importBlock, const char* url)
{
    if (vgi == nullptr || vgi->pool == nullptr) {
        return 0;
    }
    char* resolved = qv_vgiResolveUrl(vgi, baseUrl(vgi), url);
    if (resolved == nullptr) {
        return 0;
    }
    int32_t result = 1;
    LoadRequest* r = qva_actorsPoolFindRequest(vgi->pool, nullptr, resolved, kKindImported);
    if (r != nullptr) {
        if (r->state == kStateFailed) {
            r->state = kStatePending;
            qv_vgiIssueLoad(vgi, r->url, nullptr, r->owner, r->requestId, r->localPath, nullptr, kKindImported,
                            nullptr);
        } else if (r->state == kStateDone) {
            qva_parserLoadImportedMovie(vgi->parser, r->localPath, importBlock);
            r->owner = nullptr;
        }
    } else {
        r = qv_vgiBuildLoadRequest(vgi, resolved, nullptr, importBlock, kKindImported);
        if (r == nullptr) {
            result = 0;
        } else if (r->downloaded != 0) {
            qv_vgiIssueLoad(vgi, r->url, nullptr, importBlock, r->requestId, r->localPath, nullptr, kKindImported,
                            nullptr);
        } else {
            qva_parserLoadImportedMovie(vgi->parser, resolved, importBlock);
            r->owner = nullptr;
        }
    }
    qv_knlFree(vgi->kernel, resolved);
    return result;
}

// Searches only the root actors' sibling list, comparing depths. Answers null when no clip is at
// the level.
Actor* qv_vgiFindLevelClip(ActorsPool* pool, int32_t level)
{
    int32_t depth = QV_LEVEL_DEPTH_BASE + level;
    for (Actor* a = pool->rootFirst; a != nullptr; a = a->next) {
        if (a->depth == depth) {
            return a;
        }
    }
    return nullptr;
}
