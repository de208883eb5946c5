// Buttons and their attachments; layouts in the header.
#include "qva_parserButton.h"

#include <cstddef>
#include <cstring>

#include "qv_assert.h"
#include "qv_fileio.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parserResource.h"
#include "qva_parserShape.h"

// Head is five u16 fields and a u8, 11 bytes padded to 12 by the 2-byte alignment of its fields,
// so the records written at kButtonHead start right after the head copied into the block.
static_assert(QVA_BUTTON_RECORDS_FIELD == 12);

namespace {

// kStateBits, kHasFilters and kHasBlend test a button record's flags byte. kSyncNoMultiple and the
// four kHas bits after it test a SOUNDINFO flags byte, so the two 0x10 values never apply to the
// same byte.
enum : uint8_t {
    kStateBits = 0x0F,
    kHasFilters = 0x10,
    kHasBlend = 0x20,
    kSyncNoMultiple = 0x10,
    kHasEnvelope = 0x08,
    kHasLoops = 0x04,
    kHasOut = 0x02,
    kHasIn = 0x01,
};
// A DefineButton has no per-block conditions, so its single action block is stored with this
// condition word.
constexpr uint16_t kReleaseCondition = 0x0008;
// Filter lists and blend bytes in button records are read only when the movie slot's version is at
// least this.
constexpr uint8_t kFilterVersion = 8;
// The action table's block count is a u8, so DefineButton2 rejects more blocks than this.
constexpr uint32_t kMaxBlocks = 255;
constexpr uint32_t kButtonHead = QVA_BUTTON_RECORDS_FIELD;

uint32_t pos(ByteStream* s) { return static_cast<uint32_t>(qva_streamTell(s)); }

struct Head {
    uint16_t type;
    uint16_t count;
    uint16_t tableOffset;
    uint16_t cxform;
    uint16_t sound;
    uint8_t flags;
};

// Reads past (record null) or reads one button record after its flags byte.
void readRecord(ByteStream* s, uint8_t flags, bool button2, bool filters, ButtonRecord* record)
{
    // The default transform stays in every DefineButton record, since those carry no transform of
    // their own.
    ButtonRecord r{};
    r.stateFlags = flags;
    r.cxform = ColorXform{256, 256, 256, 256, 0, 0, 0, 0};
    if (!button2 || (flags & kStateBits) != 0) {
        r.characterId = qva_streamReadU16(s);
        r.depth = qva_streamReadU16(s);
        qva_parserReadMatrix(s, &r.matrix);
        if (button2) {
            qva_parserReadCxformAlpha(s, &r.cxform);
        }
        if (filters && (flags & kHasFilters)) {
            // The filter list is skipped without a context, only to move past it; the blend byte
            // that follows is read and dropped.
            qva_parserSkipFilterList(nullptr, s, qva_streamReadByte(s));
        }
        if (filters && (flags & kHasBlend)) {
            qva_streamReadByte(s);
        }
    }
    if (record != nullptr) {
        *record = r;
    }
}

// Table room for n blocks.
uint32_t tableSize(uint32_t n)
{
    // The table holds the head, then n u32 entry offsets, n u16 conditions and n u16 lengths (4n +
    // 4n bytes), aligned to 4, then the entries. With a 16-byte head and 8-byte entries, n = 1
    // gives align(16 + 8) + 8 = 32.
    uint32_t entries = qva_defAlign(static_cast<uint32_t>(sizeof(ButtonActionTableHead)) + 4 * n + 4 * n, 4);
    return entries + n * static_cast<uint32_t>(sizeof(ButtonActionEntry));
}

// Writes table entry i of a table with n blocks at `table`.
void putEntry(uint8_t* table, uint32_t n, uint32_t i, uint16_t condition, uint16_t length, uint32_t movieOffset,
              uint32_t slot)
{
    // The head is rebuilt with the same values on every call, so filling entries 0..n-1 leaves it
    // intact. Entry offsets count from the table start. With a 16-byte head, n = 2 and i = 1,
    // conditions start at 24, lengths at 28 and entries at align(32) = 32, so entry 1 sits at 40.
    ButtonActionTableHead h{};
    h.count = static_cast<uint8_t>(n);
    h.entryTableOffset = sizeof h;
    h.conditionsOffset = h.entryTableOffset + 4 * n;
    h.lengthsOffset = h.conditionsOffset + 2 * n;
    uint32_t entries = qva_defAlign(h.lengthsOffset + 2 * n, 4);
    std::memcpy(table, &h, sizeof h);
    uint32_t entryAt = entries + i * static_cast<uint32_t>(sizeof(ButtonActionEntry));
    std::memcpy(table + h.entryTableOffset + 4 * i, &entryAt, 4);
    std::memcpy(table + h.conditionsOffset + 2 * i, &condition, 2);
    std::memcpy(table + h.lengthsOffset + 2 * i, &length, 2);
    ButtonActionEntry e{movieOffset, slot};
    std::memcpy(table + entryAt, &e, sizeof e);
}

// Stored lengths are u16, so a longer block keeps 0xFFFF.
uint16_t clampLength(uint32_t v) { return static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v); }

}  // namespace

