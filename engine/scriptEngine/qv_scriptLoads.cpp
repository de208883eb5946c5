// Pending loads and load callbacks.
//
// Requests live in the engine's pendingLoads list from their queueing until the next frame's
// issue. Issuing moves the list aside first, so that a request queued by a service while the
// list is issued (a local load whose callback queues another one) goes to the next frame.
// Callbacks never run script code themselves: every handler is started as a queued function
// call on the base level of the current queue.
#include "qv_scriptLoads.h"

#include <cstring>

#include "qv_knl_memory.h"
#include "qv_scriptActions.h"
#include "qv_scriptNative.h"
#include "qv_scriptVariables.h"
#include "qva_actorsPool.h"
#include "qva_parser.h"
#include "xml_util.h"

namespace {

// Load methods compare text against this prefix. Only the characters before the terminating NUL
// count, so "FSCommand:quit" matches and a bare "FSCommand" does not.
constexpr char kFsCommandPrefix[] = "FSCommand:";
// Every handler that this file starts is queued on this level of the action queue. See
// startHandler.
constexpr int32_t kBaseLevel = 1;
// This is the upper bound of the arguments that onLoadProgress receives. The handler's declared
// parameter count can lower it further.
constexpr uint32_t kMaxProgressArgs = 3;
// A load error code equal to this one makes onLoadError report kUrlNotFound. Any other code
// reports kLoadNeverCompleted.
constexpr uint32_t kLoadErrorNotFound = 1;
constexpr char kUrlNotFound[] = "URLNotFound";
constexpr char kLoadNeverCompleted[] = "LoadNeverCompleted";
// kMethodGet and kMethodPost are the two methods that make qv_scriptQueueClipLoad encode and send
// the current timeline's variables. Any other method value sends none.
constexpr int32_t kMethodGet = 1;
constexpr int32_t kMethodPost = 2;
// In qv_scriptQueueClipLoad, a mode equal to this constant queues a variables load. Any other mode
// queues a movie load.
constexpr int32_t kClipLoadVariables = 0;

// Request records, copied texts, decoded strings and encoded variables in this file are all
// allocated from, and freed to, this heap.
EngineHandle* heapOf(ScriptEngineContext* engine)
{
    return engine->allocCtx;
}

// Owners arrive as untyped words from the player's load records (an imported movie's owner is
// not a script object at all): only records of the engine's object pool are taken.
bool isObject(ScriptEngineContext* engine, const void* object)
{
    return engine != nullptr && object != nullptr && qv_scriptIsObject(engine, object) != 0;
}

// A copy of an optional text: true when it was copied or there was nothing to copy.
bool copyText(ScriptEngineContext* engine, const char* text, char** out)
{
    *out = nullptr;
    if (text == nullptr) {
        return true;
    }
    *out = qv_scriptStrDup(heapOf(engine), text);
    return *out != nullptr;
}

bool isSendKind(uint32_t kind)
{
    // For these kinds, windowOrSender holds a referenced sender object rather than a copied window
    // text. qv_scriptFreeLoadRequest uses this test to choose between unref and free. The range
    // relies on the enum order of the three LoadVars send-and-load kinds.
    return (kind >= LOAD_KIND_SEND_AND_LOAD && kind <= LOAD_KIND_SEND_AND_LOAD_POST) ||
           kind == LOAD_KIND_XML_SEND_AND_LOAD;
}

// The list is made on first use, so an engine that never loads pays nothing.
bool ensureList(ScriptEngineContext* engine)
{
    // The flag is cleared again when qv_scriptIssuePendingLoads destroys the list in cancel mode.
    // The next queueing then rebuilds the list.
    if (engine->pendingLoadsReady) {
        return true;
    }
    if (!typed_list_init(heapOf(engine), &engine->pendingLoads)) {
        return false;
    }
    engine->pendingLoadsReady = 1;
    return true;
}

void dropListener(ScriptEngineContext* engine, PendingLoad* request)
{
    // The field is cleared before the unref, so a second call on the same record does nothing.
    // This covers a request whose listener was already handed on or released.
    if (request->listener != nullptr) {
        ScriptObject* o = request->listener;
        request->listener = nullptr;
        qv_scriptObjectUnref(engine, o);
    }
}

// A record with target path, url and window text of a clip load.
PendingLoad* newClipLoad(ScriptEngineContext* engine, uint32_t kind, Actor* clip, const char* url,
                         const char* window, int32_t method)
{
    // The record comes back zeroed, so every field that is not set below stays null.
    PendingLoad* r = qv_scriptNewPendingLoad(engine, kind);
    if (r == nullptr) {
        return nullptr;
    }
    char* windowCopy = nullptr;
    // The target is stored as a path, not as the clip pointer. At issue time the path is resolved
    // again and may name a different clip, or none.
    r->targetPath = qv_scriptClipTargetPath(engine, clip);
    // The copies stop at the first failure. A null target path fails the record, but a null url or
    // window is accepted (see copyText).
    bool ok = r->targetPath != nullptr && copyText(engine, url, &r->url) && copyText(engine, window, &windowCopy);
    // The window copy is stored before the failure check so that freeing the record releases it.
    // These kinds are not send kinds, so it is freed as text.
    r->windowOrSender = windowCopy;
    // The method is narrowed to eight bits for storage, and issueOne passes it on unchanged.
    r->method = static_cast<uint8_t>(method);
    if (!ok) {
        qv_scriptFreeLoadRequest(engine, r);
        return nullptr;
    }
    return r;
}

// Starts one handler as a method call on `self` with no clip. The argument values are the
// caller's: it releases them after this returns (the activation copies what it keeps).
int32_t startHandler(ScriptEngineContext* engine, ScriptFunction* function, ScriptValue self, uint32_t argc,
                     ScriptValue* args)
{
    // The call passes no clip. The result only says whether an activation was made: 1 when
    // qv_scriptInvokeFunction returned a context, 0 when it returned null.
    ActionContext* c = qv_scriptInvokeFunction(engine, kBaseLevel, kActionKindMethod, function, self, nullptr,
                                                argc, args, 0);
    return c != nullptr ? 1 : 0;
}

// A function found by member lookup along __proto__, or null. The value is dropped when it
// is not a function (a getter may have made it).
ScriptFunction* memberFunction(ScriptEngineContext* engine, ScriptObject* object, const char* name)
{
    if (object == nullptr) {
        return nullptr;
    }
    // When the value is a function it is returned as it is, and nothing is released for it here.
    ScriptValue v = qv_scriptGetMember(engine, object, name);
    if (qv_scriptIsFunction(engine, v)) {
        return static_cast<ScriptFunction*>(v);
    }
    qv_scriptReleaseValue(engine, v);
    return nullptr;
}

// Only the object's own property is read; __proto__ is not followed. A non-function value is
// neither returned nor released.
ScriptFunction* ownFunction(ScriptEngineContext* engine, ScriptObject* object, const char* name)
{
    if (object == nullptr) {
        return nullptr;
    }
    // The value read here is not released in either branch.
    ScriptValue v = qv_scriptGetOwnProperty(engine, object, name);
    return qv_scriptIsFunction(engine, v) ? static_cast<ScriptFunction*>(v) : nullptr;
}

// Starts a handler with one text argument (a copy made here and released after).
int32_t startWithText(ScriptEngineContext* engine, ScriptFunction* f, ScriptValue self, const char* text)
{
    // A null text is passed as undefined. Only a failed copy of a text that is present returns 0
    // without starting the handler.
    char* arg = text != nullptr ? qv_scriptStrDup(heapOf(engine), text) : nullptr;
    if (text != nullptr && arg == nullptr) {
        return 0;
    }
    ScriptValue args[1] = {arg != nullptr ? static_cast<ScriptValue>(arg) : qv_scriptUndefined()};
    int32_t r = startHandler(engine, f, self, 1, args);
    // The copy is released straight after the start, because the activation keeps its own copy of
    // the arguments.
    if (arg != nullptr) {
        qv_scriptReleaseValue(engine, arg);
    }
    return r;
}

int32_t startWithNumber(ScriptEngineContext* engine, ScriptFunction* f, ScriptValue self, double d)
{
    // A null result means the number could not be made. The handler is then not started and the
    // result is 0.
    ScriptValue n = qv_scriptNewNumber(engine, d);
    if (n == nullptr) {
        return 0;
    }
    ScriptValue args[1] = {n};
    int32_t r = startHandler(engine, f, self, 1, args);
    qv_scriptReleaseValue(engine, n);
    return r;
}

int32_t startWithValue(ScriptEngineContext* engine, ScriptFunction* f, ScriptValue self, ScriptValue value)
{
    // The value is passed as it is, and the caller keeps ownership of it. Callers pass constants,
    // a target object, or an XML object that they release afterwards.
    ScriptValue args[1] = {value};
    return startHandler(engine, f, self, 1, args);
}

// The script object a loader event names as its target (the root's object for the root).
ScriptValue targetObject(ScriptEngineContext* engine, Actor* clip)
{
    // A null clip stands for the root. When the clip has no script object, or the root object is
    // null, the handler receives undefined.
    ScriptObject* o = clip != nullptr ? qv_scriptGetClipObject(engine, clip) : engine->root;
    return o != nullptr ? static_cast<ScriptValue>(o) : qv_scriptUndefined();
}

// Finds the loader handler of `name` and starts it with the given arguments.
int32_t startLoaderEvent(ScriptEngineContext* engine, ScriptObject* loader, const char* name, uint32_t argc,
                         ScriptValue* args)
{
    ScriptObject* self = nullptr;
    // Listeners are searched first and then the loader itself. `self` becomes whichever object
    // holds the handler, so the call runs with that object as `this`.
    ScriptFunction* f = qv_scriptFindLoaderCallback(engine, loader, name, &self);
    if (f == nullptr) {
        // A missing handler is not an error, so the event counts as handled and the result is 1.
        return 1;
    }
    return startHandler(engine, f, self, argc, args);
}

// Socket handler: own property first, then along __proto__ with the super link of an
// ordinary object cleared (the call recomputes it). *own tells which way it was found.
ScriptFunction* socketHandler(ScriptEngineContext* engine, ScriptObject* object, const char* name, bool* own)
{
    *own = false;
    if (object == nullptr) {
        return nullptr;
    }
    // A handler that is an own property wins and leaves the super link untouched.
    ScriptFunction* f = ownFunction(engine, object, name);
    if (f != nullptr) {
        *own = true;
        return f;
    }
    f = memberFunction(engine, object, name);
    // The link is cleared only for an inherited handler and only when proxyFlag is 1.
    if (f != nullptr && object->proxyFlag == 1) {
        object->superLink = nullptr;
    }
    return f;
}

ScriptObject* socketObject(XmlSocketRecord* socket)
{
    // The owner word is cast without a check. Every caller below passes it through isObject before
    // using it.
    return socket != nullptr ? static_cast<ScriptObject*>(socket->owner) : nullptr;
}

// True while a download that the clip (null: the root) waits for has not arrived: a pending
// request lists the clip among its waiting targets.
bool loadInProgress(ScriptEngineContext* engine, Actor* target)
{
    // This scans the player's pool of download records. Without a player or pool, no load counts
    // as in progress.
    ActorsPool* pool = engine->vgi != nullptr ? engine->vgi->pool : nullptr;
    for (LoadRequest* r = pool != nullptr ? pool->loadRequests : nullptr; r != nullptr; r = r->next) {
        // Records whose state is not 0 are skipped, and so are records whose target list was never
        // set up.
        if (r->state != 0 || r->targets.sentinel == nullptr) {
            continue;
        }
        uint32_t n = typed_list_count(&r->targets);
        for (uint32_t i = 0; i < n; ++i) {
            auto* path = static_cast<const char*>(typed_list_getAt(&r->targets, static_cast<int32_t>(i)));
            Actor* clip = nullptr;
            // Each waiting path is resolved again at check time. A path that no longer resolves is
            // skipped, and a clip reached through any path that resolves to the target counts.
            if (path != nullptr && qv_scriptResolveTargetClip(engine, path, &clip) != 0 && clip == target) {
                return true;
            }
        }
    }
    return false;
}

// Issues one request. Returns true when it stays queued for a later frame.
bool issueOne(ScriptEngineContext* engine, PendingLoad* r, Actor* target, bool resolved)
{
    VgI* vgi = engine->vgi;
    // A movie or variables load into a target that did not resolve, or is no longer live, is
    // dropped without a call. The record is still freed, because the function returns false.
    bool live = resolved && qv_scriptIsClipLive(target);
    switch (r->kind) {
    case LOAD_KIND_MOVIE:
        if (live && r->url != nullptr) {
            qv_vgiLoadMovieUrl(vgi, target, r->url, static_cast<const char*>(r->windowOrSender), r->method);
        }
        break;
    case LOAD_KIND_VARIABLES:
        if (live && r->url != nullptr) {
            qv_vgiLoadVariablesUrl(vgi, target, r->url, static_cast<const char*>(r->windowOrSender), r->method);
        }
        break;
    // A null url still uses up the request. The listener is taken out of the record and no load is
    // started.
    case LOAD_KIND_LOADVARS:
        if (r->listener != nullptr) {
            ScriptObject* o = r->listener;
            dropListener(engine, r);
            if (r->url != nullptr) {
                qv_vgiLoadVarsLoad(vgi, o, r->url);
            }
        }
        break;
    // The three LoadVars send-and-load kinds share one path. The sender stays in windowOrSender
    // and is released when the record is freed. text1 and text2 are passed on exactly as they were
    // copied at queueing.
    case LOAD_KIND_SEND_AND_LOAD:
    case LOAD_KIND_SEND_AND_LOAD_GET:
    case LOAD_KIND_SEND_AND_LOAD_POST:
        if (r->listener != nullptr) {
            ScriptObject* reply = r->listener;
            dropListener(engine, r);
            if (r->url != nullptr) {
                qv_vgiLoadVarsSendAndLoad(vgi, static_cast<ScriptObject*>(r->windowOrSender), reply, r->url,
                                          r->text1, r->text2);
            }
        }
        break;
    case LOAD_KIND_SOUND:
        if (r->listener != nullptr) {
            ScriptObject* o = r->listener;
            dropListener(engine, r);
            if (r->url != nullptr) {
                qv_vgiLoadSound(vgi, o, r->url, r->streaming);
            }
        }
        break;
    case LOAD_KIND_XML:
        // The object's count goes with the load; its reply callback drops it.
        if (r->listener != nullptr && r->url != nullptr) {
            ScriptObject* o = r->listener;
            r->listener = nullptr;
            xml_util_load(engine, o, r->url);
        }
        break;
    // This kind also needs a sender. The sender stays in the record and is released at free,
    // because isSendKind covers this kind.
    case LOAD_KIND_XML_SEND_AND_LOAD:
        if (r->listener != nullptr && r->url != nullptr && r->windowOrSender != nullptr) {
            ScriptObject* reply = r->listener;
            r->listener = nullptr;
            xml_util_sendAndLoad(engine, reply, r->url, static_cast<ScriptObject*>(r->windowOrSender));
        }
        break;
    case LOAD_KIND_CLIP_LOADER: {
        if (r->listener == nullptr) {
            break;
        }
        // One loadClip at a time per target: a busy target keeps the request for a later frame.
        if (resolved && loadInProgress(engine, target)) {
            return true;
        }
        ScriptObject* loader = r->listener;
        r->listener = nullptr;
        if (live && r->url != nullptr) {
            qv_vgiLoadClip(vgi, loader, target, r->url);
        }
        // The loader's reference is released whether or not a load was started. A dead target or a
        // null url therefore ends the request quietly.
        qv_scriptObjectUnref(engine, loader);
        break;
    }
    default:
        break;
    }
    // Every case except a busy loadClip target lets the caller remove and free the record.
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Queueing
// ---------------------------------------------------------------------------

PendingLoad* qv_scriptNewPendingLoad(ScriptEngineContext* engine, uint32_t kind)
{
    if (engine == nullptr) {
        return nullptr;
    }
    // The allocation uses the engine heap, which qv_scriptFreeLoadRequest frees to.
    auto* r = static_cast<PendingLoad*>(qv_knlMalloc(heapOf(engine), sizeof(PendingLoad)));
    if (r == nullptr) {
        return nullptr;
    }
    std::memset(r, 0, sizeof *r);
    r->kind = kind;
    return r;
}

int32_t qv_scriptAppendPendingLoad(ScriptEngineContext* engine, PendingLoad* request)
{
    // A null request is reported as a failure and is not freed.
    if (engine == nullptr || request == nullptr) {
        return 0;
    }
    // On failure the request is used up: its listener is released and the record is freed. A
    // caller must not touch the request after a 0 return.
    if (!ensureList(engine) || !typed_list_append(&engine->pendingLoads, request)) {
        dropListener(engine, request);
        qv_scriptFreeLoadRequest(engine, request);
        return 0;
    }
    return 1;
}

int32_t qv_scriptQueueLoadMovie(ScriptEngineContext* engine, Actor* clip, const char* url, const char* window,
                                int32_t method)
{
    // This forwarder requires a url, whereas newClipLoad itself accepts a null url.
    if (engine == nullptr || url == nullptr) {
        return 0;
    }
    PendingLoad* r = newClipLoad(engine, LOAD_KIND_MOVIE, clip, url, window, method);
    return r != nullptr ? qv_scriptAppendPendingLoad(engine, r) : 0;
}

int32_t qv_scriptQueueLoadVariables(VgI* vgi, Actor* clip, const char* url, const char* window, int32_t method)
{
    // The engine is reached through the player's parser, because this entry point receives the
    // player rather than the engine.
    ScriptEngineContext* engine = vgi != nullptr && vgi->parser != nullptr
                                      ? static_cast<ScriptEngineContext*>(vgi->parser->script)
                                      : nullptr;
    if (engine == nullptr) {
        return 0;
    }
    // A clip that is no longer live returns 1 with nothing queued. Only allocation or queueing
    // failures return 0.
    if (!qv_scriptIsClipLive(clip)) {
        return 1;
    }
    PendingLoad* r = newClipLoad(engine, LOAD_KIND_VARIABLES, clip, url, window, method);
    return r != nullptr ? qv_scriptAppendPendingLoad(engine, r) : 0;
}

int32_t qv_scriptQueueLoadClip(ScriptEngineContext* engine, Actor* clip, ScriptObject* loader, const char* url)
{
    if (engine == nullptr) {
        return 0;
    }
    // Clip loads carry no window text, and their method is 0.
    PendingLoad* r = newClipLoad(engine, LOAD_KIND_CLIP_LOADER, clip, url, nullptr, 0);
    if (r == nullptr) {
        return 0;
    }
    if (loader != nullptr) {
        // This reference is released in issueOne after the load, or through dropListener when the
        // request is cancelled or cannot be queued.
        qv_scriptObjectRef(engine, loader);
        r->listener = loader;
    }
    return qv_scriptAppendPendingLoad(engine, r);
}

int32_t qv_scriptQueueSendAndLoad(ScriptEngineContext* engine, ScriptObject* sender, ScriptObject* reply,
                                  const char* url, const char* text1, const char* text2)
{
    // The kind is always the plain send-and-load kind here. The GET and POST send-and-load kinds
    // are not made by this function.
    PendingLoad* r = qv_scriptNewPendingLoad(engine, LOAD_KIND_SEND_AND_LOAD);
    if (r == nullptr) {
        return 0;
    }
    // When a copy fails, sender and reply have not been referenced yet. Freeing the record
    // therefore releases only the texts copied so far.
    if (!copyText(engine, url, &r->url) || !copyText(engine, text1, &r->text1) ||
        !copyText(engine, text2, &r->text2)) {
        qv_scriptFreeLoadRequest(engine, r);
        return 0;
    }
    if (sender != nullptr) {
        // The sender's reference lives in windowOrSender. isSendKind makes
        // qv_scriptFreeLoadRequest unref it instead of freeing it as text.
        qv_scriptObjectRef(engine, sender);
        r->windowOrSender = sender;
    }
    if (reply != nullptr) {
        qv_scriptObjectRef(engine, reply);
        r->listener = reply;
    }
    return qv_scriptAppendPendingLoad(engine, r);
}

int32_t qv_scriptIsFSCommand(const char* text)
{
    if (text == nullptr) {
        return 0;
    }
    // The length compared is the prefix length without the terminating NUL. Text shorter than the
    // prefix stops at its own NUL, so it does not match.
    return std::strncmp(text, kFsCommandPrefix, sizeof kFsCommandPrefix - 1) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Issuing, cancelling, freeing
// ---------------------------------------------------------------------------

int32_t qv_scriptIssuePendingLoads(ScriptEngineContext* engine, int32_t issue)
{
    // An engine that never queued anything has no list, so both issuing and cancelling succeed
    // with no work.
    if (engine == nullptr || !engine->pendingLoadsReady) {
        return 1;
    }
    TypedList* list = &engine->pendingLoads;
    if (typed_list_isEmpty(list)) {
        // In cancel mode an empty list is also torn down and its flag cleared, returning its
        // memory until the next queueing.
        if (issue == 0) {
            typed_list_destroy(list);
            engine->pendingLoadsReady = 0;
        }
        return 1;
    }
    Actor* savedTarget = engine->currentTarget;
    // Code run by the services during issuing sees no current target. The saved target is restored
    // at the end.
    engine->currentTarget = nullptr;

    // Move the list aside; requests queued while issuing go to the fresh one. When the fresh
    // list cannot be made the old one is issued in place.
    TypedList old = *list;
    // The struct copy leaves `old` holding the queued items. Re-initialising `list` gives the
    // engine an empty list, so new requests land there and not in the list being walked.
    bool movedAside = typed_list_init(heapOf(engine), list) != 0;
    TypedList* work = movedAside ? &old : list;
    // The count is taken before the walk. For example, with 3 requests issued in place, a callback
    // that appends a fourth still leaves the walk stopping after 3 entries.
    uint32_t queuedBefore = typed_list_count(work);

    Actor* target = nullptr;
    bool resolved = false;
    uint32_t index = 0;
    typed_list_seek(work, TYPED_LIST_HEAD, 0);
    // Only the requests present at the start are walked (in place, later ones are appended).
    for (uint32_t n = 0; n < queuedBefore; ++n) {
        // The index only moves past kept requests, because a removed request shifts the next one
        // into the same slot. For example, with [A kept, B issued, C issued], A is read at 0, and
        // then B and C are both read at 1.
        auto* r = static_cast<PendingLoad*>(typed_list_getAt(work, static_cast<int32_t>(index)));
        if (r == nullptr) {
            break;
        }
        bool keep = false;
        if (issue != 0) {
            // Only a request with a target path is resolved again. Otherwise the target and
            // resolved values of the previous request carry over into issueOne.
            if (r->targetPath != nullptr) {
                target = nullptr;
                resolved = qv_scriptResolveTargetClip(engine, r->targetPath, &target) != 0;
            }
            keep = issueOne(engine, r, target, resolved);
        } else {
            // In cancel mode each request only has its listener released, and then it is removed
            // and freed like an issued one.
            dropListener(engine, r);
        }
        if (keep) {
            ++index;
            continue;
        }
        typed_list_removeItem(work, r);
        qv_scriptFreeLoadRequest(engine, r);
    }

    if (movedAside) {
        // Kept requests first, then the ones queued meanwhile.
        while (!typed_list_isEmpty(list)) {
            typed_list_seek(list, TYPED_LIST_HEAD, 0);
            auto* r = static_cast<PendingLoad*>(typed_list_remove(list));
            if (r != nullptr && !typed_list_append(&old, r)) {
                dropListener(engine, r);
                qv_scriptFreeLoadRequest(engine, r);
            }
        }
        // The empty fresh list is destroyed, and `old`, which now holds the kept and the new
        // requests, becomes the engine's list again.
        typed_list_destroy(list);
        *list = old;
    }
    // In cancel mode everything left, including requests queued during the walk, is released. The
    // list is then destroyed, and the next queueing makes it again.
    if (issue == 0) {
        while (!typed_list_isEmpty(list)) {
            typed_list_seek(list, TYPED_LIST_HEAD, 0);
            auto* r = static_cast<PendingLoad*>(typed_list_remove(list));
            if (r != nullptr) {
                dropListener(engine, r);
                qv_scriptFreeLoadRequest(engine, r);
            }
        }
        typed_list_destroy(list);
        engine->pendingLoadsReady = 0;
    }
    engine->currentTarget = savedTarget;
    return 1;
}

// Only movie loads and loadClip requests whose path currently resolves to this clip are dropped.
// Variables and LoadVars requests stay queued. The result is 1 when at least one was dropped.
int32_t qv_scriptCancelClipLoads(ScriptEngineContext* engine, Actor* clip)
{
    if (engine == nullptr || !engine->pendingLoadsReady) {
        return 0;
    }
    TypedList* list = &engine->pendingLoads;
    int32_t dropped = 0;
    uint32_t index = 0;
    // The count is read again on each pass, because a removal shrinks the list. The index stays
    // put after a removal, since the next request has moved into that slot.
    while (index < typed_list_count(list)) {
        auto* r = static_cast<PendingLoad*>(typed_list_getAt(list, static_cast<int32_t>(index)));
        Actor* target = nullptr;
        bool aimed = r != nullptr && (r->kind == LOAD_KIND_MOVIE || r->kind == LOAD_KIND_CLIP_LOADER) &&
                     r->targetPath != nullptr && qv_scriptResolveTargetClip(engine, r->targetPath, &target) != 0 &&
                     target == clip;
        if (!aimed) {
            ++index;
            continue;
        }
        typed_list_removeItem(list, r);
        dropListener(engine, r);
        qv_scriptFreeLoadRequest(engine, r);
        dropped = 1;
    }
    return dropped;
}

void qv_scriptFreeLoadRequest(ScriptEngineContext* engine, PendingLoad* request)
{
    if (engine == nullptr || request == nullptr) {
        return;
    }
    EngineHandle* heap = heapOf(engine);
    qv_knlFree(heap, request->targetPath);
    qv_knlFree(heap, request->url);
    qv_knlFree(heap, request->text2);
    // What windowOrSender holds depends on the kind: for send kinds it is a referenced object, and
    // otherwise it is a copied text.
    if (request->windowOrSender != nullptr) {
        if (isSendKind(request->kind)) {
            qv_scriptObjectUnref(engine, static_cast<ScriptObject*>(request->windowOrSender));
        } else {
            qv_knlFree(heap, request->windowOrSender);
        }
    }
    qv_knlFree(heap, request->text1);
    qv_knlFree(heap, request);
}

// ---------------------------------------------------------------------------
// Load callbacks
// ---------------------------------------------------------------------------

int32_t qv_scriptOnHttpLoaded(ScriptEngineContext* engine, ScriptObject* object, const char* text, int32_t status)
{
    // For an owner that is not an engine object, the result is 1 and nothing is released.
    if (!isObject(engine, object)) {
        return 1;
    }
    // The load's count keeps the object alive while its handlers are started; it is dropped
    // at the end.
    ScriptFunction* onData = memberFunction(engine, object, "onData");
    ScriptFunction* onLoad = memberFunction(engine, object, "onLoad");
    // All three handlers are looked up, along __proto__, before any of them is started.
    ScriptFunction* onStatus = memberFunction(engine, object, "onHTTPStatus");
    int32_t ok = 1;
    // onHTTPStatus is queued first, with the status number, whatever the outcome of the load.
    if (onStatus != nullptr && startWithNumber(engine, onStatus, object, status) == 0) {
        ok = 0;
    }
    // A null text is treated as a failed load. onData receives undefined and onLoad receives
    // false.
    if (text == nullptr) {
        if (onData != nullptr && startWithValue(engine, onData, object, qv_scriptUndefined()) == 0) {
            ok = 0;
        }
        if (onLoad != nullptr && startWithValue(engine, onLoad, object, qv_scriptFalse()) == 0) {
            ok = 0;
        }
    } else if (onData != nullptr) {
        char* decoded = qv_scriptDecodeSwfText(engine, text);
        if (decoded == nullptr || startWithText(engine, onData, object, decoded) == 0) {
            ok = 0;
        }
        qv_knlFree(heapOf(engine), decoded);
    } else if (object->classId == CLASS_XML) {
        char* decoded = qv_scriptDecodeSwfText(engine, text);
        if (decoded == nullptr) {
            ok = 0;
        } else if (xml_util_parseXml(engine, object, decoded) == 1) {
            qv_scriptSetProperty(engine, object, "loaded", qv_scriptTrue());
        }
        qv_knlFree(heapOf(engine), decoded);
    } else {
        // LoadVars text is decoded as it came, without the SWF text conversion.
        bool decoded = qv_scriptDecodeUrlVars(engine, &object->props, text) != 0;
        if (decoded) {
            qv_scriptSetProperty(engine, object, "loaded", qv_scriptTrue());
        }
        // onLoad receives true when the variables were decoded and false otherwise.
        if (onLoad != nullptr && startWithValue(engine, onLoad, object, qv_scriptBool(decoded)) == 0) {
            ok = 0;
        }
    }
    // The load's reference is released last, after every handler has been queued.
    qv_scriptObjectUnref(engine, object);
    return ok;
}

int32_t qv_scriptOnSendAndLoadReply(ScriptEngineContext* engine, ScriptObject* object, const char* text,
                                    int32_t status)
{
    if (!isObject(engine, object)) {
        return 1;
    }
    int32_t ok = 1;
    // Unlike qv_scriptOnHttpLoaded, only own properties are searched here, so inherited handlers
    // are not found.
    ScriptFunction* onStatus = ownFunction(engine, object, "onHTTPStatus");
    if (onStatus != nullptr && startWithNumber(engine, onStatus, object, status) == 0) {
        ok = 0;
    }
    if (text != nullptr) {
        char* decoded = qv_scriptDecodeSwfText(engine, text);
        ScriptFunction* onData = ownFunction(engine, object, "onData");
        if (decoded == nullptr) {
            ok = 0;
        } else if (onData != nullptr) {
            if (startWithText(engine, onData, object, decoded) == 0) {
                ok = 0;
            }
        } else {
            // Without onData the reply is parsed as XML. The parse result is not checked, and
            // loaded is not set.
            xml_util_parseXml(engine, object, decoded);
        }
        qv_knlFree(heapOf(engine), decoded);
    } else {
        // onLoad is started only when the reply has no text, and it then receives false.
        ScriptFunction* onLoad = ownFunction(engine, object, "onLoad");
        if (onLoad != nullptr && startWithValue(engine, onLoad, object, qv_scriptFalse()) == 0) {
            ok = 0;
        }
    }
    qv_scriptObjectUnref(engine, object);
    return ok;
}

int32_t qv_scriptCallOnLoad(ScriptEngineContext* engine, ScriptObject* object, int32_t success)
{
    if (!isObject(engine, object)) {
        return 1;
    }
    ScriptFunction* onLoad = ownFunction(engine, object, "onLoad");
    int32_t ok = 1;
    if (onLoad != nullptr) {
        // onLoad receives true only when success is exactly 1. For example, a success value of 2
        // gives false.
        ok = startWithValue(engine, onLoad, object, qv_scriptBool(success == 1));
    }
    qv_scriptObjectUnref(engine, object);
    return ok;
}

int32_t qv_scriptOnSoundComplete(ScriptEngineContext* engine, ScriptObject* sound)
{
    if (!isObject(engine, sound)) {
        return 1;
    }
    ScriptFunction* f = ownFunction(engine, sound, "onSoundComplete");
    // A missing onSoundComplete still counts as success. The sound's reference is released in both
    // cases.
    int32_t ok = f != nullptr ? startHandler(engine, f, sound, 0, nullptr) : 1;
    qv_scriptObjectUnref(engine, sound);
    return ok;
}

int32_t qv_scriptOnSocketConnect(ScriptEngineContext* engine, XmlSocketRecord* socket, uint8_t success)
{
    ScriptObject* o = socketObject(socket);
    if (!isObject(engine, o)) {
        return 1;
    }
    // Unlike the HTTP callbacks, the socket callbacks release no reference on the owner object.
    ScriptValue result = qv_scriptBool(success == 1);
    bool own = false;
    ScriptFunction* onConnect = socketHandler(engine, o, "onConnect", &own);
    // A failure to start onConnect returns before onHTTPStatus is looked up.
    if (onConnect != nullptr && startWithValue(engine, onConnect, o, result) == 0) {
        return 0;
    }
    ScriptFunction* onStatus = socketHandler(engine, o, "onHTTPStatus", &own);
    // `own` now reflects the onHTTPStatus lookup. An own handler receives undefined, and an
    // inherited one receives the connect result.
    if (onStatus != nullptr && startWithValue(engine, onStatus, o, own ? qv_scriptUndefined() : result) == 0) {
        return 0;
    }
    return 1;
}

int32_t qv_scriptOnSocketClose(ScriptEngineContext* engine, XmlSocketRecord* socket)
{
    ScriptObject* o = socketObject(socket);
    if (!isObject(engine, o)) {
        return 1;
    }
    bool own = false;
    ScriptFunction* onClose = socketHandler(engine, o, "onClose", &own);
    // A missing onClose counts as handled and returns 1.
    return onClose != nullptr ? startHandler(engine, onClose, o, 0, nullptr) : 1;
}

int32_t qv_scriptOnSocketData(ScriptEngineContext* engine, XmlSocketRecord* socket, const char* text)
{
    ScriptObject* o = socketObject(socket);
    if (!isObject(engine, o) || text == nullptr) {
        return 1;
    }
    bool own = false;
    ScriptFunction* onData = socketHandler(engine, o, "onData", &own);
    // onXML is looked up only when there is no onData, so onData takes precedence.
    ScriptFunction* onXml = onData == nullptr ? socketHandler(engine, o, "onXML", &own) : nullptr;
    if (onData == nullptr && onXml == nullptr) {
        return 1;
    }
    // The text is converted only once a handler exists. A failed conversion returns 0.
    char* decoded = qv_scriptDecodeSwfText(engine, text);
    if (decoded == nullptr) {
        return 0;
    }
    int32_t ok = 1;
    if (onData != nullptr) {
        ok = startWithText(engine, onData, o, decoded);
    } else {
        // A new XML object made as the XML constructor makes one from a text.
        ScriptObject* xml = qv_scriptNewObject(engine, CLASS_XML);
        // The converted text is the single argument of the XML constructor.
        ScriptValue textArg[1] = {decoded};
        ScriptValue made = nullptr;
        // Construction counts as successful only when the call returns 1. Otherwise no handler is
        // started and the result is 0.
        if (xml == nullptr || qv_scriptConstructBuiltin(engine, xml, 1, textArg, &made) != 1) {
            ok = 0;
        } else {
            ok = startWithValue(engine, onXml, o, xml);
        }
        // A constructor result other than the new object is released. The new object itself is
        // released once the handler has been started.
        if (made != nullptr && made != xml) {
            qv_scriptReleaseValue(engine, made);
        }
        if (xml != nullptr) {
            qv_scriptReleaseValue(engine, xml);
        }
    }
    qv_knlFree(heapOf(engine), decoded);
    return ok;
}

// ---------------------------------------------------------------------------
// MovieClipLoader events
// ---------------------------------------------------------------------------

ScriptFunction* qv_scriptFindLoaderCallback(ScriptEngineContext* engine, ScriptObject* loader, const char* name,
                                            ScriptObject** self)
{
    *self = nullptr;
    if (!isObject(engine, loader)) {
        return nullptr;
    }
    // Only a MovieClipLoader keeps a listener list in its native slot. Any other loader is
    // searched on itself alone.
    auto* listeners = loader->classId == CLASS_MOVIECLIPLOADER ? static_cast<TypedList*>(loader->native) : nullptr;
    if (listeners != nullptr) {
        uint32_t n = typed_list_count(listeners);
        // Listeners are tried in list order. The first listener that has the handler receives the
        // event, so later listeners do not, and the loader's own handler is used only when no
        // listener has one.
        for (uint32_t i = 0; i < n; ++i) {
            auto* l = static_cast<ScriptObject*>(typed_list_getAt(listeners, static_cast<int32_t>(i)));
            ScriptFunction* f = memberFunction(engine, l, name);
            if (f != nullptr) {
                *self = l;
                return f;
            }
        }
    }
    ScriptFunction* f = memberFunction(engine, loader, name);
    if (f != nullptr) {
        *self = loader;
    }
    return f;
}

int32_t qv_scriptOnLoadStart(ScriptEngineContext* engine, ScriptObject* loader, Actor* clip)
{
    if (!isObject(engine, loader)) {
        return 1;
    }
    // The argument is the target clip's script object, the root object for a null clip, or
    // undefined.
    ScriptValue args[1] = {targetObject(engine, clip)};
    return startLoaderEvent(engine, loader, "onLoadStart", 1, args);
}

int32_t qv_scriptOnLoadComplete(ScriptEngineContext* engine, ScriptObject* loader, Actor* clip)
{
    if (!isObject(engine, loader)) {
        return 1;
    }
    ScriptValue args[1] = {targetObject(engine, clip)};
    return startLoaderEvent(engine, loader, "onLoadComplete", 1, args);
}

int qv_scriptOnLoadInit(ScriptEngineContext* engine, ScriptObject* loader, Actor* clip)
{
    if (engine == nullptr) {
        return 0;
    }
    // With no loader given, the loader is taken from the clip's load owner, or from the pool's
    // root owner when the clip is null.
    if (loader == nullptr) {
        // The loader the clip's load belongs to; the display list keeps it for the root.
        ActorsPool* pool = engine->vgi != nullptr ? engine->vgi->pool : nullptr;
        void* owner = clip != nullptr ? clip->loaderOwner : (pool != nullptr ? pool->rootLoaderOwner : nullptr);
        loader = static_cast<ScriptObject*>(owner);
    }
    // Unlike the other loader events, a missing or non-MovieClipLoader owner returns 0 here, and
    // so does a missing handler.
    if (!isObject(engine, loader) || loader->classId != CLASS_MOVIECLIPLOADER) {
        return 0;
    }
    ScriptValue args[1] = {targetObject(engine, clip)};
    ScriptObject* self = nullptr;
    ScriptFunction* f = qv_scriptFindLoaderCallback(engine, loader, "onLoadInit", &self);
    int r = f != nullptr ? startHandler(engine, f, self, 1, args) : 0;
    // The loader's reference is released after the handler has been queued, including when no
    // handler was found.
    qv_scriptObjectUnref(engine, loader);
    return r;
}

int32_t qv_scriptOnLoadProgress(ScriptEngineContext* engine, ScriptObject* loader, Actor* clip, uint32_t loaded,
                                uint32_t total)
{
    if (!isObject(engine, loader)) {
        return 1;
    }
    ScriptObject* self = nullptr;
    ScriptFunction* f = qv_scriptFindLoaderCallback(engine, loader, "onLoadProgress", &self);
    if (f == nullptr) {
        return 1;
    }
    // Both numbers are made before the check. A null number keeps the handler from starting and
    // makes the result 0.
    ScriptValue args[kMaxProgressArgs] = {targetObject(engine, clip), qv_scriptNewNumber(engine, loaded),
                                          qv_scriptNewNumber(engine, total)};
    int32_t r = 0;
    if (args[1] != nullptr && args[2] != nullptr) {
        // The argument count is clipped to the handler's declared parameters. For example, a
        // handler declared with two parameters gets the target and the loaded count; one with none
        // gets no arguments.
        uint32_t argc = f->paramCount < kMaxProgressArgs ? f->paramCount : kMaxProgressArgs;
        r = startHandler(engine, f, self, argc, args);
    }
    // Both numbers are released whether or not the handler was started.
    qv_scriptReleaseValue(engine, args[1]);
    qv_scriptReleaseValue(engine, args[2]);
    return r;
}

int32_t qv_scriptOnLoadError(ScriptEngineContext* engine, ScriptObject* loader, Actor* clip, uint32_t code)
{
    if (!isObject(engine, loader)) {
        return 1;
    }
    // The text and the trailing number 0 are made before the event is started. If either could not
    // be made, no handler starts and the result is 0.
    char* error = qv_scriptStrDup(heapOf(engine), code == kLoadErrorNotFound ? kUrlNotFound : kLoadNeverCompleted);
    ScriptValue zero = qv_scriptNewNumber(engine, 0);
    int32_t r = 0;
    if (error != nullptr && zero != nullptr) {
        ScriptValue args[3] = {targetObject(engine, clip), error, zero};
        r = startLoaderEvent(engine, loader, "onLoadError", 3, args);
    }
    qv_scriptReleaseValue(engine, error);
    qv_scriptReleaseValue(engine, zero);
    // The loader's reference is released after the event, even when the values could not be made.
    qv_scriptObjectUnref(engine, loader);
    return r;
}

// ---------------------------------------------------------------------------
// Variables text
// ---------------------------------------------------------------------------

char* qv_scriptEncodeVariables(ScriptEngineContext* engine, vhashtable* table)
{
    TextBuffer buf;
    qv_scriptTextBufInit(&buf);
    bool ok = true;
    bool first = true;
    for (PropertySlot* s = table != nullptr ? table->oldest : nullptr; s != nullptr && ok; s = s->newer) {
        // Unnamed slots, undefined values, contentType and __proto__ are left out of the encoded
        // text.
        if (s->name == nullptr || qv_scriptValueType(engine, s->value) == VT_UNDEFINED ||
            std::strcmp(s->name, "contentType") == 0 || std::strcmp(s->name, "__proto__") == 0) {
            continue;
        }
        char* value = qv_scriptToString(engine, s->value);
        // An ampersand goes before every pair except the first. Names and values are appended
        // unescaped, and the first failed append ends the loop.
        ok = value != nullptr && (first || qv_scriptTextBufAppendChar(engine, &buf, '&')) &&
             qv_scriptTextBufAppendText(engine, &buf, s->name) && qv_scriptTextBufAppendChar(engine, &buf, '=') &&
             qv_scriptTextBufAppendText(engine, &buf, value);
        qv_knlFree(heapOf(engine), value);
        first = false;
    }
    if (!ok) {
        qv_scriptTextBufFree(engine, &buf);
        return nullptr;
    }
    // When no pair was appended the buffer was never allocated. An empty string is returned so
    // that an empty table can be told apart from a failure, which returns null.
    if (buf.chars == nullptr) {
        return qv_scriptStrDup(heapOf(engine), "");
    }
    // Spaces are replaced after joining. For example, slots a="x y" and then b=1, oldest first,
    // give "a=x+y&b=1".
    for (uint32_t i = 0; i < buf.length; ++i) {
        if (buf.chars[i] == ' ') {
            buf.chars[i] = '+';
        }
    }
    // The buffer's characters pass to the caller, who frees them to the engine heap.
    return buf.chars;
}

// ---------------------------------------------------------------------------
// Variables text decoding
// ---------------------------------------------------------------------------

namespace {

// Sets one decoded variable; the value text is handed to the table (freed here when the
// table did not take it).
bool setDecoded(ScriptEngineContext* engine, vhashtable* table, const char* name, char* value)
{
    // When the table slot holds this exact pointer, the table owns the value. Otherwise the value
    // is freed here, so the caller gives it up in both cases.
    int ok = qv_scriptSetTableProperty(engine, table, name, value);
    PropertySlot* s = vhashtable_Lookup(table, name);
    if (s == nullptr || s->value != value) {
        qv_knlFree(heapOf(engine), value);
    }
    return ok != 0;
}

}  // namespace

int qv_scriptDecodeUrlVars(ScriptEngineContext* engine, vhashtable* table, const char* text)
{
    // A null text has nothing to decode and counts as success. A missing engine, table or bucket
    // array returns 0.
    if (text == nullptr) {
        return 1;
    }
    if (engine == nullptr || table == nullptr || table->buckets == nullptr) {
        return 0;
    }
    // The text is converted into a working copy that is split in place and freed at the end.
    char* copy = qv_scriptDecodeSwfText(engine, text);
    if (copy == nullptr) {
        return 0;
    }
    bool ok = true;
    char* segment = copy;
    while (ok && segment != nullptr) {
        // Each ampersand is overwritten with NUL to end the current pair, and the next pair starts
        // after it.
        char* amp = std::strchr(segment, '&');
        if (amp != nullptr) {
            *amp = '\0';
        }
        // Empty segments are skipped. For example, "a=1&&b=2" sets a and b.
        if (*segment != '\0') {
            char* eq = std::strchr(segment, '=');
            char* value = nullptr;
            if (eq != nullptr) {
                *eq = '\0';
                // Only the value is unescaped; the name is used as it stands. An unescape result
                // that is not text makes the decoding fail.
                ScriptValue arg[1] = {eq + 1};
                ScriptValue v = qv_scriptGlobalUnescape(1, arg, engine);
                value = qv_scriptValueType(engine, v) == VT_TEXT ? static_cast<char*>(v) : nullptr;
            } else {
                // A segment without "=" sets its name to an empty string. For example, "flag"
                // gives flag="".
                value = qv_scriptStrDup(heapOf(engine), "");
            }
            // The first failure stops the loop. Variables set before the failure stay in the
            // table.
            ok = value != nullptr && setDecoded(engine, table, segment, value);
        }
        segment = amp != nullptr ? amp + 1 : nullptr;
    }
    qv_knlFree(heapOf(engine), copy);
    return ok ? 1 : 0;
}

void qv_scriptDecodeUrlVarsIntoClip(ScriptEngineContext* engine, Actor* clip, const char* text)
{
    if (engine == nullptr || text == nullptr) {
        return;
    }
    // The clip's script object receives the variables. A clip without an object is silently
    // skipped.
    ScriptObject* o = qv_scriptGetClipObject(engine, clip);
    if (o != nullptr) {
        qv_scriptDecodeUrlVars(engine, &o->props, text);
    }
}

// ---------------------------------------------------------------------------
// Clip loads of the MovieClip methods, and load targets of the player
// ---------------------------------------------------------------------------

int32_t qv_scriptQueueClipLoad(ScriptEngineContext* engine, const char* url, Actor* clip, int32_t method,
                               int32_t mode)
{
    if (engine == nullptr) {
        return 0;
    }
    char* variables = nullptr;
    // Only GET and POST send variables. In that case they are encoded into the window argument and
    // copied by newClipLoad.
    if (method == kMethodGet || method == kMethodPost) {
        // The variables sent are those of the timeline whose code runs, not of the loading clip.
        ScriptObject* o = qv_scriptGetClipObject(engine, engine->currentTarget);
        variables = o != nullptr ? qv_scriptEncodeVariables(engine, &o->props) : nullptr;
        // When the current target has no object, or the encoding fails, the function returns 0
        // before anything is queued.
        if (variables == nullptr) {
            return 0;
        }
    }
    // A clip that is no longer live queues nothing (as the loadMovie forwarder does).
    int32_t r = 1;
    // The variables path leaves the liveness check to qv_scriptQueueLoadVariables. For a dead
    // clip, both paths return 1 with nothing queued.
    if (mode == kClipLoadVariables) {
        r = qv_scriptQueueLoadVariables(engine->vgi, clip, url, variables, method);
    } else if (qv_scriptIsClipLive(clip)) {
        r = qv_scriptQueueLoadMovie(engine, clip, url, variables, method);
    }
    // The request holds its own copy of the variables, so this text is freed here in every case.
    qv_knlFree(heapOf(engine), variables);
    return r;
}

int32_t qv_scriptResolveLoadTarget(ScriptEngineContext* engine, const char* path, Actor** out)
{
    if (engine == nullptr || path == nullptr || out == nullptr) {
        return 0;
    }
    // This only adds null checks and then returns the resolver's result.
    return qv_scriptResolveTargetClip(engine, path, out);
}
