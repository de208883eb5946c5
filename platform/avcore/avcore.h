/* The console's media library (libavcore), as this machine stands it in.
 *
 * The player opens a sound held in memory, learns its sample rate, sample format and channel count
 * and its length in time, may seek, and decodes it into PCM until the decoder returns 0 or less. Two
 * kinds of data are recognised: MPEG audio layer III (MP3: plain, after an ID3v2 tag, or as SWF event
 * sound data, which begins with a 2-byte seek-samples field before the first frame), decoded through
 * libmpg123 into 16-bit little-endian samples; and RIFF/WAVE files of 8- or 16-bit PCM in one or two
 * channels. Anything else is not recognised (demux_open returns null).
 *
 * Order of use:
 *   s = new_memory_stream(data, len);            copies the bytes: the caller may free them at once
 *   d = demux_open(s, 0, -1, -1, -1, 0);         null: not recognised
 *   ds = d->audio; sh = ds->sh;                  sh null: no audio (then ds_free_packs(ds))
 *   init_audio(sh)                               nonzero: sh's rate/format/channels/bps are set and
 *                                                sh->a_buffer is ready
 *   decode_audio(sh, sh->a_buffer + sh->a_buffer_len, min, max) ... until <= 0 or ds->eof
 *   uninit_audio(sh); free_stream(s); free_demuxer(d);
 * ds->eof is set by the decode_audio call that hands out the last samples, so a caller that stops
 * decoding at eof loses nothing. The stream and the demuxer may be freed in either order once the
 * decoder is uninitialised. One decoder per demuxer. No function keeps global state, so separate
 * sounds may be used from separate threads.
 */
#ifndef AVCORE_H
#define AVCORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* OSS sample formats reported in sh_audio_t.sample_format. */
#define AVCORE_AFMT_U8 0x08
#define AVCORE_AFMT_S16_LE 0x10

/* Absolute flag of demux_seek. */
#define AVCORE_SEEK_ABSOLUTE 1

/* Size of the output buffer init_audio gives the decoder (bytes). */
#define AVCORE_AUDIO_BUFFER_SIZE (128 * 1024)

/* Kinds of demuxer. */
#define AVCORE_DEMUXER_MP3 1
#define AVCORE_DEMUXER_WAV 2

typedef struct stream_t {
    uint8_t* data;  /* the copied bytes */
    int32_t length; /* their count */
} stream_t;

typedef struct sh_audio_t sh_audio_t;
typedef struct demuxer_t demuxer_t;

/* A demuxer's stream of one kind (here: its audio). */
typedef struct demux_stream_t {
    int32_t id;     /* stream id; -2 once the caller has given the stream up */
    int32_t eof;    /* nonzero once the decoder has handed out everything */
    int32_t packs;  /* packets queued and not yet decoded (this library decodes straight from the
                       stream, so 0) */
    sh_audio_t* sh; /* the stream header (decoder), or null when there is none */
    demuxer_t* demuxer;
} demux_stream_t;

/* Audio stream header: what the decoder reports and the buffer it decodes into. */
struct sh_audio_t {
    int32_t samplerate;    /* samples per second */
    int32_t sample_format; /* AVCORE_AFMT_* */
    int32_t channels;      /* 1 or 2 */
    int32_t samplesize;    /* bytes per sample of one channel */
    int32_t i_bps;         /* input bytes per second (MP3: bit rate / 8 of the first frame) */
    int32_t o_bps;         /* output bytes per second: rate * channels * samplesize */
    uint8_t* a_buffer;     /* output buffer of a_buffer_size bytes (set by init_audio) */
    int32_t a_buffer_size;
    int32_t a_buffer_len; /* bytes in a_buffer; kept by the caller */
    float played_time;    /* seconds played; kept by the caller */
    demux_stream_t* ds;   /* the stream this header belongs to */
    void* codec;          /* decoder state (private) */
};

struct demuxer_t {
    int32_t type;           /* AVCORE_DEMUXER_* */
    stream_t* stream;       /* the stream it was opened on (not owned) */
    demux_stream_t* audio;  /* its audio stream (always present) */
    const uint8_t* payload; /* the sound data inside the stream (private copy) */
    int32_t payload_length;
    int64_t total_samples; /* samples per channel, when known (else -1) */
    int32_t samplerate;    /* as read from the data */
    int32_t channels;
    int32_t bits;             /* WAV: 8 or 16 */
    int32_t first_bitrate;    /* MP3: kbit/s of the first frame */
    sh_audio_t* audio_header; /* the header this demuxer owns and frees (private) */
};

/* A stream over a copy of len bytes; null for null data, len <= 0 or no memory. */
stream_t* new_memory_stream(const unsigned char* data, int len);
/* Recognises the stream's data. fileFormat 0 = guess; the ids and filename are accepted and unused
 * (there is one audio stream and no video). Null when the data is not recognised. */
demuxer_t* demux_open(stream_t* stream, int fileFormat, int audioId, int videoId, int subId,
                      const char* filename);
/* Moves the decoding position: to pos seconds (flags & AVCORE_SEEK_ABSOLUTE) or by pos seconds from the
 * current position; clamped to the sound. Clears eof. Returns 1, or 0 when there is no decoder. */
int demux_seek(demuxer_t* demuxer, float pos, int flags);
/* The sound's length in whole seconds (0 for one shorter than a second). */
int demuxer_get_time_length(demuxer_t* demuxer);
/* Drops what the stream has queued; it then reports its end. */
void ds_free_packs(demux_stream_t* ds);
/* Sets the decoder up; nonzero on success. */
int init_audio(sh_audio_t* sh);
/* Decodes into buf at least minLen bytes when the sound has them, at most maxLen, in whole samples of
 * all channels. Returns the bytes decoded, 0 at the end, -1 on error. */
int decode_audio(sh_audio_t* sh, unsigned char* buf, int minLen, int maxLen);
/* Frees the decoder state and the output buffer (the header stays, owned by the demuxer). */
void uninit_audio(sh_audio_t* sh);
void free_stream(stream_t* stream);
/* Frees the demuxer with its stream header (after uninit_audio). */
void free_demuxer(demuxer_t* demuxer);

#ifdef __cplusplus
}
#endif

#endif
