// Device seam: the default operations (real devices, or emulated ones on a desktop) and the table a
// test may put in their place. See devseam.h.
#include "devseam.h"

#include "orvopath.h"

#include <SDL.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- The emulated dsp: OSS requests over SDL 1.2 audio ----

constexpr int32_t kFragSize = 4096;
constexpr int32_t kFragCount = 16;
// The queue holds kFragSize × kFragCount = 4096 × 16 = 65536 bytes, and GETOSPACE reports its free
// space in these fragments.
constexpr size_t kRingSize = static_cast<size_t>(kFragSize) * kFragCount;
constexpr int kDefaultRate = 8000; // an OSS device's set-up before any request
constexpr int kDefaultFormat = DEVSEAM_AFMT_U8;
// SNDCTL_DSP_SPEED clamps a requested rate into [kMinRate, kMaxRate] and writes the clamped rate
// back.
constexpr int kMaxRate = 192000;
constexpr int kMinRate = 1000;
constexpr uint16_t kSdlSamples = 1024;
constexpr int kFullVolume = 100;

// Shared state of the one emulated dsp: its set-up, the circular byte queue, and whether SDL or
// the clock drains it. The queue and set-up are read and written under lock, both by the writing
// thread and by SDL's callback thread.
struct DspEmu {
    std::mutex lock;
    int format = kDefaultFormat;
    int channels = 1;
    int rate = kDefaultRate;
    // Queued bytes sit at ring[(head + i) % kRingSize] for i < fill, so fill never exceeds
    // kRingSize.
    std::vector<uint8_t> ring = std::vector<uint8_t>(kRingSize);
    size_t head = 0; // index of the oldest queued byte
    size_t fill = 0; // queued bytes
    // Set when the set-up differs from what SDL was opened with, and the next write then reopens
    // SDL. It starts true, so the first write opens SDL.
    bool configChanged = true;
    bool sdlOpen = false;     // SDL plays the queue
    bool sdlInitHere = false; // this seam started SDL's audio subsystem
    // The byte the callback fills the output with before mixing: 0x80 is the unsigned 8-bit
    // midpoint, and 0x00 is used for the other formats.
    uint8_t silence = 0x80;
    std::chrono::steady_clock::time_point lastDrain = std::chrono::steady_clock::now();
    // The fraction of a byte left over from the last clock drain, carried forward so that frequent
    // polling loses no time.
    double drainCarry = 0.0;
};

DspEmu g_dsp;
std::mutex g_mixerLock;
// PCM volume in OSS form: left in the low byte and right in the next, each 0..100. It starts at
// 100 | 100 << 8 = 25700.
int g_mixerPcm = kFullVolume | (kFullVolume << 8);

// One byte per sample for the two 8-bit formats and two bytes for any other format.
int BytesPerSample(int format) {
    return (format == DEVSEAM_AFMT_U8 || format == DEVSEAM_AFMT_S8) ? 1 : 2;
}

// Any format not listed falls to 16-bit little-endian, the same format SETFMT substitutes for one
// it does not know.
Uint16 SdlFormat(int format) {
    switch (format) {
    case DEVSEAM_AFMT_U8:
        return AUDIO_U8;
    case DEVSEAM_AFMT_S8:
        return AUDIO_S8;
    case DEVSEAM_AFMT_S16_BE:
        return AUDIO_S16MSB;
    default:
        return AUDIO_S16LSB;
    }
}

// Scales the left channel's 0..100 to SDL's mixing volume; the right byte is not used. With
// SDL_MIX_MAXVOLUME at 128, a level of 50 gives 64.
int MixerVolumeSdl() {
    std::lock_guard<std::mutex> hold(g_mixerLock);
    const int left = g_mixerPcm & 0xFF;
    return (left > kFullVolume ? kFullVolume : left) * SDL_MIX_MAXVOLUME / kFullVolume;
}

// Drops n queued bytes (played).
void Consume(DspEmu& d, size_t n) {
    // Clamping means a drain longer than the queue simply empties it.
    if (n > d.fill) {
        n = d.fill;
    }
    d.head = (d.head + n) % kRingSize;
    d.fill -= n;
}

