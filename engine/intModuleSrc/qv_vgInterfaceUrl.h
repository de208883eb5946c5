// URL helpers of the VG interface: scheme tests, slash search, percent-escaping, resolution
// against the movie's base URL, "file://" paths and whole-file reads. All work on
// NUL-terminated bytes; results that are texts are new engine-heap copies owned by the caller.
#pragma once

#include <cstdint>

struct Actor;
struct EngineHandle;
struct LoadRequest;
struct ScriptObject;
struct VgI;

// Length of "http://" and "file://"; every scheme test needs at least this many bytes.
constexpr uint32_t QV_URL_SCHEME_LENGTH = 7;

// 1 for "http://" or "https://" (letters in either case) in a text of at least 7 bytes.
int32_t qv_vgiIsHttpUrl(const char* text);
// 1 for "file://" (letters in either case) in a text of at least 7 bytes.
int32_t qv_vgiIsFileUrl(const char* text);
// Index of the first '/' or '\', -1 when there is none.
int32_t qv_vgiFirstSlash(const char* text);
// Index of the last '/' or '\' at index 7 or later, searching from length-1 downwards (the
// character at length-1 is always examined); -1 when none (also for an empty text).
int32_t qv_vgiLastSlash(const char* text, int32_t length);
// Copy in which every byte other than letters, digits and ;?/@:=&$+#,.!_~'-() is written as
// '%' and two lower-case hex digits. *outLength gets the result's length. Null when memory ran
// out.
char* qv_vgiEscapeUrl(EngineHandle* kernel, const char* text, uint32_t* outLength);
// Index of the first occurrence of needle, -1 when it is longer or absent.
int32_t qv_vgiFindText(const char* haystack, const char* needle);
// The URL resolved against the base (null URL: a copy of the base). Null when memory ran out
// or the UTF-8 to code-page conversion of a version 6+ movie failed.
char* qv_vgiResolveUrl(VgI* vgi, const char* base, const char* url);
// Rewrites a "file://" URL in place into a local path ("file:///C|/a.swf" -> "C:/a.swf"); the
// pointer moves past the scheme. 1 when the text was a "file://" URL, else 0 (the drive-letter
// rewrites apply to any text).
int32_t qv_vgiFileUrlToPath(char** text);
// Size of a local file (the path is not converted), -1 when it cannot be opened.
int32_t qv_vgiFileSize(EngineHandle* kernel, const char* path);

// ---- levels ----
// A movie loaded into level n is a root actor at this stored depth plus n.
constexpr int32_t QV_LEVEL_DEPTH_BASE = 1048576;
struct ActorsPool;
// The root actor that holds level n, or null.
Actor* qv_vgiFindLevelClip(ActorsPool* pool, int32_t level);
// The root clip of level `level` (1 and up), placed empty and named "_levelN" when there is
// none yet; null when it cannot be made.
Actor* qv_vgiLevelClip(VgI* vgi, int32_t level);

// ---- load requests ----
// Adds the clip's "_level0..." path to a request's waiting targets; false when out of memory.
bool qv_vgiAddLoadTarget(VgI* vgi, LoadRequest* r, Actor* clip);
// A new LoadRequest for the URL in the pool's list, waiting for the target (null: the root);
// the owner is also recorded as the target's loader. Remote URLs get a request id and a
// download file name and start pending; local ones start done. Null when memory ran out.
LoadRequest* qv_vgiBuildLoadRequest(VgI* vgi, const char* url, Actor* target, void* owner, uint32_t kind);
// Hands a remote request to the HTTP client: POST for kinds 2, 5, 9, 12 and 15 (body the
// escaped variables, or an XML sender's text; the owner's extra header lines), GET otherwise.
void qv_vgiIssueLoad(VgI* vgi, const char* url, const char* body, void* owner, uint16_t requestId,
                     const char* localPath, const char* contentType, uint32_t kind, ScriptObject* sender);
