// The media library stand-in: memory streams, a demuxer that recognises MP3 and RIFF/WAVE PCM, and
// an audio decoder over libmpg123 (MP3) or a plain copy (PCM). See avcore.h.
//
// MPEG audio frame header (4 bytes, big-endian bit fields):
//   11 bits sync (all ones) | 2 version (0: 2.5, 1: reserved, 2: 2, 3: 1) | 2 layer (1: III)
//   | 1 no-CRC | 4 bit-rate index | 2 sample-rate index | 1 padding | 1 private | 2 channel mode (3: mono)
//   | 6 bits of other flags.
// A layer III frame holds 1152 samples (MPEG 1) or 576 (MPEG 2 and 2.5) and is
// 144000 * kbit/s / rate (MPEG 1) or 72000 * kbit/s / rate bytes long, plus the padding byte.
//
// RIFF/WAVE: "RIFF" size(u32 LE) "WAVE", then chunks of id(4) size(u32 LE) data (padded to even);
// "fmt " holds format(u16) channels(u16) rate(u32) byte rate(u32) block align(u16) bits(u16);
// "data" holds the samples.
#include "avcore.h"

#include <mpg123.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// These are the MPEG header fields described above. kVersion1 and kVersionReserved are values of
// the 2-bit version field, and kLayer3 is the layer field's value for layer III.
constexpr int32_t kMpegHeaderBytes = 4;
constexpr int32_t kSwfSeekSamplesBytes = 2;
constexpr int32_t kId3HeaderBytes = 10;
constexpr uint8_t kId3FooterFlag = 0x10;
constexpr int32_t kLayer3 = 1;
constexpr int32_t kVersion1 = 3;
constexpr int32_t kVersionReserved = 1;
constexpr int32_t kMonoMode = 3;
constexpr int32_t kSamplesV1 = 1152;
constexpr int32_t kSamplesV2 = 576;
constexpr int32_t kFrameFactorV1 = 144000;
constexpr int32_t kFrameFactorV2 = 72000;
// Bit rates in kbit/s, indexed by the 4-bit bit-rate index; index 0 (free format) and index 15 map
// to 0 and are rejected.
const int32_t kBitratesV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
const int32_t kBitratesV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
// Indexed by the raw version field and then the rate index; the reserved-version row is all zero,
// and ParseMpegHeader rejects that version before it reads the table.
const int32_t kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

constexpr uint16_t kWavPcm = 1;
// A RIFF header is 12 bytes; only PCM rates from 1000 to 192000 Hz are accepted.
constexpr int32_t kRiffHeaderBytes = 12;
constexpr int32_t kChunkHeaderBytes = 8;
constexpr int32_t kFmtMinBytes = 16;
constexpr int32_t kMinRate = 1000;
constexpr int32_t kMaxRate = 192000;

// Holds decoded bytes between decode_audio calls; Refill decodes at most this much at once.
constexpr size_t kPendingBytes = 16384;
// mpg123 answering "OK, nothing decoded" this often in a row means the data leads nowhere.
constexpr int32_t kMaxEmptyReads = 64;

// Values taken from one frame header; version holds the raw 2-bit field, not a version number.
struct MpegHeader {
    int32_t version;
    int32_t samplerate;
    int32_t channels;
    int32_t bitrate; // kbit/s
    int32_t frameBytes;
    int32_t samples;
};

