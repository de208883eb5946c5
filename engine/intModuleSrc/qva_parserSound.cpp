// Sounds, sound streams and the video tags; layouts in the header.
#include "qva_parserSound.h"

#include <cstddef>
#include <cstring>

#include "qv_fileio.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parserButton.h"
#include "qva_parserShape.h"

namespace {

constexpr uint32_t kDefineSoundFixed = 7;  // id, format byte, sample count
constexpr uint32_t kMp3BlockHead = 4;      // sample count, seek samples
constexpr uint8_t kMp3 = 2;
constexpr uint8_t kSyncStop = 1;           // flags >> 5

uint32_t pos(ByteStream* s) { return static_cast<uint32_t>(qva_streamTell(s)); }

void* engineOf(ByteStream* s) { return s->handle; }

uint8_t* readData(ParseContext* c, ByteStream* s, uint32_t n)
{
    // At least one byte is requested so a zero-length read still yields a block the caller can
    // free. A short read zeroes the buffer, so the engine gets silence rather than leftover heap
    // bytes. Null comes back only when allocation fails.
    auto* b = static_cast<uint8_t*>(qv_knlMalloc(c->heap, n > 0 ? n : 1));
    if (b != nullptr && n > 0 && qva_streamRead(s, b, n) != static_cast<int32_t>(n)) {
        std::memset(b, 0, n);
    }
    return b;
}

// Frees the joint buffer if one exists and clears the noted position and counts. Calling it again
// leaves the same state, so every failure path can call it without checking.
void dropGathering(ParseContext* c, StreamSoundState* st)
{
    if (st->gatherBuffer != nullptr) {
        qv_knlFree(c->heap, st->gatherBuffer);
    }
    st->gatherBuffer = nullptr;
    st->writeIndex = st->blocksGathered = st->bytesGathered = 0;
}

// The stream head sets the count to 1, so the flag is 1 only on the first counted block after a
// head. For example, counts go 1→2 (flag 1), then 2→3 (flag 0), and it stays 0 until the next
// head.
void countBlock(ActorsPool* pool)
{
    if (pool == nullptr) {
        return;
    }
    ++pool->streamBlockCount;
    pool->streamSecondBlock = pool->streamBlockCount == 2 ? 1 : 0;
}

// The engine id a timeline stream's blocks play under: the display list's instance number of
// the stream id, which is what the player pauses, resumes and stops streams by (a number of
// the parser's own could name another stream's host id there). Without a display list, the
// stream id; 0 when no instance could be made (the block is then not played: nothing could
// stop it).
uint32_t streamInstance(ActorsPool* pool, const StreamSoundState* st)
{
    if (pool == nullptr) {
        return st->streamId;
    }
    return qva_actorsPoolGetStreamInstance(pool, st->streamId, nullptr, 0);
}

// A zero instance means nothing could later stop the block, so it is not handed to the engine at
// all.
void playBlock(ByteStream* s, ActorsPool* pool, const uint8_t* data, uint32_t length)
{
    StreamSoundState* st = &s->sound;
    uint32_t instance = streamInstance(pool, st);
    if (instance != 0) {
        qv_knlStreamPlay(engineOf(s), st, data, length, instance, pool != nullptr ? pool->streamSecondBlock : 0);
    }
}

}  // namespace

int32_t qva_parserDefineSound(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset)
{
    uint16_t id = 0;
    // A nonzero result from the deferral (a deferred id or an error) is passed up unchanged, and
    // no definition is built.
    int32_t early = qva_parserDeferId(c, s, length, offset, QVA_CHAR_SOUND, 0, &id);
    if (early != 0) {
        return early;
    }
    if (length < kDefineSoundFixed) {
        return QVA_ERR_DATA;
    }
    // For a tag length of 107, the data is 100 bytes and the block is the head size plus 100.
    uint32_t dataLength = length - kDefineSoundFixed;
    uint32_t total = static_cast<uint32_t>(sizeof(SoundDefinitionHead)) + dataLength;
    auto* block = static_cast<uint8_t*>(qva_cacheNewDefinition(c->cache, id, c->currentSlot, QVA_CHAR_SOUND, total, offset));
    if (block == nullptr) {
        return QVA_ERR_MEMORY;
    }
    // Zeroing covers the head's padding and the format's zero words. It also leaves zeros in any
    // data bytes a short read does not fill.
    std::memset(block, 0, total);
    SoundDefinitionHead h{};
    h.characterType = QVA_CHAR_SOUND;
    // Upper four bits are the format, bits 3–2 the rate, bit 1 the 16-bit flag and bit 0 stereo.
    // For example, 0x2F gives format 2, rate 3, 16-bit, stereo.
    uint8_t f = qva_streamReadByte(s);
    h.format.format = f >> 4;
    h.format.rate = (f >> 2) & 3;
    h.format.is16Bit = (f >> 1) & 1;
    h.format.stereo = f & 1;
    h.format.sampleCount = qva_streamReadU32(s);
    h.dataLength = dataLength;
    // The sound data sits directly after the head, so the offset is the head size.
    h.dataOffset = sizeof h;
    std::memcpy(block, &h, sizeof h);
    qva_streamRead(s, block + sizeof h, dataLength);
    return id;
}

