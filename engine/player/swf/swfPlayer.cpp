// Player component: creation over a file or bytes (with the compressed-body inflation), the
// start and stop of play, and the operations of the PlayerOps table.
#include "swfPlayer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "qv_assert.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qva_inflate.h"
#include "qva_parserResource.h"
#include "qv_scriptEngine.h"

namespace {

// These are the module name and line tags handed to QV_ASSERT and to the inflater, so a failure
// report names its place in this file.
constexpr char kModule[] = "player/swf/swfPlayer";
constexpr int32_t kLineInflateFailed = 281;
constexpr int32_t kLineBadSignature = 350;
constexpr int32_t kLineInflateGrow = 2536;

// The first header byte picks the body format. 'F' is read as stored; 'C' has everything after the
// header compressed, and that part is inflated into memory before play. Any other byte fails
// creation.
constexpr uint8_t kSignatureFws = 'F';
constexpr uint8_t kSignatureCws = 'C';
constexpr uint32_t kVersionFileAttributes = 8;
// The FileAttributes tag is looked for only from version 8 on, and only as the first tag after the
// header fields.
constexpr uint32_t kTagFileAttributes = 69;
// A short tag length of 63 is the escape of the long tag header, whose real length follows as a
// 32-bit word.
constexpr uint32_t kLongTagLength = 63;
// The header's frame rate is 8.8 fixed point (frames per second times 256), so 1000 ms times 256
// divided by that rate gives milliseconds per frame.
constexpr int32_t kRateScale = 256000;
constexpr uint32_t kRateIntegerWeight = 256;
constexpr int32_t kReportNoMemory = -11;
// The VgI record is allocated as this many pointer-sized words.
constexpr uint32_t kVgiWords = 4;
// This is the cache name used for a movie given as bytes, where there is no path.
constexpr char kMemoryName[] = "ROOT";
// Rotation angles and zoom scales arrive as 16.16 fixed point, where kFixedOne is 1.0. Matrix
// translations are multiplied by kSixteenths before they enter a matrix.
constexpr double kPi = 3.141592;
constexpr double kHalfTurn = 180.0;
constexpr double kFixedOne = 65536.0;
constexpr int32_t kSixteenths = 16;
// At this alpha the background colour is used unblended.
constexpr uint8_t kOpaque = 255;

// Start-up reports (CP949): the cache ran short at the named stage; play stops.
constexpr char kMsgNoPool[] =
    "cache\xb0\xa1 \xba\xce\xc1\xb7\xc7\xd5\xb4\xcf\xb4\xd9(swf_StartPlayer-pActorPool). "
    "Play\xb8\xa6 \xc1\xdf\xc1\xf6\xc7\xd5\xb4\xcf\xb4\xd9.";
constexpr char kMsgNoParser[] =
    "cache\xb0\xa1 \xba\xce\xc1\xb7\xc7\xd5\xb4\xcf\xb4\xd9(swf_StartPlayer-pParser). "
    "Play\xb8\xa6 \xc1\xdf\xc1\xf6\xc7\xd5\xb4\xcf\xb4\xd9.";
constexpr char kMsgNoVgi[] =
    "cache\xb0\xa1 \xba\xce\xc1\xb7\xc7\xd5\xb4\xcf\xb4\xd9(swf_StartPlayer-pVgI). "
    "Play\xb8\xa6 \xc1\xdf\xc1\xf6\xc7\xd5\xb4\xcf\xb4\xd9.";
constexpr char kMsgNoScript[] =
    "cache\xb0\xa1 \xba\xce\xc1\xb7\xc7\xd5\xb4\xcf\xb4\xd9(swf_StartPlayer-pScript). "
    "Play\xb8\xa6 \xc1\xdf\xc1\xf6\xc7\xd5\xb4\xcf\xb4\xd9.";

// Copies a NUL-terminated string, terminator included, into the engine heap of handle. It returns
// null when the allocation fails. The caller frees the copy with qv_knlFree.
char* copyText(EngineHandle* handle, const char* text)
{
    size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(qv_knlMalloc(handle, static_cast<uint32_t>(length + 1)));
    if (copy != nullptr) {
        std::memcpy(copy, text, length + 1);
    }
    return copy;
}

// Reads a little-endian 32-bit value, the byte order of the SWF header: the bytes 10 27 00 00
// (hex) give 10000.
uint32_t readU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Every function is stored under the one generic slot type, so a caller must cast a slot back to
// the exact signature of the function placed there, as swf_PlayerHandleEventSlot does for
// SWF_OP_EVENT.
void fillOps(PlayerOps* ops)
{
    auto set = [ops](uint32_t slot, auto fn) { ops->slot[slot] = reinterpret_cast<PlayerOpSlot>(fn); };
    set(SWF_OP_START, &swf_StartPlayer);
    set(SWF_OP_STOP, &swf_PlayerStop);
    set(SWF_OP_FRAME_RECT, &swf_PlayerGetFrameRect);
    set(SWF_OP_SET_VARIABLE, &swf_PlayerSetVariable);
    set(SWF_OP_RETURN_ZERO, &swf_PlayerReturnZero);
    set(SWF_OP_DESTROY, &swf_PlayerDestroy);
    set(SWF_OP_PAUSE, &swf_PlayerPause);
    set(SWF_OP_RESUME, &swf_PlayerResume);
    set(SWF_OP_IDENTITY, &swf_PlayerIdentity);
    set(SWF_OP_EVENT, &swf_HandleEvent);
    set(SWF_OP_CALL_FRAME, &swf_PlayerCallFrame);
    set(SWF_OP_DISPLAY_CHANGED, &swf_PlayerDisplayChanged);
    set(SWF_OP_EXTENDED_EVENT, &swf_PlayerSendExtendedEvent);
    set(SWF_OP_CONTROL, &swf_PlayerControl);
    set(SWF_OP_REFRESH, &swf_PlayerRefresh);
    set(SWF_OP_CALL_FUNCTION, &swf_PlayerCallFunction);
    set(SWF_OP_FREE_EXTERNAL, &swf_PlayerFreeExternalValues);
    set(SWF_OP_BACKGROUND_ALPHA, &swf_PlayerSetBackgroundAlpha);
    set(SWF_OP_SET_VARIABLE_SPLIT, &swf_PlayerSetVariableSplit);
}

// Where the timeline's first tag header lies for a rewind: 0 in an inflated body (which
// begins at the frame RECT), else past the header.
int32_t headerEnd(const PlayerComponent* player)
{
    return player->inflated != 0 ? 0 : static_cast<int32_t>(SWF_HEADER_SIZE);
}

// Plain sounds and stream sounds sit in two separate pool lists, and each kind is stopped with its
// own kernel call. Both lists live in the pool, so this must run before the pool is destroyed.
void stopSounds(PlayerComponent* player)
{
    for (SoundInstance* s = player->pool->sounds; s != nullptr; s = s->next) {
        qv_knlSoundStop(player->handle, s->instance);
    }
    for (SoundInstance* s = player->pool->streamSounds; s != nullptr; s = s->next) {
        qv_knlStreamStop(player->handle, s->instance);
    }
}

// Frees only the record and its temp-dir copy. The stream, cache and inflated buffer must be
// released by the caller first.
void freePlayerRecord(PlayerComponent* player)
{
    if (player->tempDir != nullptr) {
        qv_knlFree(player->handle, player->tempDir);
    }
    qv_knlFree(player->handle, player);
}

// Converts to 16.16 fixed point, truncating toward zero: 1.0 gives 65536 and -0.5 gives -32768.
// NaN, the only value unequal to itself, gives 0. Values beyond the int32 range clamp to its ends
// instead of overflowing the cast.
int32_t toFixed(double value)
{
    double scaled = std::trunc(value * kFixedOne);
    if (!(scaled == scaled)) {
        return 0;
    }
    if (scaled >= 2147483647.0) {
        return INT32_MAX;
    }
    if (scaled <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(scaled);
}

// Halves the RECT's width and height with integer division: a RECT of 0..11000 by 0..8000 gives
// (5500, 4000).
Point16 stageCentre(const PlayerComponent* player)
{
    const Rect16& r = player->pool->movieRect;
    return Point16{static_cast<int16_t>((r.x2 - r.x1) / 2), static_cast<int16_t>((r.y2 - r.y1) / 2)};
}

// Prepends a translation by before minus after, times 16, to both the fit matrix and the view.
// This moves the point that ended at after back to before.
void composeTranslation(PlayerComponent* player, Point16 before, Point16 after)
{
    Matrix16 t;
    basic_types_matrixIdentity(&t);
    t.tx = (before.x - after.x) * kSixteenths;
    t.ty = (before.y - after.y) * kSixteenths;
    basic_types_matrixPrepend(&t, &player->pool->fitMatrix);
    basic_types_matrixPrepend(&t, &player->view);
}

// Composes a linear map into the fit and view matrices, keeping the stage centre in place.
void composeAroundCentre(PlayerComponent* player, const Matrix16* m)
{
    // The centre is mapped through the fit matrix before the change and again after it. The
    // difference is then translated back, so the centre lands where it was. inverseView is rebuilt
    // at the end so it matches the final view.
    Point16 p = stageCentre(player);
    basic_types_matrixTransformPointS16(&player->pool->fitMatrix, &p);
    basic_types_matrixPrepend(m, &player->pool->fitMatrix);
    basic_types_matrixPrepend(m, &player->view);
    basic_types_matrixInvert(&player->inverseView, &player->view);
    Point16 q = stageCentre(player);
    basic_types_matrixTransformPointS16(&player->pool->fitMatrix, &q);
    composeTranslation(player, p, q);
    basic_types_matrixInvert(&player->inverseView, &player->view);
}

}  // namespace

// The rate is fraction + 256 * integer. At 24 fps (24, 0) the rate is 6144, and 256000 / 6144
// rounds down to 41 ms. At 12.5 fps (12, 128) the rate is 3200, giving 80 ms. The largest rate,
// 65535, gives 3 ms. A rate of 0 returns 1 instead of dividing by zero.
uint32_t swf_FrameInterval(uint8_t fraction, uint8_t integer)
{
    int32_t rate = static_cast<int32_t>(fraction) + static_cast<int32_t>(kRateIntegerWeight) * integer;
    if (rate == 0) {
        return 1;
    }
    return static_cast<uint32_t>(kRateScale / rate);
}

int32_t swf_PlayerInflateBody(EngineHandle* handle, const uint8_t* input, uint32_t inputLength,
                              uint8_t** out, uint32_t* outSize, uint32_t* bufferSize)
{
    // The length comes from the file: a forged one is bounded by the heap, and a cut or
    // corrupt stream ends the growth (the inflater reports it) instead of doubling forever.
    EngineContext* context = qv_knlGetContext(handle);
    // The capacity starts at the header's declared length. A zero capacity, a null input or an
    // empty input inflates nothing and fails with *out null.
    uint32_t capacity = *outSize;
    if (capacity == 0 || input == nullptr || inputLength == 0) {
        *out = nullptr;
        return 0;
    }
    if (context != nullptr && capacity > context->heapSize) {
        capacity = context->heapSize;
    }
    uint8_t* buffer = nullptr;
    uint32_t produced = 0;
    // qva_inflateGrow allocates and grows its own buffer from capacity. On success the buffer
    // holds produced bytes, and its ownership passes to the caller through *out.
    int32_t result = qva_inflateGrow(handle, input, inputLength, capacity, kModule,
                                     kLineInflateGrow, &buffer, &produced);
    // On any inflater error *out is null and *outSize is left as it was.
    if (result != 0) {
        *out = nullptr;
        return 0;
    }
    *out = buffer;
    *outSize = produced;
    if (bufferSize != nullptr) {
        // The length asked for, doubled until the body fits: the inflater's own buffer may be
        // longer (it starts from a minimum), which is no part of the movie.
        uint64_t length = capacity;
        // With capacity 1000 and 3500 bytes produced, the length goes 1000, 2000, 4000, so
        // *bufferSize is 4000; 800 bytes produced leave it at 1000. The 64-bit width keeps
        // doubling near UINT32_MAX from wrapping. The loop ends because capacity is never 0 here.
        while (length < produced) {
            length *= 2;
        }
        *bufferSize = length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
    }
    return 1;
}

PlayerComponent* swf_PlayerCreate(EngineHandle* handle, const void* source, uint32_t sourceKind,
                                  PlayerOps* ops, uint32_t byteCount, uint32_t cacheSize)
{
    auto* player = static_cast<PlayerComponent*>(qv_knlMalloc(handle, sizeof(PlayerComponent)));
    if (player == nullptr) {
        return nullptr;
    }
    // Zeroing leaves every pointer null and inflated at 0, which the failure paths and
    // swf_PlayerStop rely on. The STOPPED state makes a stop before any start return at once.
    std::memset(player, 0, sizeof *player);
    player->handle = handle;
    player->loop = 1;
    player->playState = SWF_STATE_STOPPED;

    // A sourceKind other than file or memory leaves the stream null, so creation fails just below.
    if (sourceKind == SWF_SOURCE_FILE) {
        player->stream = qva_streamOpenFile(handle, static_cast<const char*>(source), 0);
    } else if (sourceKind == SWF_SOURCE_MEMORY) {
        player->stream = qva_streamOpenMemory(
            handle, static_cast<uint8_t*>(const_cast<void*>(source)), byteCount, 0);
    }
    if (player->stream == nullptr) {
        qv_knlFree(handle, player);
        return nullptr;
    }

    // The fixed header is read first: the signature is at byte 0, the version at byte 3 and the
    // declared length at bytes 4 to 7.
    uint8_t header[SWF_HEADER_SIZE] = {};
    if (qva_streamRead(player->stream, header, SWF_HEADER_SIZE) != static_cast<int32_t>(SWF_HEADER_SIZE)) {
        qva_streamClose(player->stream);
        qv_knlFree(handle, player);
        return nullptr;
    }
    uint8_t version = header[3];
    uint32_t fileLength = readU32(header + 4);

    char dir[QV_KNL_TEMP_DIR_SIZE];
    // A negative result fails creation. A result of 0 means the kernel gave no directory, so the
    // default is copied instead. Until tempDir exists, failures free the record directly; after
    // that, freePlayerRecord releases the copy too.
    int32_t got = qv_knlGetTempDir(handle, dir);
    if (got < 0) {
        qva_streamClose(player->stream);
        qv_knlFree(handle, player);
        return nullptr;
    }
    player->tempDir = copyText(handle, got == 0 ? SWF_DEFAULT_TEMP_DIR : dir);
    if (player->tempDir == nullptr) {
        qva_streamClose(player->stream);
        qv_knlFree(handle, player);
        return nullptr;
    }

    if (header[0] == kSignatureFws) {
        // A stored file is read in place, with the stream left just after the header.
        player->stream->fileOrigin = 0;
    } else if (header[0] == kSignatureCws) {
        // The compressed body runs from the end of the header to the end of the stream, and its
        // length is found by seeking to the end and back. A file holding only the header gives
        // length 0, so no buffer is allocated and creation fails.
        int32_t bodyStart = qva_streamTell(player->stream);
        qva_streamSeek(player->stream, 0, QVWA_SEEK_END);
        int32_t end = qva_streamTell(player->stream);
        int32_t compressedLength = end - bodyStart;
        qva_streamSeek(player->stream, bodyStart, QVWA_SEEK_SET);
        uint8_t* compressed = nullptr;
        if (compressedLength > 0) {
            compressed = static_cast<uint8_t*>(qv_knlMalloc(handle, static_cast<uint32_t>(compressedLength)));
        }
        if (compressed == nullptr ||
            qva_streamRead(player->stream, compressed, static_cast<uint32_t>(compressedLength)) != compressedLength) {
            qv_knlFree(handle, compressed);
            qva_streamClose(player->stream);
            freePlayerRecord(player);
            return nullptr;
        }
        // The file stream is closed here; from now on the movie is read only from the inflated
        // buffer.
        qva_streamClose(player->stream);
        player->stream = nullptr;
        uint8_t* body = nullptr;
        // Inflation starts from the header's declared length as its capacity.
        uint32_t bodySize = fileLength;
        uint32_t bufferSize = 0;
        int32_t inflatedOk = swf_PlayerInflateBody(handle, compressed, static_cast<uint32_t>(compressedLength),
                                                   &body, &bodySize, &bufferSize);
        qv_knlFree(handle, compressed);
        if (inflatedOk == 0) {
            QV_ASSERT(kModule, kLineInflateFailed);
            freePlayerRecord(player);
            return nullptr;
        }
        // The player owns the buffer from here. It is freed in swf_PlayerDestroy after the cache,
        // or below if the cache cannot be made.
        player->inflatedBuffer = body;
        player->inflatedLength = bodySize;
        player->inflated = 1;
        // The movie's size is the buffer the header asked for (grown when it claimed too
        // little); the stream below reads only what inflated.
        fileLength = bufferSize;
        player->stream = qva_streamOpenMemory(handle, body, bodySize, 0);
        if (player->stream == nullptr) {
            qv_knlFree(handle, body);
            freePlayerRecord(player);
            return nullptr;
        }
        // Offsets count from the start of the inflated buffer, which is the frame RECT.
        player->stream->fileOrigin = 0;
    } else {
        QV_ASSERT(kModule, kLineBadSignature);
        qva_streamClose(player->stream);
        freePlayerRecord(player);
        return nullptr;
    }

    const char* name = sourceKind == SWF_SOURCE_FILE ? static_cast<const char*>(source) : kMemoryName;
    // The cache gets fileLength: the declared length for a stored file, or the grown buffer length
    // for an inflated one. The source and byteCount pass through unchanged.
    player->cache = qva_cacheCreate(handle, player->stream, name, QVA_SLOT_SWF, version, fileLength,
                                    cacheSize, sourceKind, source, byteCount);
    if (player->cache == nullptr) {
        qva_streamClose(player->stream);
        if (player->inflated != 0) {
            qv_knlFree(handle, player->inflatedBuffer);
        }
        freePlayerRecord(player);
        return nullptr;
    }
    if (player->inflated != 0) {
        // Slot 0 is the main movie slot, the one swf_StartPlayer later reads the version and
        // attributes from.
        player->cache->slots[0].inflated = 1;
    }
    // The allocator evicts definitions that nothing shows before it gives up or grows the heap.
    handle->cachePurge = qva_cachePurgeHook;
    // The purge hook receives this cache as its argument. swf_PlayerDestroy detaches both only
    // while they still point at this cache.
    handle->cachePurgeArg = player->cache;
    // The table is filled only after every allocation has succeeded, so a failed creation leaves
    // it as it was.
    fillOps(ops);
    basic_types_matrixIdentity(&player->view);
    // inverseView starts all zero, not as the identity. SWF_CONTROL_RESET_VIEW reads a zero matrix
    // as no view change yet and skips undoing the fit matrix.
    std::memset(&player->inverseView, 0, sizeof player->inverseView);
    return player;
}

// Reading starts at the stream's current position, which must be the frame RECT: just after the
// header for a stored file, or 0 for an inflated body. swf_PlayerStop restores that position. Each
// failure reports, undoes the stages built so far in reverse order and returns 0.
int32_t swf_StartPlayer(PlayerComponent* player)
{
    EngineHandle* handle = player->handle;
    player->playState = SWF_STATE_PLAYING;
    player->pool = qva_actorsPoolCreate(handle, player->cache, player->stream, &handle->displayFrame->info);
    if (player->pool == nullptr) {
        qv_knlReportError(handle, kReportNoMemory, kMsgNoPool);
        return 0;
    }
    ActorsPool* pool = player->pool;
    // The RECT, the frame rate (fraction byte first, then integer byte) and the frame count follow
    // one another in this order.
    qva_parserReadRect(player->stream, &pool->movieRect);
    pool->frameRateFrac = qva_streamReadByte(player->stream);
    pool->frameRateInt = qva_streamReadByte(player->stream);
    pool->frameCount = qva_streamReadU16(player->stream);
    player->frameInterval = swf_FrameInterval(pool->frameRateFrac, pool->frameRateInt);

    player->parser = qva_cacheCreateParseContext(handle, player->cache, pool);
    if (player->parser == nullptr) {
        qv_knlReportError(handle, kReportNoMemory, kMsgNoParser);
        qva_actorsPoolDestroy(pool);
        player->pool = nullptr;
        return 0;
    }
    player->vgi = static_cast<VgI*>(qv_knlMalloc(handle, kVgiWords * sizeof(void*)));
    if (player->vgi == nullptr) {
        qv_knlReportError(handle, kReportNoMemory, kMsgNoVgi);
        qva_cacheDestroyParseContext(player->parser);
        qva_actorsPoolDestroy(pool);
        player->parser = nullptr;
        player->pool = nullptr;
        return 0;
    }
    // The VgI record is tied to the cache, pool and parser, and the pool keeps a pointer back to
    // it.
    qv_vgiInit(handle, player->vgi, player->cache, pool, player->parser);
    pool->vgi = player->vgi;

    // The handle mirrors the interval, frame count and version so they can be read without the
    // player record.
    handle->started = 1;
    handle->frameInterval = player->frameInterval;
    handle->frameCount = pool->frameCount;
    uint8_t version = qva_cacheSlotVersion(player->cache, 0);
    pool->swfVersion = version;
    handle->swfVersion = version;

    // This is the position right after the frame count, where the first tag header lies.
    int32_t firstTag = qva_streamTell(player->stream);
    if (version >= kVersionFileAttributes) {
        uint32_t shortLength = 0;
        uint32_t code = qva_parserReadTagHeader(player->stream, &shortLength);
        uint32_t length = shortLength;
        if (shortLength == kLongTagLength) {
            length = qva_streamReadU32(player->stream);
        }
        // Only a FileAttributes tag is consumed. Its first word is saved as the slot's flags, and
        // the seek skips the whole declared length, so bytes past those four are passed over too.
        // Any other first tag is rewound so the timeline reads it again.
        if (code == kTagFileAttributes) {
            int32_t bodyStart = qva_streamTell(player->stream);
            MovieSlot* slot = qva_cacheGetSlot(player->cache, 0);
            uint32_t flags = qva_streamReadU32(player->stream);
            if (slot != nullptr) {
                slot->fileAttributes = flags;
            }
            // Past the whole tag, whatever its declared length.
            qva_streamSeek(player->stream, bodyStart + static_cast<int32_t>(length), QVWA_SEEK_SET);
            firstTag = qva_streamTell(player->stream);
        } else {
            qva_streamSeek(player->stream, firstTag, QVWA_SEEK_SET);
        }
    }
    // The origin is the first tag's absolute offset; a tag at 25 on a stream with baseOffset 0
    // gives 25. Making it the base lets a later seek to 0 rewind the timeline without rereading
    // the header fields or FileAttributes.
    uint32_t origin = static_cast<uint32_t>(firstTag) + player->stream->baseOffset;
    player->stream->fileOrigin = origin;
    qva_streamSetBase(player->stream, origin);
    MovieSlot* slot = qva_cacheGetSlot(player->cache, 0);
    // A separate actions stream of slot 0 gets the same origin so both count positions alike. When
    // that stream is the timeline stream itself, this was already done.
    if (slot != nullptr && slot->actions != nullptr && slot->actions != player->stream) {
        slot->actions->fileOrigin = origin;
        qva_streamSetBase(slot->actions, origin);
    }

    player->script = qv_scriptCreateEngine(handle, player->vgi);
    if (player->script == nullptr) {
        // Without a script engine nothing can run: fail like the other start stages.
        qv_knlReportError(handle, kReportNoMemory, kMsgNoScript);
        qv_knlFree(handle, player->vgi);
        player->vgi = nullptr;
        qva_cacheDestroyParseContext(player->parser);
        player->parser = nullptr;
        qva_actorsPoolDestroy(pool);
        player->pool = nullptr;
        return 0;
    }
    // The parser is linked to the script engine. swf_PlayerStop clears this link before the parser
    // is destroyed.
    qva_cacheSetParseScript(player->parser, player->script);
    swf_EventQueueInit(&player->queue);
    return 1;
}

void swf_PlayerStop(PlayerComponent* player)
{
    // The state check makes repeated calls, and a stop right after creation, do nothing. Shared
    // objects and registered classes are handled while the engine still exists. The cache and
    // stream survive for a later swf_StartPlayer.
    if (player == nullptr || player->playState == SWF_STATE_STOPPED) {
        return;
    }
    player->playState = SWF_STATE_STOPPED;
    if (player->script != nullptr) {
        qv_scriptFlushSharedObjectsAtExit(player->script);
    }
    if (player->pool != nullptr) {
        qva_actorsPoolFreeRegisteredClasses(player->pool);
    }
    if (player->script != nullptr) {
        // The script engine frees the VgI record with itself.
        qv_scriptDestroyEngine(player->script);
        player->script = nullptr;
        player->vgi = nullptr;
        // The display list is freed after the engine: it must not reach the engine any more.
        if (player->parser != nullptr) {
            qva_cacheSetParseScript(player->parser, nullptr);
        }
    } else if (player->vgi != nullptr) {
        qv_knlFree(player->handle, player->vgi);
        player->vgi = nullptr;
    }
    // No purge while the display list is torn down: its mark walks the pool through the parser.
    EngineHandle* handle = player->handle;
    KnlPurgeFn purge = handle->cachePurge;
    handle->cachePurge = nullptr;
    if (player->pool != nullptr) {
        stopSounds(player);
        qva_actorsPoolDestroy(player->pool);
        player->pool = nullptr;
    }
    // Cancelling the timer stops swf_PlayFrame from being scheduled again for this player.
    qv_knlCancelTimer(player->handle, player->timerId);
    if (player->parser != nullptr) {
        qva_cacheDestroyParseContext(player->parser);
        player->parser = nullptr;
    }
    handle->cachePurge = purge;
    if (player->stream != nullptr) {
        // Base 0 and a seek to headerEnd put the stream back on the frame RECT, the first thing
        // swf_StartPlayer reads.
        qva_streamSetBase(player->stream, 0);
        qva_streamSeek(player->stream, headerEnd(player), QVWA_SEEK_SET);
    }
}

// Reads the RECT without disturbing playback. The base and position are saved, the stream is moved
// to the RECT with base 0, and then both are put back. It always returns 1.
int32_t swf_PlayerGetFrameRect(PlayerComponent* player, Rect16* out)
{
    ByteStream* stream = player->stream;
    int32_t position = qva_streamTell(stream);
    uint32_t base = stream->baseOffset;
    qva_streamSetBase(stream, 0);
    qva_streamSeek(stream, headerEnd(player), QVWA_SEEK_SET);
    Rect16 rect{};
    qva_parserReadRect(stream, &rect);
    if (base != 0) {
        qva_streamSetBase(stream, base);
    }
    qva_streamSeek(stream, position, QVWA_SEEK_SET);
    *out = rect;
    return 1;
}

namespace {

int32_t setVariable(PlayerComponent* player, const char* name, const char* value,
                    const char* separator, const char* target, uint8_t flag, bool split)
{
    // The value is copied only if the name copy succeeded. On either failure the result is -1 and
    // only nameCopy needs freeing. The copies are freed as soon as the script call returns. The
    // separator and flag reach the script only in the split form.
    char* nameCopy = copyText(player->handle, name);
    char* valueCopy = nameCopy != nullptr ? copyText(player->handle, value) : nullptr;
    if (nameCopy == nullptr || valueCopy == nullptr) {
        qv_knlFree(player->handle, nameCopy);
        return -1;
    }
    int32_t result = split ? qv_scriptHostSetVariableSplit(player->script, nameCopy, valueCopy,
                                                           separator, target, flag)
                           : qv_scriptHostSetVariable(player->script, target, nameCopy, valueCopy);
    qv_knlFree(player->handle, nameCopy);
    qv_knlFree(player->handle, valueCopy);
    return result;
}

}  // namespace

int32_t swf_PlayerSetVariable(PlayerComponent* player, const char* name, const char* value,
                              const char* target)
{
    return setVariable(player, name, value, nullptr, target, 0, false);
}

int32_t swf_PlayerSetVariableSplit(PlayerComponent* player, const char* name, const char* value,
                                   const char* separator, const char* target, uint8_t flag)
{
    return setVariable(player, name, value, separator, target, flag, true);
}

// Fills the RETURN_ZERO slot and always returns 0.
int32_t swf_PlayerReturnZero(PlayerComponent*)
{
    return 0;
}

// Releases only what swf_PlayerCreate built: the purge hook, the cache, the inflated buffer and
// the record. The pool, parser, script and timer are released by swf_PlayerStop, not here.
void swf_PlayerDestroy(PlayerComponent* player)
{
    if (player == nullptr) {
        return;
    }
    EngineHandle* handle = player->handle;
    // A hook that points at any other argument is left installed.
    if (handle->cachePurgeArg == player->cache) {
        handle->cachePurge = nullptr;
        handle->cachePurgeArg = nullptr;
    }
    // The cache owns the timeline stream of slot 0 and closes it with the slot.
    qva_cacheDestroy(player->cache);
    // The buffer is freed after the cache because the slot-0 stream reads from it.
    if (player->inflated != 0) {
        qv_knlFree(handle, player->inflatedBuffer);
    }
    freePlayerRecord(player);
}

void swf_PlayerPause(PlayerComponent* player)
{
    player->playState = SWF_STATE_PAUSED;
    // The timer is cancelled first so no frame runs while paused. fullRedraw makes the next draw
    // repaint everything, and pauseTick marks the start of the pause.
    qv_knlCancelTimer(player->handle, player->timerId);
    if (player->pool == nullptr) {
        return;
    }
    for (SoundInstance* s = player->pool->sounds; s != nullptr; s = s->next) {
        qv_knlSoundPause(player->handle, s->instance);
    }
    for (SoundInstance* s = player->pool->streamSounds; s != nullptr; s = s->next) {
        qv_knlStreamPause(player->handle, s->instance);
    }
    player->pool->fullRedraw = 1;
    player->pool->pauseTick = qv_knlGetTickCount(player->handle);
}

void swf_PlayerResume(PlayerComponent* player)
{
    player->playState = SWF_STATE_PLAYING;
    if (player->pool != nullptr) {
        for (SoundInstance* s = player->pool->sounds; s != nullptr; s = s->next) {
            qv_knlSoundResume(player->handle, s->instance);
        }
        for (SoundInstance* s = player->pool->streamSounds; s != nullptr; s = s->next) {
            qv_knlStreamResume(player->handle, s->instance);
        }
        // The pause length is added: paused at tick 1000 and resumed at 1750 adds 750.
        player->pool->pausedTime += qv_knlGetTickCount(player->handle) - player->pool->pauseTick;
    }
    // The frame timer restarts even without a pool. Its id is kept for swf_PlayerPause and
    // swf_PlayerStop to cancel.
    player->timerId = static_cast<uint32_t>(
        qv_knlSetTimer(player->handle, 0, 1, reinterpret_cast<KnlFrameCallback>(&swf_PlayFrame), 0));
}

// Fills the IDENTITY slot and returns its argument.
PlayerComponent* swf_PlayerIdentity(PlayerComponent* player)
{
    return player;
}

int32_t swf_PlayerCallFrame(PlayerComponent* player, const char* target, const char* label,
                            uint16_t frame, uint8_t useLabel)
{
    Actor* clip = nullptr;
    // clip stays null when there is no target or the target does not resolve.
    if (target != nullptr) {
        qv_scriptResolveTargetClip(player->script, target, &clip);
    }
    if (useLabel != 0 && label != nullptr) {
        return qv_vgiCallFrameLabel(player->vgi, clip, label);
    }
    if (useLabel == 0 && frame != 0) {
        return qv_vgiCallFrame(player->vgi, clip, frame);
    }
    // A null label with useLabel set, or frame 0 with useLabel clear, does nothing and returns 1.
    return 1;
}

int32_t swf_PlayerDisplayChanged(PlayerComponent* player, const FrameInfo* info)
{
    ActorsPool* pool = player->pool;
    // Without a pool, or if the canvas cannot take the new pixels, alpha plane and size, the call
    // returns 0 and nothing else changes.
    if (pool == nullptr ||
        vis_canvasResize(pool->canvas, info->pixels, info->alphaPlane, static_cast<uint32_t>(info->w),
                         static_cast<uint32_t>(info->h)) == 0) {
        return 0;
    }
    qva_actorsPoolFitStage(pool);
    qva_actorsPoolMarkChanged(pool, nullptr);
    // Only in SWF_SCALE_NONE is a stage-resize event handed to the script and run at once. A
    // failed run returns 0 before any redraw.
    if (pool->scaleMode == SWF_SCALE_NONE) {
        PlayerEvent resize{};
        resize.kind = SWF_QUEUE_STAGE_RESIZE;
        qv_scriptHandleInputEvent(player->script, &resize);
        if (qv_scriptProcessRun(player->script, 1, 1) == 0) {
            return 0;
        }
    }
    pool->fullRedraw = 1;
    qv_vgiUpdateDisplay(player->vgi);
    return 1;
}

int32_t swf_PlayerSendExtendedEvent(PlayerComponent* player, Actor* target, uint16_t count,
                                    const char* const* arguments, uint8_t flag)
{
    if (player == nullptr) {
        return 0;
    }
    // A target clip is named by its path; no target means _global.
    char* path = target != nullptr ? qv_vgiLevel0Path(player->vgi, target) : nullptr;
    if (target != nullptr && path == nullptr) {
        return 0;
    }
    // The path from qv_vgiLevel0Path is heap memory and is freed right after delivery.
    int32_t delivered = qv_scriptSendExtendedEvent(player->script, path, count, arguments, flag);
    qv_knlFree(player->handle, path);
    return delivered;
}

int32_t swf_PlayerControl(PlayerComponent* player, uint32_t operation, int32_t v1, int32_t v2,
                          int32_t v3)
{
    // Every operation returns 0, including unknown ones and calls made with no pool.
    ActorsPool* pool = player->pool;
    if (pool == nullptr) {
        return 0;
    }
    switch (operation) {
    case SWF_CONTROL_LOOP:
        // Only the low byte of v1 is kept, so 256 gives 0.
        player->loop = static_cast<uint8_t>(v1 & 0xFF);
        break;
    case SWF_CONTROL_BACKGROUND: {
        // Packs the colour as RGB565 with 5, 6 and 5 bits. For r 255, g 128, b 64 the fields give
        // F800 | 0400 | 0008 (hex), which is FC08.
        uint32_t r = static_cast<uint32_t>(v1) & 0xF8;
        uint32_t g = static_cast<uint32_t>(v2) & 0xFC;
        uint32_t b = static_cast<uint32_t>(v3) & 0xF8;
        pool->backgroundDrawn = static_cast<uint16_t>(r << 8 | g << 3 | b >> 3);
        qv_vgiRedrawAll(player->vgi);
        break;
    }
    case SWF_CONTROL_ROTATE: {
        // v1 is degrees in 16.16. 90 * 65536 gives an angle near 1.5708, so a is near 0 and b is
        // close to 65536. Setting c = -b and d = a completes the rotation.
        double angle = (static_cast<double>(v1) / kFixedOne) * kPi / kHalfTurn;
        Matrix16 r{};
        r.a = toFixed(std::cos(angle));
        r.b = toFixed(std::sin(angle));
        r.c = -r.b;
        r.d = r.a;
        composeAroundCentre(player, &r);
        qva_actorsPoolMarkChanged(pool, nullptr);
        break;
    }
    case SWF_CONTROL_ZOOM: {
        Matrix16 s{};
        // v1 and v2 are 16.16 scales on the diagonal, so 131072 doubles that axis. The zeroed
        // matrix adds no shear or translation.
        s.a = v1;
        s.d = v2;
        composeAroundCentre(player, &s);
        qva_actorsPoolMarkChanged(pool, nullptr);
        break;
    }
    case SWF_CONTROL_SCROLL: {
        Matrix16 t;
        basic_types_matrixIdentity(&t);
        // The 16.16 offset is truncated to whole units and then multiplied by 16. So 10.5 (688128)
        // gives tx 160, and -0.75 gives 0.
        t.tx = static_cast<int32_t>(std::trunc(static_cast<double>(v1) / kFixedOne)) * kSixteenths;
        t.ty = static_cast<int32_t>(std::trunc(static_cast<double>(v2) / kFixedOne)) * kSixteenths;
        basic_types_matrixPrepend(&t, &pool->fitMatrix);
        basic_types_matrixPrepend(&t, &player->view);
        basic_types_matrixInvert(&player->inverseView, &player->view);
        qva_actorsPoolMarkChanged(pool, nullptr);
        break;
    }
    case SWF_CONTROL_RESET_VIEW: {
        const Matrix16& inv = player->inverseView;
        // A nonzero inverse means a view change was composed into the fit matrix, so prepending
        // the inverse undoes it. The all-zero start from swf_PlayerCreate skips this step.
        if (inv.a != 0 || inv.b != 0 || inv.c != 0 || inv.d != 0) {
            basic_types_matrixPrepend(&player->inverseView, &pool->fitMatrix);
        }
        basic_types_matrixIdentity(&player->view);
        basic_types_matrixIdentity(&player->inverseView);
        qva_actorsPoolMarkChanged(pool, nullptr);
        break;
    }
    default:
        break;
    }
    return 0;
}

int32_t swf_PlayerRefresh(PlayerComponent* player)
{
    if (player == nullptr) {
        return 0;
    }
    // Forces a full redraw; returns 1 unless the player is null.
    qv_vgiRedrawAll(player->vgi);
    return 1;
}

namespace {

constexpr int32_t kLineNoArguments = 2638;
constexpr int32_t kLineBadKind = 2677;
constexpr int32_t kLineEmptyResult = 2755;

// The shared constants true .. -Infinity by ExternalValue kind 1 .. 7.
ScriptValue constantOfKind(uint32_t kind)
{
    // Kinds above 7 fall into the default and give -Infinity, so callers check the range first, as
    // swf_PlayerCallFunction does.
    switch (kind) {
    case 1: return qv_scriptTrue();
    case 2: return qv_scriptFalse();
    case 3: return qv_scriptNull();
    case 4: return qv_scriptUndefined();
    case 5: return qv_scriptNaN();
    case 6: return qv_scriptInfinity();
    default: return qv_scriptNegInfinity();
    }
}

bool isConstant(ScriptValue v)
{
    // The test compares identity against each shared constant. freeArguments relies on it so
    // shared constants are never released.
    for (uint32_t kind = SWF_EXTERNAL_TRUE; kind <= SWF_EXTERNAL_NEG_INFINITY; ++kind) {
        if (v == constantOfKind(kind)) {
            return true;
        }
    }
    return false;
}

void freeArguments(PlayerComponent* player, ScriptValue* args, int32_t count)
{
    if (args == nullptr) {
        return;
    }
    // Null entries, left by unknown kinds, and constants are skipped; every other value is
    // released before the array is freed.
    for (int32_t i = 0; i < count; ++i) {
        if (args[i] != nullptr && !isConstant(args[i])) {
            qv_scriptReleaseValue(player->script, args[i]);
        }
    }
    qv_knlFree(player->handle, args);
}

void dropStack(PlayerComponent* player)
{
    // Pops and releases until the stack is empty, so no value from this call is left for the next
    // one.
    while (player->script->stackCount != 0) {
        qv_scriptReleaseValue(player->script, qv_scriptStackPop(player->script));
    }
}

// The popped result as an ExternalValue: 1 done, 0 a function or a text that cannot be made.
int32_t convertResult(PlayerComponent* player, ScriptValue value, ExternalValue* out)
{
    ScriptEngineContext* script = player->script;
    ValueType type = qv_scriptValueType(script, value);
    switch (type) {
    case VT_TRUE: case VT_FALSE: case VT_NULL: case VT_UNDEFINED: case VT_NAN: case VT_INFINITY:
    case VT_NEG_INFINITY:
        // The type number itself is stored as the kind. The ValueType constants here are therefore
        // used directly as ExternalValue kinds 1 to 7.
        out->kind = static_cast<uint32_t>(type);
        return 1;
    case VT_NUMBER:
        out->kind = SWF_EXTERNAL_NUMBER;
        out->number = qv_scriptToNumber(script, value);
        return 1;
    case VT_OBJECT:
    case VT_TEXT: {
        // A text value is the char pointer itself, while an object is first converted to text.
        // Either one is copied to the engine heap so it is freed with the external values.
        char* text = type == VT_OBJECT ? qv_scriptToString(script, value) : static_cast<char*>(value);
        char* copy = text != nullptr ? copyText(player->handle, text) : nullptr;
        if (copy == nullptr) {
            return 0;
        }
        out->kind = type == VT_OBJECT ? SWF_EXTERNAL_OBJECT : SWF_EXTERNAL_STRING;
        out->text = copy;
        return 1;
    }
    case VT_FUNCTION:
        // A function value cannot be handed to the host, so the caller fails.
        return 0;
    default:
        // An unknown type asserts but still returns 1, leaving the zeroed ExternalValue with kind
        // 0.
        QV_ASSERT(kModule, kLineEmptyResult);
        return 1;
    }
}

}  // namespace

int32_t swf_PlayerCallFunction(PlayerComponent* player, const char* name, const ExternalValue* arguments,
                               int32_t count, ExternalValue** result)
{
    // Clearing first means every failure path leaves *result null.
    if (result != nullptr) {
        *result = nullptr;
    }
    if (player == nullptr || player->script == nullptr || name == nullptr) {
        return 0;
    }
    ScriptEngineContext* script = player->script;
    ExternalCallback* callback = qv_externalFindCallback(script, name);
    // Pending script work is run before the call. If that run fails, the call stops here with
    // nothing allocated.
    if (callback == nullptr || qv_scriptProcessRun(script, 1, 1) == 0) {
        return 0;
    }
    ScriptValue* args = nullptr;
    // A negative count is taken as 0.
    int32_t argc = count > 0 ? count : 0;
    if (argc > 0) {
        if (arguments == nullptr) {
            QV_ASSERT(kModule, kLineNoArguments);
            return 0;
        }
        // The size is computed in 64 bits, so a byte count beyond uint32 makes the allocation fail
        // instead of wrapping to a short buffer.
        uint64_t bytes = static_cast<uint64_t>(argc) * sizeof(ScriptValue);
        args = bytes <= UINT32_MAX ? static_cast<ScriptValue*>(qv_knlMalloc(player->handle, static_cast<uint32_t>(bytes)))
                                   : nullptr;
        if (args == nullptr) {
            return 0;
        }
        for (int32_t i = 0; i < argc; ++i) {
            const ExternalValue& a = arguments[i];
            // An entry stays null for an unknown kind, and the call is still made.
            args[i] = nullptr;
            if (a.kind >= SWF_EXTERNAL_TRUE && a.kind <= SWF_EXTERNAL_NEG_INFINITY) {
                args[i] = constantOfKind(a.kind);
            } else if (a.kind == SWF_EXTERNAL_OBJECT || a.kind == SWF_EXTERNAL_STRING) {
                // Object and string arguments are both duplicated as text; null text becomes the
                // empty string.
                args[i] = qv_scriptStrDup(player->handle, a.text != nullptr ? a.text : "");
            } else if (a.kind == SWF_EXTERNAL_NUMBER) {
                args[i] = qv_scriptMakeNumber(script, a.number);
            } else {
                QV_ASSERT(kModule, kLineBadKind);
            }
        }
    }
    if (qv_scriptInvokeFunction(script, 1, 3, static_cast<ScriptFunction*>(callback->function),
                                callback->thisObject, nullptr, static_cast<uint32_t>(argc), args, 0) == nullptr) {
        freeArguments(player, args, argc);
        return 0;
    }
    // A failed run drops whatever it left on the stack before the arguments are freed.
    if (qv_scriptProcessRun(script, 1, 0) == 0) {
        dropStack(player);
        freeArguments(player, args, argc);
        return 0;
    }
    // The arguments are freed only after the run, since the invoked function uses them while it
    // runs.
    freeArguments(player, args, argc);
    // An empty stack means success with no value, and *result stays null.
    if (script->stackCount == 0) {
        return 1;
    }
    auto* out = static_cast<ExternalValue*>(qv_knlMalloc(player->handle, sizeof(ExternalValue)));
    if (out == nullptr) {
        dropStack(player);
        return 0;
    }
    std::memset(out, 0, sizeof *out);
    // Only the top value becomes the result; anything below it is dropped.
    ScriptValue value = qv_scriptStackPop(script);
    int32_t ok = convertResult(player, value, out);
    qv_scriptReleaseValue(script, value);
    dropStack(player);
    if (ok == 0) {
        qv_knlFree(player->handle, out);
        return 0;
    }
    if (result != nullptr) {
        *result = out;
    } else {
        // When the caller gave no result slot, the converted value is freed at once.
        qv_externalFreeValues(script, out, 1);
    }
    return 1;
}

void swf_PlayerFreeExternalValues(PlayerComponent* player, ExternalValue* values)
{
    // Frees one value; null values or a null player do nothing.
    if (values == nullptr || player == nullptr) {
        return;
    }
    qv_externalFreeValues(player->script, values, 1);
}

void swf_PlayerSetBackgroundAlpha(PlayerComponent* player, uint8_t alpha)
{
    ActorsPool* pool = player->pool;
    // Nothing changes when the alpha is unchanged, or when there is no pool, canvas or alpha
    // plane.
    if (pool == nullptr || alpha == pool->backgroundAlpha || pool->canvas == nullptr ||
        pool->canvas->alphaPlane == nullptr) {
        return;
    }
    pool->backgroundAlpha = alpha;
    uint32_t colour = pool->backgroundColor;
    if (alpha == kOpaque) {
        pool->backgroundDrawn = static_cast<uint16_t>(colour);
    } else {
        // Scales the RGB565 colour by alpha / 256: green by alpha, red and blue by alpha / 4 and a
        // shift of 6. The masks drop the bits that spill into the neighbouring fields. Alpha 128
        // on FFFF (hex) gives 7BEF, about half of each field.
        uint32_t green = ((alpha * (colour & 0x07E0)) >> 8) & ~0x1Fu & 0x07E0;
        uint32_t redBlue = (((alpha >> 2) * (colour & 0xF81F)) >> 6) & ~0x07E0u;
        pool->backgroundDrawn = static_cast<uint16_t>(green | redBlue);
    }
    const FrameInfo* display = pool->display;
    if (display != nullptr) {
        // The whole display frame is refilled with the new colour and alpha, then marked for a
        // full redraw.
        vis_fillFrame(display->pixels, display->alphaPlane, pool->backgroundDrawn, alpha,
                      static_cast<uint16_t>(display->w), static_cast<uint16_t>(display->h));
    }
    pool->fullRedraw = 1;
}

int32_t swf_PlayerHandleEventSlot(EngineHandle* handle, const EngineEvent* event)
{
    // Returns 0 when the handle, player, table or slot is missing. Otherwise the slot, cast back
    // to SwfEventOp, is called with the player first.
    if (handle == nullptr || handle->player == nullptr || handle->operations == nullptr) {
        return 0;
    }
    SwfEventOp op = swf_PlayerOp<SwfEventOp>(handle, SWF_OP_EVENT);
    return op != nullptr ? op(handle->player, event) : 0;
}