// Accepts only layer III frames with a known bit rate and sample rate; p must have avail readable
// bytes.
bool ParseMpegHeader(const uint8_t* p, int32_t avail, MpegHeader* h) {
    if (avail < kMpegHeaderBytes || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) {
        return false;
    }
    const int32_t version = (p[1] >> 3) & 3;
    const int32_t layer = (p[1] >> 1) & 3;
    const int32_t bitrateIndex = p[2] >> 4;
    const int32_t rateIndex = (p[2] >> 2) & 3;
    if (version == kVersionReserved || layer != kLayer3 || rateIndex == 3) {
        return false;
    }
    const int32_t bitrate = version == kVersion1 ? kBitratesV1[bitrateIndex] : kBitratesV2[bitrateIndex];
    if (bitrate == 0) {
        return false; // free format or a bad index
    }
    h->version = version;
    h->samplerate = kRates[version][rateIndex];
    h->channels = (p[3] >> 6) == kMonoMode ? 1 : 2;
    h->bitrate = bitrate;
    const int32_t factor = version == kVersion1 ? kFrameFactorV1 : kFrameFactorV2;
    // Frame length from the formula above plus the padding bit. For example, MPEG 1 at 128 kbit/s
    // and 44100 Hz gives 144000*128/44100 = 417 after integer division, or 418 when padded.
    h->frameBytes = factor * bitrate / h->samplerate + ((p[2] >> 1) & 1);
    h->samples = version == kVersion1 ? kSamplesV1 : kSamplesV2;
    return true;
}

// A frame at offset that is followed by another of the same kind, or that is the last thing in the
// data.
bool MpegStartsAt(const uint8_t* data, int32_t len, int32_t offset, MpegHeader* first) {
    if (offset < 0 || offset >= len || !ParseMpegHeader(data + offset, len - offset, first)) {
        return false;
    }
    const int64_t next = static_cast<int64_t>(offset) + first->frameBytes;
    // A first frame whose successor's header would not fit in the data still counts as a start.
    if (next + kMpegHeaderBytes > len) {
        return true;
    }
    MpegHeader second;
    // The next frame must share the first's version and rate, so one stray sync pattern is not
    // enough.
    return ParseMpegHeader(data + next, static_cast<int32_t>(len - next), &second) &&
           second.version == first->version && second.samplerate == first->samplerate;
}

// The length of an ID3v2 tag at the start, or 0.
int32_t Id3Length(const uint8_t* data, int32_t len) {
    if (len < kId3HeaderBytes || std::memcmp(data, "ID3", 3) != 0) {
        return 0;
    }
    int64_t size = 0;
    // The four size bytes carry 7 bits each, most significant first. For example, 00 00 02 01
    // gives 2*128+1 = 257, so the tag spans 267 bytes with its header.
    for (int32_t i = 6; i < 10; ++i) {
        if (data[i] & 0x80) {
            return 0; // sizes are 7 bits a byte
        }
        size = (size << 7) | data[i];
    }
    size += kId3HeaderBytes;
    if (data[5] & kId3FooterFlag) {
        size += kId3HeaderBytes;
    }
    // A tag that reaches or passes the end of the data is treated as no tag.
    return size < len ? static_cast<int32_t>(size) : 0;
}

uint32_t ReadU32Le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t ReadU16Le(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

struct WavInfo {
    int32_t channels = 0;
    int32_t rate = 0;
    int32_t bits = 0;
    int32_t dataOffset = -1;
    int32_t dataLength = 0;
};

// Walks the chunks in order and stops at the first "data" chunk, so a "fmt " chunk placed after it
// is never seen and the file is rejected.
bool ParseWav(const uint8_t* data, int32_t len, WavInfo* w) {
    if (len < kRiffHeaderBytes || std::memcmp(data, "RIFF", 4) != 0 ||
        std::memcmp(data + 8, "WAVE", 4) != 0) {
        return false;
    }
    bool haveFmt = false;
    int64_t pos = kRiffHeaderBytes;
    while (pos + kChunkHeaderBytes <= len) {
        const uint8_t* chunk = data + pos;
        const int64_t size = ReadU32Le(chunk + 4);
        const int64_t body = pos + kChunkHeaderBytes;
        const int64_t bodyAvail = len - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Both the declared size and the bytes present must cover the 16 fixed fields.
            if (size < kFmtMinBytes || bodyAvail < kFmtMinBytes) {
                return false;
            }
            const uint8_t* f = data + body;
            if (ReadU16Le(f) != kWavPcm) {
                return false;
            }
            w->channels = ReadU16Le(f + 2);
            // A rate above the maximum becomes 0, so the final check rejects it.
            w->rate = static_cast<int32_t>(
                ReadU32Le(f + 4) > static_cast<uint32_t>(kMaxRate) ? 0 : ReadU32Le(f + 4));
            w->bits = ReadU16Le(f + 14);
            haveFmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A file cut short keeps what it has.
            w->dataOffset = static_cast<int32_t>(body);
            w->dataLength = static_cast<int32_t>(size < bodyAvail ? size : bodyAvail);
            break;
        }
        // Skips the body plus one pad byte for odd sizes; pos is 64-bit, so a huge size ends the
        // loop instead of wrapping.
        pos = body + size + (size & 1);
    }
    if (!haveFmt || w->dataOffset < 0 || w->channels < 1 || w->channels > 2 ||
        (w->bits != 8 && w->bits != 16) || w->rate < kMinRate) {
        return false;
    }
    const int32_t block = w->channels * w->bits / 8;
    // Trims to whole sample frames. Stereo 16-bit audio has 4-byte frames, so 1003 bytes become
    // 1000.
    w->dataLength -= w->dataLength % block;
    return true;
}

