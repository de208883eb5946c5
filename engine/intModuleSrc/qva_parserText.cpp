// Static texts and edit texts; layouts in the header.
#include "qva_parserText.h"

#include <cstddef>
#include <cstring>

#include "qv_assert.h"
#include "qv_fileio.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parserResource.h"
#include "qva_parserShape.h"

// Each assertion ties a field of EditTextDefinition to its QVA_EDIT_*_FIELD constant, so
// reordering or resizing the struct's earlier fields stops the build instead of shifting those
// offsets.
static_assert(offsetof(EditTextDefinition, flags) == QVA_EDIT_FLAGS_FIELD);
static_assert(offsetof(EditTextDefinition, bounds) == QVA_EDIT_BOUNDS_FIELD);
static_assert(offsetof(EditTextDefinition, variableOffset) == QVA_EDIT_VARIABLE_FIELD);
static_assert(offsetof(EditTextDefinition, textOffset) == QVA_EDIT_TEXT_FIELD);

namespace {

// Flag bits of the leading byte of each DefineText record; a zero byte ends the record list
// instead of starting a record.
enum : uint8_t {
    kHasFont = 0x08,
    kHasColour = 0x04,
    kHasY = 0x02,
    kHasX = 0x01,
};
// Bits of the u16 flags word read after the edit text's bounds.
enum : uint16_t {
    kEditHasFont = 0x0001,
    kEditHasMaxLength = 0x0002,
    kEditHasColour = 0x0004,
    kEditHasText = 0x0080,
    kEditHtml = 0x0200,
    kEditBorder = 0x0800,
    kEditHasLayout = 0x2000,
    kEditHasFontClass = 0x8000,
};
// Widest glyph-index or advance field accepted; wider fields would not fit the u32 index and i32
// advance of a TextGlyphEntry.
constexpr uint32_t kMaxFieldBits = 32;
// Slot version below which an HTML edit text loses its alignment.
constexpr uint8_t kHtmlAlignVersion = 8;
// Margins must lie in 0..14400, the indent in -14400..14400 and the leading in -7200..14400;
// keepWithin turns anything outside into 0.
constexpr int32_t kMarginLimit = 14400;
constexpr int32_t kLeadingLow = -7200;

uint32_t pos(ByteStream* s) { return static_cast<uint32_t>(qva_streamTell(s)); }

// Twips to 1/16 pixel: twips * 4 / 5, which is twips / 20 * 16. For example, 100 twips gives 80
// and -7 gives -5, because the division truncates toward zero. The product is taken in 32 bits so
// an int16 input cannot overflow, and the result is never larger in size than the input.
int16_t offsetSixteenths(int16_t twips) { return static_cast<int16_t>((int32_t(twips) * 4) / 5); }

// The same conversion in 64 bits, because an advance of up to 32 bits times 4 can overflow int32.
int32_t advanceSixteenths(int32_t twips) { return static_cast<int32_t>((int64_t(twips) * 4) / 5); }

}  // namespace