// Without an SDL device the queue drains at the sound's real rate, so a writer that waits for free
// space sees it come as it would on the console.
void DrainByClock(DspEmu& d) {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - d.lastDrain).count();
    d.lastDrain = now;
    // lastDrain moves even while SDL plays, so when SDL closes, the clock counts from then and not
    // over time SDL already played.
    if (d.sdlOpen) {
        return;
    }
    // The bytes the device would have played. For example, 0.01 s at 8000 Hz mono U8 is 80 bytes,
    // and at 44100 Hz stereo 16-bit it is 1764 bytes.
    d.drainCarry += seconds * d.rate * d.channels * BytesPerSample(d.format);
    const size_t whole = static_cast<size_t>(d.drainCarry);
    d.drainCarry -= static_cast<double>(whole);
    Consume(d, whole);
    // An empty queue drops the leftover fraction, so idle time is not banked for the next sound.
    if (d.fill == 0) {
        d.drainCarry = 0.0;
    }
}

// Runs on SDL's callback thread: it fills stream with silence, then mixes queued bytes in at the
// mixer volume, leaving silence wherever the queue runs short. The volume is read before
// g_dsp.lock is taken, so the two locks are not held together here.
void AudioCallback(void*, Uint8* stream, int len) {
    const int volume = MixerVolumeSdl();
    std::lock_guard<std::mutex> hold(g_dsp.lock);
    std::memset(stream, g_dsp.silence, static_cast<size_t>(len));
    size_t want = static_cast<size_t>(len);
    size_t at = 0;
    while (want > 0 && g_dsp.fill > 0) {
        // Copies in runs that stop at the ring's end. With head 65000, fill 2000 and len 4096, the
        // first run is 536 bytes; head then wraps to 0 and the second run is 1464 bytes.
        size_t chunk = kRingSize - g_dsp.head;
        if (chunk > g_dsp.fill) {
            chunk = g_dsp.fill;
        }
        if (chunk > want) {
            chunk = want;
        }
        SDL_MixAudio(stream + at, g_dsp.ring.data() + g_dsp.head, static_cast<Uint32>(chunk), volume);
        Consume(g_dsp, chunk);
        at += chunk;
        want -= chunk;
    }
}

void CloseSdl() {
    bool wasOpen = false;
    {
        std::lock_guard<std::mutex> hold(g_dsp.lock);
        wasOpen = g_dsp.sdlOpen;
        // Clearing sdlOpen under the lock hands draining back to the clock from this instant.
        g_dsp.sdlOpen = false;
        g_dsp.lastDrain = std::chrono::steady_clock::now();
    }
    // SDL_CloseAudio waits for the callback, which takes the lock: never call it holding the lock.
    if (wasOpen) {
        SDL_CloseAudio();
    }
}

// (Re)opens SDL audio for the current set-up; false leaves the queue draining by the clock.
void OpenSdlIfNeeded() {
    int format = 0;
    int channels = 0;
    int rate = 0;
    {
        std::lock_guard<std::mutex> hold(g_dsp.lock);
        if (!g_dsp.configChanged) {
            return;
        }
        // Cleared before the attempt, so a failed SDL open is not retried until the set-up changes
        // again; meanwhile the queue drains by the clock.
        g_dsp.configChanged = false;
        format = g_dsp.format;
        channels = g_dsp.channels;
        rate = g_dsp.rate;
    }
    // The old device is closed even if the new open fails, so sdlOpen stays false unless this call
    // succeeds.
    CloseSdl();
    // The audio subsystem is started only when nothing else has started it, and sdlInitHere lets
    // DefaultClose quit only what this seam started.
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return;
        }
        g_dsp.sdlInitHere = true;
    }
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = rate;
    want.format = SdlFormat(format);
    want.channels = static_cast<Uint8>(channels);
    want.samples = kSdlSamples;
    want.callback = AudioCallback;
    // A null "obtained" makes SDL convert to the device's own format for us.
    if (SDL_OpenAudio(&want, nullptr) != 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(g_dsp.lock);
        g_dsp.sdlOpen = true;
        g_dsp.silence = format == DEVSEAM_AFMT_U8 ? 0x80 : 0x00;
    }
    // SDL opens paused; unpausing starts the callbacks.
    SDL_PauseAudio(0);
}