// The records are read in two passes. The first only counts them and checks them against the tag
// end, so the block can be sized. The stream then returns to recordsAt and the same records are
// read into the block. The result is the character id, the deferral result, or a negative error.
int32_t qva_parserDefineButton(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset)
{
    uint32_t tagEnd = pos(s) + length;
    uint16_t id = 0;
    // Any nonzero result from the deferral step ends the tag and is returned unchanged.
    int32_t early = qva_parserDeferId(c, s, length, offset, QVA_CHAR_BUTTON, 0, &id);
    if (early != 0) {
        return early;
    }
    uint32_t recordsAt = pos(s);
    uint32_t count = 0;
    // A zero flags byte ends the record list. The check after each flags byte stops a list that
    // runs past the tag.
    for (uint8_t flags = qva_streamReadByte(s); flags != 0; flags = qva_streamReadByte(s)) {
        if (pos(s) > tagEnd) {
            return QVA_ERR_DATA;
        }
        readRecord(s, flags, false, true, nullptr);
        ++count;
    }
    // Head.count is a u16.
    if (pos(s) > tagEnd || count > 0xFFFF) {
        return QVA_ERR_DATA;
    }
    uint32_t actionAt = pos(s);
    // Actions exist only if a byte remains and it is not zero; a lone 0 is an empty list holding
    // just ActionEnd.
    bool actions = actionAt < tagEnd && qva_streamReadByte(s) != 0;
    uint32_t recordsEnd = kButtonHead + count * static_cast<uint32_t>(sizeof(ButtonRecord));
    uint32_t tableAt = qva_defAlign(recordsEnd, 4);
    uint32_t total = actions ? tableAt + tableSize(1) : recordsEnd;
    // Head.tableOffset is a u16, so a table starting at or past 0x10000 cannot be addressed.
    if (actions && tableAt > 0xFFFF) {
        return QVA_ERR_DATA;
    }
    auto* block = static_cast<uint8_t*>(qva_cacheNewDefinition(c->cache, id, c->currentSlot, QVA_CHAR_BUTTON, total, offset));
    if (block == nullptr) {
        return QVA_ERR_MEMORY;
    }
    // Zeroing leaves the colour-transform and sound handles at 0 until the attachment tags fill
    // them.
    std::memset(block, 0, total);
    Head h{QVA_CHAR_BUTTON, static_cast<uint16_t>(count), static_cast<uint16_t>(actions ? tableAt : 0), 0, 0, 0};
    std::memcpy(block, &h, sizeof h);
    qva_streamSeek(s, static_cast<int32_t>(recordsAt), QVWA_SEEK_SET);
    for (uint32_t i = 0; i < count; ++i) {
        ButtonRecord r{};
        readRecord(s, qva_streamReadByte(s), false, true, &r);
        std::memcpy(block + kButtonHead + i * sizeof r, &r, sizeof r);
    }
    if (actions) {
        // The length drops the final ActionEnd byte: 11 bytes from actionAt to the tag end give
        // 10. fileOrigin turns the stream position into an absolute movie offset.
        putEntry(block + tableAt, 1, 0, kReleaseCondition, clampLength(tagEnd - actionAt - 1), actionAt + s->fileOrigin,
                 c->currentSlot);
    }
    return id;
}