// Works in two passes over the records: the first counts records and glyphs to size one cache
// block, and the second rewinds and writes the head, the offset table, the records and their glyph
// entries. A nonzero deferral result is returned unchanged. Success returns 0, not the id. Field
// widths over 32 bits, a record running past the tag, or an oversized block give QVA_ERR_DATA, and
// a failed allocation gives QVA_ERR_MEMORY.
int32_t qva_parserDefineText(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset, uint16_t type)
{
    // Taken before qva_parserDeferId reads anything, so it marks the end of the tag body as seen
    // at entry.
    uint32_t tagEnd = pos(s) + length;
    uint16_t id = 0;
    int32_t early = qva_parserDeferId(c, s, length, offset, type, 0, &id);
    if (early != 0) {
        return early;
    }
    TextDefinitionHead head{};
    head.characterType = type;
    qva_parserReadRect(s, &head.bounds);
    qva_parserReadMatrix(s, &head.matrix);
    uint32_t glyphBits = qva_streamReadByte(s);
    uint32_t advanceBits = qva_streamReadByte(s);
    if (glyphBits > kMaxFieldBits || advanceBits > kMaxFieldBits) {
        return QVA_ERR_DATA;
    }
    uint32_t recordsAt = pos(s);
    // DefineText2 colours carry a fourth (alpha) byte.
    uint32_t colourBytes = type == QVA_CHAR_TEXT2 ? 4 : 3;
    // Measuring pass.
    uint64_t records = 0, glyphs = 0;
    for (uint8_t flags = qva_streamReadByte(s); flags != 0; flags = qva_streamReadByte(s)) {
        // Checked after each flags byte; the check after the loop catches a last record that
        // overruns the tag.
        if (pos(s) > tagEnd) {
            return QVA_ERR_DATA;
        }
        ++records;
        // Bytes to skip: font id plus height is 4, colour is 3 or 4, and each offset is 2. For
        // example, flags 0x0F in DefineText skip 4 + 3 + 2 + 2 = 11 bytes.
        uint32_t skip = ((flags & kHasFont) ? 4 : 0) + ((flags & kHasColour) ? colourBytes : 0) +
                        ((flags & kHasX) ? 2 : 0) + ((flags & kHasY) ? 2 : 0);
        qva_streamSeek(s, static_cast<int32_t>(skip), QVWA_SEEK_CUR);
        uint32_t count = qva_streamReadByte(s);
        glyphs += count;
        // Glyph entries are bit-packed; at most 255 * 64 bits per record.
        qva_streamSkipBits(s, count * (glyphBits + advanceBits));
        // The writing pass makes the same zero seek after each record's glyphs, so both passes
        // read each flags byte at the same position.
        qva_streamSeek(s, 0, QVWA_SEEK_CUR);
    }
    if (pos(s) > tagEnd) {
        return QVA_ERR_DATA;
    }
    // The layout is the head, a u32 offset per record, then each TextRecordHead followed by its
    // glyph entries. It is computed in 64 bits so that large counts cannot wrap. For example,
    // records of 3 and 5 glyphs need sizeof head + 2 * (4 + sizeof(TextRecordHead)) + 8 *
    // sizeof(TextGlyphEntry).
    uint64_t total = sizeof head + records * (4 + sizeof(TextRecordHead)) + glyphs * sizeof(TextGlyphEntry);
    // Keeps the size below 2^31 so it fits the u32 and int32 uses that follow.
    if (total > 0x7FFFFFF0u) {
        return QVA_ERR_DATA;
    }
    auto* block = static_cast<uint8_t*>(
        qva_cacheNewDefinition(c->cache, id, c->currentSlot, type, static_cast<uint32_t>(total), offset));
    if (block == nullptr) {
        return QVA_ERR_MEMORY;
    }
    // Zeroed so that fields a record's flags leave out read as 0.
    std::memset(block, 0, static_cast<size_t>(total));
    head.recordCount = static_cast<uint32_t>(records);
    head.tableOffset = sizeof head;
    DefWriter w{block, static_cast<uint32_t>(total), 0, 0};
    // Back to the first flags byte for the writing pass.
    qva_streamSeek(s, static_cast<int32_t>(recordsAt), QVWA_SEEK_SET);
    // The first record starts after the offset table, rounded up to a multiple of 4.
    uint32_t at = qva_defAlign(static_cast<uint32_t>(sizeof head + 4 * records), 4);
    uint32_t index = 0;
    // `index < records` stops the writing pass from going past what the measuring pass sized.
    for (uint8_t flags = qva_streamReadByte(s); flags != 0 && index < records; flags = qva_streamReadByte(s)) {
        // The table entry for this record holds its offset from the block start.
        qva_defPut32(&w, sizeof head + 4 * index, at);
        TextRecordHead r{};
        r.flags = flags;
        if (flags & kHasFont) {
            r.fontId = qva_streamReadU16(s);
        }
        if (flags & kHasColour) {
            uint8_t red = qva_streamReadByte(s), green = qva_streamReadByte(s), blue = qva_streamReadByte(s);
            r.colour = qva_parserRgb565(red, green, blue);
            // DefineText colours without alpha are stored fully opaque.
            r.alpha = type == QVA_CHAR_TEXT2 ? qva_streamReadByte(s) : 255;
        }
        if (flags & kHasX) {
            r.xOffset = offsetSixteenths(static_cast<int16_t>(qva_streamReadU16(s)));
        }
        if (flags & kHasY) {
            r.yOffset = offsetSixteenths(static_cast<int16_t>(qva_streamReadU16(s)));
        }
        // In the tag the height comes after the x and y offsets, so it is read here rather than
        // with the font id.
        if (flags & kHasFont) {
            r.height = qva_streamReadU16(s);
        }
        r.glyphCount = qva_streamReadByte(s);
        r.glyphsOffset = sizeof r;
        // Totals the glyphs of all records; the head reaches the block only at the end.
        head.glyphTotal += r.glyphCount;
        qva_defPut(&w, at, &r, sizeof r);
        for (uint32_t g = 0; g < r.glyphCount; ++g) {
            TextGlyphEntry e{};
            e.index = qva_streamReadBits(s, glyphBits);
            // Sign-extended and then converted to 1/16 pixel; for example, 200 twips gives 160.
            e.advance = advanceSixteenths(qva_streamReadSignedBits(s, advanceBits));
            qva_defPut(&w, uint64_t(at) + sizeof r + uint64_t(g) * sizeof e, &e, sizeof e);
        }
        qva_streamSeek(s, 0, QVWA_SEEK_CUR);
        // The next record starts right after this record's glyph entries.
        at += static_cast<uint32_t>(sizeof r + r.glyphCount * sizeof(TextGlyphEntry));
        ++index;
    }
    // The head is written last because glyphTotal is only complete after every record has been
    // read.
    std::memcpy(block, &head, sizeof head);
    return 0;
}

