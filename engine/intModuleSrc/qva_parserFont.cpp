// Fonts, font information and glyph decoding; layouts in the header.
#include "qva_parserFont.h"

#include <cstddef>
#include <cstring>

#include "qv_assert.h"
#include "qv_fileio.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parserResource.h"
#include "qva_parserShape.h"

// These tie the struct layouts to the field offsets that other code uses to reach a font's info
// and name.
static_assert(offsetof(FontDefinitionHead, info) == QVA_FONT_INFO_FIELD);
static_assert(offsetof(FontInfoHead, nameLength) == QVA_FONT_INFO_NAME_LENGTH_FIELD);
static_assert(offsetof(FontInfoHead, nameOffset) == QVA_FONT_INFO_NAME_FIELD);

namespace {

// kLayout, kWideOffsets and kWideCodes test a DefineFont2/3 flags byte; kInfoWideCodes tests a
// DefineFontInfo flags byte.
enum : uint8_t {
    kLayout = 0x80,
    kWideOffsets = 0x08,
    kWideCodes = 0x04,
    kInfoWideCodes = 0x01,
};
// Metrics (ascent, descent, leading) and the kerning count of a layout font without glyphs.
constexpr uint32_t kEmptyLayoutSize = 8;
constexpr uint32_t kShortHeader = 2;
constexpr uint32_t kLongHeader = 6;
constexpr uint32_t kShortLengthMax = 62;

uint32_t pos(ByteStream* s) { return static_cast<uint32_t>(qva_streamTell(s)); }

// Adds the font to the slot's list once: a font parsed again after a purge is listed already.
void listFont(ParseContext* c, uint16_t id)
{
    // Without a slot the scan is skipped and the font is added anyway.
    MovieSlot* slot = qva_cacheGetSlot(c->cache, c->currentSlot);
    for (FontListNode* n = slot != nullptr ? slot->fonts : nullptr; n != nullptr; n = n->next) {
        if (n->fontId == id) {
            return;
        }
    }
    qva_cacheAddFont(c->cache, id, c->currentSlot);
}

// This gives room for the name and at least one terminating byte, rounded to even: 5 gives 6 and 6
// gives 8. DefineFontInfo relies on it when it writes a 0 after the name.
uint32_t nameRoom(uint32_t length) { return (length + 2) & ~1u; }

// A DefineFont2/3 without glyphs (as movies write for device fonts) normally ends its offset
// table at the glyph count: no code-table offset follows. Some writers still put one there; it
// then points just past itself (`entry` bytes from the table), and a layout font leaves room for
// its metrics and kerning count behind it. Anything else is not an offset.
bool glyphlessCodeOffset(ByteStream* s, uint32_t tagEnd, uint32_t entry, bool layout)
{
    // The value is only peeked and the stream put back, so the position stays at the end of the
    // offsets. With 2-byte offsets on a layout font, at least 10 bytes must remain and the value
    // read must be 2.
    uint32_t at = pos(s);
    if (at > tagEnd || tagEnd - at < entry + (layout ? kEmptyLayoutSize : 0)) {
        return false;
    }
    uint32_t value = entry == 4 ? qva_streamReadU32(s) : qva_streamReadU16(s);
    qva_streamSeek(s, static_cast<int32_t>(at), QVWA_SEEK_SET);
    return value == entry;
}

// Measures one glyph SHAPE at `at` as a DefineShape3 shape's records; false past the tag.
bool measureGlyph(ParseContext* c, ByteStream* s, uint32_t at, uint32_t tagEnd, uint32_t* edges, uint32_t* changes,
                  uint32_t* sets)
{
    // This is a dry run: the writer has no buffer, so only counts are gathered. Style counts at
    // their maximum accept any style index, and setCount starts at 1 and comes back as the number
    // of style sets seen.
    qva_streamSeek(s, static_cast<int32_t>(at), QVWA_SEEK_SET);
    DefWriter none{nullptr, 0, 0, 0};
    ShapeReadState st{};
    st.context = c;
    st.stream = s;
    st.out = &none;
    st.tagEnd = tagEnd;
    st.characterType = QVA_CHAR_SHAPE3;
    st.alpha = 1;
    st.setCount = 1;
    st.fillCount = st.lineCount = 0xFFFFFFFFu;  // a glyph's styles are implicit
    if (qva_parserShapeRecordsSize(&st, 0) < 0) {
        return false;
    }
    *edges = st.edgeTotal;
    *changes = st.changeTotal;
    *sets = st.setCount;
    return true;
}

// Common steps of the three font handlers, from the glyph positions on: counts per glyph.
int32_t measureGlyphs(ParseContext* c, ByteStream* s, uint8_t* block, uint32_t n, uint32_t tagEnd, bool font3,
                      bool checkSets)
{
    // Glyph positions are absolute stream positions stored as u32 behind the head. For each glyph
    // the edge count is written as a u16 and the style-change count as a u8, at the head's
    // offsets.
    FontDefinitionHead head;
    std::memcpy(&head, block, sizeof head);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t at = 0;
        std::memcpy(&at, block + QVA_FONT_HEAD_SIZE + 4 * i, 4);
        uint32_t edges = 0, changes = 0, sets = 0;
        // A glyph that starts at or past the tag end, or whose records run past it, fails the
        // whole font.
        if (at >= tagEnd || !measureGlyph(c, s, at, tagEnd, &edges, &changes, &sets)) {
            return QVA_ERR_DATA;
        }
        // Some counts trigger QV_ASSERT: counts too wide for their fields, or more than one style
        // set when checkSets is on. The counts are then cut to the field widths.
        if (edges > 0xFFFF || changes > 0xFF || (checkSets && sets > 1)) {
            QV_ASSERT(QVA_RESOURCE_MODULE, __LINE__);
        }
        uint16_t e16 = static_cast<uint16_t>(edges);
        std::memcpy(block + head.edgeCountsOffset + 2 * i, &e16, 2);
        block[head.changeCountsOffset + i] = static_cast<uint8_t>(changes);
    }
    (void)font3;
    return 0;
}

}  // namespace

