// Embedded-font glyph layout of text fields: run fonts, code tables, advances, wrapping and
// alignment, the measuring walk, the field box and the colour styles.
//
// Font information, as the parser keeps it (qva_parserFont.h): DefineFont2/3 hold their
// FontInfoBlock inside the record (flags 0x01 bold, 0x02 italic, 0x04 wide codes, 0x80 layout);
// a DefineFont takes its DefineFontInfo block (flags 0x02 bold, 0x04 italic, 0x01 wide codes; no
// layout). Every table is checked against the block it lies in before the walk reads it.
#include "qva_actorsPoolDrawingGlyphs.h"

#include <cstring>

#include "qv_font.h"
#include "qv_knl_memory.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_cache.h"
#include "qva_parserFont.h"
#include "qva_parserText.h"

namespace {

// Two flag layouts: readInfo turns DefineFontInfo flags into the DefineFont2 bits, so callers test
// only the kFont2 values.
enum : uint16_t {
    kFont2Bold = 0x01,
    kFont2Italic = 0x02,
    kFont2WideCodes = 0x04,
    kFont2Layout = 0x80,
    kInfoWideCodes = 0x01,
    kInfoBold = 0x02,
    kInfoItalic = 0x04,
};
// Twips per pixel: run sizes and box edges are multiplied by it so the walk works in twips
// throughout.
constexpr int32_t kTwips = 20;
constexpr int32_t kEmShift = 10;        // font units are 1/1024 em
constexpr int32_t kFont3Fineness = 20;  // DefineFont3 metrics are 20 times finer
constexpr uint32_t kSpace = 0x20;
constexpr uint32_t kPasswordChar = 0x2A;  // "*"
constexpr uint8_t kTopBit = 0x80;
// A style-change side with this value has no fill; SetGlyphFills keeps such sides.
constexpr uint16_t kNoFill = 0xFFFF;
// Field-box corners become 1/16 pixel, matching QVA_EDGE_SHIFT.
constexpr int32_t kSixteenths = 16;
constexpr uint8_t kFullAlpha = 255;

// Saturates instead of wrapping, so overflowing pen positions stop at the int32 limits.
int32_t clamp32(int64_t v)
{
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

uint16_t read16(const uint8_t* p)
{
    uint16_t v;
    // memcpy allows unaligned tables; the value is read in host byte order.
    std::memcpy(&v, p, sizeof(v));
    return v;
}

bool isFontType(uint16_t t)
{
    return t == QVA_CHAR_FONT || t == QVA_CHAR_FONT2 || t == QVA_CHAR_FONT3;
}

// The font record of an id in the slot, or null when the id is not a font.
const uint8_t* fetchFont(ActorsPool* pool, uint16_t id, uint8_t slot)
{
    // Ids past the slot's table are no characters at all.
    if (id == 0 || id > qva_cacheCharacterCapacity(pool->cache, slot) ||
        !isFontType(qva_cacheCharacterType(pool->cache, id, slot))) {
        return nullptr;
    }
    // The type is checked twice: once in the cache table before parsing, then in the parsed
    // record's first 16 bits.
    const auto* font = static_cast<const uint8_t*>(qva_cacheGetCharacter(pool->cache, id, slot, pool->parser));
    if (font == nullptr) {
        return nullptr;
    }
    uint16_t type;
    std::memcpy(&type, font, sizeof(type));
    return isFontType(type) ? font : nullptr;
}

uint32_t recordSize(const uint8_t* font)
{
    const DefinitionHeader* h = qva_cacheDefinitionHeader(const_cast<uint8_t*>(font));
    // A header-only or undersized record gives 0, and the info-block lookup then has no body to
    // search.
    return h->totalSize > sizeof(DefinitionHeader) ? h->totalSize - static_cast<uint32_t>(sizeof(DefinitionHeader)) : 0;
}

// The information of a font: flags in the DefineFont2 meaning, name, code table and metrics.
struct FontInfoView {
    uint16_t flags;
    const uint8_t* name;
    uint32_t nameLength;
    const uint8_t* codes;
    const uint8_t* advances;
    int16_t ascent;
    int16_t descent;
};

bool fitsIn(uint64_t offset, uint64_t length, uint64_t size)
{
    // Written as a subtraction so offset + length cannot overflow: offset 10, length 6 fits in 16;
    // length 7 does not.
    return offset <= size && length <= size - offset;
}

// False for a font without a usable information block (missing, or tables outside it).
bool readInfo(ActorsPool* pool, const uint8_t* font, FontInfoView* out)
{
    *out = FontInfoView{};
    uint32_t size = 0;
    const uint8_t* info = qva_parserFontInfoBlock(pool->cache, font, recordSize(font), &size);
    if (info == nullptr || size < sizeof(FontInfoHead)) {
        return false;
    }
    FontDefinitionHead head;
    std::memcpy(&head, font, sizeof(head));
    FontInfoHead ih;
    std::memcpy(&ih, info, sizeof(ih));
    // DefineFontInfo bits are moved to the DefineFont2 positions: 0x03 (wide codes and bold)
    // becomes 0x05.
    const bool fontInfoTag = head.characterType == QVA_CHAR_FONT;
    if (fontInfoTag) {
        out->flags = static_cast<uint16_t>(((ih.flags & kInfoBold) != 0 ? kFont2Bold : 0) |
                                           ((ih.flags & kInfoItalic) != 0 ? kFont2Italic : 0) |
                                           ((ih.flags & kInfoWideCodes) != 0 ? kFont2WideCodes : 0));
    } else {
        out->flags = ih.flags;
    }
    const uint32_t n = head.glyphCount;
    const uint32_t codeBytes = (out->flags & kFont2WideCodes) != 0 ? 2u : 1u;
    // The code table must hold one entry (1 or 2 bytes) per glyph; the 64-bit product cannot
    // overflow.
    if (!fitsIn(ih.nameOffset, ih.nameLength, size) || !fitsIn(ih.codesOffset, uint64_t{n} * codeBytes, size)) {
        return false;
    }
    out->name = info + ih.nameOffset;
    out->nameLength = ih.nameLength;
    // Names are often stored with their terminator.
    while (out->nameLength > 0 && out->name[out->nameLength - 1] == 0) {
        --out->nameLength;
    }
    out->codes = info + ih.codesOffset;
    if (!fontInfoTag && (out->flags & kFont2Layout) != 0) {
        if (size < sizeof(FontInfoLayout)) {
            return false;
        }
        FontInfoLayout layout;
        std::memcpy(&layout, info, sizeof(layout));
        if (!fitsIn(layout.advancesOffset, uint64_t{n} * 2, size)) {
            return false;
        }
        out->advances = info + layout.advancesOffset;
        out->ascent = static_cast<int16_t>(layout.ascent);
        out->descent = static_cast<int16_t>(layout.descent);
    } else {
        // The layout bit is cleared here, so it is set only when advances and metrics were read.
        out->flags = static_cast<uint16_t>(out->flags & ~kFont2Layout);
    }
    return true;
}

// Decodes one UTF-8 character (a malformed byte counts as itself); bytes consumed.
int32_t utf8Next(const uint8_t* p, int32_t left, uint32_t* out)
{
    const uint8_t b = p[0];
    int32_t n = 1;
    uint32_t v = b;
    // The lead byte fixes the length. Example: C3 A9 gives 0x03 and then (0x03 << 6) | 0x29 =
    // 0xE9; a stray continuation byte, a byte of F8 or above, a truncated sequence or a bad
    // continuation is returned as the single byte itself.
    if (b >= 0xF0 && b < 0xF8) {
        n = 4;
        v = b & 0x07u;
    } else if (b >= 0xE0) {
        n = 3;
        v = b & 0x0Fu;
    } else if (b >= 0xC0) {
        n = 2;
        v = b & 0x1Fu;
    }
    if (n > left || b >= 0xF8) {
        *out = b;
        return 1;
    }
    for (int32_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0u) != 0x80u) {
            *out = b;
            return 1;
        }
        v = (v << 6) | (p[i] & 0x3Fu);
    }
    *out = v;
    return n;
}

