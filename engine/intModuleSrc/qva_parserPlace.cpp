// Placement tags and clip actions.
//
// PlaceObject:  u16 id, u16 depth, MATRIX, [CXFORM when bytes remain]
// PlaceObject2: u8 flags, u16 depth, [u16 id] [MATRIX] [CXFORMWITHALPHA] [u16 ratio]
//               [name] [u16 clip depth] [CLIPACTIONS]
// PlaceObject3: u8 flags, u8 flags2, u16 depth, [class name] then as PlaceObject2 up to the
//               clip depth, [FILTERLIST] [u8 blend] [u8 cache-as-bitmap] [CLIPACTIONS]
// CLIPACTIONS:  u16 reserved, CLIPEVENTFLAGS all, {CLIPEVENTFLAGS, u32 length, data}*, 0
#include "qva_parserPlace.h"

#include <cstring>

#include "qv_knl_memory.h"
#include "qva_actorsPool.h"
#include "qva_parserResource.h"

namespace {

enum : uint8_t {
    kMove = 0x01,
    kCharacter = 0x02,
    kMatrix = 0x04,
    kCxform = 0x08,
    kRatio = 0x10,
    kName = 0x20,
    kClipDepth = 0x40,
    kClipActions = 0x80,
};
// PlaceObject3's second flag byte.
enum : uint8_t {
    kFilters = 0x01,
    kBlend = 0x02,
    kCacheAsBitmap = 0x04,
    kClassName = 0x08,
};

constexpr uint32_t kPlaceObjectFixedBits = 32;  // id and depth before the MATRIX
constexpr uint32_t kEventFlagsWideVersion = 6;

void put32(uint8_t* table, uint32_t offset, uint32_t value)
{
    std::memcpy(table + offset, &value, sizeof value);
}

int32_t tell(ByteStream* s)
{
    return qva_streamTell(s);
}

void seekTo(ByteStream* s, int64_t position)
{
    if (position < 0) {
        position = 0;
    }
    if (position > INT32_MAX) {
        position = INT32_MAX;
    }
    qva_streamSeek(s, static_cast<int32_t>(position), QVWA_SEEK_SET);
}

int64_t dataEnd(ByteStream* s)
{
    return static_cast<int64_t>(tell(s)) + qva_parserBytesLeft(s);
}

void initImage(ParseContext* c, ActorImage* image)
{
    std::memset(static_cast<void*>(image), 0, sizeof *image);
    image->characterId = 0xFFFF;
    image->scriptSeq = 0xFFFFFFFFu;
    image->worldBounds = Rect16{32767, 32767, -32768, -32768};
    image->slot = c->currentSlot;
}

void dropImage(ParseContext* c, ActorImage* image)
{
    qv_knlFree(c->heap, image->clipActions);
    image->clipActions = nullptr;
    if (image->nameHandle != 0) {
        qva_cacheFreeHandle(c->cache, image->nameHandle);
        image->nameHandle = 0;
    }
}

int32_t place(ParseContext* c, ActorImage* image)
{
    // A placement that would nest a sprite inside itself (or too deep) is skipped; the
    // timeline goes on.
    if (qva_actorsPoolPlacementRefused(c->pool, image, QVA_PLACE_TIMELINE) != 0) {
        dropImage(c, image);
        return 0;
    }
    Actor* actor = qva_actorsPoolPlaceActor(c->pool, image, QVA_PLACE_TIMELINE);
    // The pool clears what it takes, so what is left is still ours (a failed placement).
    dropImage(c, image);
    return actor == nullptr ? QVA_ERR_MEMORY : 0;
}

// The PlaceObject2 fields selected by *flags, up to the clip depth; clip actions when asked.
// 0, -1 (name unreadable) or -11; the image's name and table are the caller's to drop.
int32_t readFields(ParseContext* c, ByteStream* s, uint8_t* flags, ActorImage* image, bool clipActions, int64_t end)
{
    uint8_t f = *flags;
    if ((f & kCharacter) != 0) {
        image->characterId = qva_streamReadU16(s);
    }
    if ((f & kMatrix) != 0) {
        qva_parserReadMatrix(s, &image->matrix);
    }
    if ((f & kCxform) != 0) {
        qva_parserReadCxformAlpha(s, &image->cxform);
    } else if ((f & kCharacter) != 0 && (f & kMove) == 0) {
        basic_types_cxformIdentity(&image->cxform);
        f |= kCxform;
    }
    if ((f & kRatio) != 0) {
        image->ratio = qva_streamReadU16(s);
    }
    if ((f & kName) != 0) {
        int32_t h = qva_parserReadName(c, s);
        if (h < 0) {
            return QVA_ERR_OTHER;
        }
        if (h == 0) {
            return QVA_ERR_MEMORY;
        }
        image->nameHandle = static_cast<uint16_t>(h);
    }
    if ((f & kClipDepth) != 0) {
        image->clipDepth = qva_streamReadU16(s);
    }
    if (clipActions && (f & kClipActions) != 0) {
        image->clipActions = qva_parserReadClipActionsTo(c, s, end);
        if (image->clipActions == nullptr) {
            return QVA_ERR_MEMORY;
        }
    }
    *flags = f;
    return 0;
}

bool matrixIsZero(const Matrix16& m)
{
    return m.a == 0 && m.b == 0 && m.c == 0 && m.d == 0 && m.tx == 0 && m.ty == 0;
}

// PlaceObject2 over an actor that a RemoveObject2 look-ahead kept: the tag updates it in
// place and nothing is placed.
int32_t updateKept(ParseContext* c, ByteStream* s, Actor* a, int64_t end)
{
    uint8_t f = qva_streamReadByte(s);
    qva_streamReadU16(s);  // depth: the look-ahead matched it
    if ((f & kCharacter) != 0) {
        qva_streamReadU16(s);
    }
    if ((f & kMatrix) != 0) {
        qva_parserReadMatrix(s, &a->matrix);
    }
    if ((f & kCxform) != 0) {
        qva_parserReadCxformAlpha(s, &a->cxform);
    } else if ((f & kCharacter) != 0 && (f & kMove) == 0) {
        basic_types_cxformIdentity(&a->cxform);
    }
    if ((f & kRatio) != 0) {
        qva_streamReadU16(s);
    }
    if ((f & kName) != 0) {
        int32_t n = qva_streamStringLength(s);
        if (n < 0) {
            return QVA_ERR_OTHER;
        }
        seekTo(s, static_cast<int64_t>(tell(s)) + n + 1);
    }
    if ((f & kClipDepth) != 0) {
        qva_streamReadU16(s);
    }
    uint8_t* table = nullptr;
    if ((f & kClipActions) != 0) {
        table = qva_parserReadClipActionsTo(c, s, end);
        if (table == nullptr) {
            return QVA_ERR_MEMORY;
        }
    }
    qv_knlFree(c->heap, a->clipActions);
    a->clipActions = table;
    if (a->characterType == QVA_CHAR_SPRITE) {
        a->flags |= QVA_ACTOR_FIRST_FRAME;
    }
    return 0;
}

}  // namespace