// This follows the same two-pass scheme as DefineButton, with one more walk over the
// condition-action blocks. They are sized and checked before allocation and entered into the table
// afterwards.
int32_t qva_parserDefineButton2(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset)
{
    uint32_t tagEnd = pos(s) + length;
    uint16_t id = 0;
    int32_t early = qva_parserDeferId(c, s, length, offset, QVA_CHAR_BUTTON2, 0, &id);
    if (early != 0) {
        return early;
    }
    bool filters = qva_cacheSlotVersion(c->cache, c->currentSlot) >= kFilterVersion;
    uint8_t buttonFlags = qva_streamReadByte(s);
    // Only whether actionOffset is zero matters; the blocks are read from wherever the record list
    // ends.
    uint16_t actionOffset = qva_streamReadU16(s);
    uint32_t recordsAt = pos(s);
    uint32_t count = 0;
    for (uint8_t flags = qva_streamReadByte(s); flags != 0; flags = qva_streamReadByte(s)) {
        if (pos(s) > tagEnd) {
            return QVA_ERR_DATA;
        }
        readRecord(s, flags, true, filters, nullptr);
        ++count;
    }
    if (pos(s) > tagEnd || count > 0xFFFF) {
        return QVA_ERR_DATA;
    }
    uint32_t actionsAt = pos(s);
    uint32_t blocks = 0;
    if (actionOffset != 0) {
        for (;;) {
            // Once the stream is past the tag, tagEnd - pos(s) wraps to a large value; the
            // position test catches that case.
            if (tagEnd - pos(s) < 2 || pos(s) > tagEnd) {
                return QVA_ERR_DATA;
            }
            uint32_t size = qva_streamReadU16(s);
            ++blocks;
            // A size of 0 marks the last block, which is counted too.
            if (size == 0) {
                break;
            }
            // The size counts itself: it must leave the condition word and stay in the tag.
            if (size < 4 || size - 2 > tagEnd - pos(s)) {
                return QVA_ERR_DATA;
            }
            qva_streamSeek(s, static_cast<int32_t>(size - 2), QVWA_SEEK_CUR);
        }
        if (blocks > kMaxBlocks) {
            return QVA_ERR_DATA;
        }
    }
    uint32_t recordsEnd = kButtonHead + count * static_cast<uint32_t>(sizeof(ButtonRecord));
    uint32_t tableAt = qva_defAlign(recordsEnd, 4);
    uint32_t total = blocks > 0 ? tableAt + tableSize(blocks) : recordsEnd;
    if (blocks > 0 && tableAt > 0xFFFF) {
        return QVA_ERR_DATA;
    }
    auto* block = static_cast<uint8_t*>(qva_cacheNewDefinition(c->cache, id, c->currentSlot, QVA_CHAR_BUTTON2, total, offset));
    if (block == nullptr) {
        return QVA_ERR_MEMORY;
    }
    std::memset(block, 0, total);
    // ButtonFlags is kept as read, and the two handle fields start at 0.
    Head h{QVA_CHAR_BUTTON2, static_cast<uint16_t>(count), static_cast<uint16_t>(blocks > 0 ? tableAt : 0), 0, 0,
           buttonFlags};
    std::memcpy(block, &h, sizeof h);
    qva_streamSeek(s, static_cast<int32_t>(recordsAt), QVWA_SEEK_SET);
    for (uint32_t i = 0; i < count; ++i) {
        ButtonRecord r{};
        readRecord(s, qva_streamReadByte(s), true, filters, &r);
        std::memcpy(block + kButtonHead + i * sizeof r, &r, sizeof r);
    }
    qva_streamSeek(s, static_cast<int32_t>(actionsAt), QVWA_SEEK_SET);
    for (uint32_t i = 0; i < blocks; ++i) {
        uint32_t size = qva_streamReadU16(s);
        uint16_t condition = qva_streamReadU16(s);
        uint32_t bodyAt = pos(s);
        // A block's size covers its 2-byte size, its 2-byte condition, its body and ActionEnd, so
        // size 12 gives a 7-byte body and a size under 5 gives 0. The last block (size 0) runs to
        // the tag end minus ActionEnd.
        uint32_t lengthOf = size != 0 ? (size >= 5 ? size - 5 : 0) : (tagEnd > bodyAt ? tagEnd - bodyAt - 1 : 0);
        putEntry(block + tableAt, blocks, i, condition, clampLength(lengthOf), bodyAt + s->fileOrigin, c->currentSlot);
        if (size != 0) {
            // bodyAt is already 4 bytes into the block, so the next block starts at bodyAt + size
            // - 4.
            qva_streamSeek(s, static_cast<int32_t>(bodyAt + size - 4), QVWA_SEEK_SET);
        }
    }
    return id;
}