int DspIoctl(unsigned long request, void* arg) {
    // RESET empties the queue but keeps the set-up, and it is the only dsp request that needs no
    // argument.
    if (request == DEVSEAM_SNDCTL_DSP_RESET) {
        std::lock_guard<std::mutex> hold(g_dsp.lock);
        g_dsp.head = 0;
        g_dsp.fill = 0;
        g_dsp.drainCarry = 0.0;
        return 0;
    }
    if (arg == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_dsp.lock);
    switch (request) {
    case DEVSEAM_SNDCTL_DSP_SPEED: {
        int* v = static_cast<int*>(arg);
        // For example, 500 becomes 1000 and 200000 becomes 192000.
        int rate = *v < kMinRate ? kMinRate : (*v > kMaxRate ? kMaxRate : *v);
        // configChanged is only raised here; only OpenSdlIfNeeded clears it, so a change made and
        // undone before the next write still reopens SDL.
        g_dsp.configChanged |= rate != g_dsp.rate;
        g_dsp.rate = rate;
        *v = rate;
        return 0;
    }
    case DEVSEAM_SNDCTL_DSP_SETFMT: {
        int* v = static_cast<int*>(arg);
        int format = *v;
        if (format != DEVSEAM_AFMT_U8 && format != DEVSEAM_AFMT_S8 && format != DEVSEAM_AFMT_S16_LE &&
            format != DEVSEAM_AFMT_S16_BE) {
            format = DEVSEAM_AFMT_S16_LE;
        }
        g_dsp.configChanged |= format != g_dsp.format;
        g_dsp.format = format;
        *v = format;
        return 0;
    }
    case DEVSEAM_SNDCTL_DSP_CHANNELS: {
        // The console's driver takes a stereo flag here: 0 mono, 1 stereo; 2 also means stereo.
        const int* v = static_cast<const int*>(arg);
        // Any non-zero flag means stereo, and unlike SPEED and SETFMT nothing is written back.
        const int channels = *v == 0 ? 1 : 2;
        g_dsp.configChanged |= channels != g_dsp.channels;
        g_dsp.channels = channels;
        return 0;
    }
    case DEVSEAM_SNDCTL_DSP_GETOSPACE: {
        // Drains by the clock first, so a caller polling for space sees it grow with time. For
        // example, fill 10000 leaves 55536 free bytes, which is 13 whole fragments.
        DrainByClock(g_dsp);
        DevSeamBufInfo* info = static_cast<DevSeamBufInfo*>(arg);
        const int32_t freeBytes = static_cast<int32_t>(kRingSize - g_dsp.fill);
        info->fragments = freeBytes / kFragSize;
        info->fragstotal = kFragCount;
        info->fragsize = kFragSize;
        info->bytes = freeBytes;
        return 0;
    }
    default:
        errno = EINVAL;
        return -1;
    }
}

ssize_t DspWrite(const void* buf, size_t count) {
    // Called before the lock is taken, because OpenSdlIfNeeded takes the lock itself and CloseSdl
    // must not run under it.
    OpenSdlIfNeeded();
    std::lock_guard<std::mutex> hold(g_dsp.lock);
    DrainByClock(g_dsp);
    const uint8_t* src = static_cast<const uint8_t*>(buf);
    size_t room = kRingSize - g_dsp.fill;
    // Takes only what fits: with fill 65000, a write of 1000 takes 536 bytes and returns 536,
    // without blocking.
    size_t n = count < room ? count : room;
    for (size_t i = 0; i < n; ++i) {
        g_dsp.ring[(g_dsp.head + g_dsp.fill + i) % kRingSize] = src[i];
    }
    g_dsp.fill += n;
    // Only a full queue with a non-empty write fails, with EAGAIN; a zero-byte write returns 0.
    if (n == 0 && count > 0) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<ssize_t>(n);
}

