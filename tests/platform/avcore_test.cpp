// The media library stand-in: MP3 made at test time by lame (plain and in the SWF event-sound form
// with its 2-byte seek-samples field), RIFF/WAVE PCM built in the test, seeking, the end-of-data
// flag, and truncated or foreign data.
#include "avcore.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void PutU32(Bytes& b, uint32_t v) {
    PutU16(b, v & 0xFFFF);
    PutU16(b, v >> 16);
}

// A RIFF/WAVE file around the given samples.
Bytes MakeWav(int channels, int rate, int bits, const Bytes& samples) {
    Bytes w = {'R', 'I', 'F', 'F'};
    PutU32(w, static_cast<uint32_t>(36 + samples.size()));
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutU32(w, 16);
    PutU16(w, 1);
    PutU16(w, static_cast<uint32_t>(channels));
    PutU32(w, static_cast<uint32_t>(rate));
    PutU32(w, static_cast<uint32_t>(rate * channels * bits / 8));
    PutU16(w, static_cast<uint32_t>(channels * bits / 8));
    PutU16(w, static_cast<uint32_t>(bits));
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    PutU32(w, static_cast<uint32_t>(samples.size()));
    w.insert(w.end(), samples.begin(), samples.end());
    return w;
}

// 16-bit samples of a 440 Hz tone.
Bytes Tone(int channels, int rate, int count) {
    Bytes b;
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate));
        for (int c = 0; c < channels; ++c) {
            PutU16(b, static_cast<uint16_t>(v));
        }
    }
    return b;
}

struct Opened {
    stream_t* stream = nullptr;
    demuxer_t* demuxer = nullptr;
    sh_audio_t* sh = nullptr;
    ~Opened() {
        if (sh != nullptr) {
            uninit_audio(sh);
        }
        free_stream(stream);
        free_demuxer(demuxer);
    }
};

// Opens the data the way the player does; false when it is not recognised.
bool Open(const Bytes& data, Opened* o) {
    o->stream = new_memory_stream(data.data(), static_cast<int>(data.size()));
    if (o->stream == nullptr) {
        return false;
    }
    o->demuxer = demux_open(o->stream, 0, -1, -1, -1, nullptr);
    if (o->demuxer == nullptr) {
        return false;
    }
    o->sh = o->demuxer->audio->sh;
    return o->sh != nullptr && init_audio(o->sh) != 0;
}

// Decodes to the end the way the player's audio thread does: into the decoder's buffer, stopping at
// the end flag or a result of 0 or less.
Bytes DecodeAll(sh_audio_t* sh, int chunk) {
    Bytes out;
    for (int guard = 0; guard < 100000 && !sh->ds->eof; ++guard) {
        const int n = decode_audio(sh, sh->a_buffer, chunk, sh->a_buffer_size);
        if (n <= 0) {
            break;
        }
        EXPECT_EQ(n % (sh->channels * sh->samplesize), 0);
        out.insert(out.end(), sh->a_buffer, sh->a_buffer + n);
    }
    return out;
}

TEST(AvCore, WavPcmDecodesToItsOwnSamples) {
    struct Case {
        int channels;
        int rate;
        int bits;
    };
    for (const Case& c : {Case{1, 8000, 8}, Case{2, 22050, 16}, Case{1, 44100, 16}}) {
        SCOPED_TRACE(c.bits);
        Bytes samples;
        const int frames = c.rate * 2 + 17; // 2 s and a bit
        for (int i = 0; i < frames * c.channels * c.bits / 8; ++i) {
            samples.push_back(static_cast<uint8_t>(i * 31 + 7));
        }
        const Bytes file = MakeWav(c.channels, c.rate, c.bits, samples);
        Opened o;
        ASSERT_TRUE(Open(file, &o));
        EXPECT_EQ(o.demuxer->type, AVCORE_DEMUXER_WAV);
        EXPECT_EQ(o.sh->samplerate, c.rate);
        EXPECT_EQ(o.sh->channels, c.channels);
        EXPECT_EQ(o.sh->sample_format, c.bits == 8 ? AVCORE_AFMT_U8 : AVCORE_AFMT_S16_LE);
        EXPECT_EQ(o.sh->o_bps, c.rate * c.channels * c.bits / 8);
        EXPECT_EQ(o.sh->a_buffer_size, AVCORE_AUDIO_BUFFER_SIZE);
        EXPECT_EQ(demuxer_get_time_length(o.demuxer), 2);
        EXPECT_EQ(DecodeAll(o.sh, 5000), samples);
        EXPECT_EQ(o.demuxer->audio->eof, 1);
        EXPECT_EQ(decode_audio(o.sh, o.sh->a_buffer, 100, 100), 0);

        // Seek back to 1 s: the rest of the samples again.
        ASSERT_EQ(demux_seek(o.demuxer, 1.0f, AVCORE_SEEK_ABSOLUTE), 1);
        EXPECT_EQ(o.demuxer->audio->eof, 0);
        const size_t oneSecond = static_cast<size_t>(c.rate * c.channels * c.bits / 8);
        EXPECT_EQ(DecodeAll(o.sh, 4096),
                  Bytes(samples.begin() + static_cast<long>(oneSecond), samples.end()));
        // Relative seeks are clamped to the sound.
        ASSERT_EQ(demux_seek(o.demuxer, -100.0f, 0), 1);
        EXPECT_EQ(DecodeAll(o.sh, 1 << 16).size(), samples.size());
    }
}

