// Audio output over the recording device fake and in-test WAV sounds.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio_out.h"
#include "devseam_fake.h"
#include "host_fixture.h"
#include "input.h"
#include "porting_host.h"

using hosttest::HostTest;

namespace {

// A RIFF/WAVE file of `frames` sample frames of a ramp.
std::vector<uint8_t> Wav(int32_t rate, int16_t channels, int16_t bits, int32_t frames) {
    // Every frame holds one sample per channel; for example, 2 channels of 16 bits give 4 bytes
    // per frame, so 3000 frames give 12000 data bytes.
    int32_t bytesPerFrame = channels * bits / 8;
    int32_t dataBytes = frames * bytesPerFrame;
    std::vector<uint8_t> w;
    // Both helpers write the low byte first, because RIFF stores its integers little-endian.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { w.push_back(uint8_t(v)); w.push_back(uint8_t(v >> 8)); };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(t[i]));
    };
    // The RIFF size counts everything after its own 8 bytes: 4 for "WAVE", 24 for the fmt chunk, 8
    // for the data header and then the samples, so the whole header is 44 bytes.
    tag("RIFF"); u32(36 + dataBytes); tag("WAVE");
    // The format chunk has a 16-byte body with format tag 1 (PCM), and its byte rate is rate times
    // bytesPerFrame, for example 22050 * 4 = 88200 for 16-bit stereo.
    tag("fmt "); u32(16); u16(1); u16(channels); u32(rate); u32(rate * bytesPerFrame);
    u16(bytesPerFrame); u16(bits);
    tag("data"); u32(dataBytes);
    // The samples are i * 7 cut to a byte, a repeating ramp in which a dropped, doubled or shifted
    // byte changes what the device receives.
    for (int32_t i = 0; i < dataBytes; ++i) w.push_back(uint8_t(i * 7));
    return w;
}

class AudioTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        // Each test starts from a reset g_audio and a new fake, so its transcript and write
        // records hold only that test's device calls.
        AudioResetState();
        fake_ = std::make_unique<DevSeamFake>();
    }
    void TearDown() override {
        // Playback is stopped before SoundInit and before the fake is destroyed, so no playing
        // sound is left using the fake's device after it is gone.
        stop();
        SoundInit(-1, 0, 0);
        fake_.reset();
        HostTest::TearDown();
    }
    void Play(const std::vector<uint8_t>& wav) {
        const uint8_t format[4] = {0, 3, 1, 1};
        qvwa_soundPlay(&g_devInfo, format, nullptr, wav.data(), static_cast<uint32_t>(wav.size()), 1);
    }
    bool WaitDone() {
        // This polls g_audio.done at most 500 times at 10 ms, about five seconds, and returns
        // false on a timeout so the caller's ASSERT fails instead of hanging.
        for (int i = 0; i < 500 && !g_audio.done; ++i) SDL_Delay(10);
        return g_audio.done != 0;
    }
    // End events waiting in the SDL queue (taken out).
    std::vector<int> TakeEndEvents() {
        std::vector<int> codes;
        SDL_Event ev;
        // The queue is pumped first, and only AUDIO_END_EVENT is taken by the mask, so other
        // queued events stay where they are.
        SDL_PumpEvents();
        while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_EVENTMASK(AUDIO_END_EVENT)) == 1) codes.push_back(ev.user.code);
        return codes;
    }
    int Count(const std::string& line) {
        auto t = fake_->Transcript();
        // This counts exact matches of a whole transcript line, so a line with other arguments is
        // not counted.
        return static_cast<int>(std::count(t.begin(), t.end(), line));
    }
    std::unique_ptr<DevSeamFake> fake_;
};

}  // namespace

TEST_F(AudioTest, SameFormatIsNotReopenedAndMonoAfterStereoIs) {
    auto stereo = Wav(22050, 2, 16, 3000);
    Play(stereo);
    ASSERT_TRUE(WaitDone());
    Play(stereo);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Count("open /dev/sound/dsp 1"), 1);
    EXPECT_EQ(Count("ioctl /dev/sound/dsp 0xc0045006 1"), 1);  // stereo flag
    // Once the records are cleared, the search below sees only the mono sound's calls: the 0x5000
    // ioctl must come before the close, and a new open after it.
    fake_->ClearRecords();
    Play(Wav(22050, 1, 16, 3000));
    ASSERT_TRUE(WaitDone());
    auto t = fake_->Transcript();
    auto close = std::find(t.begin(), t.end(), "close /dev/sound/dsp");
    ASSERT_NE(close, t.end());
    EXPECT_NE(std::find(t.begin(), close, "ioctl /dev/sound/dsp 0x5000"), close);
    EXPECT_NE(std::find(close, t.end(), "open /dev/sound/dsp 1"), t.end());
    EXPECT_EQ(Count("ioctl /dev/sound/dsp 0xc0045006 0"), 1);
}

