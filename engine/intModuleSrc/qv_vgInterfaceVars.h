// LoadVars, XML and MovieClipLoader loads of the VG interface: extra request headers per
// owner object, load / send / sendAndLoad of variables and XML texts, byte counts and
// progress, and MovieClipLoader loads into clips and levels.
//
// Local files and "file://" URLs are read at once and their callback is called in the same
// step; "http://" URLs become LoadRequests owned by the object that receives the result (the
// LoadVars or XML object for load, the target for sendAndLoad, the loader for loadClip), which
// the HTTP client completes through the player's event operation.
//
// The load operations declared in qv_scriptLoads.h and xml_util.h (qv_vgiLoadVarsLoad,
// qv_vgiLoadVarsSendAndLoad, qv_vgiLoadClip, qv_vgiXmlLoad, qv_vgiXmlSendAndLoad,
// qv_vgiAddRequestHeader, qv_vgiLoadVarsBytesLoaded/Total) are defined in qv_vgInterfaceVars.cpp.
#pragma once

#include <cstdint>

struct Actor;
struct ScriptObject;
struct VgI;

// 1 when the header line at `position` of `text` begins with the name's first `nameLength`
// bytes (letter case significant), else 0. *next gets the position after that line's CR LF,
// or of the text's NUL when the line has none.
int32_t qv_vgiFindHeaderLine(const char* text, const char* name, uint32_t nameLength, uint32_t position,
                             uint32_t* next);

// LoadVars.send: the body goes out with the method (null: none, "GET..." or "POST..." in either
// case) and content type; there is no reply. The target window is not used by this player. 1,
// or 0 for another method text, a URL that cannot be resolved or when memory ran out.
int32_t qv_vgiLoadVarsSend(VgI* vgi, const char* body, ScriptObject* owner, const char* url, const char* target,
                           const char* method, const char* contentType);

// MovieClipLoader.getProgress: the loader's first request. Remote: the HTTP client's counts;
// local: both the file size. 1, or 0 when the loader has no request.
int32_t qv_vgiGetLoadProgress(VgI* vgi, ScriptObject* loader, Actor* target, int32_t* loaded, int32_t* total);

// MovieClipLoader.loadClip into a level: level 0 queues a loadClip for the root; another level
// uses (or places, without a name) the root clip of that level and queues the load for it.
// The result of queueing, 0 when the level clip cannot be placed.
int32_t qv_vgiLoadClipNum(VgI* vgi, const char* url, int32_t level, ScriptObject* loader);

// MovieClipLoader.unloadClip: as unloadMovie of the clip (null: the root) / of the level.
int32_t qv_vgiMclUnloadClip(VgI* vgi, ScriptObject* loader, Actor* clip);
int32_t qv_vgiMclUnloadLevel(VgI* vgi, ScriptObject* loader, int32_t level);