int32_t qva_parserDefineText1(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset)
{
    // Null arguments or an empty tag print the assertion line and fail with QVA_ERR_OTHER.
    if (c == nullptr || s == nullptr || length == 0) {
        QV_ASSERT(QVA_RESOURCE_MODULE, __LINE__);
        return QVA_ERR_OTHER;
    }
    return qva_parserDefineText(c, s, length, offset, QVA_CHAR_TEXT);
}

int32_t qva_parserDefineText2(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset)
{
    if (c == nullptr || s == nullptr || length == 0) {
        QV_ASSERT(QVA_RESOURCE_MODULE, __LINE__);
        return QVA_ERR_OTHER;
    }
    return qva_parserDefineText(c, s, length, offset, QVA_CHAR_TEXT2);
}

// Reads the u16 type and the u32 info field with memcpy, so unaligned records are fine. For
// DefineFont2/3 the field is an offset inside the record, and the size is the rest of the record.
// For DefineFont it is a cache handle number from 1 to 0xFFFF, and the block is that handle's
// data. Other types, missing blocks and blocks under 8 bytes give null.
const uint8_t* qva_parserFontInfoBlock(ResourceCache* cache, const uint8_t* font, uint32_t fontSize, uint32_t* size)
{
    if (font == nullptr || fontSize < QVA_FONT_INFO_FIELD + 4) {
        return nullptr;
    }
    uint16_t type = 0;
    uint32_t info = 0;
    std::memcpy(&type, font, 2);
    std::memcpy(&info, font + QVA_FONT_INFO_FIELD, 4);
    const uint8_t* block = nullptr;
    if (type == QVA_CHAR_FONT2 || type == QVA_CHAR_FONT3) {
        // An offset of 0 means no information block; an offset at or past the end is refused.
        if (info == 0 || info >= fontSize) {
            return nullptr;
        }
        block = font + info;
        *size = fontSize - info;
    } else if (type == QVA_CHAR_FONT) {
        if (info == 0 || info > 0xFFFF) {
            return nullptr;
        }
        block = static_cast<const uint8_t*>(qva_cacheHandleData(cache, static_cast<uint16_t>(info)));
        *size = block != nullptr ? qva_cacheHandleSize(cache, static_cast<uint16_t>(info)) : 0;
    }
    if (block == nullptr || *size < 8) {
        return nullptr;
    }
    return block;
}

namespace {

// The font of an edit text and its information block; false when either is missing.
bool editFont(ParseContext* c, uint16_t fontId, const uint8_t** info, uint32_t* infoSize, uint16_t* fontType)
{
    auto* font = static_cast<uint8_t*>(qva_cacheGetCharacter(c->cache, fontId, c->currentSlot, c));
    if (font == nullptr) {
        return false;
    }
    std::memcpy(fontType, font, 2);
    if (*fontType != QVA_CHAR_FONT && *fontType != QVA_CHAR_FONT2 && *fontType != QVA_CHAR_FONT3) {
        return false;
    }
    // The data size is the header's total size minus the DefinitionHeader itself.
    uint32_t size = qva_cacheDefinitionHeader(font)->totalSize - static_cast<uint32_t>(sizeof(DefinitionHeader));
    *info = qva_parserFontInfoBlock(c->cache, font, size, infoSize);
    return *info != nullptr;
}

// A value out of range becomes 0; it is not clamped to the nearest limit. For example, a leading
// of -8000 gives 0. Negative values inside the range are stored as two's complement, so an indent
// of -100 becomes 0xFF9C.
uint16_t keepWithin(int32_t v, int32_t low, int32_t high)
{
    return static_cast<uint16_t>(v >= low && v <= high ? v : 0);
}

}  // namespace