namespace {

// The button an attachment tag names (type checked) and its record count, or null.
uint8_t* attachmentButton(ParseContext* c, uint16_t id, uint16_t* count)
{
    // The definition's first u16 is its character type; any type other than the two button types
    // gives null, so the tag fails.
    auto* b = static_cast<uint8_t*>(qva_cacheGetCharacter(c->cache, id, c->currentSlot, c));
    if (b == nullptr) {
        return nullptr;
    }
    uint16_t type = 0;
    std::memcpy(&type, b, 2);
    if (type != QVA_CHAR_BUTTON && type != QVA_CHAR_BUTTON2) {
        return nullptr;
    }
    std::memcpy(count, b + QVA_BUTTON_COUNT_FIELD, 2);
    return b;
}

}  // namespace

// An attachment already made for this button is returned as its handle. Otherwise one transform
// per record is read. At least one slot is allocated, so a button with no records still gets a
// handle. The handle is then stored in the button and registered as attachment kind 1.
int32_t qva_parserDefineButtonCxform(ParseContext* c, ByteStream* s, uint32_t length)
{
    uint32_t tagEnd = pos(s) + length;
    uint16_t id = qva_streamReadU16(s);
    if (uint16_t existing = qva_parserExistingAttachment(c, s, tagEnd, id, 1)) {
        return existing;
    }
    AttachmentParseMode parseMode(c->pool);
    uint16_t count = 0;
    if (attachmentButton(c, id, &count) == nullptr) {
        return QVA_ERR_OTHER;
    }
    uint16_t handle = qva_cacheAllocHandle(c->cache, (count > 0 ? count : 1) * static_cast<uint32_t>(sizeof(ColorXform)));
    if (handle == 0) {
        return QVA_ERR_MEMORY;
    }
    auto* xf = static_cast<uint8_t*>(qva_cacheHandleData(c->cache, handle));
    // Reading stops at the tag end, so a short tag leaves the later transforms unread.
    for (uint32_t i = 0; i < count && pos(s) < tagEnd; ++i) {
        ColorXform x{};
        qva_parserReadCxform(s, &x);
        std::memcpy(xf + i * sizeof x, &x, sizeof x);
    }
    // If reading a transform ran past the tag, the stream is set back to the tag end.
    if (pos(s) > tagEnd) {
        qva_streamSeek(s, static_cast<int32_t>(tagEnd), QVWA_SEEK_SET);
    }
    // The button is looked up again after the handle is allocated, and its field is written only
    // if that lookup succeeds.
    uint8_t* b = attachmentButton(c, id, &count);
    if (b != nullptr) {
        std::memcpy(b + QVA_BUTTON_CXFORM_FIELD, &handle, 2);
    }
    qva_cacheSetAttachment(c->cache, id, c->currentSlot, handle, 1);
    return handle;
}