int MixerIoctl(unsigned long request, void* arg) {
    if (arg == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_mixerLock);
    int* v = static_cast<int*>(arg);
    if (request == DEVSEAM_SOUND_MIXER_WRITE_PCM) {
        int left = *v & 0xFF;
        int right = (*v >> 8) & 0xFF;
        // Each channel is clamped to 100 and the stored value is written back, so 150 on both
        // sides comes back as 25700.
        left = left > kFullVolume ? kFullVolume : left;
        right = right > kFullVolume ? kFullVolume : right;
        g_mixerPcm = left | (right << 8);
        *v = g_mixerPcm;
        return 0;
    }
    if (request == DEVSEAM_SOUND_MIXER_READ_PCM) {
        *v = g_mixerPcm;
        return 0;
    }
    errno = EINVAL;
    return -1;
}

// ---- The file-backed GPIO ----

int GpioFileIoctl(const std::string& file, unsigned long request, void* arg) {
    {
        // Every request is logged first, including requests that then fail.
        std::ofstream log(file + ".log", std::ios::app);
        log << "ioctl " << request << "\n";
    }
    if (arg == nullptr) {
        // Request 2 is the only request that succeeds without an argument.
        if (request == DEVSEAM_GPIO_REQUEST_2) {
            return 0;
        }
        errno = EFAULT;
        return -1;
    }
    // The file is reread at each request, and the first line whose number before '=' equals the
    // request wins. With base 0, both numbers may be decimal, 0x hex or leading-0 octal. Lines
    // without '=' are skipped.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        char* end = nullptr;
        const unsigned long req = std::strtoul(line.substr(0, eq).c_str(), &end, 0);
        if (req != request) {
            continue;
        }
        const long value = std::strtol(line.c_str() + eq + 1, &end, 0);
        *static_cast<int*>(arg) = static_cast<int>(value);
        return 0;
    }
    errno = EINVAL;
    return -1;
}

// ---- The default operations ----

enum class Kind { Dsp, Mixer, GpioFile };

// Copied out of g_handles, so dispatch runs without g_handlesLock held.
struct Emulated {
    Kind kind;
    std::string file; // GpioFile: the answer file
};

std::mutex g_handlesLock;
// Maps a descriptor to its emulated device; descriptors not in this map belong to real devices and
// go straight to the system.
std::map<int, Emulated> g_handles;
bool g_dspOpen = false;

// A /dev/null descriptor gives each emulated device a real number that the program's own opens
// cannot reuse.
int OpenPlaceholder() {
    return ::open("/dev/null", O_RDWR | O_CLOEXEC);
}

int DefaultOpen(void*, const char* path, int flags) {
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    // The mapped path decides whether a real device is there, while the unmapped console path
    // decides which device to emulate.
    const std::string mapped = OrvoPath(path);
    struct stat st;
    const bool exists = ::stat(mapped.c_str(), &st) == 0;
    // A real character device is not entered in g_handles, so every later call on it goes to the
    // system.
    if (exists && S_ISCHR(st.st_mode)) {
        return ::open(mapped.c_str(), flags | O_CLOEXEC);
    }
    Emulated e{Kind::Dsp, std::string()};
    if (std::strcmp(path, DEVSEAM_DSP_PATH) == 0) {
        e.kind = Kind::Dsp;
    } else if (std::strcmp(path, DEVSEAM_MIXER_PATH) == 0) {
        e.kind = Kind::Mixer;
    } else if (std::strcmp(path, DEVSEAM_GPIO_PATH) == 0 && exists && S_ISREG(st.st_mode)) {
        e.kind = Kind::GpioFile;
        e.file = mapped;
    } else {
        errno = ENOENT;
        return -1;
    }
    // The lock is held through the EBUSY check, the placeholder open and the insert, so two dsp
    // opens cannot both succeed.
    std::lock_guard<std::mutex> hold(g_handlesLock);
    if (e.kind == Kind::Dsp) {
        if (g_dspOpen) {
            errno = EBUSY;
            return -1;
        }
    }
    const int fd = OpenPlaceholder();
    if (fd < 0) {
        return -1;
    }
    if (e.kind == Kind::Dsp) {
        g_dspOpen = true;
        // Each open restarts the dsp at the OSS defaults with an empty queue and configChanged
        // set, so the first write opens SDL afresh. g_dsp.lock is taken inside g_handlesLock.
        std::lock_guard<std::mutex> dsp(g_dsp.lock);
        g_dsp.format = kDefaultFormat;
        g_dsp.channels = 1;
        g_dsp.rate = kDefaultRate;
        g_dsp.head = 0;
        g_dsp.fill = 0;
        g_dsp.configChanged = true;
        g_dsp.lastDrain = std::chrono::steady_clock::now();
        g_dsp.drainCarry = 0.0;
    }
    g_handles[fd] = e;
    return fd;
}

