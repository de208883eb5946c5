// Audio output over the media library (libavcore) and the OSS device (through the device seam).
#include "audio_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devseam.h"
#include "overlay_ui.h"

// Shared by the functions below and AudioThread. The device stays open between sounds, so
// SoundInit can skip reopening it when the rate, format and channels have not changed.
AudioState g_audio;

namespace {

// SoundInit counts these formats as one byte per sample. It counts any other format as two.
constexpr int32_t kOneByteFormats[] = {DEVSEAM_AFMT_U8, DEVSEAM_AFMT_S8};
// The thread sleeps this long when the device has no whole fragment free, and between polls while
// the device drains after end of stream.
constexpr useconds_t kFullSleepUs = 10000;
// SoundStart stops a sound whose decoder reports exactly this output and input byte rate pair,
// instead of starting the thread.
constexpr int32_t kRefusedOutBps = 88200;
constexpr int32_t kRefusedInBps = 16000;
constexpr int32_t kStereo = 2;
// The mixer level puts the same volume in the low byte and in the next byte. For example, 50 gives
// 50 | (50 << 8) = 12850.
constexpr int32_t kMixerShift = 8;

bool OneBytePerSample(int32_t format) {
    for (int32_t f : kOneByteFormats) {
        if (f == format) return true;
    }
    return false;
}

// Free bytes of the device as the thread counts them (halved for one channel; less than one
// fragment counts as none).
int32_t DeviceFree() {
    DevSeamBufInfo info{};
    int32_t free = 0;
    if (DevSeam_Ioctl(g_audio.device, DEVSEAM_SNDCTL_DSP_GETOSPACE, &info) == 0) {
        // For example, 3 free fragments of 4096 bytes give 12288, which becomes 6144 for one
        // channel. If the ioctl fails, free stays 0.
        free = info.fragments * info.fragsize;
    }
    if (g_audio.channels == 1) free /= 2;
    // A zero or unset fragmentSize also yields 0, so the thread sleeps instead of writing.
    if (free < g_audio.fragmentSize || g_audio.fragmentSize <= 0) free = 0;
    return free;
}

// Writes `amount` bytes from the start of the decoder buffer (whole fragments unless `tail`) and
// shifts the rest down. Under the buffer mutex.
void WriteFromBuffer(int32_t amount, bool tail) {
    sh_audio_t* sh = g_audio.decoder;
    SDL_mutexP(g_audio.bufferMutex);
    int32_t bytes = amount;
    // Rounds down to whole fragments. For example, an amount of 10000 with 4096-byte fragments
    // writes 8192. Tail writes pass the amount unrounded.
    if (!tail && g_audio.fragmentSize > 0) bytes = (amount / g_audio.fragmentSize) * g_audio.fragmentSize;
    if (bytes > sh->a_buffer_len) bytes = sh->a_buffer_len;
    if (bytes <= 0) {
        std::printf("PlaySound len = 0\n");
    } else {
        ssize_t written = DevSeam_Write(g_audio.device, sh->a_buffer, static_cast<size_t>(bytes));
        if (written > 0) {
            int32_t w = static_cast<int32_t>(written);
            // Only the bytes the device accepted are removed. After a short write, the rest stays
            // at the front of the buffer for the next call.
            std::memmove(sh->a_buffer, sh->a_buffer + w, static_cast<size_t>(sh->a_buffer_len - w));
            sh->a_buffer_len -= w;
            // Advances played_time by the seconds of audio written, w / o_bps.
            if (sh->o_bps > 0) sh->played_time += static_cast<float>(w) / static_cast<float>(sh->o_bps);
        }
    }
    SDL_mutexV(g_audio.bufferMutex);
}

void DeviceReset() {
    // Discards the samples the device still has queued, so playback stops at once. Does nothing
    // when no device is open.
    if (g_audio.device >= 0) DevSeam_Ioctl(g_audio.device, DEVSEAM_SNDCTL_DSP_RESET, nullptr);
}

}  // namespace