TEST_F(AudioTest, NaturalEndPostsOneEventAndWritesWholeFragments) {
    // 10001 stereo frames: 40004 bytes, not a whole number of 4096-byte fragments.
    auto wav = Wav(44100, 2, 16, 10001);
    // For this sound 40004 bytes are 9 whole fragments (36864 bytes) and 3140 bytes left over.
    Play(wav);
    ASSERT_TRUE(WaitDone());
    SDL_Delay(20);
    auto sizes = fake_->DspWriteSizes();
    ASSERT_FALSE(sizes.empty());
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i] % 4096, 0u) << i;
    // The last write is either a whole number of fragments or one shorter write, 3140 bytes here.
    EXPECT_LT(sizes.back() % 4096 == 0 ? 0 : sizes.back(), 4096u);
    auto played = fake_->DspBytes();
    ASSERT_EQ(played.size(), 40004u);
    // The device must receive exactly the sample bytes, starting at the 44-byte header's end.
    EXPECT_TRUE(std::equal(played.begin(), played.end(), wav.begin() + 44));
    auto events = TakeEndEvents();
    ASSERT_EQ(events.size(), 1u);
    // The pump's stop resets the device.
    SDL_Event ev{};
    ev.type = AUDIO_END_EVENT;
    ev.user.code = events[0];
    SDL_PushEvent(&ev);
    // The end event goes back on the queue with its own code, and the records are cleared first,
    // so the count sees only what the pump does when it handles that event.
    fake_->ClearRecords();
    PumpEvents();
    EXPECT_EQ(Count("ioctl /dev/sound/dsp 0x5000"), 1);
}

TEST_F(AudioTest, NewSoundJoinsTheOldThreadAndStaleEndsAreIgnored) {
    // The device is full, so the first sound is still playing when the second starts.
    fake_->SetOutputSpace({0, 16, 4096, 0});
    auto longWav = Wav(22050, 2, 16, 22050 * 5);
    Play(longWav);
    SDL_Delay(30);
    // The generation is stored to tell the first sound's end event apart from later ones.
    int32_t firstGeneration = g_audio.generation;
    fake_->SetOutputSpace({16, 16, 4096, 65536});
    auto shortWav = Wav(22050, 2, 16, 1000);
    Play(shortWav);  // stops (joins) the first, then starts the second
    ASSERT_TRUE(WaitDone());
    SDL_Delay(20);
    auto events = TakeEndEvents();
    ASSERT_EQ(events.size(), 1u);
    // One end event arrives, and it is not tagged with the first sound's generation.
    EXPECT_NE(events[0], firstGeneration);
    // A late end event of the first sound does not stop a playing one.
    fake_->SetOutputSpace({0, 16, 4096, 0});
    // The long sound is started again on a full device so that it is still playing when the stale
    // event is pumped; the thread must remain and breakFlag must stay 0.
    Play(longWav);
    SDL_Event stale{};
    stale.type = AUDIO_END_EVENT;
    stale.user.code = firstGeneration;
    SDL_PushEvent(&stale);
    PumpEvents();
    EXPECT_NE(g_audio.thread, nullptr);
    EXPECT_EQ(g_audio.breakFlag, 0);
}

TEST_F(AudioTest, LowRatesAndUnknownDataPlayNothing) {
    auto wav = Wav(11025, 1, 8, 500);
    const uint8_t lowRate[4] = {0, 1, 0, 0};
    qvwa_soundPlay(&g_devInfo, lowRate, nullptr, wav.data(), static_cast<uint32_t>(wav.size()), 1);
    EXPECT_EQ(g_audio.thread, nullptr);
    std::vector<uint8_t> junk(100, 0x55);
    Play(junk);
    EXPECT_EQ(g_audio.thread, nullptr);
    // An empty transcript shows that neither sound reached the device at all.
    EXPECT_TRUE(fake_->Transcript().empty());
}

TEST_F(AudioTest, MixerVolume) {
    struct Row {
        int32_t start, value, after, pcm;
    };
    // Each row gives a start volume, the value passed with mode 7, the volume expected afterwards
    // and the mixer's PCM level, which repeats the new volume in both bytes: 80 is 0x50, giving
    // 0x5050, and 55 gives 0x3737.
    const Row rows[] = {{70, 80, 80, 0x5050}, {3, 4, 0, 0}, {98, 3, 100, 0x6464}, {50, 3, 55, 0x3737}};
    for (const Row& r : rows) {
        g_overlay.volume = r.start;
        volChange(7, r.value);
        EXPECT_EQ(g_overlay.volume, r.after);
        EXPECT_EQ(fake_->MixerPcm(), r.pcm);
    }
    g_overlay.volume = 50;
    // With mode 6 the same value 3 that raised 50 to 55 in the last row leaves the volume at 50.
    volChange(6, 3);
    EXPECT_EQ(g_overlay.volume, 50);
}