// The first offset also marks the end of the offset table, so the glyph count is first / 2. A
// first offset of 20 gives 10 glyphs, each at the table start plus its offset. The block holds the
// head, the positions, u16 edge counts and u8 change counts.
int32_t qva_parserDefineFont(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset, uint16_t idOverride)
{
    uint32_t tagEnd = pos(s) + length;
    uint16_t id = 0;
    int32_t early = qva_parserDeferId(c, s, length, offset, QVA_CHAR_FONT, idOverride, &id);
    if (early != 0) {
        return early;
    }
    uint32_t table = pos(s);
    uint32_t first = qva_streamReadU16(s);
    uint32_t n = first / 2;
    // The product is widened to 64 bits so a large count cannot wrap the bound check.
    if (table + 2 * uint64_t(n) > tagEnd) {
        return QVA_ERR_DATA;
    }
    FontDefinitionHead head{};
    head.characterType = QVA_CHAR_FONT;
    head.glyphCount = static_cast<uint16_t>(n);
    head.edgeCountsOffset = QVA_FONT_HEAD_SIZE + 4 * n;
    head.changeCountsOffset = head.edgeCountsOffset + 2 * n;
    // With an id override, the stream itself is kept as the glyph source.
    head.glyphSource = idOverride != 0 ? s : nullptr;
    uint32_t total = head.changeCountsOffset + n;
    auto* block = static_cast<uint8_t*>(qva_cacheNewDefinition(c->cache, id, c->currentSlot, QVA_CHAR_FONT, total, offset));
    if (block == nullptr) {
        return QVA_ERR_MEMORY;
    }
    std::memset(block, 0, total);
    std::memcpy(block, &head, sizeof head);
    // With no glyphs, the zeroed head is the whole definition.
    if (n == 0) {
        return id;
    }
    for (uint32_t i = 0; i < n; ++i) {
        // The first offset was already read to size the table.
        uint32_t at = table + (i == 0 ? first : qva_streamReadU16(s));
        std::memcpy(block + QVA_FONT_HEAD_SIZE + 4 * i, &at, 4);
    }
    int32_t r = measureGlyphs(c, s, block, n, tagEnd, false, true);
    return r < 0 ? r : id;
}

