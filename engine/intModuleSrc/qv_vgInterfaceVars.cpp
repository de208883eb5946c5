// LoadVars, XML and MovieClipLoader loads of the VG interface.
//
// Every load resolves its URL against the movie's base, then finds the owner's LoadRequest for
// that URL and kind: a pending one needs nothing more, a failed one is issued again, a done one
// reads its download file; without one a request is built, issued for a remote URL and read at
// once for a local one. The reference that LoadVars.load, sendAndLoad and loadClip take on the
// owner goes to the completion callback, which drops it; paths that will never call back drop
// it here.
#include "qv_vgInterfaceVars.h"

#include <cstring>

#include "qv_http.h"
#include "qv_knl_memory.h"
#include "qv_scriptLoads.h"
#include "qv_scriptNative.h"
#include "qv_vgInterface.h"
#include "qv_vgInterfaceUrl.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_parser.h"

namespace {

// States of a LoadRequest as this file reads them: pending means a download is out and the owner
// waits for its callback, failed means the request may be issued again, and done means the result
// is read from the request's localPath.
enum : uint8_t {
    kStatePending = 0,
    kStateFailed = 1,
    kStateDone = 2,
};

// Kinds of the send operations: no method, GET, POST.
constexpr uint32_t kKindSend = 7;
// Content type given to the HTTP client for XML.sendAndLoad only; XML.load passes none, and
// LoadVars passes whatever content type its caller gave.
constexpr char kXmlContentType[] = "text/xml";
// Status handed to the callbacks after a local read: 200 when the file text came back, 0 when the
// read gave null.
constexpr int32_t kHttpOk = 200;
constexpr int32_t kHttpNone = 0;
// Returned by the byte counts when the owner has no request and by localSize when the path is null
// or cannot be copied; it has the same value as an unopenable file.
constexpr int32_t kNoRequest = -1;
// Error code handed to onLoadError when qv_vgiLoadMovie does not return 1.
constexpr uint32_t kLoadErrorNeverCompleted = 5;
// Header lines are built as name, this separator, value, then kLineEnd; spliceHeader and
// qv_vgiFindHeaderLine both rely on this layout.
constexpr char kHeaderSeparator[] = ": ";
constexpr char kLineEnd[] = "\r\n";
// name ": " value CR LF NUL
constexpr uint32_t kHeaderExtraBytes = 5;

// The script engine of the movie's parser, or null when vgi or its parser is missing; with null,
// ref and unref do nothing.
ScriptEngineContext* engineOf(VgI* vgi)
{
    return vgi != nullptr && vgi->parser != nullptr ? static_cast<ScriptEngineContext*>(vgi->parser->script)
                                                    : nullptr;
}

// Every public entry checks this before touching the pool or the heap and then returns 0, or -1
// for byte counts, or 1 for qv_vgiAddRequestHeader.
bool ready(VgI* vgi)
{
    return vgi != nullptr && vgi->pool != nullptr && vgi->kernel != nullptr;
}

// A kernel without initText2 gives an empty base, so a relative URL is resolved against "".
const char* baseUrl(VgI* vgi)
{
    const char* base = vgi->kernel != nullptr ? vgi->kernel->initText2 : nullptr;
    return base != nullptr ? base : "";
}

// A null URL gives null here, unlike qv_vgiResolveUrl, which would copy the base; every load
// without a URL therefore fails at its resolve check. The caller frees a non-null result.
char* resolve(VgI* vgi, const char* url)
{
    return url != nullptr ? qv_vgiResolveUrl(vgi, baseUrl(vgi), url) : nullptr;
}

// Prefix test that folds the text's letters to lower case; the prefix must already be lower case.
// Only the prefix length is compared, so "GET" and "gets" both match "get". A shorter text stops
// at its NUL, because NUL equals no prefix letter.
bool hasPrefixFolded(const char* text, const char* lowerPrefix)
{
    for (; *lowerPrefix != '\0'; ++text, ++lowerPrefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != *lowerPrefix) {
            return false;
        }
    }
    return true;
}

// The kind of a send (first = 7) or sendAndLoad (first = 10) for a method text; false for a
// method that is neither GET nor POST.
bool kindForMethod(const char* method, uint32_t first, uint32_t* kind)
{
    // A null method selects `first` itself, GET selects first+1 and POST first+2. Example: send
    // with "Post" gives 7 + 2 = 9, which is one of the POST kinds of qv_vgiIssueLoad. GET is
    // tested before POST.
    if (method == nullptr) {
        *kind = first;
        return true;
    }
    if (hasPrefixFolded(method, "get")) {
        *kind = first + 1;
        return true;
    }
    if (hasPrefixFolded(method, "post")) {
        *kind = first + 2;
        return true;
    }
    return false;
}