void SoundStart(const uint8_t* data, int32_t length) {
    g_audio.thread = nullptr;
    g_audio.done = 0;
    g_audio.stream = nullptr;
    g_audio.demuxer = nullptr;
    g_audio.audioStream = nullptr;
    g_audio.decoder = nullptr;
    g_audio.seekRequest = 0;
    g_audio.seekPosition = 0.0f;
    g_audio.seekAbsolute = 0;
    g_audio.seekTaken = 0;
    g_audio.seeking = 0;
    g_audio.firstWrite = 0;
    g_audio.pause = 0;
    g_audio.breakFlag = 0;
    g_audio.timeLength = 0;
    // The mutexes are created once and reused by every later sound.
    if (g_audio.seekMutex == nullptr) g_audio.seekMutex = SDL_CreateMutex();
    if (g_audio.bufferMutex == nullptr) g_audio.bufferMutex = SDL_CreateMutex();
    // Bumped before loading, so an end event still pending from the previous sound no longer
    // matches and AudioOnEndEvent ignores it.
    g_audio.generation.fetch_add(1);
    if (loadBuffer(data, length, 0) == -1) {
        std::printf("loadBuffer failed \n");
        return;
    }
    // Duration is at least 1, even when the demuxer reports no length.
    g_audio.duration = g_audio.timeLength == 0 ? 1 : g_audio.timeLength;
    // A codec or SoundInit failure leaves decoder null with loadBuffer returning 0, so no thread
    // is started.
    if (g_audio.decoder == nullptr) return;
    if (g_audio.decoder->o_bps == kRefusedOutBps && g_audio.decoder->i_bps == kRefusedInBps) {
        std::printf("return, o_bps is 88200 & i_bps is 16000 \n");
        stop();
        return;
    }
    // The thread starts only after set-up is complete. It reads decoder and audioStream once at
    // its start.
    g_audio.thread = SDL_CreateThread(AudioThread, nullptr);
}

void stop() {
    std::printf("stop();\n");
    // breakFlag is set first so the thread's loops exit. The join then has to finish before the
    // decoder, stream and demuxer the thread uses are freed below.
    g_audio.breakFlag = 1;
    if (g_audio.thread != nullptr) {
        SDL_WaitThread(g_audio.thread, nullptr);
        g_audio.thread = nullptr;
        DeviceReset();
    }
    if (g_audio.decoder != nullptr) {
        uninit_audio(g_audio.decoder);
        g_audio.decoder = nullptr;
    }
    if (g_audio.stream != nullptr) {
        free_stream(g_audio.stream);
        g_audio.stream = nullptr;
    }
    if (g_audio.demuxer != nullptr) {
        free_demuxer(g_audio.demuxer);
        g_audio.demuxer = nullptr;
        g_audio.audioStream = nullptr;
    }
    // Clears pause so the next thread does not spin in its pause wait.
    g_audio.pause = 0;
}

int32_t loadBuffer(const uint8_t* data, int32_t length, int32_t start) {
    // Any previous sound is stopped, and its thread joined, before its stream is replaced.
    if (g_audio.stream != nullptr || g_audio.demuxer != nullptr) stop();
    // The stream copies the bytes: the thread never reads the engine's heap.
    g_audio.stream = new_memory_stream(data, length);
    if (g_audio.stream == nullptr) {
        std::printf("open stream Buffer failed...\n");
        return -1;
    }
    g_audio.demuxer = demux_open(g_audio.stream, 0, -1, -1, -1, nullptr);
    if (g_audio.demuxer == nullptr) {
        std::printf("demux open failed...\n");
        free_stream(g_audio.stream);
        g_audio.stream = nullptr;
        return -1;
    }
    g_audio.audioStream = g_audio.demuxer->audio;
    g_audio.decoder = g_audio.audioStream != nullptr ? g_audio.audioStream->sh : nullptr;
    // With no audio stream this returns -1 but leaves stream and demuxer set. The next loadBuffer
    // or stop frees them.
    if (g_audio.decoder == nullptr) {
        std::printf("no stream found...\n");
        if (g_audio.audioStream != nullptr) {
            ds_free_packs(g_audio.audioStream);
            g_audio.audioStream->id = -2;
            g_audio.audioStream->sh = nullptr;
        }
        return -1;
    }
    // On codec or device failure, decoder is set to null but the function still returns 0. Callers
    // detect the failure through the null decoder.
    if (!init_audio(g_audio.decoder)) {
        std::printf("audio codec initialize failed\n");
        g_audio.decoder = nullptr;
    } else if (SoundInit(g_audio.decoder->samplerate, g_audio.decoder->sample_format,
                         g_audio.decoder->channels) != 1) {
        std::printf("sound initialize failed...\n");
        uninit_audio(g_audio.decoder);
        g_audio.decoder = nullptr;
    }
    if (g_audio.decoder != nullptr) g_audio.decoder->played_time = 0.0f;
    g_audio.timeLength = demuxer_get_time_length(g_audio.demuxer);
    // The seek is recorded with seekTaken 0, so AudioThread performs it again on its first pass.
    // seekRequest is cleared at the thread's first write.
    if (start > 0) {
        SDL_mutexP(g_audio.seekMutex);
        g_audio.seekRequest = 1;
        g_audio.seekPosition = static_cast<float>(start);
        g_audio.seekAbsolute = 1;
        g_audio.seekTaken = 0;
        SDL_mutexV(g_audio.seekMutex);
        if (demux_seek(g_audio.demuxer, static_cast<float>(start), AVCORE_SEEK_ABSOLUTE) &&
            g_audio.decoder != nullptr) {
            DeviceReset();
        }
    }
    // Clears the breakFlag that stop set, so the new thread does not quit at once.
    g_audio.breakFlag = 0;
    g_audio.done = 0;
    g_audio.thread = nullptr;
    return 0;
}