// Of the flag bits beyond the four presence bits, only no-multiple is kept. With a 20-byte record,
// 3 envelope points need 20 + 24 = 44 bytes.
int32_t qva_parserReadSoundInfo(ByteStream* s, SoundInfoRecord* r)
{
    uint8_t flags = qva_streamReadByte(s);
    SoundInfoRecord info{};
    info.noMultiple = (flags & kSyncNoMultiple) ? 1 : 0;
    if (flags & kHasIn) {
        info.inPoint = qva_streamReadU32(s);
    }
    if (flags & kHasOut) {
        info.outPoint = qva_streamReadU32(s);
    }
    if (flags & kHasLoops) {
        info.loopCount = qva_streamReadU16(s);
    }
    uint32_t points = 0;
    if (flags & kHasEnvelope) {
        points = qva_streamReadByte(s);
    }
    info.envelopeCount = static_cast<uint8_t>(points);
    // Each envelope point is 8 bytes, copied raw behind the record; envelopeOffset counts from the
    // record's start.
    info.envelopeBytes = 8 * points;
    info.envelopeOffset = sizeof info;
    if (r == nullptr) {
        qva_streamSeek(s, static_cast<int32_t>(8 * points), QVWA_SEEK_CUR);
        return static_cast<int32_t>(sizeof info + 8 * points);
    }
    *r = info;
    if (points > 0) {
        qva_streamRead(s, reinterpret_cast<uint8_t*>(r) + sizeof info, 8 * points);
    }
    return 0;
}

// The first pass reads the four state sound ids, measures the SOUNDINFO behind each nonzero id and
// records where it will sit. The second pass reads again from start into the allocated block. With
// ids {5, 0, 0, 7}, a plain SOUNDINFO and one with two points, and a 24-byte head, the offsets are
// 24, 44, 44, 44 and the room is 80.
int32_t qva_parserDefineButtonSound(ParseContext* c, ByteStream* s, uint32_t length)
{
    uint32_t tagEnd = pos(s) + length;
    uint16_t id = qva_streamReadU16(s);
    if (uint16_t existing = qva_parserExistingAttachment(c, s, tagEnd, id, 0)) {
        return existing;
    }
    AttachmentParseMode parseMode(c->pool);
    uint16_t count = 0;
    if (attachmentButton(c, id, &count) == nullptr) {
        return QVA_ERR_OTHER;
    }
    uint32_t start = pos(s);
    ButtonSoundBlock head{};
    uint32_t room = sizeof head;
    for (int i = 0; i < 4; ++i) {
        head.soundIds[i] = qva_streamReadU16(s);
        head.infoOffsets[i] = room;
        if (head.soundIds[i] != 0) {
            room += static_cast<uint32_t>(qva_parserReadSoundInfo(s, nullptr));
        }
        // This check runs after each state, so a sound info that runs past the tag is rejected
        // before anything is allocated.
        if (pos(s) > tagEnd) {
            return QVA_ERR_DATA;
        }
    }
    uint16_t handle = qva_cacheAllocHandle(c->cache, room);
    if (handle == 0) {
        return QVA_ERR_MEMORY;
    }
    auto* b = static_cast<uint8_t*>(qva_cacheHandleData(c->cache, handle));
    qva_streamSeek(s, static_cast<int32_t>(start), QVWA_SEEK_SET);
    for (int i = 0; i < 4; ++i) {
        qva_streamReadU16(s);
        if (head.soundIds[i] != 0) {
            qva_parserReadSoundInfo(s, reinterpret_cast<SoundInfoRecord*>(b + head.infoOffsets[i]));
        }
    }
    // The head goes in last. Its offsets were fixed in the first pass, and the infos occupy
    // separate bytes behind it.
    std::memcpy(b, &head, sizeof head);
    uint8_t* button = attachmentButton(c, id, &count);
    if (button != nullptr) {
        std::memcpy(button + QVA_BUTTON_SOUND_FIELD, &handle, 2);
    }
    // Sound attachments are registered as kind 0; colour transforms and font info use kind 1.
    qva_cacheSetAttachment(c->cache, id, c->currentSlot, handle, 0);
    return handle;
}