int32_t utf8Count(const uint8_t* p, int32_t bytes)
{
    int32_t n = 0;
    // Each step consumes at least one byte, so the loop always ends.
    for (int32_t at = 0; at < bytes; ++n) {
        uint32_t c;
        at += utf8Next(p + at, bytes - at, &c);
    }
    return n;
}

uint16_t unit16(const void* text, int32_t i)
{
    uint16_t u;
    std::memcpy(&u, static_cast<const uint8_t*>(text) + 2 * static_cast<int64_t>(i), sizeof(u));
    return u;
}

// The walk's state; the outputs are null in the measuring walk.
struct Walk {
    ActorsPool* pool;
    const GlyphLayoutParams* params;
    GlyphLayoutOutput* out;
    // lineStart is the x in twips where each line begins; rightLimit is the pen x past which a
    // non-space glyph wraps.
    int32_t lineStart;
    int32_t rightLimit;
    int32_t penX;
    int32_t penY;
    int32_t firstPenY;
    // Ascent and descent of the current line, from the runs already finished on it.
    int32_t maxAscent;
    int32_t maxDescent;
    bool startLine;
    int32_t lineNo;      // current line, from 1
    uint32_t lineFirst;  // index of the line's first glyph (layout)
    // Measuring: the last space of the line (x just behind it), the widest pen x, lines.
    bool hasSpace;
    int32_t afterSpace;
    uint32_t lineGlyphs;
    uint32_t glyphsAfterSpace;
    int32_t widest;
    int32_t counted;
    int32_t remembered;
    // A line counts as visible when its bottom lies less than this below the first line's top.
    int32_t visibleHeight;
    // scrollTop receives the top offset of this line (counted from 1).
    int32_t scrollLine;
    int32_t scrollTop;
    uint32_t placed;  // glyphs walked (both walks stop at the capacity)
    uint32_t capacity;
};