int32_t qva_parserPlaceObject(ParseContext* context, ByteStream* stream, uint32_t length)
{
    ActorImage image;
    initImage(context, &image);
    image.characterId = qva_streamReadU16(stream);
    image.depth = qva_streamReadU16(stream);
    uint32_t bits = qva_parserReadMatrix(stream, &image.matrix);
    uint32_t flags = kCharacter | kMatrix;
    // A CXFORM follows only when the tag is longer than the id, depth and MATRIX.
    if ((kPlaceObjectFixedBits + static_cast<uint64_t>(bits) + 7) / 8 < length) {
        qva_parserReadCxform(stream, &image.cxform);
        flags |= kCxform;
    }
    image.flags = flags;
    return place(context, &image);
}

int32_t qva_parserPlaceObject2(ParseContext* context, ByteStream* stream, uint32_t length)
{
    int32_t body = tell(stream);
    int64_t end = static_cast<int64_t>(body) + length;
    Actor* kept = qva_parserTakeKeptActor(context, stream, static_cast<uint32_t>(body));
    if (kept != nullptr) {
        return updateKept(context, stream, kept, end);
    }
    ActorImage image;
    initImage(context, &image);
    uint8_t f = qva_streamReadByte(stream);
    image.depth = qva_streamReadU16(stream);
    int32_t r = readFields(context, stream, &f, &image, true, end);
    if (r < 0) {
        dropImage(context, &image);
        return r;
    }
    if (matrixIsZero(image.matrix)) {
        basic_types_matrixIdentity(&image.matrix);
    }
    image.flags = f;
    return place(context, &image);
}