// mpg123's library set-up is process-wide and must run once before any handle.
bool Mpg123Ready() {
    static std::once_flag once;
    static bool ok = false;
    // call_once runs mpg123_init at most once, even with concurrent callers; every later call
    // returns the stored result.
    std::call_once(once, [] { ok = mpg123_init() == MPG123_OK; });
    return ok;
}

// Decoder state that init_audio hangs on sh->codec and uninit_audio frees. The bytes from
// pendingStart for pendingLen are decoded but not yet copied out.
struct Codec {
    // MP3
    mpg123_handle* mh = nullptr;
    // ReadCallback advances this and SeekCallback sets it; it is an offset into the demuxer's
    // payload, not into the original data.
    int64_t readPos = 0; // the reader's position in the payload
    // PCM
    int64_t pcmPos = 0;
    // Both: decoded bytes not yet handed out.
    uint8_t pending[kPendingBytes];
    size_t pendingStart = 0;
    size_t pendingLen = 0;
    bool done = false;      // nothing more will be decoded
    bool error = false;     // the decoder failed
    int64_t samplesOut = 0; // samples per channel handed out (the position)
};

// Passed to mpg123 so its reader callbacks can reach the payload and the codec's read position;
// mpg123 frees it through CleanupCallback.
struct ReaderHandle {
    demuxer_t* demuxer;
    Codec* codec;
};

mpg123_ssize_t ReadCallback(void* handle, void* buf, size_t count) {
    auto* r = static_cast<ReaderHandle*>(handle);
    // Copies at most count bytes from the payload at readPos, and returns 0 once the payload is
    // exhausted.
    const int64_t left = r->demuxer->payload_length - r->codec->readPos;
    const size_t n =
        left <= 0 ? 0 : (static_cast<uint64_t>(left) < count ? static_cast<size_t>(left) : count);
    if (n > 0) {
        std::memcpy(buf, r->demuxer->payload + r->codec->readPos, n);
        r->codec->readPos += static_cast<int64_t>(n);
    }
    return static_cast<mpg123_ssize_t>(n);
}

off_t SeekCallback(void* handle, off_t offset, int whence) {
    auto* r = static_cast<ReaderHandle*>(handle);
    int64_t base = 0;
    // SEEK_SET and any other whence count from the payload's start.
    if (whence == SEEK_CUR) {
        base = r->codec->readPos;
    } else if (whence == SEEK_END) {
        base = r->demuxer->payload_length;
    }
    const int64_t target = base + static_cast<int64_t>(offset);
    // A target outside the payload fails with -1 and leaves readPos unchanged.
    if (target < 0 || target > r->demuxer->payload_length) {
        return -1;
    }
    r->codec->readPos = target;
    return static_cast<off_t>(target);
}

void CleanupCallback(void* handle) {
    delete static_cast<ReaderHandle*>(handle);
}

