// Pending loads of the scripts: queued during a frame, handed to the player services when
// the frame's scripts have run, and the callbacks that report their outcome to scripts.
//
// Scripts never start a load while their code runs: loadMovie, loadVariables, LoadVars, XML,
// Sound.loadSound and MovieClipLoader.loadClip record a PendingLoad; the frame step issues the
// whole list at the start of the next frame. The callbacks below start the script handlers
// (onLoad, onData, onHTTPStatus, the MovieClipLoader and socket events) as queued function
// calls, so they run with the current frame's queued work.
#pragma once

#include <cstdint>

#include "qv_scriptEngine.h"
#include "qv_vgInterface.h"

// LoadKind values of pending loads.
enum : uint32_t {
    LOAD_KIND_MOVIE = 0,
    LOAD_KIND_VARIABLES = 3,
    LOAD_KIND_LOADVARS = 6,
    LOAD_KIND_SEND_AND_LOAD = 10,
    LOAD_KIND_SEND_AND_LOAD_GET = 11,
    LOAD_KIND_SEND_AND_LOAD_POST = 12,
    LOAD_KIND_SOUND = 13,
    LOAD_KIND_XML = 14,
    LOAD_KIND_XML_SEND_AND_LOAD = 15,
    LOAD_KIND_CLIP_LOADER = 16,
};

// One queued load or send. Texts are engine-heap copies owned by the record.
// Reference rules: the record holds one count on `listener` and, for the send kinds (10 to 12
// and 15), one on the sending object in `windowOrSender`. Issuing hands the listener's count
// on (dropped for kinds 6, 10 to 13 and 16, carried into the load for 14 and 15); freeing the
// record drops the sending object's count.
struct PendingLoad {
    char* targetPath;         // "_level0..." path of the target clip; null for object loads
    char* url;
    void* windowOrSender;     // window text (kinds 0, 3), or the sending object (10 to 12, 15)
    char* text1;              // send kinds: the caller's method and content texts
    char* text2;
    ScriptObject* listener;   // reply, LoadVars, XML, Sound or MovieClipLoader object
    uint32_t kind;            // LoadKind
    uint8_t method;           // 0 none, 1 GET, 2 POST (loadMovie, loadVariables)
    uint8_t streaming;        // Sound.loadSound
};

// Queueing: each returns 1, or 0 when memory ran out (nothing is left behind).
// method: 0 none, 1 GET, 2 POST.
int32_t qv_scriptQueueLoadMovie(ScriptEngineContext* engine, Actor* clip, const char* url, const char* window,
                                int32_t method);
int32_t qv_scriptQueueLoadVariables(VgI* vgi, Actor* clip, const char* url, const char* window, int32_t method);
int32_t qv_scriptQueueLoadClip(ScriptEngineContext* engine, Actor* clip, ScriptObject* loader, const char* url);
int32_t qv_scriptQueueSendAndLoad(ScriptEngineContext* engine, ScriptObject* sender, ScriptObject* reply,
                                  const char* url, const char* text1, const char* text2);
// For the class natives that queue kinds 6, 13, 14 and 15 themselves: a cleared record of
// the kind (null when memory ran out), filled by the caller and then appended. Append takes
// the record over: 1, or 0 when memory ran out (the record is then freed, its counts dropped).
PendingLoad* qv_scriptNewPendingLoad(ScriptEngineContext* engine, uint32_t kind);
int32_t qv_scriptAppendPendingLoad(ScriptEngineContext* engine, PendingLoad* request);
// MovieClip.loadVariables (mode 0) and loadMovie (mode 1): with method 1 or 2 the variables of
// the running timeline go with the request. 1, or 0 when memory ran out.
int32_t qv_scriptQueueClipLoad(ScriptEngineContext* engine, const char* url, Actor* clip, int32_t method,
                               int32_t mode);
// The clip a load's "_level0..." target path names now: 1 with *out (null: the root), 0 when the
// path no longer resolves.
int32_t qv_scriptResolveLoadTarget(ScriptEngineContext* engine, const char* path, Actor** out);
// 1 when the text begins with "FSCommand:" (exact case).
int32_t qv_scriptIsFSCommand(const char* text);