int32_t qva_parserStartSound(ParseContext* c, ByteStream* s, uint32_t length)
{
    (void)length;
    uint16_t id = qva_streamReadU16(s);
    uint32_t infoAt = pos(s);
    // The first read with a null record only measures the bytes the info needs. The stream is then
    // rewound so the flags byte and the full record can be read from the same place.
    uint32_t room = static_cast<uint32_t>(qva_parserReadSoundInfo(s, nullptr));
    qva_streamSeek(s, static_cast<int32_t>(infoAt), QVWA_SEEK_SET);
    uint8_t flags = qva_streamReadByte(s);
    ActorsPool* pool = c->pool;
    // A stop request stops and removes the id's instance without allocating or reading the info
    // record, and still returns the id.
    if ((flags >> 5) == kSyncStop) {
        if (pool != nullptr) {
            uint16_t instance = qva_actorsPoolGetSoundInstance(pool, id, nullptr, 0);
            qv_knlSoundStop(engineOf(s), instance);
            qva_actorsPoolRemoveSoundInstance(pool, instance);
        }
        return id;
    }
    auto* info = static_cast<SoundInfoRecord*>(qv_knlMalloc(c->heap, room));
    if (info == nullptr) {
        return QVA_ERR_MEMORY;
    }
    std::memset(info, 0, room);
    qva_streamSeek(s, static_cast<int32_t>(infoAt), QVWA_SEEK_SET);
    qva_parserReadSoundInfo(s, info);
    auto* def = static_cast<uint8_t*>(qva_cacheGetCharacter(c->cache, id, c->currentSlot, c));
    uint16_t type = 0;
    if (def != nullptr) {
        // The first two bytes of any cached definition are its character type. The play below
        // happens only when it is a sound, a pool exists and an instance could be made.
        std::memcpy(&type, def, 2);
    }
    if (def != nullptr && type == QVA_CHAR_SOUND && pool != nullptr) {
        SoundDefinitionHead h;
        std::memcpy(&h, def, sizeof h);
        uint16_t instance = qva_actorsPoolGetSoundInstance(pool, id, nullptr, 0);
        if (instance != 0) {
            qv_knlSoundPlay(engineOf(s), def + offsetof(SoundDefinitionHead, format), info, def + h.dataOffset,
                            h.dataLength, instance);
        }
    }
    qv_knlFree(c->heap, info);
    return id;
}

int32_t qva_parserSoundStreamHead(ParseContext* c, ByteStream* s, uint32_t length)
{
    (void)length;
    StreamSoundState* st = &s->sound;
    // Only the second byte's format is kept. It sets both the playback and stream fields, with the
    // same bit layout as DefineSound.
    qva_streamReadByte(s);  // playback: not used
    uint8_t b = qva_streamReadByte(s);
    uint16_t samples = qva_streamReadU16(s);
    st->playbackRate = st->streamRate = (b >> 2) & 3;
    st->playback16Bit = st->stream16Bit = (b >> 1) & 1;
    st->playbackStereo = st->streamStereo = b & 1;
    st->compression = b >> 4;
    st->samplesPerBlock = samples;
    // Only MP3 heads carry the extra latency word, so other formats leave it unread.
    st->latencySeek = st->compression == kMp3 ? qva_streamReadU16(s) : 0;
    st->mp3SampleCount = st->mp3SeekSamples = 0;
    st->streamId = 1;
    if (c->pool != nullptr) {
        c->pool->streamBlockSeen = 0;
        // Starting the count at 1 makes the next counted block the one flagged as second.
        c->pool->streamBlockCount = 1;
        c->pool->streamSecondBlock = 0;
    }
    // An all-zero head keeps any first block already noted and the played count. Any other head
    // discards the gathering and restarts the count.
    if (b != 0 || samples != 0) {
        st->blockDispatchCount = 0;
        dropGathering(c, st);
        st->blocksPlayed = 0;
    }
    return 1;
}