// Bytes per sample frame; for example, 2 channels of 16-bit samples give 4.
int32_t FrameBytes(const sh_audio_t* sh) {
    return sh->channels * sh->samplesize;
}

// Decodes more into the pending buffer; false when nothing more comes.
bool Refill(sh_audio_t* sh) {
    auto* c = static_cast<Codec*>(sh->codec);
    demuxer_t* d = sh->ds->demuxer;
    // Refill is only called once the pending bytes are used up, so it restarts the buffer at zero.
    c->pendingStart = 0;
    c->pendingLen = 0;
    if (c->done) {
        return false;
    }
    if (d->type == AVCORE_DEMUXER_WAV) {
        // WAV data is copied straight from the payload in whole frames, at most kPendingBytes at a
        // time; less than one frame left ends the sound.
        const int64_t left = d->payload_length - c->pcmPos;
        size_t n = left < static_cast<int64_t>(kPendingBytes) ? static_cast<size_t>(left) : kPendingBytes;
        n -= n % static_cast<size_t>(FrameBytes(sh));
        if (n == 0) {
            c->done = true;
            return false;
        }
        std::memcpy(c->pending, d->payload + c->pcmPos, n);
        c->pcmPos += static_cast<int64_t>(n);
        c->pendingLen = n;
        return true;
    }
    // Each pass that yields no whole frame counts as an empty read, and after kMaxEmptyReads of
    // them the sound is ended.
    for (int32_t empty = 0; empty < kMaxEmptyReads; ++empty) {
        size_t got = 0;
        const int r = mpg123_read(c->mh, c->pending, kPendingBytes, &got);
        // A format other than the one set up in init_audio ends decoding; a matching one falls
        // through to the byte count below.
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(c->mh, &rate, &channels, &encoding);
            if (rate != sh->samplerate || channels != sh->channels || encoding != MPG123_ENC_SIGNED_16) {
                c->done = true; // a change of format mid-sound is not followed
                return false;
            }
        } else if (r != MPG123_OK && r != MPG123_DONE) {
            // Only MPG123_ERR marks an error, which decode_audio reports as -1 when it copied
            // nothing; other codes simply end the sound.
            c->error = r == MPG123_ERR;
            c->done = true;
        } else if (r == MPG123_DONE) {
            c->done = true;
        }
        // A partial frame at the end of a read is dropped, so callers get whole frames.
        got -= got % static_cast<size_t>(FrameBytes(sh));
        if (got > 0) {
            c->pendingLen = got;
            return true;
        }
        if (c->done) {
            return false;
        }
    }
    c->done = true;
    return false;
}

} // namespace

extern "C" stream_t* new_memory_stream(const unsigned char* data, int len) {
    // The stream keeps its own copy of data, so the caller's buffer may be released afterwards;
    // free_stream frees both.
    if (data == nullptr || len <= 0) {
        return nullptr;
    }
    auto* s = static_cast<stream_t*>(std::calloc(1, sizeof(stream_t)));
    if (s == nullptr) {
        return nullptr;
    }
    s->data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(len)));
    if (s->data == nullptr) {
        std::free(s);
        return nullptr;
    }
    std::memcpy(s->data, data, static_cast<size_t>(len));
    s->length = len;
    return s;
}