namespace {

// Block layout: font head, u32 glyph positions, u16 edge counts and u8 change counts, aligned to
// 4. Then come the info record with its name, codes of one or two bytes each, and for layout fonts
// u16 advances. The name is copied first, the offsets are resolved and the glyphs measured. Codes,
// metrics and advances are read last, and the stream ends at the tag end.
int32_t defineFont23(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset, uint16_t idOverride,
                     uint16_t type)
{
    uint32_t bodyStart = pos(s);
    uint32_t tagEnd = bodyStart + length;
    uint16_t id = 0;
    int32_t early = qva_parserDeferId(c, s, length, offset, type, idOverride, &id);
    if (early != 0) {
        return early;
    }
    bool font3 = type == QVA_CHAR_FONT3;
    uint8_t flags = qva_streamReadByte(s);
    uint8_t language = qva_streamReadByte(s);
    uint8_t nameLength = qva_streamReadByte(s);
    uint32_t nameAt = pos(s);
    qva_streamSeek(s, nameLength, QVWA_SEEK_CUR);
    uint32_t n = qva_streamReadU16(s);
    bool wide = (flags & kWideCodes) != 0;
    bool layout = (flags & kLayout) != 0;
    // Each glyph needs at least its offset in the tag: a larger count is a bad file (a
    // DefineFont3 without glyph data keeps its count and stores no positions).
    bool noGlyphData = font3 && length <= uint32_t(nameLength) + 7u;
    // The 7 in noGlyphData is the id, flags, language, name length and glyph count (2 + 1 + 1 + 1
    // + 2), so nothing follows the count. The 64-bit product keeps the bound from wrapping.
    if (pos(s) > tagEnd || (!noGlyphData && uint64_t(n) * 2 > tagEnd - pos(s))) {
        return QVA_ERR_DATA;
    }
    FontDefinitionHead head{};
    head.characterType = type;
    head.glyphCount = static_cast<uint16_t>(n);
    head.edgeCountsOffset = QVA_FONT_HEAD_SIZE + 4 * n;
    head.changeCountsOffset = head.edgeCountsOffset + 2 * n;
    // The info record starts at this aligned offset, and the offsets inside it count from its own
    // start.
    uint32_t info = qva_defAlign(head.changeCountsOffset + n, 4);
    head.info = info;
    head.glyphSource = idOverride != 0 ? s : nullptr;
    FontInfoLayout fi{};
    fi.head.flags = flags;
    fi.head.language = language;
    fi.head.nameLength = nameLength;
    fi.head.nameOffset = sizeof fi;
    fi.head.codesOffset = qva_defAlign(fi.head.nameOffset + nameRoom(nameLength), 4);
    fi.advancesOffset = qva_defAlign(fi.head.codesOffset + n * (wide ? 2 : 1), 4);
    uint32_t total = info + fi.advancesOffset + (layout ? 2 * n : 0);
    auto* block = static_cast<uint8_t*>(qva_cacheNewDefinition(c->cache, id, c->currentSlot, type, total, offset));
    if (block == nullptr) {
        return QVA_ERR_MEMORY;
    }
    std::memset(block, 0, total);
    std::memcpy(block, &head, sizeof head);
    uint8_t* ib = block + info;
    // The name lies before the glyph count, so the stream goes back for it and then returns to the
    // offset table.
    uint32_t back = pos(s);
    qva_streamSeek(s, static_cast<int32_t>(nameAt), QVWA_SEEK_SET);
    qva_streamRead(s, ib + fi.head.nameOffset, nameLength);
    qva_streamSeek(s, static_cast<int32_t>(back), QVWA_SEEK_SET);
    // The info record is copied now and again after the metrics are read, since ascent, descent
    // and leading are known only then.
    std::memcpy(ib, &fi, sizeof fi);
    // Without glyph data, the font is listed with no positions, codes or metrics.
    if (noGlyphData) {
        listFont(c, id);
        return id;
    }
    uint32_t table = pos(s);
    bool wideOffsets = (flags & kWideOffsets) != 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Offsets count from the start of the offset table and are stored as absolute stream
        // positions.
        uint32_t at = table + (wideOffsets ? qva_streamReadU32(s) : qva_streamReadU16(s));
        std::memcpy(block + QVA_FONT_HEAD_SIZE + 4 * i, &at, 4);
    }
    uint32_t entry = wideOffsets ? 4 : 2;
    uint32_t codeTable = pos(s);
    // With glyphs, a code-table offset always follows. With none, it is read only if
    // glyphlessCodeOffset accepts it; otherwise codeTable stays at the current position.
    if (n > 0 || glyphlessCodeOffset(s, tagEnd, entry, layout)) {
        codeTable = table + (wideOffsets ? qva_streamReadU32(s) : qva_streamReadU16(s));
    }
    // The code table lies behind the offsets and inside the tag.
    if (pos(s) > tagEnd || codeTable < pos(s) || codeTable > tagEnd) {
        return QVA_ERR_DATA;
    }
    // Only DefineFont3 also requires a single style set per glyph; DefineFont always does.
    int32_t r = measureGlyphs(c, s, block, n, tagEnd, font3, font3);
    if (r < 0) {
        return r;
    }
    // The code table follows the last glyph (its offset says where). Codes are 16-bit only
    // with the wide-codes flag, in DefineFont3 too: a DefineFont3 with the flag clear stores
    // one byte per code.
    qva_streamSeek(s, static_cast<int32_t>(n > 0 ? codeTable : pos(s)), QVWA_SEEK_SET);
    for (uint32_t i = 0; i < n; ++i) {
        if (wide) {
            uint16_t code = qva_streamReadU16(s);
            std::memcpy(ib + fi.head.codesOffset + 2 * i, &code, 2);
        } else {
            ib[fi.head.codesOffset + i] = qva_streamReadByte(s);
        }
    }
    // After the codes come ascent, descent and leading, then one u16 advance per glyph.
    if (layout) {
        fi.ascent = qva_streamReadU16(s);
        fi.descent = qva_streamReadU16(s);
        fi.leading = qva_streamReadU16(s);
        std::memcpy(ib, &fi, sizeof fi);
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t advance = qva_streamReadU16(s);
            std::memcpy(ib + fi.advancesOffset + 2 * i, &advance, 2);
        }
        // Bounds and kerning are not kept; the dispatcher skips them with the rest of the tag.
    }
    // A read that ran past the tag fails it; otherwise the stream is set to the tag end.
    if (pos(s) > tagEnd) {
        return QVA_ERR_DATA;
    }
    qva_streamSeek(s, static_cast<int32_t>(tagEnd), QVWA_SEEK_SET);
    listFont(c, id);
    (void)kShortHeader;
    (void)kLongHeader;
    (void)kShortLengthMax;
    return id;
}

}  // namespace

