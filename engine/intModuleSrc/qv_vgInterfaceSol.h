// SharedObject files: a shared object's members kept in "<name>.sol" next to the movie, in
// the Local Shared Object layout with AMF0 value markers.
#pragma once

#include <cstdint>

#include "qv_scriptEngine.h"

struct VgI;
struct FileRecord;

// New pooled URL "<name>.sol" resolved against the movie's URL; null on allocation failure
// or for a name that could leave the movie's folder (a slash, a backslash, "..", a colon or a
// control character) or is empty.
char* qv_vgiSolPath(VgI* vgi, const char* name);
// Bytes one member takes (inside: an array element, without the top-level trailing byte).
uint32_t qv_vgiSolValueSize(ScriptEngineContext* engine, const char* name, ScriptValue value, int32_t inside);
// Size of the whole file for the object's members.
uint32_t qv_vgiSolDataSize(VgI* vgi, ScriptObject* object, const char* name);
// Writes one member at `destination`; the bytes written.
uint32_t qv_vgiSolWriteValue(ScriptEngineContext* engine, const char* name, ScriptValue value, uint8_t* destination,
                             int32_t inside);
// 1 when the file was written, 0 when the buffer cannot be allocated or the file opened.
int32_t qv_vgiSolFlush(VgI* vgi, ScriptObject* object, const char* name);
// Reads one member into the target; the bytes consumed, 0 on failure.
uint32_t qv_vgiSolReadValue(VgI* vgi, FileRecord* file, ScriptObject* target, int32_t inside);
// Reads the file into a new "data" object of the shared object. 1, or 0 when an allocation or
// a member failed. A missing file gives 1 and no "data".
int32_t qv_vgiSolLoad(VgI* vgi, ScriptObject* sharedObject, const char* name);
// Deletes the file and every member of the shared object but __proto__.
void qv_vgiSolClear(VgI* vgi, ScriptObject* sharedObject, const char* name);