// Takes a count on the object through the engine; it is skipped when there is no engine or no
// object, so callers may pass null.
void ref(VgI* vgi, ScriptObject* o)
{
    ScriptEngineContext* engine = engineOf(vgi);
    if (engine != nullptr && o != nullptr) {
        qv_scriptObjectRef(engine, o);
    }
}

// Drops one count, with the same null tolerance as ref; xmlLoad relies on this when it is handed a
// null owner.
void unref(VgI* vgi, ScriptObject* o)
{
    ScriptEngineContext* engine = engineOf(vgi);
    if (engine != nullptr && o != nullptr) {
        qv_scriptObjectUnref(engine, o);
    }
}

// Size of a local file named by a path or "file://" URL; -1 when it cannot be opened.
int32_t localSize(VgI* vgi, const char* path)
{
    // The path is copied because qv_vgiFileUrlToPath rewrites its text in place. A null path or a
    // failed copy gives -1.
    char* copy = path != nullptr ? qv_scriptStrDup(vgi->kernel, path) : nullptr;
    if (copy == nullptr) {
        return kNoRequest;
    }
    char* local = copy;
    // Its result is ignored: a plain path passes through, apart from the drive-letter rewrites,
    // and is measured the same way.
    qv_vgiFileUrlToPath(&local);
    int32_t size = qv_vgiFileSize(vgi->kernel, local);
    // The copy is freed, not `local`, which may point past the scheme inside the copy.
    qv_knlFree(vgi->kernel, copy);
    return size;
}

// Reads a local file (a local URL or a done download) and hands it to the variables callback,
// which drops the owner's reference.
int32_t deliverVars(VgI* vgi, ScriptObject* owner, const char* path)
{
    // A failed read still calls back, with null text and status 0. The callback's result is
    // returned.
    char* text = qv_vgiReadFile(vgi->kernel, path);
    int32_t r = qv_scriptOnHttpLoaded(engineOf(vgi), owner, text, text != nullptr ? kHttpOk : kHttpNone);
    qv_knlFree(vgi->kernel, text);
    return r;
}

// Same as deliverVars, but delivered through the XML reply callback.
int32_t deliverXml(VgI* vgi, ScriptObject* owner, const char* path)
{
    char* text = qv_vgiReadFile(vgi->kernel, path);
    int32_t r = qv_scriptOnSendAndLoadReply(engineOf(vgi), owner, text, text != nullptr ? kHttpOk : kHttpNone);
    qv_knlFree(vgi->kernel, text);
    return r;
}

// The request is marked pending before it goes out, so a repeated load of the same URL while it
// waits takes the pending path. The id, URL, local path and kind are the request's own; only body,
// content type and sender come from the new call.
void reissue(VgI* vgi, LoadRequest* r, const char* body, const char* contentType, ScriptObject* sender)
{
    r->state = kStatePending;
    qv_vgiIssueLoad(vgi, r->url, body, r->owner, r->requestId, r->localPath, contentType, r->kind, sender);
}