// DefineFont2 and DefineFont3 share defineFont23, which tells them apart only by the character
// type passed in.
int32_t qva_parserDefineFont2(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset, uint16_t idOverride)
{
    return defineFont23(c, s, length, offset, idOverride, QVA_CHAR_FONT2);
}

int32_t qva_parserDefineFont3(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset, uint16_t idOverride)
{
    return defineFont23(c, s, length, offset, idOverride, QVA_CHAR_FONT3);
}

// An existing info attachment is returned as its handle. A missing font, or a character that is
// not a font, is not an error: the tag returns the font id. The block holds a FontInfoHead, the
// name with its terminator, then one or two bytes per code. The number of codes is the font's
// glyph count.
int32_t qva_parserDefineFontInfo(ParseContext* c, ByteStream* s, uint32_t length, uint8_t version2)
{
    uint32_t tagEnd = pos(s) + length;
    uint16_t fontId = qva_streamReadU16(s);
    if (uint16_t existing = qva_parserExistingAttachment(c, s, tagEnd, fontId, 1)) {
        return existing;
    }
    AttachmentParseMode parseMode(c->pool);
    uint8_t nameLength = qva_streamReadByte(s);
    uint32_t nameAt = pos(s);
    qva_streamSeek(s, nameLength, QVWA_SEEK_CUR);
    uint8_t flags = qva_streamReadByte(s);
    auto* font = static_cast<uint8_t*>(qva_cacheGetCharacter(c->cache, fontId, c->currentSlot, c));
    uint16_t type = 0;
    if (font != nullptr) {
        std::memcpy(&type, font, 2);
    }
    if (font == nullptr || (type != QVA_CHAR_FONT && type != QVA_CHAR_FONT2 && type != QVA_CHAR_FONT3)) {
        return fontId;
    }
    FontDefinitionHead head;
    std::memcpy(&head, font, sizeof head);
    uint32_t n = head.glyphCount;
    bool wide = (flags & kInfoWideCodes) != 0;
    FontInfoHead fi{};
    fi.flags = flags;
    fi.nameLength = nameLength;
    fi.nameOffset = sizeof fi;
    fi.codesOffset = fi.nameOffset + nameRoom(nameLength);
    uint32_t size = fi.codesOffset + n * (wide ? 2 : 1);
    uint16_t handle = qva_cacheAllocHandle(c->cache, size);
    if (handle == 0) {
        return QVA_ERR_MEMORY;
    }
    // The font is looked up again after allocation. If either the font or the block is missing,
    // the handle is freed. The result is QVA_ERR_OTHER without a block, or the font id without a
    // font.
    font = static_cast<uint8_t*>(qva_cacheGetCharacter(c->cache, fontId, c->currentSlot, c));
    auto* block = static_cast<uint8_t*>(qva_cacheHandleData(c->cache, handle));
    if (font == nullptr || block == nullptr) {
        qva_cacheFreeHandle(c->cache, handle);
        return block == nullptr ? static_cast<int32_t>(QVA_ERR_OTHER) : static_cast<int32_t>(fontId);
    }
    // The handle fills the first two bytes of the 4-byte info field and the other two are zeroed.
    // For a DefineFont2/3, this replaces the offset of the info stored in its block.
    std::memcpy(font + QVA_FONT_INFO_FIELD, &handle, 2);
    std::memset(font + QVA_FONT_INFO_FIELD + 2, 0, 2);
    // In DefineFontInfo2, a language byte sits between the flags and the codes.
    if (version2) {
        fi.language = qva_streamReadByte(s);
    }
    std::memcpy(block, &fi, sizeof fi);
    // The tag end is checked before each code, so a short tag leaves the remaining codes unread.
    for (uint32_t i = 0; i < n && pos(s) <= tagEnd; ++i) {
        if (wide) {
            uint16_t code = qva_streamReadU16(s);
            std::memcpy(block + fi.codesOffset + 2 * i, &code, 2);
        } else {
            block[fi.codesOffset + i] = qva_streamReadByte(s);
        }
    }
    // The name, skipped earlier, is read last; nameRoom leaves space for its terminator before the
    // codes.
    qva_streamSeek(s, static_cast<int32_t>(nameAt), QVWA_SEEK_SET);
    qva_streamRead(s, block + fi.nameOffset, nameLength);
    block[fi.nameOffset + nameLength] = 0;
    // The stream is left at the tag end, however many bytes the codes consumed.
    qva_streamSeek(s, static_cast<int32_t>(tagEnd), QVWA_SEEK_SET);
    qva_cacheSetAttachment(c->cache, fontId, c->currentSlot, handle, 1);
    return handle;
}

