// The device seam: the recording fake, the file-backed GPIO, the emulated mixer and dsp (through
// SDL's disk audio driver and through the clock when SDL has no audio), and real devices passed
// through.
#include "devseam.h"
#include "devseam_fake.h"
#include "orvopath.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>

namespace {

using Lines = std::vector<std::string>;

// Points ORVO_ROOT_ENV at the given folder for the guard's lifetime. The destructor unsets the
// variable and does not restore an earlier value, so later tests start with no root.
class RootGuard {
  public:
    explicit RootGuard(const std::string& root) { setenv(ORVO_ROOT_ENV, root.c_str(), 1); }
    ~RootGuard() { unsetenv(ORVO_ROOT_ENV); }
};

// The fake writes one transcript line per call: open with its flags, ioctl with the request in
// hex, and write with the requested size. Requests that take an int also get that int in decimal.
// For example, the mixer volume 80 | (80 << 8) is 80 + 20480 = 20560, which MixerPcm reports as
// 0x5050.
TEST(DevSeamFake, RecordsRequestsAndAnswersFromItsScript) {
    DevSeamFake fake;
    fake.SetAnswer(DEVSEAM_GPIO_SD_STATE, 7);
    fake.SetAnswer(DEVSEAM_GPIO_PICTURE_SELECT, 0);
    const int gpio = DevSeam_Open(DEVSEAM_GPIO_PATH, O_RDONLY);
    ASSERT_GE(gpio, 0);
    int state = -1;
    EXPECT_EQ(DevSeam_Ioctl(gpio, DEVSEAM_GPIO_SD_STATE, &state), 0);
    EXPECT_EQ(state, 7); // raw: no reading of what the value means
    int selector = -1;
    EXPECT_EQ(DevSeam_Ioctl(gpio, DEVSEAM_GPIO_PICTURE_SELECT, &selector), 0);
    EXPECT_EQ(selector, 0);
    EXPECT_EQ(DevSeam_Ioctl(gpio, DEVSEAM_GPIO_REQUEST_2, nullptr), 0);
    int other = 0;
    // A request with no scripted answer fails with EINVAL, but it is still recorded in the
    // transcript as "ioctl /dev/GPIO 0x5".
    EXPECT_EQ(DevSeam_Ioctl(gpio, 5, &other), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(DevSeam_Close(gpio), 0);

    const int dsp = DevSeam_Open(DEVSEAM_DSP_PATH, O_WRONLY);
    int fmt = DEVSEAM_AFMT_S16_LE;
    int stereo = 1;
    int rate = 22050;
    EXPECT_EQ(DevSeam_Ioctl(dsp, DEVSEAM_SNDCTL_DSP_SETFMT, &fmt), 0);
    EXPECT_EQ(DevSeam_Ioctl(dsp, DEVSEAM_SNDCTL_DSP_CHANNELS, &stereo), 0);
    EXPECT_EQ(DevSeam_Ioctl(dsp, DEVSEAM_SNDCTL_DSP_SPEED, &rate), 0);
    DevSeamBufInfo info{};
    EXPECT_EQ(DevSeam_Ioctl(dsp, DEVSEAM_SNDCTL_DSP_GETOSPACE, &info), 0);
    // Only the product is checked here. It is the same 65536-byte total as the emulated dsp in
    // FreeBytes, which has 16 fragments of 4096 bytes.
    EXPECT_EQ(info.fragments * info.fragsize, 65536);
    const uint8_t pcm[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(DevSeam_Write(dsp, pcm, 4), 4);
    // With a limit of 1, the next write accepts 1 of its 2 bytes. The transcript keeps the
    // requested size (2), while DspWriteSizes keeps the accepted size (1). That is why DspBytes
    // ends at 5.
    fake.SetWriteLimit(1);
    EXPECT_EQ(DevSeam_Write(dsp, pcm + 4, 2), 1);
    EXPECT_EQ(DevSeam_Ioctl(dsp, DEVSEAM_SNDCTL_DSP_RESET, nullptr), 0);
    EXPECT_EQ(DevSeam_Close(dsp), 0);

    const int mixer = DevSeam_Open(DEVSEAM_MIXER_PATH, O_RDONLY);
    int vol = 80 | (80 << 8);
    EXPECT_EQ(DevSeam_Ioctl(mixer, DEVSEAM_SOUND_MIXER_WRITE_PCM, &vol), 0);
    DevSeam_Close(mixer);

    // The failed open is still the last transcript line. OpenCount reads 0 afterwards, because the
    // earlier opens were all closed and this one was not counted.
    fake.FailOpen(DEVSEAM_DSP_PATH, EBUSY);
    EXPECT_EQ(DevSeam_Open(DEVSEAM_DSP_PATH, O_WRONLY), -1);
    EXPECT_EQ(errno, EBUSY);

    EXPECT_EQ(fake.DspBytes(), std::vector<uint8_t>({1, 2, 3, 4, 5}));
    EXPECT_EQ(fake.DspWriteSizes(), std::vector<size_t>({4, 1}));
    EXPECT_EQ(fake.MixerPcm(), 0x5050);
    EXPECT_EQ(fake.OpenCount(), 0);
    const Lines want = {
        "open /dev/GPIO 0",
        "ioctl /dev/GPIO 0x9",
        "ioctl /dev/GPIO 0xc",
        "ioctl /dev/GPIO 0x2",
        "ioctl /dev/GPIO 0x5",
        "close /dev/GPIO",
        "open /dev/sound/dsp 1",
        "ioctl /dev/sound/dsp 0xc0045005 16",
        "ioctl /dev/sound/dsp 0xc0045006 1",
        "ioctl /dev/sound/dsp 0xc0045002 22050",
        "ioctl /dev/sound/dsp 0x8010500c",
        "write /dev/sound/dsp 4",
        "write /dev/sound/dsp 2",
        "ioctl /dev/sound/dsp 0x5000",
        "close /dev/sound/dsp",
        "open /dev/sound/mixer 0",
        "ioctl /dev/sound/mixer 0xc0044d04 20560",
        "close /dev/sound/mixer",
        "open /dev/sound/dsp 1",
    };
    EXPECT_EQ(fake.Transcript(), want);
}

// The inner scope matters: once the fake is destroyed, calls go back to the default operations
// checked below the block.
TEST(DevSeamFake, FailsScriptedRequestsAndRestoresTheDefaultWhenGone) {
    {
        DevSeamFake fake;
        fake.FailRequest(DEVSEAM_GPIO_SD_STATE, EIO);
        const int gpio = DevSeam_Open(DEVSEAM_GPIO_PATH, O_RDONLY);
        int state = 0;
        EXPECT_EQ(DevSeam_Ioctl(gpio, DEVSEAM_GPIO_SD_STATE, &state), -1);
        EXPECT_EQ(errno, EIO);
        DevSeam_Close(gpio);
    }
    // Default operations again: no GPIO on this machine, and no root with one.
    unsetenv(ORVO_ROOT_ENV);
    EXPECT_EQ(DevSeam_Open(DEVSEAM_GPIO_PATH, O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

// The GPIO file holds "request=value" lines, and values may be decimal or 0x hex. Every ioctl
// re-reads the file, so a request missing from it fails with -1. Every request, failed or not, is
// appended to dev/GPIO.log beside it as "ioctl <decimal request>". The request passed with nullptr
// (2) succeeds without an entry.
TEST(DevSeam, GpioAnswersFromAFileUnderTheRoot) {
    TempDir root;
    RootGuard guard(root.path());
    root.write("dev/GPIO", "9=1\n12=0x10\n");
    const int gpio = DevSeam_Open(DEVSEAM_GPIO_PATH, O_RDONLY);
    ASSERT_GE(gpio, 0);
    int v = -1;
    EXPECT_EQ(DevSeam_Ioctl(gpio, DEVSEAM_GPIO_SD_STATE, &v), 0);
    EXPECT_EQ(v, 1);
    // Changed while open: the next request sees it.
    root.write("dev/GPIO", "9=0\n");
    EXPECT_EQ(DevSeam_Ioctl(gpio, DEVSEAM_GPIO_SD_STATE, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(DevSeam_Ioctl(gpio, DEVSEAM_GPIO_PICTURE_SELECT, &v), -1);
    EXPECT_EQ(DevSeam_Ioctl(gpio, DEVSEAM_GPIO_REQUEST_2, nullptr), 0);
    EXPECT_EQ(DevSeam_Close(gpio), 0);
    EXPECT_EQ(root.read("dev/GPIO.log"), "ioctl 9\nioctl 9\nioctl 12\nioctl 2\n");
}

// Paths the seam does not emulate go to the operating system. /dev/null takes writes and rejects
// the GPIO request with ENOTTY, and a missing path fails to open.
TEST(DevSeam, RealDevicesPassThrough) {
    unsetenv(ORVO_ROOT_ENV);
    const int fd = DevSeam_Open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(DevSeam_Write(fd, "abc", 3), 3);
    int v = 0;
    EXPECT_EQ(DevSeam_Ioctl(fd, DEVSEAM_GPIO_SD_STATE, &v), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(DevSeam_Close(fd), 0);
    EXPECT_EQ(DevSeam_Open("/no/such/device", O_RDONLY), -1);
}

// The volume word holds left in the low byte and right in the high byte. A write clamps each
// channel to 100 in place: 200 | (3 << 8) comes back as 100 | (3 << 8). Writing data to the mixer
// fails.
TEST(DevSeam, MixerKeepsThePcmVolumeClamped) {
    const int mixer = DevSeam_Open(DEVSEAM_MIXER_PATH, O_RDONLY);
    ASSERT_GE(mixer, 0);
    int vol = 80 | (80 << 8);
    EXPECT_EQ(DevSeam_Ioctl(mixer, DEVSEAM_SOUND_MIXER_WRITE_PCM, &vol), 0);
    int read = 0;
    EXPECT_EQ(DevSeam_Ioctl(mixer, DEVSEAM_SOUND_MIXER_READ_PCM, &read), 0);
    EXPECT_EQ(read, 0x5050);
    vol = 200 | (3 << 8);
    EXPECT_EQ(DevSeam_Ioctl(mixer, DEVSEAM_SOUND_MIXER_WRITE_PCM, &vol), 0);
    EXPECT_EQ(vol, 100 | (3 << 8));
    // This puts full volume back before closing. The dsp test below expects its bytes to come out
    // unchanged at that level.
    vol = 100 | (100 << 8);
    DevSeam_Ioctl(mixer, DEVSEAM_SOUND_MIXER_WRITE_PCM, &vol);
    EXPECT_EQ(DevSeam_Write(mixer, "x", 1), -1);
    DevSeam_Close(mixer);
}

// ASSERT inside a void helper only returns from the helper, not from the calling test. 16-bit
// stereo is 4 bytes a frame, so a rate of 8000 drains 32000 bytes a second.
void SetUp16BitStereo(int dsp, int rate) {
    int fmt = DEVSEAM_AFMT_S16_LE;
    int stereo = 1;
    ASSERT_EQ(DevSeam_Ioctl(dsp, DEVSEAM_SNDCTL_DSP_SETFMT, &fmt), 0);
    // The format is written back through the pointer; S16_LE must come back unchanged.
    ASSERT_EQ(fmt, DEVSEAM_AFMT_S16_LE);
    ASSERT_EQ(DevSeam_Ioctl(dsp, DEVSEAM_SNDCTL_DSP_CHANNELS, &stereo), 0);
    ASSERT_EQ(DevSeam_Ioctl(dsp, DEVSEAM_SNDCTL_DSP_SPEED, &rate), 0);
}

// The queue is 16 fragments of 4096 bytes, so a return of 65536 means it is empty. fragments
// counts only whole free fragments: 10000 free bytes gives 2.
int FreeBytes(int dsp) {
    DevSeamBufInfo info{};
    EXPECT_EQ(DevSeam_Ioctl(dsp, DEVSEAM_SNDCTL_DSP_GETOSPACE, &info), 0);
    EXPECT_EQ(info.fragstotal, 16);
    EXPECT_EQ(info.fragsize, 4096);
    EXPECT_EQ(info.fragments, info.bytes / info.fragsize);
    return info.bytes;
}

// SDL's disk driver writes what it plays to SDL_DISKAUDIOFILE, which lets the test compare output
// bytes.
TEST(DevSeam, DspPlaysThroughSdlAudio) {
    TempDir dir;
    const std::string out = dir.file("audio.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    const int dsp = DevSeam_Open(DEVSEAM_DSP_PATH, O_WRONLY);
    ASSERT_GE(dsp, 0);
    // The dsp allows one open at a time; a second open fails with EBUSY until the first is closed.
    EXPECT_EQ(DevSeam_Open(DEVSEAM_DSP_PATH, O_WRONLY), -1) << "one user at a time";
    EXPECT_EQ(errno, EBUSY);
    SetUp16BitStereo(dsp, 44100);
    std::vector<uint8_t> pcm(16384);
    // The (i * 7 + 3) pattern gives distinct neighbouring bytes (3, 10, 17, ...), so finding the
    // whole run in the output shows the order and values survived.
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
    }
    EXPECT_EQ(FreeBytes(dsp), 65536);
    ASSERT_EQ(DevSeam_Write(dsp, pcm.data(), pcm.size()), static_cast<ssize_t>(pcm.size()));
    // The queue drains into SDL's output.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 5 ms for up to 5 s until the queue reports empty.
    while (FreeBytes(dsp) < 65536 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(FreeBytes(dsp), 65536);
    EXPECT_EQ(DevSeam_Close(dsp), 0);
    // Unset here so later tests do not pick up the disk driver.
    unsetenv("SDL_AUDIODRIVER");
    const std::string played = dir.read("audio.raw");
    // The device plays silence until the first bytes arrive; then the bytes follow unchanged (full
    // mixer volume) and in one piece.
    const std::string want(pcm.begin(), pcm.end());
    // find is used rather than equality because silence comes before the data in the file.
    EXPECT_NE(played.find(want), std::string::npos);
}

// An unknown SDL driver still lets the dsp open; the queue then drains by the clock at rate × 4
// bytes a second.
TEST(DevSeam, DspWithoutSdlAudioDrainsAtTheSoundsRate) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const int dsp = DevSeam_Open(DEVSEAM_DSP_PATH, O_WRONLY);
    ASSERT_GE(dsp, 0);
    SetUp16BitStereo(dsp, 8000); // 32000 bytes a second
    std::vector<uint8_t> pcm(70000, 0x11);
    // The write takes only the free space and returns at once. The 70000 bytes are cut to 65536
    // less whatever has already drained.
    const ssize_t taken = DevSeam_Write(dsp, pcm.data(), pcm.size());
    EXPECT_GE(taken, 65536 - 1000); // about the whole buffer (some may have drained already)
    EXPECT_LE(taken, 65536);
    const auto start = std::chrono::steady_clock::now();
    const int before = FreeBytes(dsp);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int after = FreeBytes(dsp);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 200 ms at 32000 bytes a second is 6400 bytes; 64 bytes of slack are allowed. The upper bound
    // uses the measured elapsed time rather than the 200 ms slept.
    EXPECT_GE(after - before, 6400 - 64); // at least the 200 ms slept
    EXPECT_LE(after - before, static_cast<int>(elapsed * 32000) + 64);
    // RESET drops all queued bytes, so the whole buffer is free again.
    EXPECT_EQ(DevSeam_Ioctl(dsp, DEVSEAM_SNDCTL_DSP_RESET, nullptr), 0);
    EXPECT_EQ(FreeBytes(dsp), 65536);
    int bad = 0x1000;
    // An unknown format is not an error: the call returns 0 and writes S16_LE back. An unknown
    // request such as 0x1234 does fail.
    EXPECT_EQ(DevSeam_Ioctl(dsp, DEVSEAM_SNDCTL_DSP_SETFMT, &bad), 0);
    EXPECT_EQ(bad, DEVSEAM_AFMT_S16_LE) << "an unknown format is replaced by the one used";
    EXPECT_EQ(DevSeam_Ioctl(dsp, 0x1234, &bad), -1);
    EXPECT_EQ(DevSeam_Close(dsp), 0);
    unsetenv("SDL_AUDIODRIVER");
}

} // namespace
