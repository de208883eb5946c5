// The frame step (swf_PlayFrame, declared with the player in swfPlayer.h) and its pacing.
#pragma once

#include <cstdint>

// The frame errors' texts (CP949), reported with their codes before play stops.
extern const char SWF_MSG_UPDATE_MOVIE_CLIP[];
extern const char SWF_MSG_TAG_PARSING[];
extern const char SWF_MSG_UNPLAYABLE[];
extern const char SWF_MSG_UNKNOWN[];
extern const char SWF_MSG_REMOVE_USELESS[];
extern const char SWF_MSG_SCRIPT[];
extern const char SWF_MSG_MAKE_RENDERING[];
extern const char SWF_MSG_BUTTON_ACTIONS[];
extern const char SWF_MSG_DRAW[];
extern const char SWF_MSG_FRAME_INFO[];

// The code and text a negative tag-parser result is reported with.
const char* swf_ParseErrorReport(int32_t result, int32_t* code);

// The delay the timer is armed with after a step that started at t0 and ended at now: the
// interval less the lateness of the start and the time spent, at least 1 ms.
uint32_t swf_NextDelay(uint32_t interval, uint32_t lastArmTick, uint32_t currentDelay, uint32_t t0,
                       uint32_t now);