// The trailing arguments are ignored; the data is probed as WAVE first and then as MP3.
extern "C" demuxer_t* demux_open(stream_t* stream, int, int, int, int, const char*) {
    if (stream == nullptr || stream->data == nullptr || stream->length <= 0) {
        return nullptr;
    }
    const uint8_t* data = stream->data;
    const int32_t len = stream->length;
    int32_t type = 0;
    int32_t start = 0;
    int32_t payloadLen = 0;
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t bits = 16;
    int32_t firstBitrate = 0;
    int64_t totalSamples = -1;
    WavInfo wav;
    MpegHeader h;
    if (ParseWav(data, len, &wav)) {
        type = AVCORE_DEMUXER_WAV;
        start = wav.dataOffset;
        payloadLen = wav.dataLength;
        rate = wav.rate;
        channels = wav.channels;
        bits = wav.bits;
        // Counts sample frames; for example, 1000 bytes of stereo 16-bit data give 250.
        totalSamples = wav.dataLength / (wav.channels * wav.bits / 8);
    } else {
        const int32_t id3 = Id3Length(data, len);
        // Probes the start of the data, then two bytes in, then just past an ID3 tag; with no tag,
        // the last candidate is offset 0 again.
        const int32_t candidates[] = {0, kSwfSeekSamplesBytes, id3};
        for (int32_t offset : candidates) {
            if (MpegStartsAt(data, len, offset, &h)) {
                type = AVCORE_DEMUXER_MP3;
                start = offset;
                break;
            }
        }
        if (type == 0) {
            return nullptr;
        }
        // The MP3 payload runs from the first frame to the end of the data, trailing bytes
        // included.
        payloadLen = len - start;
        rate = h.samplerate;
        channels = h.channels;
        firstBitrate = h.bitrate;
        // Walk the frames for the length; the walk stops at the first thing that is not a frame.
        totalSamples = 0;
        int64_t pos = start;
        MpegHeader f;
        // Sums each frame's samples until a header fails to parse. For example, 100 MPEG 1 frames
        // give 115200 samples, about 2.6 s at 44100 Hz.
        while (pos < len && ParseMpegHeader(data + pos, static_cast<int32_t>(len - pos), &f)) {
            totalSamples += f.samples;
            pos += f.frameBytes;
        }
    }
    auto* d = static_cast<demuxer_t*>(std::calloc(1, sizeof(demuxer_t)));
    auto* ds = static_cast<demux_stream_t*>(std::calloc(1, sizeof(demux_stream_t)));
    auto* sh = static_cast<sh_audio_t*>(std::calloc(1, sizeof(sh_audio_t)));
    // A zero-length payload still gets one byte, so a null result here means only a failed
    // allocation.
    auto* payload = static_cast<uint8_t*>(std::malloc(payloadLen > 0 ? static_cast<size_t>(payloadLen) : 1));
    // On any failure all four are freed; free accepts null for any that were not allocated.
    if (d == nullptr || ds == nullptr || sh == nullptr || payload == nullptr) {
        std::free(d);
        std::free(ds);
        std::free(sh);
        std::free(payload);
        return nullptr;
    }
    if (payloadLen > 0) {
        std::memcpy(payload, data + start, static_cast<size_t>(payloadLen));
    }
    d->type = type;
    // The demuxer keeps a pointer to the stream but has its own copy of the payload.
    d->stream = stream;
    d->audio = ds;
    d->payload = payload;
    d->payload_length = payloadLen;
    d->total_samples = totalSamples;
    d->samplerate = rate;
    d->channels = channels;
    d->bits = bits;
    d->first_bitrate = firstBitrate;
    ds->id = 0;
    ds->demuxer = d;
    ds->sh = sh;
    sh->ds = ds;
    // Kept for free_demuxer, whatever the caller does to ds->sh.
    d->audio_header = sh;
    return d;
}

// pos is in seconds, absolute with AVCORE_SEEK_ABSOLUTE and otherwise relative to the samples
// handed out. For example, 2.5 s absolute at 44100 Hz targets sample 110250.
extern "C" int demux_seek(demuxer_t* demuxer, float pos, int flags) {
    if (demuxer == nullptr || demuxer->audio_header == nullptr || demuxer->audio_header->codec == nullptr) {
        return 0;
    }
    sh_audio_t* sh = demuxer->audio_header;
    auto* c = static_cast<Codec*>(sh->codec);
    const double rate = demuxer->samplerate;
    double target =
        (flags & AVCORE_SEEK_ABSOLUTE) ? pos * rate : static_cast<double>(c->samplesOut) + pos * rate;
    const double total = demuxer->total_samples >= 0 ? static_cast<double>(demuxer->total_samples) : 0.0;
    if (!(target > 0.0)) { // also NaN
        target = 0.0;
    }
    if (target > total) {
        target = total;
    }
    const int64_t sample = static_cast<int64_t>(target);
    // Discards decoded bytes and clears the end and error flags, so decoding resumes from the new
    // place.
    c->pendingStart = 0;
    c->pendingLen = 0;
    c->done = false;
    c->error = false;
    if (demuxer->type == AVCORE_DEMUXER_WAV) {
        // For WAV, the position is a byte offset: the sample number times the frame size.
        c->pcmPos = sample * FrameBytes(sh);
    } else if (mpg123_seek(c->mh, static_cast<off_t>(sample), SEEK_SET) < 0) {
        return 0;
    }
    c->samplesOut = sample;
    demuxer->audio->eof = 0;
    return 1;
}

