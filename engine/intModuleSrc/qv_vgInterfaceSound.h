// Sound services of the VG interface: the operations behind the Sound class.
#pragma once

#include <cstdint>

struct VgI;
struct ScriptObject;

// Sound.setTransform's four channel weights.
struct SoundTransform {
    uint16_t ll;
    uint16_t lr;
    uint16_t rr;
    uint16_t rl;
};

// 1, or 0 when the name is not an exported sound of the current movie.
int32_t qv_vgiAttachSound(VgI* vgi, ScriptObject* sound, const char* name);
// 1, or 0 when the URL cannot be resolved or no request can be built.
int32_t qv_vgiLoadSound(VgI* vgi, ScriptObject* sound, const char* url, uint8_t streaming);
// Offset in whole seconds; a loop count of 50 plays once. 1, or 0 when no attached sound is found.
int32_t qv_vgiSoundStart(VgI* vgi, ScriptObject* sound, uint32_t seconds, uint16_t loops);
// A null name stops every sound. 1, or 0 when a named sound is not exported.
int32_t qv_vgiSoundStop(VgI* vgi, ScriptObject* sound, const char* name);
int32_t qv_vgiSetVolume(VgI* vgi, ScriptObject* sound, int32_t volume);
int32_t qv_vgiGetVolume(VgI* vgi, ScriptObject* sound);
int32_t qv_vgiSetPan(VgI* vgi, int32_t pan);
int32_t qv_vgiGetPan(VgI* vgi);
int32_t qv_vgiSetSoundTransform(VgI* vgi, const SoundTransform* transform);
// -1 when the sound has no load request.
int32_t qv_vgiSoundBytesLoaded(VgI* vgi, ScriptObject* sound);
int32_t qv_vgiSoundBytesTotal(VgI* vgi, ScriptObject* sound);
int32_t qv_vgiSoundDuration(VgI* vgi, ScriptObject* sound);
int32_t qv_vgiSoundPosition(VgI* vgi, ScriptObject* sound);

// The attached-sound halves of start and stop.
int32_t qv_vgiPlayAttachedSound(VgI* vgi, ScriptObject* sound, uint32_t seconds, uint16_t loops);
int32_t qv_vgiStopNamedSound(VgI* vgi, const char* name);
