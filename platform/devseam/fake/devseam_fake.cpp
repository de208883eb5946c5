// The recording device stand-in: see devseam_fake.h.
#include "devseam_fake.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int32_t kFragSize = 4096;
constexpr int32_t kFragCount = 16;

// Writes the request as lower-case hex with a 0x prefix, the form the transcript uses.
std::string Hex(unsigned long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", v);
    return buf;
}

// For these set-up requests the int argument is recorded in the transcript, and without a scripted
// answer they succeed and leave it unchanged.
bool ValueRequest(unsigned long request) {
    return request == DEVSEAM_SNDCTL_DSP_SPEED || request == DEVSEAM_SNDCTL_DSP_SETFMT ||
           request == DEVSEAM_SNDCTL_DSP_CHANNELS || request == DEVSEAM_SOUND_MIXER_WRITE_PCM;
}

} // namespace

// Installs itself as the seam's table at once. By default the whole 65536-byte buffer is reported
// free, the write limit is the largest size_t so every byte is taken, and -1 marks that no mixer
// write has happened yet.
DevSeamFake::DevSeamFake()
    : ops_{Open, Close, Ioctl, Write}, space_{kFragCount, kFragCount, kFragSize, kFragCount * kFragSize},
      writeLimit_(static_cast<size_t>(-1)), mixerPcm_(-1) {
    DevSeam_SetOps(&ops_, this);
}

DevSeamFake::~DevSeamFake() {
    // Restores the defaults first, then closes leftover descriptors directly without recording
    // them.
    DevSeam_SetOps(nullptr, nullptr);
    for (const auto& entry : open_) {
        ::close(entry.first);
    }
}

void DevSeamFake::SetAnswer(unsigned long request, int value) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_[request] = value;
}

void DevSeamFake::FailOpen(const std::string& path, int err) {
    std::lock_guard<std::mutex> hold(lock_);
    failedOpens_[path] = err;
}

void DevSeamFake::FailRequest(unsigned long request, int err) {
    std::lock_guard<std::mutex> hold(lock_);
    failedRequests_[request] = err;
}

void DevSeamFake::SetOutputSpace(const DevSeamBufInfo& info) {
    std::lock_guard<std::mutex> hold(lock_);
    space_ = info;
}

void DevSeamFake::SetWriteLimit(size_t bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    writeLimit_ = bytes;
}

std::vector<std::string> DevSeamFake::Transcript() const {
    std::lock_guard<std::mutex> hold(lock_);
    return transcript_;
}

std::vector<uint8_t> DevSeamFake::DspBytes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return dspBytes_;
}

std::vector<size_t> DevSeamFake::DspWriteSizes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return dspWrites_;
}

int DevSeamFake::MixerPcm() const {
    std::lock_guard<std::mutex> hold(lock_);
    return mixerPcm_;
}

int DevSeamFake::OpenCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(open_.size());
}

void DevSeamFake::ClearRecords() {
    std::lock_guard<std::mutex> hold(lock_);
    transcript_.clear();
    dspBytes_.clear();
    dspWrites_.clear();
    mixerPcm_ = -1;
}

// The caller holds lock_.
void DevSeamFake::Record(const std::string& line) {
    transcript_.push_back(line);
}

int DevSeamFake::Open(void* user, const char* path, int flags) {
    auto* self = static_cast<DevSeamFake*>(user);
    std::lock_guard<std::mutex> hold(self->lock_);
    const std::string p = path != nullptr ? path : "(null)";
    self->Record("open " + p + " " + std::to_string(flags));
    // A refused open is still recorded before it fails.
    auto failed = self->failedOpens_.find(p);
    if (failed != self->failedOpens_.end()) {
        errno = failed->second;
        return -1;
    }
    // A real descriptor, so that numbers never collide with the program's own files.
    const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        // The unmapped console path names the descriptor in later transcript lines and decides
        // which writes count as dsp bytes.
        self->open_[fd] = p;
    }
    return fd;
}

int DevSeamFake::Close(void* user, int fd) {
    auto* self = static_cast<DevSeamFake*>(user);
    std::lock_guard<std::mutex> hold(self->lock_);
    auto it = self->open_.find(fd);
    if (it == self->open_.end()) {
        self->Record("close (bad descriptor)");
        errno = EBADF;
        return -1;
    }
    self->Record("close " + it->second);
    self->open_.erase(it);
    return ::close(fd);
}

int DevSeamFake::Ioctl(void* user, int fd, unsigned long request, void* arg) {
    auto* self = static_cast<DevSeamFake*>(user);
    std::lock_guard<std::mutex> hold(self->lock_);
    auto it = self->open_.find(fd);
    if (it == self->open_.end()) {
        self->Record("ioctl (bad descriptor) " + Hex(request));
        errno = EBADF;
        return -1;
    }
    std::string line = "ioctl " + it->second + " " + Hex(request);
    if (ValueRequest(request) && arg != nullptr) {
        line += " " + std::to_string(*static_cast<int*>(arg));
    }
    self->Record(line);
    // Injected failures are checked right after recording and before any other handling, so they
    // apply even to RESET and request 2.
    auto failed = self->failedRequests_.find(request);
    if (failed != self->failedRequests_.end()) {
        errno = failed->second;
        return -1;
    }
    // These two requests succeed even with a null argument.
    if (request == DEVSEAM_SNDCTL_DSP_RESET || request == DEVSEAM_GPIO_REQUEST_2) {
        return 0;
    }
    if (arg == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (request == DEVSEAM_SNDCTL_DSP_GETOSPACE) {
        std::memcpy(arg, &self->space_, sizeof self->space_);
        return 0;
    }
    // A mixer write is stored before the script is consulted, so SetAnswer never changes what this
    // request does.
    if (request == DEVSEAM_SOUND_MIXER_WRITE_PCM) {
        self->mixerPcm_ = *static_cast<int*>(arg);
        return 0;
    }
    auto answer = self->answers_.find(request);
    if (answer != self->answers_.end()) {
        *static_cast<int*>(arg) = answer->second;
        return 0;
    }
    // Set-up requests without an answer succeed and leave the argument as it was passed.
    if (ValueRequest(request)) {
        return 0; // the set-up requests take the value as it is
    }
    errno = EINVAL;
    return -1;
}

ssize_t DevSeamFake::Write(void* user, int fd, const void* buf, size_t count) {
    auto* self = static_cast<DevSeamFake*>(user);
    std::lock_guard<std::mutex> hold(self->lock_);
    auto it = self->open_.find(fd);
    // A write on an unknown descriptor fails with EBADF and, unlike close and ioctl, leaves no
    // transcript line.
    if (it == self->open_.end()) {
        errno = EBADF;
        return -1;
    }
    // The transcript keeps the requested count, while DspBytes and DspWriteSizes keep only the
    // bytes taken under the write limit.
    self->Record("write " + it->second + " " + std::to_string(count));
    const size_t n = count < self->writeLimit_ ? count : self->writeLimit_;
    if (it->second == DEVSEAM_DSP_PATH) {
        const uint8_t* p = static_cast<const uint8_t*>(buf);
        self->dspBytes_.insert(self->dspBytes_.end(), p, p + n);
        self->dspWrites_.push_back(n);
    }
    return static_cast<ssize_t>(n);
}