void countLine(Walk* w)
{
    ++w->counted;
    if (w->penY - w->firstPenY < w->visibleHeight) {
        w->remembered = w->counted;
    }
    ++w->lineNo;
}

void startNewLine(Walk* w)
{
    // Runs after lineNo was advanced, so penY is the top of the new line.
    if (w->lineNo == w->scrollLine) {
        w->scrollTop = w->penY - w->firstPenY;
    }
}

// A wrap before the glyph just placed (index `at`, drawn at x `glyphX`) of a run with the given
// metrics. False when the line has nothing before the wrapped part (a single overlong glyph).
bool wrap(Walk* w, int32_t align, uint32_t at, int32_t glyphX, int32_t runAscent, int32_t runDescent)
{
    int32_t wrapX;
    uint32_t wrapFirst = at;
    // The layout walk breaks after the last space of the current line and moves every following
    // glyph down; the measuring walk uses the x remembered after that space, or the overflowing
    // glyph's own x.
    if (w->out != nullptr) {
        const int32_t b = qva_actorsPoolDrawingFindBreak(w->out->flags, static_cast<int32_t>(at));
        wrapFirst = b >= 0 ? static_cast<uint32_t>(b) + 1 : at;
        if (wrapFirst <= w->lineFirst) {
            return false;
        }
        wrapX = w->out->positions[2 * wrapFirst];
    } else {
        if (!w->hasSpace && w->lineGlyphs <= 1) {
            return false;
        }
        wrapX = w->hasSpace ? w->afterSpace : glyphX;
    }
    // The current run's metrics are merged into the line only when the run ends, so they are taken
    // into account here explicitly.
    const int32_t ascent = w->maxAscent > runAscent ? w->maxAscent : runAscent;
    const int32_t descent = w->maxDescent > runDescent ? w->maxDescent : runDescent;
    if (wrapX > w->widest) {
        w->widest = wrapX;
    }
    // Moves the wrapped glyphs back to the line start: lineStart 40, wrapX 500 gives dx -460.
    const int32_t dx = clamp32(int64_t{w->lineStart} - wrapX);
    const int32_t dy = clamp32(int64_t{ascent} + descent + w->params->leading);
    if (w->out != nullptr) {
        // The finished line is aligned (and moved down by its ascent) before the wrapped glyphs
        // are shifted onto the next line.
        qva_actorsPoolDrawingAlignLine(align, w->out->positions, w->out->flags, static_cast<int32_t>(wrapFirst) - 1,
                                       wrapX, w->rightLimit, ascent);
        qva_actorsPoolDrawingShiftGlyphs(w->out->positions, static_cast<int32_t>(wrapFirst), static_cast<int32_t>(at),
                                         dx, dy);
        // Marks the new line's first glyph so FindBreak and AlignLine stop there.
        w->out->flags[wrapFirst] |= QVA_GLYPH_LINE_START;
        if (w->out->lines != nullptr) {
            for (uint32_t i = wrapFirst; i <= at; ++i) {
                w->out->lines[i] = w->lineNo + 1;
            }
        }
        w->lineFirst = wrapFirst;
    }
    w->penX = clamp32(int64_t{w->penX} + dx);
    w->penY = clamp32(int64_t{w->penY} + dy);
    countLine(w);
    startNewLine(w);
    w->maxAscent = runAscent;
    w->maxDescent = runDescent;
    // The new line holds the glyphs after the last space, or only the overflowing glyph.
    w->lineGlyphs = w->hasSpace ? w->glyphsAfterSpace : 1;
    w->hasSpace = false;
    return true;
}