TEST(AvCore, DecodeRespectsTheMaximumAndWholeSamples) {
    const Bytes samples = Tone(2, 11025, 3000);
    Opened o;
    ASSERT_TRUE(Open(MakeWav(2, 11025, 16, samples), &o));
    EXPECT_EQ(decode_audio(o.sh, o.sh->a_buffer, 1000, 1003), 1000);
    EXPECT_EQ(decode_audio(o.sh, o.sh->a_buffer, 3, 3), 0) << "less than one sample: nothing";
    // At least the minimum, whole samples, never past the maximum.
    const int n = decode_audio(o.sh, o.sh->a_buffer, 10, 4002);
    EXPECT_GE(n, 12);
    EXPECT_LE(n, 4000);
    EXPECT_EQ(n % 4, 0);
}

TEST(AvCore, TruncatedAndForeignDataIsRefusedOrEndsCleanly) {
    const Bytes file = MakeWav(1, 8000, 16, Tone(1, 8000, 800));
    for (size_t len = 1; len < 60; ++len) {
        SCOPED_TRACE(len);
        Bytes cut(file.begin(), file.begin() + static_cast<long>(len));
        Opened o;
        if (Open(cut, &o)) {
            EXPECT_LE(DecodeAll(o.sh, 4096).size(), len);
        }
    }
    // A data chunk longer than the file keeps what is there.
    Bytes longer = file;
    longer.resize(file.size() - 101);
    Opened cut;
    ASSERT_TRUE(Open(longer, &cut));
    EXPECT_EQ(DecodeAll(cut.sh, 4096).size(), 1600u - 102u);

    const Bytes foreign[] = {
        Bytes{'h', 'e', 'l', 'l', 'o'},
        Bytes(4000, 0),
        Bytes{0xFF, 0xFB, 0xF0, 0x00}, // bit-rate index 15
        Bytes{0xFF, 0xFD, 0x90, 0x00}, // layer II
        Bytes{'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F},
    };
    for (const Bytes& b : foreign) {
        Opened o;
        EXPECT_FALSE(Open(b, &o));
        EXPECT_EQ(o.demuxer, nullptr);
    }
    // A WAV with an unsupported form.
    Bytes adpcm = file;
    adpcm[20] = 2;
    Opened o1;
    EXPECT_FALSE(Open(adpcm, &o1));
    Bytes threeChannels = file;
    threeChannels[22] = 3;
    Opened o2;
    EXPECT_FALSE(Open(threeChannels, &o2));

    EXPECT_EQ(new_memory_stream(nullptr, 4), nullptr);
    EXPECT_EQ(new_memory_stream(file.data(), 0), nullptr);
    EXPECT_EQ(demux_open(nullptr, 0, -1, -1, -1, nullptr), nullptr);
    EXPECT_EQ(init_audio(nullptr), 0);
    EXPECT_EQ(decode_audio(nullptr, nullptr, 1, 1), -1);
    EXPECT_EQ(demuxer_get_time_length(nullptr), 0);
}

TEST(AvCore, StreamCopiesItsBytesAndHeaderlessStreamsAreDropped) {
    Bytes file = MakeWav(1, 8000, 8, Bytes(8000, 0x80));
    Opened o;
    o.stream = new_memory_stream(file.data(), static_cast<int>(file.size()));
    std::fill(file.begin(), file.end(), 0); // the caller's bytes may go at once
    o.demuxer = demux_open(o.stream, 0, -1, -1, -1, nullptr);
    ASSERT_NE(o.demuxer, nullptr);
    EXPECT_EQ(demuxer_get_time_length(o.demuxer), 1);
    // The player gives up a stream without a header this way; the demuxer still frees its own.
    demux_stream_t* ds = o.demuxer->audio;
    EXPECT_EQ(demux_seek(o.demuxer, 0.5f, AVCORE_SEEK_ABSOLUTE), 0) << "no decoder yet";
    ds_free_packs(ds);
    EXPECT_EQ(ds->eof, 1);
    ds->id = -2;
    ds->sh = nullptr;
}

// Makes an MP3 of the given PCM with lame; empty when lame is not installed.
Bytes EncodeMp3(const TempDir& dir, int channels, int rate, const Bytes& pcm) {
    dir.write("in.wav", std::string(reinterpret_cast<const char*>(MakeWav(channels, rate, 16, pcm).data()),
                                    pcm.size() + 44));
    // Keep lame from choosing another sample rate for the bit rate.
    char khz[16];
    std::snprintf(khz, sizeof khz, "%g", rate / 1000.0);
    const std::string cmd = std::string("lame --quiet -b 64 --resample ") + khz + " '" + dir.file("in.wav") +
                            "' '" + dir.file("out.mp3") + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        return {};
    }
    const std::string mp3 = dir.read("out.mp3");
    return Bytes(mp3.begin(), mp3.end());
}

