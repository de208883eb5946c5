// The host's side of the porting layer beyond what the engine's headers declare: the device-font
// and network functions, the timer callback that drives the engine, and the deferral of stage
// refreshes asked for while a frame step runs.
#pragma once

#include <SDL/SDL.h>

#include <cstdint>

#include "qv_httpHost.h"
#include "qv_portingServices.h"

// Status the network calls report when name resolution fails.
constexpr int32_t QVWA_NET_RESOLVE_FAILED = 245;
// Status written by the socket stubs: connection failed.
constexpr int32_t QVWA_NET_FAILED = 247;
// Interval of the host's own tick while the engine has not armed the timer (ms).
constexpr uint32_t HOST_IDLE_TICK_MS = 20;

// Device fonts.
int32_t qvwa_fontSelect(QvHostContext host, const char* name, int16_t size, uint32_t style,
                        uint32_t a, uint32_t b, uint32_t c);
void qvwa_fontRelease(QvHostContext host, int32_t fontId);
int32_t qvwa_fontMeasureText(QvHostContext host, const char* name, const uint16_t* text,
                             int32_t count, int32_t mode, int16_t limit, uint16_t* fit,
                             uint16_t* width, uint16_t* lineHeight);
int32_t qvwa_fontRenderText(QvHostContext host, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                            uintptr_t a4, uintptr_t a5, uintptr_t a6, uintptr_t a7, uintptr_t a8);
void qvwa_fontGetMetrics(QvHostContext host, int32_t* ascent, int32_t* descent);
struct TextDrawRecord;
int32_t qvwa_fontDrawText(QvHostContext host, const TextDrawRecord* record);

// Network: the engine's socket calls (qv_httpHost.h). This console has no sockets here: name
// resolution fails and every call writes a failure status into each of its out-arguments.
// The one-shot timer's callback (SDL timer thread).
Uint32 HostTimerCallback(Uint32 interval);
// Arms the host's own tick when nothing else has armed the timer, so that events are pumped and
// the overlay answers after the movie stops or when there is no engine.
void HostArmIdleTick();
// Whether the last arming came from the engine (read by tests).
int32_t HostTimerArmedByEngine();
// The interval of the last arming (ms; 0 when cancelled).
uint32_t HostTimerInterval();

// Runs an engine call that may step a frame; a refresh asked for meanwhile runs after it.
void HostBeginEngineCall();
void HostEndEngineCall();
// qvwi_refresh now, or after the running frame step.
void HostRequestRefresh();
