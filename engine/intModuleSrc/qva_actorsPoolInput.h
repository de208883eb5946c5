// Buttons, pointer input, drag and keyboard focus of the actors pool.
//
// Each queued input event reaches the display list through qva_actorsPoolHandleInput: the
// pointer is taken into stage coordinates, a drag follows it, sprites and the root get their
// clip events, then qv_actorPoolLoadEventButtonActions tracks buttons, button-like sprites and
// edit texts from the topmost actor down (state changes, condition actions, handler kinds,
// state children, sounds, pointer capture, drop target, pointer shape).
//
// The keyboard focus (qva_actorsPoolFocus.cpp) is one actor
// of the list; host focus commands walk a tab order built from the display list.
#pragma once

#include <cstdint>

#include "qva_actorsPool.h"

struct ScriptEngineContext;

// Button-state transitions: old state x 4 + new state gives an index 0..9 (0 = none).
constexpr uint32_t QVA_TRANSITION_COUNT = 10;
constexpr uint32_t QVA_TRANSITION_INDEX[16] = {0, 1, 0, 8, 2, 0, 0, 3, 7, 0, 0, 5, 9, 4, 6, 0};
// Per transition: the DefineButton2 condition bit, the handler kind, the sprite clip-event flag.
constexpr uint32_t QVA_TRANSITION_CONDITION[QVA_TRANSITION_COUNT] = {0,    0x1,  0x2,  0x4,  0x8,
                                                                     0x20, 0x10, 0x40, 0x80, 0x100};
constexpr int32_t QVA_TRANSITION_KIND[QVA_TRANSITION_COUNT] = {
    QVA_KIND_NONE,          QVA_KIND_ON_ROLL_OVER, QVA_KIND_ON_ROLL_OUT,   QVA_KIND_ON_PRESS,
    QVA_KIND_ON_RELEASE,    QVA_KIND_ON_DRAG_OVER, QVA_KIND_ON_DRAG_OUT,   QVA_KIND_ON_RELEASE_OUTSIDE,
    QVA_KIND_ON_DRAG_OVER,  QVA_KIND_ON_DRAG_OUT};
constexpr uint32_t QVA_TRANSITION_SPRITE_FLAG[QVA_TRANSITION_COUNT] = {
    0, QVA_CLIP_ROLL_OVER, QVA_CLIP_ROLL_OUT, QVA_CLIP_PRESS, QVA_CLIP_RELEASE, QVA_CLIP_DRAG_OVER,
    QVA_CLIP_DRAG_OUT, QVA_CLIP_RELEASE_OUTSIDE, QVA_CLIP_DRAG_OVER, QVA_CLIP_DRAG_OUT};

// What one event's button tracking carries from actor to actor (on the tracking's stack; the
// keyAction word of every ClipEventContext points at it).
struct InputTrack {
    Actor* keyTimeline;     // the clip of a matched key action
    uint8_t keyActionFound;
    uint16_t keyLength;
    uint8_t pressTaken;     // an actor took the press: actors below go to state 0
    uint8_t capturedAtStart;
    uint8_t trackByHitTest;
    uint8_t capturedHit;    // from the capture check
    uint32_t capturedState;
    uint32_t keyPosition;
    uint8_t keySlot;
};

// Per-kind trackers: the number of entries run, or a negative failure.
int32_t qva_actorsPoolButtonEvent(Actor* button, ActorsPool* pool, PlayerEvent* event, InputTrack* track);
int32_t qva_actorsPoolSpriteEvent(Actor* sprite, ActorsPool* pool, PlayerEvent* event, InputTrack* track);
int32_t qva_actorsPoolEditTextEvent(Actor* field, ActorsPool* pool, PlayerEvent* event, InputTrack* track);
// Sends the captured actor back to state 0 with the transition that makes. 0, or negative.
int32_t qva_actorsPoolLeaveCapture(Actor* actor, ActorsPool* pool, PlayerEvent* event, InputTrack* track);
// 0 capture ends; 1 capture kept with *hit and *state set; another non-zero hit value: kept,
// outputs 0.
int32_t qva_actorsPoolCaptureCheck(Actor* actor, ActorsPool* pool, PlayerEvent* event, uint8_t* hit,
                                   uint32_t* state);
// The actor's hit at the event point, or 0 when a button-like actor above it is hit.
int32_t qva_actorsPoolHitUnoccluded(Actor* actor, ActorsPool* pool, PlayerEvent* event);
// Switches a button's state children from `oldState` to its current buttonState. 0 or -11.
int32_t qva_actorsPoolSetButtonState(ActorsPool* pool, Actor* button, uint32_t oldState);
// Moves the dragged clip (or the root) by a stage delta in pixels; may clamp the pointer. 1 moved,
// 0 not (the drag ended or the preparation failed).
int32_t qva_actorsPoolDragMove(ActorsPool* pool, int32_t dx, int32_t dy);

// Keyboard focus (qva_actorsPoolFocus.cpp). The focus chain head, or null.
Actor* qva_actorsPoolBuildFocusChain(ActorsPool* pool);
// Frames the focused button or sprite when the focus came from a key or command (the drawing
// pass calls it last).
void qva_actorsPoolDrawingDrawFocusRect(ActorsPool* pool);

// ---- neighbours ----
// The OR of the button-handler presence bits of the clip's object along its prototype chain.
uint32_t qv_scriptClipHandlerBits(ScriptEngineContext* engine, Actor* clip);
