// Listener lists of the Key, Mouse, Stage, Selection and IME objects, the key-state table and
// the entry points through which the frame step hands queued input to scripts.
#pragma once

#include <cstdint>

#include "qv_scriptEngine.h"

struct PlayerEvent;

// ListenerKind: which engine-wide list an object is added to.
enum : int32_t {
    LISTENER_KEY = 0,
    LISTENER_MOUSE = 1,
    LISTENER_STAGE = 2,
    LISTENER_SELECTION = 3,
    LISTENER_IME = 4,
};

// 1 added or already listed, 0 a bad kind or the list could not grow (no reference taken).
int qv_scriptAddListener(ScriptEngineContext* engine, ScriptObject* object, int32_t kind);
// 1 removed (its reference dropped), 0 not listed or a bad kind.
int qv_scriptRemoveListener(ScriptEngineContext* engine, ScriptObject* object, int32_t kind);
// 1 while the key is down; code 1 is the pointer button. Only the low 8 bits of a code count.
int qv_scriptKeyIsDown(ScriptEngineContext* engine, uint32_t keyCode);
// Key state and the call of kind 14, then the broadcast (declared for the player in
// swf_neighbours.h).
void qv_scriptHandleInputEvent(ScriptEngineContext* engine, PlayerEvent* event);
// Starts the matching handler of every listener of the event's list: 1, or 0 when an argument
// or a call could not be made (the listeners after it miss the event).
int qv_scriptBroadcastInputEvent(ScriptEngineContext* engine, PlayerEvent* event);
// Empties the five lists and frees their nodes (engine end; the objects go with the sweep).
void qv_scriptFreeListenerLists(ScriptEngineContext* engine);
