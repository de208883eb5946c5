// Movie-clip timelines: advance a sprite actor by one frame, go to a frame (replaying from
// the start when going back), and run another frame's actions without moving.
//
// Every loop is bounded by the clip's frame count: a target at or past it ends at the last
// frame instead of wrapping for ever.
#pragma once

#include <cstdint>

struct ActorsPool;
struct Actor;

// 0, or a negative code of the tag parser, or -11.
int32_t qv_resMovieClipAdvance(ActorsPool* pool, Actor* sprite, int32_t sendEvents);
// Goes to frame index n (0-based). 0, or a negative code.
int32_t qv_resMovieClipGotoFrame(ActorsPool* pool, Actor* sprite, uint32_t n);
// Runs the DoAction tags of frame index n and puts the clip back. 0; -11 without a definition;
// or a negative code of an advance.
int32_t qv_resMovieClipCallFrame(ActorsPool* pool, Actor* sprite, uint32_t n);