void walk(Walk* w)
{
    const GlyphLayoutParams* p = w->params;
    w->penX = w->lineStart;
    w->penY = w->firstPenY;
    w->startLine = true;
    w->lineNo = 1;
    startNewLine(w);
    // Paragraphs are laid out in order; both loops stop once `placed` reaches the capacity,
    // dropping the rest of the text.
    for (HtmlParagraph* para = p->paragraphs; para != nullptr && w->placed < w->capacity; para = para->next) {
        bool placedAny = false;
        bool firstLine = true;
        for (HtmlRun* run = para->runs; run != nullptr && w->placed < w->capacity; run = run->next) {
            if (run->text == nullptr) {
                continue;
            }
            const int32_t units = qv_fontStrLen(run->text, p->sixteenBit);
            if (units == 0) {
                continue;
            }
            const TextFormatRec* fmt = run->format;
            const int32_t size = static_cast<int32_t>(run->size) * kTwips;
            GlyphRunFont font;
            // A run whose font cannot be resolved is skipped, and its text takes no room.
            if (qva_actorsPoolDrawingRunFont(w->pool, run->face, fmt != nullptr ? fmt->fontNameLength : 0,
                                             static_cast<uint16_t>(fmt != nullptr ? fmt->fontId : 0), p->defaultFontId,
                                             p->slot, size, p->sixteenBit, run->bold == 1 ? 1 : 0,
                                             run->italic == 1 ? 1 : 0, &font) == 0) {
                continue;
            }
            bool runPlaced = false;
            const auto* text = static_cast<const uint8_t*>(run->text);
            int32_t remaining = units;
            while (remaining > 0 && w->placed < w->capacity) {
                uint32_t ch = 0;
                const int32_t index =
                    qva_actorsPoolDrawingNextGlyph(&text, &remaining, &ch, &font, p->sixteenBit, p->password);
                // A character without a glyph in the font is dropped; NextGlyph has already
                // advanced the text, so the loop moves on.
                if (index < 0) {
                    continue;
                }
                uint8_t fl = ch == kSpace ? QVA_GLYPH_SPACE : 0;
                if (w->startLine) {
                    fl |= QVA_GLYPH_LINE_START;
                    // The paragraph's indent applies only to its first line.
                    w->penX = firstLine ? clamp32(int64_t{w->lineStart} + p->indent) : w->lineStart;
                    w->startLine = false;
                    w->lineFirst = w->out != nullptr ? w->out->count : 0;
                    w->hasSpace = false;
                    w->lineGlyphs = 0;
                }
                ++w->lineGlyphs;
                ++w->glyphsAfterSpace;
                const int32_t x = w->penX;
                const uint32_t at = w->out != nullptr ? w->out->count : 0;
                if (w->out != nullptr) {
                    w->out->fonts[at] = font.characterId;
                    w->out->runs[at] = run;
                    w->out->positions[2 * at] = x;
                    w->out->positions[2 * at + 1] = w->penY;
                    w->out->flags[at] = fl;
                    w->out->indices[at] = index;
                    if (w->out->lines != nullptr) {
                        w->out->lines[at] = w->lineNo;
                    }
                    w->out->count = at + 1;
                }
                ++w->placed;
                runPlaced = true;
                placedAny = true;
                w->penX = clamp32(int64_t{w->penX} + qva_actorsPoolDrawingGlyphAdvance(&font, index, size));
                // Only a non-space glyph past the limit wraps, so spaces may hang beyond the right
                // edge.
                if (p->wordWrap != 0 && w->penX > w->rightLimit && (fl & QVA_GLYPH_SPACE) == 0) {
                    if (wrap(w, para->align, at, x, font.ascent, font.descent)) {
                        firstLine = false;
                    }
                } else if ((fl & QVA_GLYPH_SPACE) != 0) {
                    w->hasSpace = true;
                    w->afterSpace = w->penX;
                    w->glyphsAfterSpace = 0;
                }
                // The pen after a wrap: a wrapped line counts to its end, not to the glyph that
                // overflowed it.
                if (w->penX > w->widest) {
                    w->widest = w->penX;
                }
            }
            if (runPlaced) {
                w->maxAscent = w->maxAscent > font.ascent ? w->maxAscent : font.ascent;
                w->maxDescent = w->maxDescent > font.descent ? w->maxDescent : font.descent;
            }
        }
        // A paragraph that placed no glyph adds neither height nor a line.
        if (!placedAny) {
            continue;
        }
        if (w->out != nullptr && w->out->count != 0) {
            qva_actorsPoolDrawingAlignLine(para->align, w->out->positions, w->out->flags,
                                           static_cast<int32_t>(w->out->count) - 1, w->penX, w->rightLimit,
                                           w->maxAscent);
        }
        // A paragraph ending in several breaks repeats its height: ascent 200, descent 60, leading
        // 40 and 2 breaks give 600.
        int64_t height = int64_t{w->maxAscent} + w->maxDescent + p->leading;
        if (para->breaks > 1) {
            height *= para->breaks;
        }
        w->penY = clamp32(int64_t{w->penY} + height);
        w->penX = w->lineStart;
        w->maxAscent = 0;
        w->maxDescent = 0;
        w->startLine = true;
        countLine(w);
        startNewLine(w);
    }
}

}  // namespace