int32_t SoundInit(int32_t rate, int32_t format, int32_t channels) {
    // Returns 1 on success or when nothing changed. On failure it returns 0 with the device closed
    // and rate -1, so the next call cannot match the cached values and tries again.
    if (rate == g_audio.rate && format == g_audio.format && channels == g_audio.channels) {
        std::printf("SoundInit return 1\n");
        return 1;
    }
    g_audio.rate = rate;
    g_audio.format = format;
    g_audio.channels = channels;
    if (g_audio.device >= 0) {
        DeviceReset();
        DevSeam_Close(g_audio.device);
        g_audio.device = -1;
    }
    // A rate of -1 only closes the device, yet still reports success.
    if (rate == -1) {
        std::printf("SoundInit soundRate == -1\n");
        return 1;
    }
    errno = 0;
    g_audio.device = DevSeam_Open(AUDIO_DSP_PATH, O_WRONLY);
    if (g_audio.device < 0) {
        std::printf("error open sound device : %d\n", errno);
        g_audio.device = -1;
        g_audio.rate = -1;
        return 0;
    }
    int fmt = format;
    // The stereo flag is 1 only for exactly two channels.
    int stereo = channels == kStereo ? 1 : 0;
    int speed = rate;
    if (DevSeam_Ioctl(g_audio.device, DEVSEAM_SNDCTL_DSP_SETFMT, &fmt) != 0 ||
        DevSeam_Ioctl(g_audio.device, DEVSEAM_SNDCTL_DSP_CHANNELS, &stereo) != 0 ||
        DevSeam_Ioctl(g_audio.device, DEVSEAM_SNDCTL_DSP_SPEED, &speed) != 0) {
        std::printf("DSP setting failed...\n");
        DevSeam_Close(g_audio.device);
        g_audio.device = -1;
        g_audio.rate = -1;
        return 0;
    }
    g_audio.format = fmt;
    DevSeamBufInfo info{};
    if (DevSeam_Ioctl(g_audio.device, DEVSEAM_SNDCTL_DSP_GETOSPACE, &info) != 0) {
        std::printf("Not support SNDCTL_DSP_GETOSPACE ioctl cmd ...\n");
        DevSeam_Close(g_audio.device);
        g_audio.device = -1;
        g_audio.rate = -1;
        return 0;
    }
    // DeviceFree uses the fragment size, and the drain wait uses the total size.
    g_audio.fragmentSize = info.fragsize;
    g_audio.bufferBytes = info.bytes;
    // For example, 44100 Hz stereo with a two-byte format gives 2 * 44100 * 2 = 176400 bytes per
    // second.
    float bps = static_cast<float>(channels) * static_cast<float>(rate);
    if (!OneBytePerSample(format)) bps *= 2.0f;
    g_audio.bytesPerSecond = bps;
    return 1;
}