int32_t qva_parserSoundStreamBlockFirst(ParseContext* c, ByteStream* s, uint32_t length)
{
    StreamSoundState* st = &s->sound;
    uint32_t n = length;
    if (st->compression == kMp3) {
        st->mp3SampleCount = qva_streamReadU16(s);
        st->mp3SeekSamples = qva_streamReadU16(s);
        // A tag shorter than the four-byte MP3 prefix leaves no data, not a wrapped length.
        n = length >= kMp3BlockHead ? length - kMp3BlockHead : 0;
    }
    if (st->blocksGathered == 0) {
        // The first block is not copied: its place in the timeline is kept (write index and
        // byte count), so nothing is owned between tags and a movie released after one block
        // leaves nothing behind.
        st->writeIndex = pos(s);
        st->bytesGathered = n;
        st->blocksGathered = 1;
        return st->streamId;
    }
    // Second block: both blocks into one buffer sized for them, whatever their sizes.
    uint64_t total = uint64_t(st->bytesGathered) + n;
    if (total > 0x7FFFFFF0u) {
        dropGathering(c, st);
        return 0;
    }
    auto* both = static_cast<uint8_t*>(qv_knlMalloc(c->heap, static_cast<uint32_t>(total > 0 ? total : 1)));
    if (both == nullptr) {
        dropGathering(c, st);
        return 0;
    }
    uint32_t here = pos(s);
    // The first block is read back from its noted place. The stream then returns to this tag's
    // data, so it ends just past the second block.
    qva_streamSeek(s, static_cast<int32_t>(st->writeIndex), QVWA_SEEK_SET);
    uint32_t first = st->bytesGathered;
    if (first > 0 && qva_streamRead(s, both, first) != static_cast<int32_t>(first)) {
        std::memset(both, 0, first);
    }
    qva_streamSeek(s, static_cast<int32_t>(here), QVWA_SEEK_SET);
    if (n > 0 && qva_streamRead(s, both + first, n) != static_cast<int32_t>(n)) {
        std::memset(both + first, 0, n);
    }
    ActorsPool* pool = c->pool;
    countBlock(pool);
    playBlock(s, pool, both, static_cast<uint32_t>(total));
    ++st->blocksPlayed;
    dropGathering(c, st);
    // The dispatch count is set only once the pair has been played. A failure before this leaves
    // it as the head set it.
    st->blockDispatchCount = QVA_STREAM_STARTED;
    qv_knlFree(c->heap, both);
    return st->streamId;
}

int32_t qva_parserSoundStreamBlockNext(ParseContext* c, ByteStream* s, uint32_t length)
{
    StreamSoundState* st = &s->sound;
    ActorsPool* pool = c->pool;
    uint32_t n = length;
    if (st->compression == kMp3) {
        st->mp3SampleCount = qva_streamReadU16(s);
        // An MP3 block of two bytes or less holds only the sample count. It is counted and marked
        // seen, but nothing is played.
        if (length <= 2) {
            countBlock(pool);
            if (pool != nullptr) {
                pool->streamBlockSeen = 1;
            }
            return st->streamId;
        }
        st->mp3SeekSamples = qva_streamReadU16(s);
        n = length >= kMp3BlockHead ? length - kMp3BlockHead : 0;
    }
    countBlock(pool);
    if (pool != nullptr) {
        pool->streamBlockSeen = 1;
    }
    // An empty block (for instance, an MP3 tag of three bytes) is counted but not read or played.
    if (n == 0) {
        return st->streamId;
    }
    uint8_t* data = readData(c, s, n);
    if (data == nullptr) {
        // Zero is returned only when allocation fails; the block is then neither counted as played
        // nor sent to the engine.
        return 0;
    }
    // The played count after the first pair is 1, so the 20th following block reaches 21. That
    // block and the 20 after it play under stream id 2.
    if (++st->blocksPlayed >= QVA_STREAM_BLOCKS_PER_ID) {
        ++st->streamId;
        st->blocksPlayed = 0;
    }
    playBlock(s, pool, data, n);
    qv_knlFree(c->heap, data);
    return st->streamId;
}

int32_t qva_parserDefineVideoStream(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset)
{
    uint16_t id = 0;
    int32_t early = qva_parserDeferId(c, s, length, offset, QVA_CHAR_VIDEO, 0, &id);
    if (early != 0) {
        return early;
    }
    // The video definition is four bytes holding only the type, with the rest zeroed. No other
    // part of the tag is stored.
    auto* block = static_cast<uint8_t*>(qva_cacheNewDefinition(c->cache, id, c->currentSlot, QVA_CHAR_VIDEO, 4, offset));
    if (block == nullptr) {
        return QVA_ERR_MEMORY;
    }
    uint16_t type = QVA_CHAR_VIDEO;
    std::memset(block, 0, 4);
    std::memcpy(block, &type, 2);
    return id;
}

int32_t qva_parserVideoFrame(ParseContext* c, ByteStream* s, uint32_t length)
{
    (void)c;
    (void)length;
    uint16_t stream = qva_streamReadU16(s);
    // The second word is read past and not kept; the returned value is the stream id read first.
    qva_streamReadU16(s);
    return stream;
}