void qva_actorsPoolDrawingLayoutGlyphs(ActorsPool* pool, const GlyphLayoutParams* params, const GlyphLayoutBox* box,
                                       GlyphLayoutOutput* out)
{
    out->count = 0;
    Walk w{};
    w.pool = pool;
    w.params = params;
    w.out = out;
    // The box's pixel edges are converted to twips and then offset by the box's other terms.
    w.lineStart = clamp32(int64_t{box->a} + (int64_t{box->box->x1} + box->b) * kTwips - box->c);
    w.rightLimit = clamp32(int64_t{box->box->x2} * kTwips - box->d);
    w.firstPenY = clamp32(int64_t{box->box->y1} * kTwips + box->e);
    // With no height limit every line counts as visible in the layout walk.
    w.visibleHeight = INT32_MAX;
    w.capacity = out->capacity;
    walk(&w);
}

void qva_actorsPoolDrawingMeasureGlyphs(ActorsPool* pool, const GlyphLayoutParams* params, int32_t boxWidth,
                                        int32_t leftInset, int32_t rightInset, int32_t visibleHeight,
                                        int32_t scrollLine, GlyphMeasure* out)
{
    Walk w{};
    w.pool = pool;
    w.params = params;
    w.lineStart = leftInset;
    // One pixel (20 twips) less than the inner right edge.
    w.rightLimit = clamp32(int64_t{boxWidth} - rightInset - kTwips);
    w.firstPenY = 0;
    w.visibleHeight = visibleHeight;
    w.scrollLine = scrollLine;
    w.capacity = UINT32_MAX;
    // With word wrap the text width never falls below the box width.
    w.widest = params->wordWrap != 0 ? boxWidth : 0;
    walk(&w);
    int64_t width = w.widest;
    if (params->wordWrap == 0) {
        // Example without wrap: widest 2500, rightInset 40 and boxWidth 2000 give width 2560 and
        // maxHScroll 560.
        width += int64_t{rightInset} + kTwips;
    }
    out->textWidth = clamp32(width);
    out->textHeight = w.penY;
    out->lineCount = w.counted;
    // The first line always counts as visible, so that a field lower than one line still scrolls
    // no further than its last line.
    const int32_t visible = w.remembered > 0 ? w.remembered : (w.counted > 0 ? 1 : 0);
    // Example: 10 lines, 4 of them visible, gives maxscroll 7.
    out->maxScroll = w.counted - visible + 1;
    out->maxHScroll = width > boxWidth ? clamp32(width - boxWidth) : 0;
    out->scrollTop = w.scrollTop;
}

int32_t qva_actorsPoolDrawingRunFont(ActorsPool* pool, const void* name, int32_t nameLength, uint16_t runFontId,
                                     uint16_t defaultFontId, uint8_t slot, int32_t size, uint8_t sixteenBit,
                                     uint8_t bold, uint8_t italic, GlyphRunFont* out)
{
    *out = GlyphRunFont{};
    uint16_t id = 0;
    const uint8_t* font = nullptr;
    // A named run takes its explicit font id when it has one, otherwise the font found by name
    // (failing when none matches); an unnamed run uses the default font.
    if (name != nullptr && nameLength > 0) {
        if (runFontId != 0) {
            id = runFontId;
            font = fetchFont(pool, id, slot);
        } else if (qva_actorsPoolDrawingFindFontByName(pool, name, nameLength, sixteenBit, bold, italic, slot, &id,
                                                       &font) == 0) {
            return 0;
        }
    } else {
        id = defaultFontId;
        font = fetchFont(pool, id, slot);
    }
    FontInfoView info;
    if (font == nullptr || !readInfo(pool, font, &info)) {
        return 0;
    }
    FontDefinitionHead head;
    std::memcpy(&head, font, sizeof(head));
    out->definition = font;
    out->characterId = id;
    out->characterType = head.characterType;
    out->glyphCount = head.glyphCount;
    out->codes = info.codes;
    out->wideCodes = (info.flags & kFont2WideCodes) != 0 ? 1 : 0;
    out->hasLayout = info.advances != nullptr ? 1 : 0;
    // Without layout data the glyph box is split evenly, and GlyphAdvance gives the full size for
    // every glyph.
    if (out->hasLayout == 0) {
        out->ascent = size / 2;
        out->descent = size / 2;
        return 1;
    }
    out->advances = info.advances;
    // Font units are 1/1024 em: ascent 900 at a 240-twip size gives 210; DefineFont3 then divides
    // by 20.
    out->ascent = clamp32((int64_t{info.ascent} * size) >> kEmShift);
    out->descent = clamp32((int64_t{info.descent} * size) >> kEmShift);
    if (head.characterType == QVA_CHAR_FONT3) {
        out->ascent /= kFont3Fineness;
        out->descent /= kFont3Fineness;
    }
    return 1;
}

