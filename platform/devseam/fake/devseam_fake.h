// A recording stand-in for the console's devices, for tests.
//
// While a DevSeamFake lives it takes the place of the default device operations (DevSeam_SetOps):
// every open, request, write and close through the seam is recorded as one transcript line, the bytes
// written to /dev/sound/dsp are kept, and the answers come from a script the test sets. Only one fake
// may live at a time. All members may be called from any thread.
//
// Transcript lines:
//   "open <path> <flags>"            (also a refused open)
//   "ioctl <path> 0x<request>"       requests whose argument the device fills, or without one
//   "ioctl <path> 0x<request> <v>"   SNDCTL_DSP_SPEED/SETFMT/CHANNELS and SOUND_MIXER_WRITE_PCM with
//                                    the value passed
//   "write <path> <count>"
//   "close <path>"
#ifndef DEVSEAM_FAKE_H
#define DEVSEAM_FAKE_H

#include "devseam.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class DevSeamFake {
  public:
    DevSeamFake();
    ~DevSeamFake();
    DevSeamFake(const DevSeamFake&) = delete;
    DevSeamFake& operator=(const DevSeamFake&) = delete;

    // ---- The script ----
    // The value a request with an int* argument writes back (GPIO 9 and 12 and any other); requests
    // without an answer and not known to the fake fail with EINVAL.
    void SetAnswer(unsigned long request, int value);
    // Opens of this console path fail with err.
    void FailOpen(const std::string& path, int err = ENOENT);
    // This request fails with err on every device.
    void FailRequest(unsigned long request, int err = EIO);
    // The SNDCTL_DSP_GETOSPACE answer; by default the whole buffer is free: 16 fragments of 4096.
    void SetOutputSpace(const DevSeamBufInfo& info);
    // At most this many bytes of one write are taken (default: all).
    void SetWriteLimit(size_t bytes);

    // ---- What was recorded ----
    std::vector<std::string> Transcript() const;
    std::vector<uint8_t> DspBytes() const;
    std::vector<size_t> DspWriteSizes() const;
    // The last value written with SOUND_MIXER_WRITE_PCM (-1 when none).
    int MixerPcm() const;
    // Descriptors opened and not closed.
    int OpenCount() const;
    // Forgets the records (not the script).
    void ClearRecords();

  private:
    static int Open(void* user, const char* path, int flags);
    static int Close(void* user, int fd);
    static int Ioctl(void* user, int fd, unsigned long request, void* arg);
    static ssize_t Write(void* user, int fd, const void* buf, size_t count);
    void Record(const std::string& line);

    mutable std::mutex lock_;
    DevSeamOps ops_;
    std::map<unsigned long, int> answers_;
    std::map<std::string, int> failedOpens_;
    std::map<unsigned long, int> failedRequests_;
    DevSeamBufInfo space_;
    size_t writeLimit_;
    std::map<int, std::string> open_; // descriptor -> console path
    std::vector<std::string> transcript_;
    std::vector<uint8_t> dspBytes_;
    std::vector<size_t> dspWrites_;
    int mixerPcm_;
};

#endif
