// Audio output: one event sound at a time, decoded from memory by the media library on a thread
// of its own and written to the OSS device in whole fragments; and the mixer's PCM volume.
//
// The thread plays the media library's own copy of the sound bytes, so the engine may free its
// definition at any time. When the sound ends by itself the thread pushes one SDL event of type
// AUDIO_END_EVENT carrying the generation of the sound in user.code; the pump stops the audio only
// when that generation is still the current one, so a late event never stops the next sound.
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_thread.h>

#include <atomic>
#include <cstdint>

#include "avcore.h"

constexpr uint8_t AUDIO_END_EVENT = 25;
constexpr const char* AUDIO_DSP_PATH = "/dev/sound/dsp";
constexpr const char* AUDIO_MIXER_PATH = "/dev/sound/mixer";
constexpr int32_t AUDIO_MAX_DECODE = 65535;
constexpr int32_t AUDIO_VOLUME_SELECTOR = 7;
constexpr int32_t AUDIO_VOLUME_UP = 3;
constexpr int32_t AUDIO_VOLUME_DOWN = 4;
constexpr int32_t AUDIO_VOLUME_STEP = 5;
constexpr int32_t AUDIO_VOLUME_MAX = 100;

struct AudioState {
    int32_t fragmentSize = 0;
    int32_t bufferBytes = 0;
    float bytesPerSecond = 0.0f;
    int32_t channels = 0;
    int32_t format = 0;
    int32_t device = -1;
    int32_t duration = 0;
    SDL_Thread* thread = nullptr;
    std::atomic<int32_t> done{0};
    stream_t* stream = nullptr;
    demuxer_t* demuxer = nullptr;
    demux_stream_t* audioStream = nullptr;
    sh_audio_t* decoder = nullptr;
    int32_t seekRequest = 0;
    float seekPosition = 0.0f;
    int32_t seekAbsolute = 0;
    int32_t seekTaken = 0;
    int32_t seeking = 0;
    int32_t firstWrite = 0;
    SDL_mutex* bufferMutex = nullptr;
    SDL_mutex* seekMutex = nullptr;
    std::atomic<int32_t> pause{0};
    std::atomic<int32_t> breakFlag{0};
    int32_t timeLength = 0;
    int32_t rate = -1;
    // Generation of the sound now loaded; carried by its end event. The flags shared with the
    // audio thread are atomic.
    std::atomic<int32_t> generation{0};
};

extern AudioState g_audio;

void SoundStart(const uint8_t* data, int32_t length);
void stop();
int32_t loadBuffer(const uint8_t* data, int32_t length, int32_t start);
int32_t SoundInit(int32_t rate, int32_t format, int32_t channels);
int AudioThread(void* unused);
void volChange(int32_t selector, int32_t value);
// Handles an end event from the pump: stops the audio unless the event is stale.
void AudioOnEndEvent(const SDL_Event& event);
// Forgets the device set-up (tests; the device must be closed).
void AudioResetState();