int32_t qva_actorsPoolDrawingFindFontByName(ActorsPool* pool, const void* name, int32_t nameLength, uint8_t sixteenBit,
                                            uint8_t bold, uint8_t italic, uint8_t slot, uint16_t* characterId,
                                            const uint8_t** definition)
{
    const uint32_t capacity = qva_cacheCharacterCapacity(pool->cache, slot);
    // Scans ids in order and returns the first font with the same bold and italic bits and an
    // equal name.
    for (uint32_t id = 0; id <= capacity && id < QVA_ID_ROOT; ++id) {
        // The type comes from the table: other characters are not parsed for the search.
        const uint8_t* font = fetchFont(pool, static_cast<uint16_t>(id), slot);
        FontInfoView info;
        if (font == nullptr || !readInfo(pool, font, &info)) {
            continue;
        }
        if (((info.flags & kFont2Bold) != 0) != (bold != 0) || ((info.flags & kFont2Italic) != 0) != (italic != 0)) {
            continue;
        }
        bool same;
        // 16-bit run names are compared with the UTF-8 font name by decoded code points; 8-bit
        // names by exact bytes.
        if (sixteenBit != 0) {
            const int32_t bytes = static_cast<int32_t>(info.nameLength);
            same = qva_actorsPoolDrawingNameEquals(static_cast<const uint16_t*>(name), nameLength, info.name, bytes,
                                                   utf8Count(info.name, bytes));
        } else {
            same = static_cast<uint32_t>(nameLength) == info.nameLength &&
                   std::memcmp(name, info.name, info.nameLength) == 0;
        }
        if (same) {
            *characterId = static_cast<uint16_t>(id);
            *definition = font;
            return 1;
        }
    }
    return 0;
}

int32_t qva_actorsPoolDrawingNameEquals(const uint16_t* name16, int32_t length16, const uint8_t* utf8,
                                        int32_t utf8Bytes, int32_t utf8Chars)
{
    // The character counts must agree first, so the decode loop reads only as far as the shorter
    // name.
    if (length16 != utf8Chars) {
        return 0;
    }
    int32_t at = 0;
    for (int32_t i = 0; i < length16; ++i) {
        if (at >= utf8Bytes) {
            return 0;
        }
        uint32_t c;
        at += utf8Next(utf8 + at, utf8Bytes - at, &c);
        if (c != unit16(name16, i)) {
            return 0;
        }
    }
    return 1;
}

int32_t qva_actorsPoolDrawingNextGlyph(const uint8_t** text, int32_t* remaining, uint32_t* character,
                                       const GlyphRunFont* font, uint8_t sixteenBit, uint8_t password)
{
    const uint8_t* p = *text;
    uint32_t ch;
    if (sixteenBit != 0) {
        ch = unit16(p, 0);
        *text = p + 2;
        *remaining -= 1;
    } else if ((p[0] & kTopBit) != 0 && *remaining >= 2) {
        ch = (uint32_t{p[0]} << 8) | p[1];
        *text = p + 2;
        *remaining -= 2;
    } else {
        ch = p[0];
        *text = p + 1;
        *remaining -= 1;
    }
    if (password != 0) {
        // In a password field every character becomes '*', and it is looked up in the font like
        // any other, giving -1 when the font lacks it.
        ch = kPasswordChar;
    }
    *character = ch;
    if (font->wideCodes != 0) {
        return qva_actorsPoolDrawingFindCode16(font->codes, font->glyphCount, ch);
    }
    // An 8-bit code table holds no character above 255.
    return ch <= 0xFF ? qva_actorsPoolDrawingFindCode8(font->codes, font->glyphCount, ch) : -1;
}