TEST(AvCore, Mp3DecodesToTheEncodedNumberOfSamples) {
    TempDir dir;
    struct Case {
        int channels;
        int rate;
        int samples;
        bool swfForm;
    };
    for (const Case& c : {Case{1, 22050, 22050 * 2 + 500, false}, Case{2, 44100, 44100 * 3, true},
                          Case{1, 11025, 11025, true}}) {
        SCOPED_TRACE(c.rate);
        const Bytes mp3 = EncodeMp3(dir, c.channels, c.rate, Tone(c.channels, c.rate, c.samples));
        if (mp3.empty()) {
            GTEST_SKIP() << "lame is not installed";
        }
        Bytes data = mp3;
        if (c.swfForm) {
            // SWF event sound data: seek samples (u16 LE) before the first frame.
            data.insert(data.begin(), {0x40, 0x02});
        }
        Opened o;
        ASSERT_TRUE(Open(data, &o));
        EXPECT_EQ(o.demuxer->type, AVCORE_DEMUXER_MP3);
        EXPECT_EQ(o.sh->samplerate, c.rate);
        EXPECT_EQ(o.sh->channels, c.channels);
        EXPECT_EQ(o.sh->sample_format, AVCORE_AFMT_S16_LE);
        EXPECT_EQ(o.sh->i_bps, 64000 / 8);
        EXPECT_EQ(o.sh->o_bps, c.rate * c.channels * 2);
        EXPECT_EQ(demuxer_get_time_length(o.demuxer), c.samples / c.rate);
        const Bytes pcm = DecodeAll(o.sh, 65535);
        EXPECT_EQ(o.demuxer->audio->eof, 1);
        // The encoder's delay and padding are removed (gapless), so the count is exact.
        EXPECT_EQ(pcm.size() / (2u * static_cast<unsigned>(c.channels)), static_cast<size_t>(c.samples));
        // The tone comes back: some sample in the middle is loud.
        int peak = 0;
        for (size_t i = pcm.size() / 2; i + 1 < pcm.size() / 2 + 2000; i += 2) {
            const int v = static_cast<int16_t>(pcm[i] | (pcm[i + 1] << 8));
            peak = std::max(peak, std::abs(v));
        }
        EXPECT_GT(peak, 4000);

        // Seeking back to the start plays it all again.
        ASSERT_EQ(demux_seek(o.demuxer, 0.0f, AVCORE_SEEK_ABSOLUTE), 1);
        EXPECT_EQ(DecodeAll(o.sh, 4096).size(), pcm.size());
    }
}

TEST(AvCore, TruncatedMp3EndsCleanly) {
    TempDir dir;
    const Bytes mp3 = EncodeMp3(dir, 1, 22050, Tone(1, 22050, 5000));
    if (mp3.empty()) {
        GTEST_SKIP() << "lame is not installed";
    }
    for (size_t len = 1; len < mp3.size(); len += 37) {
        Bytes cut(mp3.begin(), mp3.begin() + static_cast<long>(len));
        Opened o;
        if (Open(cut, &o)) {
            EXPECT_LE(DecodeAll(o.sh, 65535).size(), 5000u * 2u + 4608u);
        }
    }
    // Garbage after the first frames.
    Bytes spoilt = mp3;
    for (size_t i = spoilt.size() / 3; i < spoilt.size(); ++i) {
        spoilt[i] = static_cast<uint8_t>(i * 131);
    }
    Opened o;
    if (Open(spoilt, &o)) {
        DecodeAll(o.sh, 65535);
    }
}

} // namespace