// Whole seconds, rounded down; 0 when the length or rate is unknown.
extern "C" int demuxer_get_time_length(demuxer_t* demuxer) {
    if (demuxer == nullptr || demuxer->total_samples <= 0 || demuxer->samplerate <= 0) {
        return 0;
    }
    return static_cast<int>(demuxer->total_samples / demuxer->samplerate);
}

// Only marks the stream as empty and at its end; nothing is freed here.
extern "C" void ds_free_packs(demux_stream_t* ds) {
    if (ds == nullptr) {
        return;
    }
    ds->packs = 0;
    ds->eof = 1;
}

// Fails when sh already has a codec, so each call must be paired with uninit_audio before the
// next.
extern "C" int init_audio(sh_audio_t* sh) {
    if (sh == nullptr || sh->ds == nullptr || sh->ds->demuxer == nullptr || sh->codec != nullptr) {
        return 0;
    }
    demuxer_t* d = sh->ds->demuxer;
    auto* c = new (std::nothrow) Codec();
    if (c == nullptr) {
        return 0;
    }
    sh->samplerate = d->samplerate;
    sh->channels = d->channels;
    // WAV output keeps the file's sample format, while MP3 is always decoded to signed 16-bit at
    // the stream's rate and channels.
    if (d->type == AVCORE_DEMUXER_WAV) {
        sh->samplesize = d->bits / 8;
        sh->sample_format = d->bits == 8 ? AVCORE_AFMT_U8 : AVCORE_AFMT_S16_LE;
        sh->o_bps = sh->samplerate * sh->channels * sh->samplesize;
        sh->i_bps = sh->o_bps;
    } else {
        sh->samplesize = 2;
        sh->sample_format = AVCORE_AFMT_S16_LE;
        sh->o_bps = sh->samplerate * sh->channels * sh->samplesize;
        // The input rate comes from the first frame's bit rate; 128 kbit/s gives 16000 bytes per
        // second.
        sh->i_bps = d->first_bitrate * 1000 / 8;
        int err = 0;
        c->mh = Mpg123Ready() ? mpg123_new(nullptr, &err) : nullptr;
        auto* reader = new (std::nothrow) ReaderHandle{d, c};
        bool ok = c->mh != nullptr && reader != nullptr;
        ok = ok && mpg123_param(c->mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK;
        // Clearing every format and then allowing only this one restricts output to what sh
        // describes, which Refill checks on each format change.
        ok = ok && mpg123_format_none(c->mh) == MPG123_OK;
        ok = ok && mpg123_format(c->mh, sh->samplerate, sh->channels == 1 ? MPG123_MONO : MPG123_STEREO,
                                 MPG123_ENC_SIGNED_16) == MPG123_OK;
        ok = ok &&
             mpg123_replace_reader_handle(c->mh, ReadCallback, SeekCallback, CleanupCallback) == MPG123_OK;
        if (ok && mpg123_open_handle(c->mh, reader) == MPG123_OK) {
            reader = nullptr; // mpg123 owns it now and frees it through CleanupCallback
        } else {
            ok = false;
        }
        // After a successful open, reader is null here, so only a handle that mpg123 did not take
        // is deleted.
        delete reader;
        if (!ok) {
            if (c->mh != nullptr) {
                mpg123_delete(c->mh);
            }
            delete c;
            return 0;
        }
    }
    // Allocated here for the caller; this file only frees it, in uninit_audio.
    sh->a_buffer = static_cast<uint8_t*>(std::malloc(AVCORE_AUDIO_BUFFER_SIZE));
    if (sh->a_buffer == nullptr) {
        if (c->mh != nullptr) {
            mpg123_close(c->mh);
            mpg123_delete(c->mh);
        }
        delete c;
        return 0;
    }
    sh->a_buffer_size = AVCORE_AUDIO_BUFFER_SIZE;
    sh->a_buffer_len = 0;
    sh->played_time = 0.0f;
    sh->codec = c;
    sh->ds->eof = 0;
    return 1;
}

// Copies until at least minLen bytes are out, never more than maxLen trimmed to whole frames.
// Returns the byte count, 0 at the end, or -1 on a bad call or a decoder error with nothing
// copied.
extern "C" int decode_audio(sh_audio_t* sh, unsigned char* buf, int minLen, int maxLen) {
    if (sh == nullptr || sh->codec == nullptr || buf == nullptr) {
        return -1;
    }
    auto* c = static_cast<Codec*>(sh->codec);
    const int32_t frame = FrameBytes(sh);
    // For example, maxLen 1003 with 4-byte frames gives a limit of 1000; a maxLen below one frame
    // copies nothing.
    int32_t limit = maxLen - maxLen % frame;
    if (limit <= 0) {
        return 0;
    }
    const int32_t want = minLen < limit ? minLen : limit;
    int32_t out = 0;
    // A minLen of 0 or less still copies one chunk of pending bytes, refilling first if none are
    // pending.
    while (out < want || (out == 0 && want <= 0)) {
        if (c->pendingLen == 0 && !Refill(sh)) {
            break;
        }
        size_t n = c->pendingLen;
        if (n > static_cast<size_t>(limit - out)) {
            n = static_cast<size_t>(limit - out);
        }
        std::memcpy(buf + out, c->pending + c->pendingStart, n);
        c->pendingStart += n;
        c->pendingLen -= n;
        out += static_cast<int32_t>(n);
        if (want <= 0) {
            break;
        }
    }
    // Look ahead, so that the call handing out the last samples also reports the end.
    if (c->pendingLen == 0 && !Refill(sh)) {
        sh->ds->eof = 1;
    }
    // out is always a multiple of frame, so the position advances by whole sample frames.
    c->samplesOut += out / frame;
    if (out == 0) {
        return c->error ? -1 : 0;
    }
    return out;
}

// Leaves sh itself allocated; free_demuxer frees it afterwards.
extern "C" void uninit_audio(sh_audio_t* sh) {
    if (sh == nullptr) {
        return;
    }
    auto* c = static_cast<Codec*>(sh->codec);
    if (c != nullptr) {
        if (c->mh != nullptr) {
            mpg123_close(c->mh);
            mpg123_delete(c->mh);
        }
        delete c;
        sh->codec = nullptr;
    }
    // sh from demux_open is zero-filled, so a_buffer is null here if init_audio never set it.
    std::free(sh->a_buffer);
    sh->a_buffer = nullptr;
    sh->a_buffer_size = 0;
    sh->a_buffer_len = 0;
}

extern "C" void free_stream(stream_t* stream) {
    if (stream == nullptr) {
        return;
    }
    std::free(stream->data);
    std::free(stream);
}

extern "C" void free_demuxer(demuxer_t* demuxer) {
    if (demuxer == nullptr) {
        return;
    }
    // Uses audio_header rather than ds->sh, so the header made by demux_open is released even if
    // the caller changed ds->sh.
    uninit_audio(demuxer->audio_header);
    std::free(demuxer->audio_header);
    std::free(demuxer->audio);
    // The stream passed to demux_open is not freed here; it is left for free_stream.
    std::free(const_cast<uint8_t*>(demuxer->payload));
    std::free(demuxer);
}