// A new header text: `before` bytes of the old text, the line, then `rest` (NUL included).
char* spliceHeader(VgI* vgi, const char* old, uint32_t before, const char* name, const char* value, const char* rest)
{
    size_t nameLength = std::strlen(name);
    size_t valueLength = std::strlen(value);
    size_t restLength = std::strlen(rest);
    // The size is summed in 64 bits so an overflowing total gives null rather than a short buffer.
    // Example: before 0, "Accept" (6) and "x" (1), rest "" gives 6 + 1 + 0 + 0 + 5 = 12 bytes for
    // "Accept: x\r\n" and its NUL.
    uint64_t size = static_cast<uint64_t>(before) + nameLength + valueLength + restLength + kHeaderExtraBytes;
    if (size > UINT32_MAX) {
        return nullptr;
    }
    auto* text = static_cast<char*>(qv_knlMalloc(vgi->kernel, static_cast<uint32_t>(size)));
    if (text == nullptr) {
        return nullptr;
    }
    char* p = text;
    // `old` may be "" with `before` 0 when the first header is made.
    std::memcpy(p, old, before);
    p += before;
    std::memcpy(p, name, nameLength);
    p += nameLength;
    std::memcpy(p, kHeaderSeparator, sizeof kHeaderSeparator - 1);
    p += sizeof kHeaderSeparator - 1;
    std::memcpy(p, value, valueLength);
    p += valueLength;
    std::memcpy(p, kLineEnd, sizeof kLineEnd - 1);
    p += sizeof kLineEnd - 1;
    // restLength + 1 also copies rest's NUL, which ends the new text.
    std::memcpy(p, rest, restLength + 1);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Request headers
// ---------------------------------------------------------------------------

int32_t qv_vgiFindHeaderLine(const char* text, const char* name, uint32_t nameLength, uint32_t position,
                             uint32_t* next)
{
    if (text == nullptr || next == nullptr) {
        return 0;
    }
    const char* line = text + position;
    // The CR LF search starts at this line, and `next` is measured from the text's start. Example:
    // "A: 1\r\nB: 2\r\n" at position 0 finds CR at 4 and gives next 6. A last line without CR LF
    // gives the NUL's index, which ends the caller's walk.
    const char* end = std::strstr(line, kLineEnd);
    *next = end != nullptr ? static_cast<uint32_t>(end - text) + sizeof kLineEnd - 1
                           : position + static_cast<uint32_t>(std::strlen(line));
    // The compare stops at the text's NUL: a line shorter than the name never matches.
    return name != nullptr && std::strncmp(line, name, nameLength) == 0 ? 1 : 0;
}

int32_t qv_vgiAddRequestHeader(VgI* vgi, ScriptObject* owner, const char* name, const char* value)
{
    // Missing arguments count as success (1); 0 is only returned when memory ran out.
    if (!ready(vgi) || name == nullptr || value == nullptr) {
        return 1;
    }
    // The pool holds at most one header block per owner; a new block is made on the owner's first
    // header.
    RequestHeaderBlock* block = qva_actorsPoolFindRequestHeaders(vgi->pool, owner);
    if (block == nullptr) {
        block = static_cast<RequestHeaderBlock*>(qv_knlMalloc(vgi->kernel, sizeof(RequestHeaderBlock)));
        if (block == nullptr) {
            return 0;
        }
        std::memset(block, 0, sizeof *block);
        block->owner = owner;
        // The first header's text is just its own line, "name: value\r\n".
        block->text = spliceHeader(vgi, "", 0, name, value, "");
        if (block->text == nullptr) {
            // On failure the block is freed before it reaches the pool, so nothing is left behind.
            qv_knlFree(vgi->kernel, block);
            return 0;
        }
        qva_actorsPoolAddRequestHeaders(vgi->pool, block);
        return 1;
    }
    const char* old = block->text != nullptr ? block->text : "";
    uint32_t nameLength = static_cast<uint32_t>(std::strlen(name));
    uint32_t position = 0;
    char* text = nullptr;
    // Walks the lines until one begins with the name, and then splices in the new line in place of
    // it. Example: old "A: 1\r\nB: 2\r\n", setting B to 3 matches at 6 with next 12, giving "A:
    // 1\r\n" + "B: 3\r\n" + "".
    while (old[position] != '\0') {
        uint32_t next = 0;
        if (qv_vgiFindHeaderLine(old, name, nameLength, position, &next) != 0) {
            text = spliceHeader(vgi, old, position, name, value, old + next);
            break;
        }
        position = next;
    }
    // Only when no line matched does the walk end at the NUL; the new line is then appended after
    // the last one.
    if (old[position] == '\0') {
        text = spliceHeader(vgi, old, position, name, value, "");
    }
    if (text == nullptr) {
        return 0;
    }
    // The old text is freed only after the new one exists, so a memory failure leaves the block as
    // it was.
    qv_knlFree(vgi->kernel, block->text);
    block->text = text;
    return 1;
}

// ---------------------------------------------------------------------------
// Byte counts
// ---------------------------------------------------------------------------

namespace {

// Uses the owner's first request of any URL and kind. A remote request asks the HTTP client by
// request id; a local one gives the size of the file at its URL for both the loaded and the total
// count.
int32_t requestBytes(VgI* vgi, ScriptObject* owner, bool loaded)
{
    if (!ready(vgi)) {
        return kNoRequest;
    }
    LoadRequest* r = qva_actorsPoolFindRequestByObject(vgi->pool, owner);
    if (r == nullptr || r->url == nullptr) {
        return kNoRequest;
    }
    if (qv_vgiIsHttpUrl(r->url) != 0) {
        return loaded ? qv_httpGetBytesLoaded(vgi->kernel, r->requestId)
                      : qv_httpGetBytesTotal(vgi->kernel, r->requestId);
    }
    return localSize(vgi, r->url);
}

}  // namespace

int32_t qv_vgiLoadVarsBytesLoaded(VgI* vgi, ScriptObject* owner)
{
    return requestBytes(vgi, owner, true);
}

int32_t qv_vgiLoadVarsBytesTotal(VgI* vgi, ScriptObject* owner)
{
    return requestBytes(vgi, owner, false);
}

// `target` is not used; progress comes from the loader's request alone.
int32_t qv_vgiGetLoadProgress(VgI* vgi, ScriptObject* loader, Actor* target, int32_t* loaded, int32_t* total)
{
    (void)target;
    if (!ready(vgi) || loaded == nullptr || total == nullptr) {
        return 0;
    }
    LoadRequest* r = qva_actorsPoolFindRequestByObject(vgi->pool, loader);
    if (r == nullptr || r->url == nullptr) {
        return 0;
    }
    if (qv_vgiIsHttpUrl(r->url) != 0) {
        *loaded = qv_httpGetBytesLoaded(vgi->kernel, r->requestId);
        *total = qv_httpGetBytesTotal(vgi->kernel, r->requestId);
    } else {
        *loaded = localSize(vgi, r->localPath != nullptr ? r->localPath : r->url);
        *total = *loaded;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// LoadVars
// ---------------------------------------------------------------------------

int32_t qv_vgiLoadVarsLoad(VgI* vgi, ScriptObject* owner, const char* url)
{
    if (!ready(vgi) || owner == nullptr) {
        return 0;
    }
    char* resolved = resolve(vgi, url);
    if (resolved == nullptr) {
        return 0;
    }
    // The reference is taken before the search. Each branch below either leaves it to a callback,
    // which will drop it, or drops it at once.
    ref(vgi, owner);
    int32_t result = 1;
    LoadRequest* r = qva_actorsPoolFindRequest(vgi->pool, owner, resolved, LOAD_KIND_LOADVARS);
    if (r != nullptr) {
        // An earlier load already waits with its own reference for this request's callback, so
        // this call's reference is dropped.
        if (r->state == kStatePending) {
            unref(vgi, owner);
        } else if (r->state == kStateFailed) {
            reissue(vgi, r, nullptr, nullptr, nullptr);
        } else {
            // A done request is not downloaded again: its file is read and delivered now.
            deliverVars(vgi, owner, r->localPath);
        }
    } else {
        r = qv_vgiBuildLoadRequest(vgi, resolved, nullptr, owner, LOAD_KIND_LOADVARS);
        if (r == nullptr) {
            unref(vgi, owner);
            result = 0;
        } else if (r->downloaded != 0) {
            qv_vgiIssueLoad(vgi, r->url, nullptr, owner, r->requestId, r->localPath, nullptr, r->kind, nullptr);
        } else {
            deliverVars(vgi, owner, resolved);
        }
    }
    // `result` stays 1 whatever the delivery callback returned.
    qv_knlFree(vgi->kernel, resolved);
    return result;
}

int32_t qv_vgiLoadVarsSend(VgI* vgi, const char* body, ScriptObject* owner, const char* url, const char* target,
                           const char* method, const char* contentType)
{
    (void)target;
    uint32_t kind = 0;
    // The method is checked before resolving, so an unknown method returns 0 without allocating.
    // No reference is taken, because a send has no reply callback.
    if (!ready(vgi) || !kindForMethod(method, kKindSend, &kind)) {
        return 0;
    }
    char* resolved = resolve(vgi, url);
    if (resolved == nullptr) {
        return 0;
    }
    int32_t result = 1;
    LoadRequest* r = qva_actorsPoolFindRequest(vgi->pool, owner, resolved, kind);
    // A request already pending or done for this owner, URL and kind is not sent again; only a
    // failed one goes out again, with this call's body and content type.
    if (r != nullptr) {
        if (r->state == kStateFailed) {
            reissue(vgi, r, body, contentType, nullptr);
        }
    } else {
        r = qv_vgiBuildLoadRequest(vgi, resolved, nullptr, owner, kind);
        if (r == nullptr) {
            result = 0;
        } else {
            // A local URL is marked pending too, since it is issued like a remote one.
            r->state = kStatePending;
            // A local URL goes to the HTTP client as well, but never with the local file as
            // the place for the reply: a send has none, and the file must stay as it is.
            const char* replyPath = r->downloaded != 0 ? r->localPath : nullptr;
            qv_vgiIssueLoad(vgi, r->url, body, owner, r->requestId, replyPath, contentType, kind, nullptr);
        }
    }
    qv_knlFree(vgi->kernel, resolved);
    return result;
}

int32_t qv_vgiLoadVarsSendAndLoad(VgI* vgi, ScriptObject* sender, ScriptObject* target, const char* url,
                                  const char* method, const char* contentType)
{
    ScriptEngineContext* engine = engineOf(vgi);
    uint32_t kind = 0;
    if (!ready(vgi) || engine == nullptr || target == nullptr || !kindForMethod(method, LOAD_KIND_SEND_AND_LOAD, &kind)) {
        return 0;
    }
    // The sender's variables are encoded as the body; with no sender there is no body. An encoding
    // failure returns 0 before any reference is taken.
    char* body = sender != nullptr ? qv_scriptEncodeVariables(engine, &sender->props) : nullptr;
    if (sender != nullptr && body == nullptr) {
        return 0;
    }
    char* resolved = resolve(vgi, url);
    if (resolved == nullptr) {
        qv_knlFree(vgi->kernel, body);
        return 0;
    }
    // The reference goes on the target, the object that receives the reply, not on the sender.
    ref(vgi, target);
    int32_t result = 1;
    LoadRequest* r = qva_actorsPoolFindRequest(vgi->pool, target, resolved, kind);
    if (r != nullptr) {
        if (r->state == kStatePending) {
            unref(vgi, target);
        } else if (r->state == kStateFailed) {
            reissue(vgi, r, body, contentType, sender);
        } else {
            // A done request delivers its earlier download; this call's body is not sent.
            deliverVars(vgi, target, r->localPath);
        }
    } else {
        r = qv_vgiBuildLoadRequest(vgi, resolved, nullptr, target, kind);
        if (r == nullptr) {
            unref(vgi, target);
            result = 0;
        } else if (r->downloaded != 0) {
            qv_vgiIssueLoad(vgi, r->url, body, target, r->requestId, r->localPath, contentType, kind, sender);
        } else {
            // A local URL is only read: nothing is sent.
            deliverVars(vgi, target, resolved);
        }
    }
    qv_knlFree(vgi->kernel, resolved);
    // The body is freed on every path after encoding, including after it has been issued.
    qv_knlFree(vgi->kernel, body);
    return result;
}

// ---------------------------------------------------------------------------
// XML
// ---------------------------------------------------------------------------
//
// XML loads take no reference of their own: the count that the issuing hands over goes to the
// reply callback, so a path that will not call back drops it.

namespace {

int32_t xmlLoad(VgI* vgi, ScriptObject* owner, const char* url, uint32_t kind, ScriptObject* sender)
{
    // Both early returns drop the count that the caller handed over, since no callback will
    // follow.
    if (!ready(vgi) || owner == nullptr) {
        unref(vgi, owner);
        return 0;
    }
    char* resolved = resolve(vgi, url);
    if (resolved == nullptr) {
        unref(vgi, owner);
        return 0;
    }
    const char* contentType = kind == LOAD_KIND_XML_SEND_AND_LOAD ? kXmlContentType : nullptr;
    int32_t result = 1;
    if (qv_vgiIsHttpUrl(resolved) != 0) {
        LoadRequest* r = qva_actorsPoolFindRequest(vgi->pool, owner, resolved, kind);
        if (r == nullptr) {
            r = qv_vgiBuildLoadRequest(vgi, resolved, nullptr, owner, kind);
            if (r == nullptr) {
                unref(vgi, owner);
                result = 0;
            } else {
                qv_vgiIssueLoad(vgi, r->url, nullptr, owner, r->requestId, r->localPath, contentType, kind, sender);
            }
        } else if (r->state == kStatePending) {
            unref(vgi, owner);
        } else if (r->state == kStateFailed) {
            reissue(vgi, r, nullptr, contentType, sender);
        } else {
            // After a done request is delivered it is removed, so the next load of the same URL
            // builds and issues a fresh request.
            result = deliverXml(vgi, owner, r->localPath);
            qva_actorsPoolRemoveRequest(vgi->pool, r);
        }
    } else {
        result = deliverXml(vgi, owner, resolved);
    }
    qv_knlFree(vgi->kernel, resolved);
    return result;
}

}  // namespace

int32_t qv_vgiXmlLoad(VgI* vgi, ScriptObject* xml, const char* url)
{
    return xmlLoad(vgi, xml, url, LOAD_KIND_XML, nullptr);
}

int32_t qv_vgiXmlSendAndLoad(VgI* vgi, ScriptObject* target, const char* url, ScriptObject* source)
{
    // The body is the sender's XML text, made when the request goes out.
    return xmlLoad(vgi, target, url, LOAD_KIND_XML_SEND_AND_LOAD, source);
}

// ---------------------------------------------------------------------------
// MovieClipLoader
// ---------------------------------------------------------------------------

int32_t qv_vgiLoadClip(VgI* vgi, ScriptObject* loader, Actor* target, const char* url)
{
    ScriptEngineContext* engine = engineOf(vgi);
    if (!ready(vgi) || engine == nullptr || loader == nullptr) {
        return 0;
    }
    char* resolved = resolve(vgi, url);
    if (resolved == nullptr) {
        return 0;
    }
    // The loader's reference; the pending and failed paths leave it to the download's callbacks.
    ref(vgi, loader);
    LoadRequest* r = qva_actorsPoolFindRequest(vgi->pool, loader, resolved, LOAD_KIND_CLIP_LOADER);
    const char* path = nullptr;
    bool local = false;
    int32_t result = 1;
    // A pending download gains this target as one more waiting clip; failing to add it drops the
    // reference.
    if (r != nullptr && r->state == kStatePending) {
        if (!qv_vgiAddLoadTarget(vgi, r, target)) {
            unref(vgi, loader);
            result = 0;
        }
    } else if (r != nullptr && r->state == kStateFailed) {
        // The failure took the waiting targets off: this target waits for the new download.
        if (!qv_vgiAddLoadTarget(vgi, r, target)) {
            unref(vgi, loader);
            result = 0;
        } else {
            reissue(vgi, r, nullptr, nullptr, nullptr);
        }
    } else if (r != nullptr) {
        path = r->localPath;
        local = r->downloaded == 0;
    } else {
        r = qv_vgiBuildLoadRequest(vgi, resolved, target, loader, LOAD_KIND_CLIP_LOADER);
        if (r == nullptr) {
            unref(vgi, loader);
            result = 0;
        } else if (r->downloaded != 0) {
            qv_vgiIssueLoad(vgi, r->url, nullptr, loader, r->requestId, r->localPath, nullptr, r->kind, nullptr);
        } else {
            // A new local request loads at once from the resolved text.
            path = resolved;
            local = true;
        }
    }
    // `path` is set only on the paths that load now; a pending or reissued request loads when its
    // download completes.
    if (path != nullptr) {
        if (target != nullptr) {
            // The loader is recorded on the target, or on the pool for the root, before the movie
            // is loaded.
            target->loaderOwner = loader;
        } else {
            vgi->pool->rootLoaderOwner = loader;
        }
        if (local) {
            qv_scriptOnLoadStart(engine, loader, target);
        }
        // The loader's reference now belongs to onLoadInit (after onLoadComplete) or onLoadError.
        if (qv_vgiLoadMovie(vgi, target, path, r->url) == 1) {
            result = qv_scriptOnLoadComplete(engine, loader, target);
        } else {
            result = qv_scriptOnLoadError(engine, loader, target, kLoadErrorNeverCompleted);
        }
    }
    qv_knlFree(vgi->kernel, resolved);
    return result;
}

int32_t qv_vgiLoadClipNum(VgI* vgi, const char* url, int32_t level, ScriptObject* loader)
{
    ScriptEngineContext* engine = engineOf(vgi);
    if (!ready(vgi) || engine == nullptr) {
        return 0;
    }
    // Level 0 queues the load with a null clip, meaning the root.
    if (level == 0) {
        return qv_scriptQueueLoadClip(engine, nullptr, loader, url);
    }
    // The level is named "_levelN" as loadMovieNum names it, so that scripts reach it by name.
    Actor* clip = qv_vgiLevelClip(vgi, level);
    if (clip == nullptr) {
        return 0;
    }
    // The load is queued, not done here, and its result is what the queue call returns.
    return qv_scriptQueueLoadClip(engine, clip, loader, url);
}

int32_t qv_vgiMclUnloadClip(VgI* vgi, ScriptObject* loader, Actor* clip)
{
    (void)loader;
    // The loader is not used: this is the same as unloadMovie of the clip.
    return qv_vgiUnloadClip(vgi, clip);
}

int32_t qv_vgiMclUnloadLevel(VgI* vgi, ScriptObject* loader, int32_t level)
{
    (void)loader;
    // The loader is not used: this is the same as unloadMovie of the level.
    return qv_vgiUnloadLevel(vgi, level);
}
