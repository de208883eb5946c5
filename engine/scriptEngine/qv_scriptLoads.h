// Pending loads of the scripts: queued during a frame, handed to the player services when
// the frame's scripts have run, and the callbacks that report their outcome to scripts.
#pragma once

#include <cstdint>

#include "qv_scriptEngine.h"
#include "qv_vgInterface.h"

// Queueing: each returns 1, or 0 when memory ran out (nothing is left behind).
// method: 0 none, 1 GET, 2 POST.
int32_t qv_scriptQueueLoadMovie(ScriptEngineContext* engine, Actor* clip, const char* url, const char* window,
                                int32_t method);
int32_t qv_scriptQueueLoadVariables(VgI* vgi, Actor* clip, const char* url, const char* window, int32_t method);
int32_t qv_scriptQueueLoadClip(ScriptEngineContext* engine, Actor* clip, ScriptObject* loader, const char* url);
int32_t qv_scriptQueueSendAndLoad(ScriptEngineContext* engine, ScriptObject* sender, ScriptObject* reply,
                                  const char* url, const char* text1, const char* text2);
// 1 when the text begins with "FSCommand:" (exact case).
int32_t qv_scriptIsFSCommand(const char* text);
// Drops queued loadMovie and loadClip requests aimed at the clip: 1 when one was dropped.
int32_t qv_scriptCancelClipLoads(ScriptEngineContext* engine, Actor* clip);