bool FindEmulated(int fd, Emulated* out) {
    std::lock_guard<std::mutex> hold(g_handlesLock);
    auto it = g_handles.find(fd);
    if (it == g_handles.end()) {
        return false;
    }
    *out = it->second;
    return true;
}

int DefaultClose(void*, int fd) {
    Emulated e{Kind::Dsp, std::string()};
    // SDL is closed before g_handlesLock is taken, because CloseSdl waits for the callback.
    if (FindEmulated(fd, &e)) {
        if (e.kind == Kind::Dsp) {
            CloseSdl();
            if (g_dsp.sdlInitHere) {
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                g_dsp.sdlInitHere = false;
            }
        }
        std::lock_guard<std::mutex> hold(g_handlesLock);
        if (e.kind == Kind::Dsp) {
            g_dspOpen = false;
        }
        g_handles.erase(fd);
    }
    // The descriptor is closed in every case, whether it is a real device or a placeholder.
    return ::close(fd);
}

int DefaultIoctl(void*, int fd, unsigned long request, void* arg) {
    Emulated e{Kind::Dsp, std::string()};
    if (!FindEmulated(fd, &e)) {
        return ::ioctl(fd, request, arg);
    }
    switch (e.kind) {
    case Kind::Dsp:
        return DspIoctl(request, arg);
    case Kind::Mixer:
        return MixerIoctl(request, arg);
    case Kind::GpioFile:
        return GpioFileIoctl(e.file, request, arg);
    }
    errno = EINVAL;
    return -1;
}

ssize_t DefaultWrite(void*, int fd, const void* buf, size_t count) {
    Emulated e{Kind::Dsp, std::string()};
    if (!FindEmulated(fd, &e)) {
        return ::write(fd, buf, count);
    }
    if (e.kind == Kind::Dsp) {
        return DspWrite(buf, count);
    }
    errno = EINVAL;
    return -1;
}

const DevSeamOps kDefaultOps = {DefaultOpen, DefaultClose, DefaultIoctl, DefaultWrite};

std::mutex g_opsLock;
const DevSeamOps* g_ops = &kDefaultOps;
void* g_user = nullptr;

// Copies the table and user word under the lock, so the slot then runs without g_opsLock held.
void CurrentOps(const DevSeamOps** ops, void** user) {
    std::lock_guard<std::mutex> hold(g_opsLock);
    *ops = g_ops;
    *user = g_user;
}

} // namespace

extern "C" int DevSeam_Open(const char* path, int flags) {
    const DevSeamOps* ops = nullptr;
    void* user = nullptr;
    CurrentOps(&ops, &user);
    return ops->open(user, path, flags);
}

extern "C" int DevSeam_Close(int fd) {
    const DevSeamOps* ops = nullptr;
    void* user = nullptr;
    CurrentOps(&ops, &user);
    return ops->close(user, fd);
}

extern "C" int DevSeam_Ioctl(int fd, unsigned long request, void* arg) {
    const DevSeamOps* ops = nullptr;
    void* user = nullptr;
    CurrentOps(&ops, &user);
    return ops->ioctl(user, fd, request, arg);
}

extern "C" ssize_t DevSeam_Write(int fd, const void* buf, size_t count) {
    const DevSeamOps* ops = nullptr;
    void* user = nullptr;
    CurrentOps(&ops, &user);
    return ops->write(user, fd, buf, count);
}

extern "C" void DevSeam_SetOps(const DevSeamOps* ops, void* user) {
    std::lock_guard<std::mutex> hold(g_opsLock);
    // Null restores the defaults and drops the user word along with the table.
    g_ops = ops != nullptr ? ops : &kDefaultOps;
    g_user = ops != nullptr ? user : nullptr;
}