// Allocates an EditTextDefinition followed by a string area sized from what the tag leaves after
// its fixed fields, then fills the head as it reads. Success returns the id, whereas DefineText
// returns 0. A missing font returns 0 once the partial head is stored. Strings without terminators
// give QVA_ERR_DATA.
int32_t qva_parserDefineEditText(ParseContext* c, ByteStream* s, uint32_t length, uint32_t offset)
{
    uint32_t bodyStart = pos(s);
    uint32_t tagEnd = bodyStart + length;
    uint16_t id = 0;
    int32_t early = qva_parserDeferId(c, s, length, offset, QVA_CHAR_EDIT_TEXT, 0, &id);
    if (early != 0) {
        return early;
    }
    EditTextDefinition d{};
    d.characterType = QVA_CHAR_EDIT_TEXT;
    qva_parserReadRect(s, &d.bounds);
    d.flags = qva_streamReadU16(s);
    // Bytes used so far (bounds and flags) plus the fixed fields present: font id and height 4,
    // RGBA 4, max length 2, layout 1 + 4 * 2 = 9. For example, 11 bytes read and font plus colour
    // make 19, so a 40-byte tag leaves 21 bytes for strings.
    uint32_t fixed = pos(s) - bodyStart + ((d.flags & kEditHasFont) ? 4 : 0) + ((d.flags & kEditHasColour) ? 4 : 0) +
                     ((d.flags & kEditHasMaxLength) ? 2 : 0) + ((d.flags & kEditHasLayout) ? 9 : 0);
    if (fixed > length) {
        return QVA_ERR_DATA;
    }
    uint32_t strings = length - fixed;
    // One byte more than the strings: a string cut by the tag end still ends in the block.
    uint32_t total = static_cast<uint32_t>(sizeof d) + strings + 1;
    auto* block = static_cast<uint8_t*>(
        qva_cacheNewDefinition(c->cache, id, c->currentSlot, QVA_CHAR_EDIT_TEXT, total, offset));
    if (block == nullptr) {
        return QVA_ERR_MEMORY;
    }
    std::memset(block, 0, total);
    // Border and background both follow the one border flag.
    d.border = d.background = (d.flags & kEditBorder) ? 1 : 0;
    d.backgroundColour = 0xFFFF;
    // Copies the local head into the block. Each exit after the allocation calls it, so the cached
    // definition holds whatever was parsed up to that point.
    auto store = [&]() { std::memcpy(block, &d, sizeof d); };
    store();
    uint8_t* area = block + sizeof d;
    uint32_t used = 0;
    if (d.flags & kEditHasFont) {
        d.fontId = qva_streamReadU16(s);
        d.height = qva_streamReadU16(s);
        const uint8_t* info = nullptr;
        uint32_t infoSize = 0;
        uint16_t fontType = 0;
        // Without a usable font the definition keeps only the fields read so far, and the call
        // reports 0.
        if (!editFont(c, d.fontId, &info, &infoSize, &fontType)) {
            store();
            return 0;
        }
        uint8_t flags = info[0];
        bool fontInfoTag = fontType == QVA_CHAR_FONT;
        // DefineFont records take bold and italic from bits 0x02 and 0x04, while DefineFont2/3
        // records use 0x01 and 0x02.
        d.bold = (flags & (fontInfoTag ? 0x02 : 0x01)) ? 1 : 0;
        d.italic = (flags & (fontInfoTag ? 0x04 : 0x02)) ? 1 : 0;
    }
    if (d.flags & kEditHasFontClass) {
        // The class name and the u16 height behind it come out of the strings part.
        uint32_t n = 0;
        while (n < strings) {
            uint8_t ch = qva_streamReadByte(s);
            area[n++] = ch;
            if (ch == 0) {
                break;
            }
        }
        // The name must end in a NUL and leave room for the 2-byte height, which also comes out of
        // the strings part. For example, with 10 string bytes and the name "Ab" (n = 3), strings
        // drops to 8, used is 3 and 5 bytes remain.
        if (n == 0 || area[n - 1] != 0 || n + 2 > strings) {
            store();
            return QVA_ERR_DATA;
        }
        d.classNameOffset = static_cast<uint32_t>(sizeof d);
        used = n;
        d.height = qva_streamReadU16(s);
        strings -= 2;
    } else if (!(d.flags & kEditHasFont)) {
        // Neither a font nor a font class: the assertion line is printed and parsing goes on.
        QV_ASSERT(QVA_RESOURCE_MODULE, __LINE__);
    }
    if (d.flags & kEditHasColour) {
        uint8_t r = qva_streamReadByte(s), g = qva_streamReadByte(s), b = qva_streamReadByte(s);
        d.colour = qva_parserRgb565(r, g, b);
        d.alpha = qva_streamReadByte(s);
    }
    if (d.flags & kEditHasMaxLength) {
        d.maxLength = qva_streamReadU16(s);
    }
    if (d.flags & kEditHasLayout) {
        d.alignment = qva_streamReadByte(s);
        if ((d.flags & kEditHtml) && qva_cacheSlotVersion(c->cache, c->currentSlot) < kHtmlAlignVersion) {
            d.alignment = 0;
        }
        if (d.flags & kEditHtml) {
            d.bold = d.italic = 0;
        }
        d.leftMargin = keepWithin(qva_streamReadU16(s), 0, kMarginLimit);
        d.rightMargin = keepWithin(qva_streamReadU16(s), 0, kMarginLimit);
        // The indent and leading are read as signed, so negative values within their limits
        // survive.
        d.indent = keepWithin(static_cast<int16_t>(qva_streamReadU16(s)), -kMarginLimit, kMarginLimit);
        d.leading = keepWithin(static_cast<int16_t>(qva_streamReadU16(s)), kLeadingLow, kMarginLimit);
    }
    // The rest of the tag: variable name, then the initial text.
    uint32_t rest = strings > used ? strings - used : 0;
    // The remaining strings are cut at the tag end. The one spare byte beyond the strings stays 0.
    if (pos(s) + rest > tagEnd) {
        rest = pos(s) < tagEnd ? tagEnd - pos(s) : 0;
    }
    uint8_t* vars = area + used;
    if (rest > 0 && qva_streamRead(s, vars, rest) != static_cast<int32_t>(rest)) {
        store();
        return QVA_ERR_DATA;
    }
    d.variableOffset = static_cast<uint32_t>(sizeof d) + used;
    // The variable name must end within the bytes read.
    const void* nul = rest > 0 ? std::memchr(vars, 0, rest) : nullptr;
    if (nul == nullptr) {
        store();
        return QVA_ERR_DATA;
    }
    uint32_t nameLength = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - vars);
    if (d.flags & kEditHasText) {
        d.textOffset = d.variableOffset + nameLength + 1;
        // Cannot go below zero, because the name's NUL lies inside `rest`.
        uint32_t textRoom = rest - nameLength - 1;
        if (textRoom == 0 || std::memchr(vars + nameLength + 1, 0, textRoom) == nullptr) {
            store();
            return QVA_ERR_DATA;
        }
    }
    d.scroll = d.maxscroll = 1;
    d.initAlignment = d.alignment;
    d.initBold = d.bold;
    d.initColour = d.colour;
    d.initIndent = d.indent;
    d.initItalic = d.italic;
    d.initLeading = d.leading;
    d.initLeftMargin = d.leftMargin;
    d.initRightMargin = d.rightMargin;
    d.initHeight = d.height;
    store();
    if (d.fontId != 0 && (d.flags & kEditHasFont)) {
        const uint8_t* info = nullptr;
        uint32_t infoSize = 0;
        uint16_t fontType = 0;
        // The font lookup may have parsed and the allocation may purge: take both again.
        if (!editFont(c, d.fontId, &info, &infoSize, &fontType)) {
            return 0;
        }
        // The length is a single byte, so the name and its NUL always fit in `copy`.
        uint32_t nameLength2 = info[QVA_FONT_INFO_NAME_LENGTH_FIELD];
        uint32_t nameAt = 0;
        std::memcpy(&nameAt, info + QVA_FONT_INFO_NAME_FIELD, 4);
        // The name must lie wholly inside the information block.
        if (nameAt > infoSize || infoSize - nameAt < nameLength2) {
            return 0;
        }
        uint8_t copy[256];
        std::memcpy(copy, info + nameAt, nameLength2);
        copy[nameLength2] = 0;
        uint16_t handle = qva_cacheAllocHandle(c->cache, nameLength2 + 1);
        if (handle == 0) {
            return 0;
        }
        std::memcpy(qva_cacheHandleData(c->cache, handle), copy, nameLength2 + 1);
        // Fetched again by id, because the handle allocation may have purged the block written
        // above. If the block is gone, the handle is freed.
        auto* again = static_cast<uint8_t*>(qva_cacheGetCharacter(c->cache, id, c->currentSlot, nullptr));
        if (again == nullptr) {
            qva_cacheFreeHandle(c->cache, handle);
            return 0;
        }
        // Only the cached block gets the handle; the local `d` is not stored again.
        std::memcpy(again + offsetof(EditTextDefinition, fontNameHandle), &handle, 2);
    }
    return id;
}