int AudioThread(void*) {
    sh_audio_t* sh = g_audio.decoder;
    demux_stream_t* ds = g_audio.audioStream;
    // The generation is captured at start, so the end event names the sound this thread played
    // even if a new sound is loaded meanwhile.
    int32_t generation = g_audio.generation;
    sh->played_time = 0.0f;
    for (;;) {
        if (g_audio.breakFlag) {
            std::printf("audio thread quit: break_signal\n");
            break;
        }
        while (g_audio.pause && !g_audio.breakFlag) usleep(0);
        // The seek fields are read and taken under seekMutex, the same lock loadBuffer holds while
        // writing them.
        SDL_mutexP(g_audio.seekMutex);
        if (g_audio.seekRequest && !g_audio.seekTaken) {
            g_audio.seekTaken = 1;
            g_audio.seeking = 1;
            g_audio.firstWrite = 0;
            if (demux_seek(g_audio.demuxer, g_audio.seekPosition, g_audio.seekAbsolute)) DeviceReset();
            g_audio.seeking = 0;
        }
        SDL_mutexV(g_audio.seekMutex);
        int32_t free = DeviceFree();
        if (free == 0) {
            usleep(kFullSleepUs);
            continue;
        }
        // At end of stream, the thread flushes the tail and then polls until no bytes remain
        // queued, queued being bufferBytes minus the free bytes. For example, 16384 - 16384 = 0
        // ends the loop.
        if (ds->eof) {
            // The tail shorter than one fragment goes out before the drain wait.
            if (sh->a_buffer_len > 0) WriteFromBuffer(sh->a_buffer_len, true);
            DevSeamBufInfo info{};
            int32_t nowFree = 0;
            if (DevSeam_Ioctl(g_audio.device, DEVSEAM_SNDCTL_DSP_GETOSPACE, &info) == 0) nowFree = info.bytes;
            int32_t queued = g_audio.bufferBytes - nowFree;
            if (g_audio.channels == 1) queued /= 2;
            if (g_audio.bytesPerSecond <= 0.0f || static_cast<float>(queued) / g_audio.bytesPerSecond <= 0.0f) break;
            usleep(kFullSleepUs);
            continue;
        }
        // Caps the decode target at AUDIO_MAX_DECODE and at the decoder buffer's capacity.
        if (free > AUDIO_MAX_DECODE) free = AUDIO_MAX_DECODE;
        if (free > sh->a_buffer_size) free = sh->a_buffer_size;
        bool ended = false;
        while (sh->a_buffer_len < free && !ds->eof) {
            if (g_audio.breakFlag) {
                ended = true;
                break;
            }
            // Asks for the bytes still missing, with the free space left in the buffer as the
            // limit.
            int n = decode_audio(sh, sh->a_buffer + sh->a_buffer_len, free - sh->a_buffer_len,
                                 sh->a_buffer_size - sh->a_buffer_len);
            // A result of zero or less ends playback. What was already decoded is flushed below
            // unless a stop is in progress.
            if (n <= 0) {
                ended = true;
                break;
            }
            sh->a_buffer_len += n;
        }
        if (ended) {
            if (!g_audio.breakFlag && sh->a_buffer_len > 0) WriteFromBuffer(sh->a_buffer_len, true);
            break;
        }
        // WriteFromBuffer rounds this down to whole fragments. Less than one fragment stays
        // buffered until more is decoded or the stream ends.
        int32_t amount = sh->a_buffer_len >= free ? free : sh->a_buffer_len;
        if (!g_audio.firstWrite) {
            SDL_mutexP(g_audio.seekMutex);
            // The first write marks the seek finished and clears seekRequest under the lock.
            g_audio.firstWrite = 1;
            g_audio.seekRequest = 0;
            SDL_mutexV(g_audio.seekMutex);
        }
        WriteFromBuffer(amount, false);
    }
    std::printf("audio thread quit: audio decode done or error\n");
    g_audio.done = 1;
    // No event is pushed when stop ended the thread: stop is already cleaning up, and it joins
    // this thread.
    if (!g_audio.breakFlag) {
        SDL_Event ev{};
        ev.type = AUDIO_END_EVENT;
        ev.user.code = generation;
        SDL_PushEvent(&ev);
    }
    return 0;
}

void volChange(int32_t selector, int32_t value) {
    // Other selectors are ignored. UP and DOWN step by AUDIO_VOLUME_STEP, and any other value is
    // taken as an absolute level. The result is clamped to 0..AUDIO_VOLUME_MAX, so 98 stepped up
    // gives 100.
    if (selector != AUDIO_VOLUME_SELECTOR) return;
    int32_t vol = g_overlay.volume;
    if (value == AUDIO_VOLUME_UP) {
        vol += AUDIO_VOLUME_STEP;
    } else if (value == AUDIO_VOLUME_DOWN) {
        vol -= AUDIO_VOLUME_STEP;
    } else {
        vol = value;
    }
    if (vol < 0) vol = 0;
    if (vol > AUDIO_VOLUME_MAX) vol = AUDIO_VOLUME_MAX;
    g_overlay.volume = vol;
    // The mixer is opened and closed on each call. If the open fails, only g_overlay.volume
    // changes.
    int fd = DevSeam_Open(AUDIO_MIXER_PATH, O_RDONLY);
    std::printf("volChange() fd=0x%x, vol=%d\n", static_cast<unsigned>(fd), vol);
    if (fd >= 0) {
        int level = vol | (vol << kMixerShift);
        DevSeam_Ioctl(fd, DEVSEAM_SOUND_MIXER_WRITE_PCM, &level);
        DevSeam_Close(fd);
    }
}

void AudioOnEndEvent(const SDL_Event& event) {
    // A stale event carries an older generation and is dropped.
    if (event.user.code != g_audio.generation) return;
    stop();
}

void AudioResetState() {
    // Setting rate to -1 makes the next SoundInit unable to match the cached values, so it opens
    // the device again.
    g_audio.rate = -1;
    g_audio.format = 0;
    g_audio.channels = 0;
    g_audio.device = -1;
}