int32_t qva_parserPlaceObject3(ParseContext* context, ByteStream* stream, uint32_t length)
{
    int32_t body = tell(stream);
    int64_t end = static_cast<int64_t>(body) + length;
    ActorImage image;
    initImage(context, &image);
    uint8_t f = qva_streamReadByte(stream);
    uint8_t g = qva_streamReadByte(stream);
    image.depth = qva_streamReadU16(stream);
    if ((g & kClassName) != 0) {
        // Not used here, but it stands before the other fields.
        int32_t n = qva_streamStringLength(stream);
        if (n < 0) {
            return QVA_ERR_OTHER;
        }
        seekTo(stream, static_cast<int64_t>(tell(stream)) + n + 1);
    }
    int32_t r = readFields(context, stream, &f, &image, false, end);
    if (r < 0) {
        dropImage(context, &image);
        return r;
    }
    if ((g & kFilters) != 0) {
        uint8_t count = qva_streamReadByte(stream);
        qva_parserSkipFilterList(context, stream, count);
    }
    if ((g & kBlend) != 0) {
        qva_streamReadByte(stream);
    }
    if (tell(stream) < end) {
        if ((g & kCacheAsBitmap) != 0) {
            qva_streamReadByte(stream);
        }
        if ((f & kClipActions) != 0) {
            image.clipActions = qva_parserReadClipActionsTo(context, stream, end);
            if (image.clipActions == nullptr) {
                dropImage(context, &image);
                return QVA_ERR_MEMORY;
            }
        }
    }
    image.flags = f;
    return place(context, &image);
}

uint32_t qva_parserReadClipEventFlags(ParseContext* context, ByteStream* stream)
{
    if (qva_cacheSlotVersion(context->cache, context->currentSlot) < kEventFlagsWideVersion) {
        return qva_streamReadU16(stream);
    }
    uint32_t low = qva_streamReadU16(stream);
    uint32_t high = qva_streamReadU16(stream);
    return low | (high << 16);
}

uint8_t* qva_parserReadClipActions(ParseContext* context, ByteStream* stream)
{
    return qva_parserReadClipActionsTo(context, stream, dataEnd(stream));
}

uint8_t* qva_parserReadClipActionsTo(ParseContext* context, ByteStream* stream, int64_t end)
{
    int64_t limit = dataEnd(stream);
    if (end > limit) {
        end = limit;
    }
    qva_streamReadU16(stream);  // reserved
    uint32_t all = qva_parserReadClipEventFlags(context, stream);
    int32_t first = tell(stream);
    // Counting pass: a record is counted only when its data lies inside the tag.
    uint32_t n = 0;
    while (n < QVA_CLIP_MAX_RECORDS && tell(stream) < end) {
        uint32_t flags = qva_parserReadClipEventFlags(context, stream);
        if (flags == 0) {
            break;
        }
        uint32_t length = qva_streamReadU32(stream);
        int64_t data = tell(stream);
        if (data > end || length > end - data) {
            break;
        }
        seekTo(stream, data + length);
        ++n;
    }
    int64_t after = tell(stream);  // past the end marker when the list was read whole
    uint32_t size = QVA_CLIP_TABLE_START + QVA_CLIP_BYTES_PER_RECORD * n;
    auto* table = static_cast<uint8_t*>(qv_knlMalloc(context->heap, size));
    if (table == nullptr) {
        return nullptr;
    }
    std::memset(table, 0, size);
    uint32_t offsets = QVA_CLIP_TABLE_START;
    uint32_t flagTable = offsets + 4 * n;
    uint32_t lengthTable = offsets + 8 * n;
    uint32_t entries = offsets + 12 * n;
    table[0] = static_cast<uint8_t>(n);
    put32(table, QVA_CLIP_BLOCK_UNION_FIELD, all);
    put32(table, QVA_CLIP_BLOCK_ENTRIES_FIELD, offsets);
    put32(table, QVA_CLIP_BLOCK_FLAGS_FIELD, flagTable);
    put32(table, QVA_CLIP_BLOCK_LENGTHS_FIELD, lengthTable);
    seekTo(stream, first);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t flags = qva_parserReadClipEventFlags(context, stream);
        uint32_t length = qva_streamReadU32(stream);
        int32_t data = tell(stream);
        uint32_t entry = entries + QVA_CLIP_BLOCK_ENTRY_SIZE * i;
        put32(table, offsets + 4 * i, entry);
        put32(table, flagTable + 4 * i, flags);
        put32(table, lengthTable + 4 * i, length);
        put32(table, entry, stream->fileOrigin + static_cast<uint32_t>(data));
        put32(table, entry + 4, context->currentSlot);
        seekTo(stream, static_cast<int64_t>(data) + length);
    }
    seekTo(stream, after);
    return table;
}

int32_t qva_parserReadName(ParseContext* context, ByteStream* stream)
{
    int32_t n = qva_streamStringLength(stream);
    if (n < 0) {
        return n;
    }
    uint32_t size = static_cast<uint32_t>(n) + 1;
    uint16_t h = qva_cacheAllocHandle(context->cache, size);
    if (h == 0) {
        return 0;
    }
    auto* data = static_cast<char*>(qva_cacheHandleData(context->cache, h));
    qva_streamRead(stream, data, size);
    data[n] = '\0';
    return h;
}