int32_t qva_actorsPoolDrawingFindCode8(const uint8_t* table, uint32_t count, uint32_t code)
{
    // Linear search; the first matching entry wins, and -1 means the font has no glyph for the
    // code.
    for (uint32_t i = 0; i < count && table != nullptr; ++i) {
        if (table[i] == code) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t qva_actorsPoolDrawingFindCode16(const uint8_t* table, uint32_t count, uint32_t code)
{
    for (uint32_t i = 0; i < count && table != nullptr; ++i) {
        if (read16(table + 2 * i) == code) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t qva_actorsPoolDrawingGlyphAdvance(const GlyphRunFont* font, int32_t glyph, int32_t size)
{
    // Any glyph without usable advance data advances by the full size.
    if (font->hasLayout == 0 || font->advances == nullptr || glyph < 0 || glyph >= font->glyphCount) {
        return size;
    }
    const int16_t advance = static_cast<int16_t>(read16(font->advances + 2 * glyph));
    int32_t v = clamp32((int64_t{advance} * size) >> kEmShift);
    if (font->characterType == QVA_CHAR_FONT3) {
        v /= kFont3Fineness;
    }
    return v;
}

int32_t qva_actorsPoolDrawingFindBreak(const uint8_t* flags, int32_t index)
{
    // -1 when a line start is reached first: the line has no space to break at.
    for (int32_t i = index; i >= 0; --i) {
        if ((flags[i] & QVA_GLYPH_SPACE) != 0) {
            return i;
        }
        if ((flags[i] & QVA_GLYPH_LINE_START) != 0) {
            return -1;
        }
    }
    return -1;
}

void qva_actorsPoolDrawingAlignLine(int32_t alignment, int32_t* positions, const uint8_t* flags, int32_t last,
                                    int32_t lineEnd, int32_t rightLimit, int32_t ascent)
{
    if (last < 0) {
        return;
    }
    int32_t first = last;
    // Scans back to the first glyph of the line, or to index 0.
    while (first > 0 && (flags[first] & QVA_GLYPH_LINE_START) == 0) {
        --first;
    }
    int32_t dx = 0;
    const int64_t slack = int64_t{rightLimit} - lineEnd;
    // Only a positive slack moves the line; left alignment shifts only vertically. Example:
    // rightLimit 2000, line end 1500, centred gives dx 250.
    if (slack >= 1) {
        if (alignment == QV_FONT_ALIGN_RIGHT) {
            dx = clamp32(slack);
        } else if (alignment == QV_FONT_ALIGN_CENTER) {
            dx = clamp32(slack >> 1);
        }
    }
    qva_actorsPoolDrawingShiftGlyphs(positions, first, last, dx, ascent);
}

void qva_actorsPoolDrawingShiftGlyphs(int32_t* positions, int32_t first, int32_t last, int32_t dx, int32_t dy)
{
    // The range is inclusive and each coordinate saturates.
    for (int32_t i = first; i <= last; ++i) {
        positions[2 * i] = clamp32(int64_t{positions[2 * i]} + dx);
        positions[2 * i + 1] = clamp32(int64_t{positions[2 * i + 1]} + dy);
    }
}

int32_t qva_actorsPoolDrawingCountRunChars(const HtmlParagraph* paragraphs, uint8_t sixteenBit)
{
    // Summed in 64 bits and then clamped, so a huge text cannot wrap negative.
    int64_t n = 0;
    for (const HtmlParagraph* p = paragraphs; p != nullptr; p = p->next) {
        for (const HtmlRun* r = p->runs; r != nullptr; r = r->next) {
            n += qv_fontStrLen(r->text, sixteenBit);
        }
    }
    return clamp32(n);
}

ShapeRenderRecord* qva_actorsPoolDrawingFieldBox(ActorsPool* pool, const Rect16* rect, int32_t left, int32_t right,
                                                 int32_t top, int32_t bottom, uint16_t fillIndex)
{
    // One block: the record, its edges and one style change, in that order; the record stores the
    // offsets to both.
    const uint32_t edgesAt = sizeof(ShapeRenderRecord);
    const uint32_t changeAt = edgesAt + QVA_FIELD_BOX_EDGES * sizeof(ShapeEdge);
    const uint32_t size = changeAt + sizeof(StyleChange);
    auto* block = static_cast<uint8_t*>(qv_knlMalloc(pool->engine, size));
    if (block == nullptr) {
        return nullptr;
    }
    std::memset(block, 0, size);
    auto* record = reinterpret_cast<ShapeRenderRecord*>(block);
    record->hasFills = 1;
    record->maxLineWidth = 1;
    record->edgeCount = QVA_FIELD_BOX_EDGES;
    record->styleChangeCount = 1;
    record->edgesOffset = edgesAt;
    record->styleChangesOffset = changeAt;
    record->fillCount = 1;
    // Each corner is kept to 16 bits before it becomes 1/16 pixel.
    const int32_t x1 = static_cast<int16_t>(int64_t{rect->x1} + left) * kSixteenths;
    const int32_t y1 = static_cast<int16_t>(int64_t{rect->y1} + top) * kSixteenths;
    const int32_t x2 = static_cast<int16_t>(int64_t{rect->x2} - right) * kSixteenths;
    const int32_t y2 = static_cast<int16_t>(int64_t{rect->y2} - bottom) * kSixteenths;
    // Clockwise on screen: top left to right, right side down, bottom right to left, left side up.
    const int32_t corners[5][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
    auto* edges = reinterpret_cast<ShapeEdge*>(block + edgesAt);
    for (uint32_t i = 0; i < QVA_FIELD_BOX_EDGES; ++i) {
        ShapeEdge e{};
        e.straight = 1;
        e.shift = QVA_EDGE_SHIFT;
        e.x0 = corners[i][0];
        e.y0 = corners[i][1];
        e.x1 = corners[i + 1][0];
        e.y1 = corners[i + 1][1];
        // Straight edges carry their midpoint as control point.
        e.cx = (e.x0 + e.x1) / 2;
        e.cy = (e.y0 + e.y1) / 2;
        edges[i] = e;
    }
    StyleChange change{};
    change.endIndex = QVA_FIELD_BOX_EDGES;
    // The box is filled on one side only, with the given fill index.
    change.fillStyle0 = kNoFill;
    change.fillStyle1 = fillIndex;
    change.lineStyle = 0;
    std::memcpy(block + changeAt, &change, sizeof(change));
    return record;
}

uint32_t qva_actorsPoolDrawingCountColours(HtmlRun* const* runs, uint32_t count)
{
    if (count == 0) {
        return 0;
    }
    // Counts colour changes between neighbouring runs: colours A A B A give 3, which is the number
    // of solid styles FieldColours writes for them.
    uint32_t n = 1;
    for (uint32_t i = 1; i < count; ++i) {
        if (runs[i]->colour != runs[i - 1]->colour) {
            ++n;
        }
    }
    return n;
}

void qva_actorsPoolDrawingFieldColours(uint8_t* block, uint32_t room, const Actor* actor, const uint8_t* definition,
                                       HtmlRun* const* runs, uint32_t count)
{
    const auto* def = reinterpret_cast<const EditTextDefinition*>(definition);
    const ColorXform* cx = &actor->worldCxform;
    // A field without a text colour is drawn opaque (its alpha byte stays 0 after parsing).
    const int32_t baseAlpha = (def->flags & QV_EDIT_HAS_TEXT_COLOR) != 0 ? def->alpha : kFullAlpha;
    // The field alpha goes through the colour transform: 255 with aMul 128 and aAdd 0 gives 127,
    // clamped to 0..255.
    const int32_t a = ((baseAlpha * cx->aMul) >> 8) + cx->aAdd;
    const uint8_t alpha = static_cast<uint8_t>(a < 0 ? 0 : (a > kFullAlpha ? kFullAlpha : a));
    uint32_t at = 0;
    auto solid = [&](uint16_t colour, uint8_t fillAlpha) {
        if (uint64_t{at} + QVA_COLOUR_STYLE_SIZE <= room) {
            VisSolidFill fill{};
            fill.head.kind = kVisFillSolid;
            fill.colour = basic_types_cxformApply565(colour, cx);
            fill.alpha = fillAlpha;
            std::memcpy(block + at, &fill, sizeof(fill));
        }
        // The offset advances even when the style does not fit, so later styles keep their
        // positions and only the write is skipped.
        at += QVA_COLOUR_STYLE_SIZE;
    };
    for (uint32_t i = 0; i < count; ++i) {
        if (i == 0 || runs[i]->colour != runs[i - 1]->colour) {
            solid(runs[i]->colour, alpha);
        }
    }
    if (def->border == 0 && def->background == 0) {
        return;
    }
    // Without a background the box is still filled (it clips the glyphs), with nothing visible.
    solid(def->backgroundColour, def->background != 0 ? alpha : 0);
    if (uint64_t{at} + sizeof(VisLineStyle) <= room) {
        VisLineStyle line{};
        line.width = 1;
        line.alpha = def->border != 0 ? alpha : 0;
        line.colour = basic_types_cxformApply565(def->borderColour, cx);
        std::memcpy(block + at, &line, sizeof(line));
    }
}

void qva_actorsPoolDrawingSetGlyphFills(ActorsPool* pool, StyleChange* change, uint16_t fillIndex)
{
    (void)pool;
    // Replaces every used fill side with the given index and leaves sides marked kNoFill empty.
    if (change->fillStyle0 != kNoFill) {
        change->fillStyle0 = fillIndex;
    }
    if (change->fillStyle1 != kNoFill) {
        change->fillStyle1 = fillIndex;
    }
}
