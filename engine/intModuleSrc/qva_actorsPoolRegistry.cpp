// Pool registries: pending URL loads, custom request headers, XMLSocket records, event and
// stream sound instance numbers, and the drawing-API records of clips. All lists are singly
// linked, owned by the pool and freed with it.
#include <cstdio>
#include <cstring>

#include "qv_assert.h"
#include "qv_fileio.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_vgInterfaceDraw.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolInternal.h"
#include "qva_parser.h"

namespace {

constexpr uint16_t kLastSoundId = 0xFFFE;

// Kinds whose requests match by URL and owner, by URL alone, or never.
bool matchesByOwner(uint32_t kind)
{
    return (kind >= QVA_LOAD_VARS_LOAD && kind <= QVA_LOAD_VARS_SEND_AND_LOAD_POST) ||
           (kind >= QVA_LOAD_XML && kind <= QVA_LOAD_CLIP);
}

bool matchesByUrl(uint32_t kind)
{
    return kind <= QVA_LOAD_VARIABLES_POST || kind == QVA_LOAD_SOUND || kind == QVA_LOAD_IMPORT;
}

bool isMovieLoad(uint32_t kind)
{
    return kind <= QVA_LOAD_MOVIE_POST || kind == QVA_LOAD_CLIP;
}

// Closes the file stream of the movie slot a download was loaded into; with `remove` the
// local file is deleted too. Slot 0 (the main movie) is left alone.
void releaseDownloadedSlot(ActorsPool* pool, LoadRequest* request, bool remove)
{
    // A result of 0 and any negative result both stop here, so the main movie slot and a failed
    // lookup leave every stream open and every file in place.
    int32_t index = qva_cacheFindSlot(pool->cache, request->localPath, request->url);
    if (index <= 0) {
        return;
    }
    MovieSlot* slot = qva_cacheGetSlot(pool->cache, static_cast<uint32_t>(index));
    // Only slots with sourceKind 0 and an open timeline stream are touched. A null timeline also
    // makes a second call for the same request do nothing, which qva_actorsPoolFreeRequests
    // depends on.
    if (slot == nullptr || slot->sourceKind != 0 || slot->timeline == nullptr) {
        return;
    }
    // Both streams are nulled after closing, so the slot never keeps a pointer to a closed stream.
    qva_streamClose(slot->timeline);
    slot->timeline = nullptr;
    if (slot->actions != nullptr) {
        qva_streamClose(slot->actions);
        slot->actions = nullptr;
    }
    // The local file is deleted only after its streams are closed, and only when the slot was
    // found with an open timeline.
    if (remove && request->localPath != nullptr) {
        qv_fileRemove(pool->engine, request->localPath);
    }
}

void freeRequest(ActorsPool* pool, LoadRequest* r)
{
    EngineHandle* heap = pool->engine;
    // For import requests, owner holds export blocks that the cache frees. For every other kind,
    // owner is only a reference and is left alone.
    if (r->kind == QVA_LOAD_IMPORT && r->owner != nullptr) {
        qva_cacheFreeExportBlocks(pool->cache, static_cast<ExportBlock*>(r->owner));
        r->owner = nullptr;
    }
    qv_knlFree(heap, r->url);
    qv_knlFree(heap, r->localPath);
    // The target list exists only when its sentinel is set. Each entry is a heap path string,
    // freed before the list itself is destroyed.
    if (r->targets.sentinel != nullptr) {
        typed_list_seek(&r->targets, TYPED_LIST_HEAD, 0);
        while (void* path = typed_list_next(&r->targets)) {
            qv_knlFree(heap, path);
        }
        typed_list_destroy(&r->targets);
    }
    qv_knlFree(heap, r);
}

// found tells the caller whether the request was linked. This way a request that was never added,
// or was already removed, is not freed by qva_actorsPoolRemoveRequest.
void unlinkRequest(ActorsPool* pool, LoadRequest* request, bool* found)
{
    *found = false;
    // Walking pointers to links lets the head and inner nodes be unlinked the same way, without
    // tracking a previous node.
    LoadRequest** link = &pool->loadRequests;
    while (*link != nullptr) {
        if (*link == request) {
            *link = request->next;
            request->next = nullptr;
            *found = true;
            return;
        }
        link = &(*link)->next;
    }
}

template <typename T>
void appendTo(T** head, T* item)
{
    // next is cleared first, so an item with a stale link cannot drag another chain in. Each
    // append walks the whole list, so its cost grows with the list length.
    item->next = nullptr;
    T** link = head;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = item;
}

bool numberInUse(const SoundInstance* list, uint16_t n)
{
    for (const SoundInstance* s = list; s != nullptr; s = s->next) {
        if (s->instance == n) {
            return true;
        }
    }
    return false;
}

// The next instance number after the counter: 0 means failure, so it is skipped, and so are
// numbers still in use when the counter has wrapped.
uint16_t nextInstance(SoundInstance* list, uint16_t* counter)
{
    // Up to 65536 increments visit every 16-bit value once. For example, with the counter at
    // 0xFFFF the first increment wraps to 0, which is skipped, and the second yields 1 unless 1 is
    // still listed. If all 65535 nonzero numbers are taken, the loop ends and returns 0.
    for (uint32_t tries = 0; tries <= 0xFFFF; ++tries) {
        ++*counter;
        if (*counter != 0 && !numberInUse(list, *counter)) {
            return *counter;
        }
    }
    return 0;
}

uint16_t newInstance(ActorsPool* pool, SoundInstance** list, uint16_t* counter, uint16_t soundId, void* owner)
{
    uint16_t number = nextInstance(*list, counter);
    if (number == 0) {
        return 0;
    }
    // If this allocation fails, 0 is returned but the counter stays advanced past the number it
    // picked.
    auto* s = static_cast<SoundInstance*>(qv_knlMalloc(pool->engine, sizeof(SoundInstance)));
    if (s == nullptr) {
        return 0;
    }
    s->owner = owner;
    s->soundId = soundId;
    s->instance = number;
    // New instances go to the tail, so the find helpers return the oldest matching record first.
    appendTo(list, s);
    return number;
}

SoundInstance* findByOwner(SoundInstance* list, void* owner)
{
    for (SoundInstance* s = list; s != nullptr; s = s->next) {
        if (s->owner == owner) {
            return s;
        }
    }
    return nullptr;
}

SoundInstance* findById(SoundInstance* list, uint16_t soundId)
{
    for (SoundInstance* s = list; s != nullptr; s = s->next) {
        if (s->soundId == soundId) {
            return s;
        }
    }
    return nullptr;
}

SoundInstance* findByInstance(SoundInstance* list, uint16_t instance)
{
    for (SoundInstance* s = list; s != nullptr; s = s->next) {
        if (s->instance == instance) {
            return s;
        }
    }
    return nullptr;
}

void freeSoundList(ActorsPool* pool, SoundInstance** list)
{
    SoundInstance* s = *list;
    while (s != nullptr) {
        SoundInstance* next = s->next;
        qv_knlFree(pool->engine, s);
        s = next;
    }
    *list = nullptr;
}

void freeDrawingRecord(ActorsPool* pool, DrawingApiRecord* record)
{
    // Counts of fills that never got their shape go back with the record.
    qv_vgiDropPendingBitmaps(pool, record);
    EngineHandle* heap = pool->engine;
    DrawingPath* path = record->firstPath;
    while (path != nullptr) {
        DrawingPath* nextPath = path->next;
        DrawCommand* c = path->firstCommand;
        while (c != nullptr) {
            DrawCommand* nextCommand = c->next;
            // Gradient fill data owns three separate arrays that are freed before the data block.
            // Commands of other kinds free only their data and themselves.
            if (c->kind == QVA_DRAW_BEGIN_GRADIENT_FILL && c->data != nullptr) {
                auto* g = static_cast<DrawGradientData*>(c->data);
                qv_knlFree(heap, g->ratios);
                qv_knlFree(heap, g->colours);
                qv_knlFree(heap, g->alphas);
            }
            qv_knlFree(heap, c->data);
            qv_knlFree(heap, c);
            c = nextCommand;
        }
        path->firstCommand = nullptr;
        path->commandCount = 0;
        qv_knlFree(heap, path);
        if (record->pathCount > 0) {
            --record->pathCount;
        }
        path = nextPath;
    }
    qv_knlFree(heap, record);
}

bool drawingMatches(const DrawingApiRecord* r, const Actor* actor)
{
    // With no actor, only an unowned record matches. With placeSeq 0, the match is by pointer.
    // Otherwise it is by placement sequence, so any record with a non-null owner and the same
    // ownerSeq matches, even when that owner pointer differs from actor.
    if (actor == nullptr) {
        return r->owner == nullptr;
    }
    if (actor->placeSeq == 0) {
        return r->owner == actor;
    }
    return r->owner != nullptr && r->ownerSeq == actor->placeSeq;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Load requests
// ---------------------------------------------------------------------------------------------

void qva_actorsPoolAddRequest(ActorsPool* pool, LoadRequest* request)
{
    appendTo(&pool->loadRequests, request);
}

LoadRequest* qva_actorsPoolFindRequest(ActorsPool* pool, void* owner, const char* url, uint32_t kind)
{
    // A null url never matches, even for kinds that are matched by owner.
    if (url == nullptr) {
        return nullptr;
    }
    bool byOwner = matchesByOwner(kind);
    // Kinds in neither group never match, so requests of those kinds can only be found by object
    // or by target.
    if (!byOwner && !matchesByUrl(kind)) {
        return nullptr;
    }
    for (LoadRequest* r = pool->loadRequests; r != nullptr; r = r->next) {
        if (r->kind != kind || r->url == nullptr) {
            continue;
        }
        // Only the first strlen(r->url) characters are compared, so a stored url matches any query
        // that begins with it. For example, a stored "a/b" matches the query "a/b?x=1".
        if (std::strncmp(r->url, url, std::strlen(r->url)) != 0) {
            continue;
        }
        // For owner kinds, the request must also come from the same owner. For url kinds, the
        // first request of that kind with a matching url is returned, whatever its owner.
        if (byOwner && r->owner != owner) {
            continue;
        }
        return r;
    }
    return nullptr;
}

LoadRequest* qva_actorsPoolFindRequestByObject(ActorsPool* pool, void* object)
{
    // This ignores kind and url, and returns the first request whose owner pointer equals object.
    for (LoadRequest* r = pool->loadRequests; r != nullptr; r = r->next) {
        if (r->owner == object) {
            return r;
        }
    }
    return nullptr;
}

LoadRequest* qva_actorsPoolFindRequestByTarget(ActorsPool* pool, Actor* clip)
{
    // Without a script context no target path can be resolved, so nothing matches.
    ScriptEngineContext* script = qva_actorsPoolScript(pool);
    if (script == nullptr) {
        return nullptr;
    }
    for (LoadRequest* r = pool->loadRequests; r != nullptr; r = r->next) {
        if (r->targets.sentinel == nullptr) {
            continue;
        }
        // The target list is circular around its sentinel. Each stored path is resolved again on
        // every call, so the match follows the current clip tree rather than the clips present
        // when the request was added.
        for (TypedListNode* n = r->targets.sentinel->next; n != r->targets.sentinel; n = n->next) {
            Actor* resolved = nullptr;
            if (qv_scriptResolveTargetClip(script, static_cast<const char*>(n->data), &resolved) != 0 &&
                resolved == clip) {
                return r;
            }
        }
    }
    return nullptr;
}

void qva_actorsPoolRemoveRequest(ActorsPool* pool, LoadRequest* request)
{
    bool found = false;
    unlinkRequest(pool, request, &found);
    if (!found) {
        return;
    }
    // Only movie-kind requests that finished downloading have a cache slot to close. The local
    // file is kept on disk on this path.
    if (isMovieLoad(request->kind) && request->downloaded != 0) {
        releaseDownloadedSlot(pool, request, false);
    }
    freeRequest(pool, request);
}

void qva_actorsPoolFreeRequests(ActorsPool* pool)
{
    // Each pass removes the head, so the loop ends when the list is empty. Downloaded files are
    // deleted first: movie loads close their slot and delete through releaseDownloadedSlot, and
    // other kinds delete the local file directly. The later call in qva_actorsPoolRemoveRequest
    // then finds the timeline already null and closes nothing twice.
    while (LoadRequest* r = pool->loadRequests) {
        if (r->downloaded != 0) {
            if (isMovieLoad(r->kind)) {
                releaseDownloadedSlot(pool, r, true);
            } else if (r->localPath != nullptr) {
                qv_fileRemove(pool->engine, r->localPath);
            }
        }
        qva_actorsPoolRemoveRequest(pool, r);
    }
}

// ---------------------------------------------------------------------------------------------
// Request headers and sockets
// ---------------------------------------------------------------------------------------------

RequestHeaderBlock* qva_actorsPoolFindRequestHeaders(ActorsPool* pool, void* owner)
{
    // Only the first block for an owner is returned; a second block appended for the same owner is
    // never reached by this lookup.
    for (RequestHeaderBlock* b = pool->requestHeaders; b != nullptr; b = b->next) {
        if (b->owner == owner) {
            return b;
        }
    }
    return nullptr;
}

void qva_actorsPoolAddRequestHeaders(ActorsPool* pool, RequestHeaderBlock* block)
{
    appendTo(&pool->requestHeaders, block);
}

void qva_actorsPoolFreeRequestHeaders(ActorsPool* pool)
{
    RequestHeaderBlock* b = pool->requestHeaders;
    while (b != nullptr) {
        RequestHeaderBlock* next = b->next;
        // Each block owns its text, which is freed along with it.
        qv_knlFree(pool->engine, b->text);
        qv_knlFree(pool->engine, b);
        b = next;
    }
    pool->requestHeaders = nullptr;
}

XmlSocketRecord* qva_actorsPoolFindSocketByObject(ActorsPool* pool, void* object)
{
    for (XmlSocketRecord* s = pool->sockets; s != nullptr; s = s->next) {
        if (s->owner == object) {
            return s;
        }
    }
    return nullptr;
}

XmlSocketRecord* qva_actorsPoolFindSocketByConnection(ActorsPool* pool, void* connection)
{
    for (XmlSocketRecord* s = pool->sockets; s != nullptr; s = s->next) {
        if (s->connection == connection) {
            return s;
        }
    }
    return nullptr;
}

XmlSocketRecord* qva_actorsPoolFindSocketById(ActorsPool* pool, uint16_t id)
{
    for (XmlSocketRecord* s = pool->sockets; s != nullptr; s = s->next) {
        if (s->socketId == id) {
            return s;
        }
    }
    return nullptr;
}

void qva_actorsPoolRemoveSocket(ActorsPool* pool, uint16_t id)
{
    // Only the first record with this id is unlinked and freed along with its buffer; an unknown
    // id does nothing.
    XmlSocketRecord** link = &pool->sockets;
    while (*link != nullptr) {
        XmlSocketRecord* s = *link;
        if (s->socketId == id) {
            *link = s->next;
            qv_knlFree(pool->engine, s->buffer);
            qv_knlFree(pool->engine, s);
            return;
        }
        link = &s->next;
    }
}

void qva_actorsPoolFreeSockets(ActorsPool* pool)
{
    XmlSocketRecord* s = pool->sockets;
    while (s != nullptr) {
        XmlSocketRecord* next = s->next;
        qv_knlFree(pool->engine, s->buffer);
        qv_knlFree(pool->engine, s);
        s = next;
    }
    pool->sockets = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Sound instances
// ---------------------------------------------------------------------------------------------

uint16_t qva_actorsPoolGetSoundInstance(ActorsPool* pool, uint16_t soundId, void* owner, uint8_t reuse)
{
    // The owner's own record takes priority. A nonzero soundId replaces its stored id, and its
    // instance number is returned unchanged.
    SoundInstance* mine = owner != nullptr ? findByOwner(pool->sounds, owner) : nullptr;
    if (mine != nullptr && soundId != 0) {
        mine->soundId = soundId;
    }
    // A caller with no record of its own may share the instance of a record with the same id, when
    // reuse is set or that record has no owner. An owner passed in then takes that record over.
    // For example, if id 5 is held by clip A, clip B gets a new instance with reuse 0, and with
    // reuse 1 gets A's instance and becomes its owner.
    if (mine == nullptr && soundId >= 1 && soundId <= kLastSoundId) {
        SoundInstance* same = findById(pool->sounds, soundId);
        if (same != nullptr && (reuse != 0 || same->owner == nullptr)) {
            if (owner != nullptr) {
                same->owner = owner;
            }
            return same->instance;
        }
    }
    if (mine != nullptr) {
        return mine->instance;
    }
    // Otherwise a new record gets its own number from soundCounter; 0 means no free number or no
    // memory was available.
    return newInstance(pool, &pool->sounds, &pool->soundCounter, soundId, owner);
}

SoundInstance* qva_actorsPoolFindSoundByInstance(ActorsPool* pool, uint16_t instance)
{
    return findByInstance(pool->sounds, instance);
}

SoundInstance* qva_actorsPoolFindSoundByOwner(ActorsPool* pool, void* owner)
{
    return findByOwner(pool->sounds, owner);
}

SoundInstance* qva_actorsPoolFindSoundById(ActorsPool* pool, uint16_t soundId)
{
    return findById(pool->sounds, soundId);
}

void qva_actorsPoolAddSound(ActorsPool* pool, SoundInstance* sound)
{
    appendTo(&pool->sounds, sound);
}

void qva_actorsPoolRemoveSoundInstance(ActorsPool* pool, uint16_t instance)
{
    SoundInstance** link = &pool->sounds;
    while (*link != nullptr) {
        SoundInstance* s = *link;
        if (s->instance == instance) {
            *link = s->next;
            qv_knlFree(pool->engine, s);
            return;
        }
        link = &s->next;
    }
}

uint16_t qva_actorsPoolGetStreamInstance(ActorsPool* pool, uint16_t soundId, void* owner, uint8_t reuse)
{
    // Unlike event sounds, an owner without a record never shares by id and always gets a new
    // instance, and the id range is not checked. Only an ownerless call with a nonzero id can
    // share, and then the record's owner is left unchanged.
    if (owner != nullptr) {
        SoundInstance* mine = findByOwner(pool->streamSounds, owner);
        if (mine != nullptr) {
            if (soundId != 0) {
                mine->soundId = soundId;
            }
            return mine->instance;
        }
    } else if (soundId != 0) {
        SoundInstance* same = findById(pool->streamSounds, soundId);
        if (same != nullptr && (reuse != 0 || same->owner == nullptr)) {
            return same->instance;
        }
    }
    return newInstance(pool, &pool->streamSounds, &pool->streamCounter, soundId, owner);
}

SoundInstance* qva_actorsPoolFindStreamByInstance(ActorsPool* pool, uint16_t instance)
{
    return findByInstance(pool->streamSounds, instance);
}

SoundInstance* qva_actorsPoolFindStreamByOwner(ActorsPool* pool, void* owner)
{
    return findByOwner(pool->streamSounds, owner);
}

SoundInstance* qva_actorsPoolFindStreamById(ActorsPool* pool, uint16_t soundId)
{
    return findById(pool->streamSounds, soundId);
}

void qva_actorsPoolAddStream(ActorsPool* pool, SoundInstance* sound)
{
    appendTo(&pool->streamSounds, sound);
}

void qva_actorsPoolFreeSounds(ActorsPool* pool)
{
    // freeSoundList frees every record and resets the head, so the pool's list is empty and
    // reusable afterwards.
    freeSoundList(pool, &pool->sounds);
}

void qva_actorsPoolFreeStreamSounds(ActorsPool* pool)
{
    freeSoundList(pool, &pool->streamSounds);
}

// ---------------------------------------------------------------------------------------------
// Drawings
// ---------------------------------------------------------------------------------------------

DrawingApiRecord* qva_actorsPoolGetDrawing(ActorsPool* pool, Actor* actor, DrawingApiRecord** previous, uint8_t create)
{
    // previous is cleared first, so it reads null both on a miss and when the match is the head
    // record.
    if (previous != nullptr) {
        *previous = nullptr;
    }
    DrawingApiRecord* before = nullptr;
    for (DrawingApiRecord* r = pool->drawings; r != nullptr; r = r->next) {
        if (drawingMatches(r, actor)) {
            if (previous != nullptr) {
                *previous = before;
            }
            return r;
        }
        before = r;
    }
    // With create 0, a miss returns null without allocating anything.
    if (create == 0) {
        return nullptr;
    }
    auto* record = static_cast<DrawingApiRecord*>(qv_knlMalloc(pool->engine, sizeof(DrawingApiRecord)));
    auto* path = static_cast<DrawingPath*>(qv_knlMalloc(pool->engine, sizeof(DrawingPath)));
    // If either allocation fails, the one that succeeded is freed, and then every drawing record
    // in the pool is freed as well.
    if (record == nullptr || path == nullptr) {
        qv_knlFree(pool->engine, record);
        qv_knlFree(pool->engine, path);
        qva_actorsPoolFreeDrawings(pool);
        return nullptr;
    }
    // Zeroing leaves the first path with no commands and the record with no links except those set
    // below.
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    std::memset(static_cast<void*>(path), 0, sizeof *path);
    record->owner = actor;
    // ownerSeq keeps the actor's placeSeq from creation, which drawingMatches compares when
    // placeSeq is nonzero.
    record->ownerSeq = actor != nullptr ? actor->placeSeq : 0;
    record->pathCount = 1;
    record->firstPath = path;
    record->lastPath = path;
    // New records go to the head of the list, so a caller asking for previous gets null for a
    // created record.
    record->next = pool->drawings;
    pool->drawings = record;
    if (previous != nullptr) {
        *previous = nullptr;
    }
    return record;
}

void qva_actorsPoolRemoveDrawing(ActorsPool* pool, Actor* actor)
{
    DrawingApiRecord* previous = nullptr;
    // A lookup with create 0 supplies the predecessor needed to unlink a record from the singly
    // linked list.
    DrawingApiRecord* record = qva_actorsPoolGetDrawing(pool, actor, &previous, 0);
    if (record == nullptr) {
        return;
    }
    if (previous != nullptr) {
        previous->next = record->next;
    } else {
        pool->drawings = record->next;
    }
    freeDrawingRecord(pool, record);
}

void qva_actorsPoolFreeDrawings(ActorsPool* pool)
{
    DrawingApiRecord* r = pool->drawings;
    // Each record's paths, commands and pending bitmap fills are released through
    // freeDrawingRecord before the head is reset.
    while (r != nullptr) {
        DrawingApiRecord* next = r->next;
        freeDrawingRecord(pool, r);
        r = next;
    }
    pool->drawings = nullptr;
}