// Issue flag 1 hands every queued request to the player services (each frame); 0 frees them
// all and destroys the list (engine end). Always 1.
int32_t qv_scriptIssuePendingLoads(ScriptEngineContext* engine, int32_t issue);
// Drops queued loadMovie and loadClip requests aimed at the clip: 1 when one was dropped.
int32_t qv_scriptCancelClipLoads(ScriptEngineContext* engine, Actor* clip);
// Frees the texts and the record; drops the sending object's count of the send kinds.
void qv_scriptFreeLoadRequest(ScriptEngineContext* engine, PendingLoad* request);

// Callbacks of finished loads. Each returns 1, or 0 when a handler cannot be started.
// LoadVars or XML load finished: text null on failure; status is the HTTP status.
int32_t qv_scriptOnHttpLoaded(ScriptEngineContext* engine, ScriptObject* object, const char* text, int32_t status);
int32_t qv_scriptOnSendAndLoadReply(ScriptEngineContext* engine, ScriptObject* object, const char* text,
                                    int32_t status);
int32_t qv_scriptCallOnLoad(ScriptEngineContext* engine, ScriptObject* object, int32_t success);
int32_t qv_scriptOnSoundComplete(ScriptEngineContext* engine, ScriptObject* sound);

// Sockets: the record carries the XMLSocket object.
struct XmlSocketRecord;
int32_t qv_scriptOnSocketConnect(ScriptEngineContext* engine, XmlSocketRecord* socket, uint8_t success);
int32_t qv_scriptOnSocketClose(ScriptEngineContext* engine, XmlSocketRecord* socket);
int32_t qv_scriptOnSocketData(ScriptEngineContext* engine, XmlSocketRecord* socket, const char* text);

// MovieClipLoader events. A null clip is the root. A null loader in onLoadInit is the loader
// the clip's load belongs to (the root's for the root).
int32_t qv_scriptOnLoadStart(ScriptEngineContext* engine, ScriptObject* loader, Actor* clip);
int32_t qv_scriptOnLoadComplete(ScriptEngineContext* engine, ScriptObject* loader, Actor* clip);
// 1 when a handler call was queued.
int qv_scriptOnLoadInit(ScriptEngineContext* engine, ScriptObject* loader, Actor* clip);
int32_t qv_scriptOnLoadProgress(ScriptEngineContext* engine, ScriptObject* loader, Actor* clip, uint32_t loaded,
                                uint32_t total);
// Code 1 reports "URLNotFound", every other "LoadNeverCompleted".
int32_t qv_scriptOnLoadError(ScriptEngineContext* engine, ScriptObject* loader, Actor* clip, uint32_t code);
// The handler a loader event goes to: the first listener (in the order added) whose member
// lookup finds a function of that name, else the loader's own. *self gets the object it is
// called on. Null when there is none. The result holds no count of its own.
ScriptFunction* qv_scriptFindLoaderCallback(ScriptEngineContext* engine, ScriptObject* loader, const char* name,
                                            ScriptObject** self);

// "name=value&..." of a property table (insertion order; undefined values, "contentType" and
// "__proto__" skipped; blanks become '+'). A new engine-heap text, or null when memory ran out.
char* qv_scriptEncodeVariables(ScriptEngineContext* engine, vhashtable* table);

// ---- operations of the player services that issuing calls (the XML ones: xml_util.h) ----
int32_t qv_vgiLoadVarsLoad(VgI* vgi, ScriptObject* owner, const char* url);
int32_t qv_vgiLoadVarsSendAndLoad(VgI* vgi, ScriptObject* sender, ScriptObject* target, const char* url,
                                  const char* method, const char* contentType);
int32_t qv_vgiLoadSound(VgI* vgi, ScriptObject* sound, const char* url, uint8_t streaming);
int32_t qv_vgiLoadClip(VgI* vgi, ScriptObject* loader, Actor* target, const char* url);

// ---- variables text decoding ----
// "a=1&b=hello%20world&c" into a property table: values unescaped, names as they are, a name
// without '=' gets the empty text, empty segments are skipped. 1 (also for no text), 0 when
// memory ran out.
int qv_scriptDecodeUrlVars(ScriptEngineContext* engine, vhashtable* table, const char* text);
// The same into the variables of a clip's script object (null: the root).
void qv_scriptDecodeUrlVarsIntoClip(ScriptEngineContext* engine, Actor* clip, const char* text);