// Buffer layout: an EdgeRun at QVA_GLYPH_RUN_OFFSET, room for changeRoom StyleChange entries
// behind it, then edges filling the rest. The run's other fields are kept, its offsets count from
// the run, and one style change is preset. The result is the bytes used (edgesBase plus the edges
// written), or -1 in three cases: a null buffer, no room for the changes, or an overflow while
// decoding.
int32_t qva_parserDecodeGlyphShape(uint32_t unused, ByteStream* s, uint8_t* buffer, uint32_t bufferSize,
                                   uint32_t changeRoom)
{
    (void)unused;
    uint64_t changesBase = QVA_GLYPH_RUN_OFFSET + sizeof(EdgeRun);
    // The sums are 64-bit so a large changeRoom cannot wrap the size check.
    uint64_t edgesBase = changesBase + uint64_t(changeRoom) * sizeof(StyleChange);
    if (buffer == nullptr || edgesBase > bufferSize) {
        return -1;
    }
    DefWriter w{buffer, bufferSize, 0, 0};
    EdgeRun run{};
    std::memcpy(&run, buffer + QVA_GLYPH_RUN_OFFSET, sizeof run);
    run.maxLineWidth = 0;
    run.changeCount = 1;
    run.changesOffset = sizeof(EdgeRun);
    run.edgesOffset = static_cast<uint32_t>(edgesBase - QVA_GLYPH_RUN_OFFSET);
    std::memcpy(buffer + QVA_GLYPH_RUN_OFFSET, &run, sizeof run);
    qva_streamSeek(s, 0, QVWA_SEEK_CUR);
    ShapeReadState st{};
    st.stream = s;
    st.out = &w;
    // No tag end bounds a glyph decoded here; the buffer capacities are the only limits.
    st.tagEnd = 0xFFFFFFFFu;
    st.characterType = QVA_CHAR_SHAPE3;
    st.alpha = 1;
    st.glyph = 1;
    st.glyphRun = QVA_GLYPH_RUN_OFFSET;
    st.fillCount = st.lineCount = 0xFFFFFFFFu;
    st.edgesBase = static_cast<uint32_t>(edgesBase);
    st.changesBase = static_cast<uint32_t>(changesBase);
    st.edgeCapacity = static_cast<uint32_t>((bufferSize - edgesBase) / sizeof(ShapeEdge));
    st.changeCapacity = changeRoom;
    if (qva_parserShapeRecords(&st, 0) < 0 || w.overflow) {
        return -1;
    }
    return static_cast<int32_t>(edgesBase + uint64_t(st.edgeTotal) * sizeof(ShapeEdge));
}

// These are the dispatcher entry points. The three font handlers pass the context's id override.
// DefineFontInfo and DefineFontInfo2 differ only in the version flag.
int32_t qva_parserDefineFontTag(ParseContext* c, ByteStream* s, const TagCall* t)
{
    return qva_parserDefineFont(c, s, t->length, t->offset, c->idOverride);
}
int32_t qva_parserDefineFont2Tag(ParseContext* c, ByteStream* s, const TagCall* t)
{
    return qva_parserDefineFont2(c, s, t->length, t->offset, c->idOverride);
}
int32_t qva_parserDefineFont3Tag(ParseContext* c, ByteStream* s, const TagCall* t)
{
    return qva_parserDefineFont3(c, s, t->length, t->offset, c->idOverride);
}
int32_t qva_parserDefineFontInfoTag(ParseContext* c, ByteStream* s, const TagCall* t)
{
    return qva_parserDefineFontInfo(c, s, t->length, 0);
}
int32_t qva_parserDefineFontInfo2Tag(ParseContext* c, ByteStream* s, const TagCall* t)
{
    return qva_parserDefineFontInfo(c, s, t->length, 1);
}
