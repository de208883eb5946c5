// Edit-text fields drawn with the movie's embedded glyph outlines (DefineEditText UseOutlines).
//
// The field's text becomes paragraphs and runs (the HTML reader or the plain-text run builder),
// the glyph layout places every glyph, and each glyph becomes one style group exactly as for
// static text: its outline decoded from the font, every filled side turned into fill 0, its
// edges transformed by the world matrix scaled to the run's size. A field with a border or a
// background gets two more groups in front: group 0 is the text area (the box less its insets,
// which the draw pass uses as the field's clip), group 1 the whole box, filled with the
// background colour and stroked with the border colour.
//
// Shape-group block: the records (frame groups, then glyphs), then per record its edges, its
// StyleChanges and its one-entry fill table. Colour block (auxiliary handle): one solid style per
// change of run colour, then with a frame the background style and the border line style.
//
// Lines scrolled off above the field are not built: without a border nothing else would keep
// them from showing above the box.
#include <cstring>

#include "qv_assert.h"
#include "qv_fileio.h"
#include "qv_font.h"
#include "qv_fontHtml.h"
#include "qv_knl_memory.h"
#include "qv_knlServices.h"
#include "qva_actorsPool.h"
#include "qva_actorsPoolDrawing.h"
#include "qva_actorsPoolDrawingGlyphs.h"
#include "qva_actorsPoolInternal.h"
#include "qva_actorsPoolText.h"
#include "qva_cache.h"
#include "qva_parserFont.h"
#include "qva_parserShape.h"
#include "qva_parserText.h"

namespace {

// Turns an edit-text field into the render and colour blocks the draw pass reads, and reports its
// scroll limits and text size back into the field's definition. The prepare entry builds the
// paragraphs, and the layout entry does the rest in order: it measures, autosizes the box, clamps
// the scroll and lays out the glyphs. It then sizes and allocates both cache handles, fills in the
// record offsets and frame groups, decodes each glyph and builds the edges. The definition, the
// fonts and the render records can all move when an allocation happens, so each is fetched again
// after one. The group-count query reads the layout back from the first record's offsets.
constexpr int32_t kTwips = 20;
constexpr uint8_t kSixteenBitVersion = 6;
constexpr int32_t kPadDivisor = 6;       // pad = size x 20 / 6
constexpr int32_t kVerticalPadMax = 60;  // twips
constexpr int32_t kHorizontalPadMax = 40;
constexpr uint32_t kFrameGroups = 2;
// Glyph scale: size in twips x 64 as a 16.16 factor (fonts are defined on a 1024-unit square).
constexpr int64_t kHeightScale = 64;
// DefineFont3 glyphs are defined 20 times finer: 3276 / 65536 is about 1 / 20.
constexpr int64_t kFont3Scale = 3276;
// Twips to 1/16 pixel: x 16 / 20.
constexpr int64_t kSixteenthsNum = 4;
constexpr int64_t kSixteenthsDen = 5;

// Saturates rather than wraps, so an overflowing product of twips or matrix values sticks at the
// int32 limit.
int32_t clamp32(int64_t v)
{
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

int16_t clamp16(int64_t v)
{
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

// QV_FONT_UNSET marks a format value that was never given; callers then fall back to the
// definition or to zero.
bool wordSet(int32_t v)
{
    return v != QV_FONT_UNSET;
}

bool isOutlineFont(uint16_t type)
{
    return type == QVA_CHAR_FONT2 || type == QVA_CHAR_FONT3;
}

uint16_t fieldFontId(const EditTextDefinition* def, const TextFormatRec* format)
{
    // A format font id is used only when it is positive and fits in 16 bits; for example 70000
    // falls back to the definition's font id.
    return format != nullptr && format->fontId > 0 && format->fontId <= UINT16_MAX
               ? static_cast<uint16_t>(format->fontId)
               : def->fontId;
}

// The type of a character id; 0 for none and for ids past the slot's table.
uint16_t characterType(ActorsPool* pool, uint16_t id, uint8_t slot)
{
    // Ids above the slot's capacity are answered with 0 without asking the cache for their type.
    return id != 0 && id <= qva_cacheCharacterCapacity(pool->cache, slot)
               ? qva_cacheCharacterType(pool->cache, id, slot)
               : 0;
}

// Returns the parsed font only when the character is a font type and the fetched record agrees
// with that type; otherwise it returns null.
const uint8_t* fetchFont(ActorsPool* pool, uint16_t id, uint8_t slot)
{
    const uint16_t type = characterType(pool, id, slot);
    if (type != QVA_CHAR_FONT && !isOutlineFont(type)) {
        return nullptr;
    }
    const auto* font = static_cast<const uint8_t*>(qva_cacheGetCharacter(pool->cache, id, slot, pool->parser));
    if (font == nullptr) {
        return nullptr;
    }
    uint16_t t;
    std::memcpy(&t, font, sizeof(t));
    // The record's leading word must equal the type the cache reported, so a record parsed as
    // something else is never read as a font.
    return t == type ? font : nullptr;
}

// The head is copied out with memcpy because the parsed block need not be aligned; glyphCount
// bounds every glyph index checked later.
uint16_t fontGlyphCount(const uint8_t* font)
{
    FontDefinitionHead head;
    std::memcpy(&head, font, sizeof(head));
    return head.glyphCount;
}

uint16_t fontType(const uint8_t* font)
{
    uint16_t t;
    std::memcpy(&t, font, sizeof(t));
    return t;
}

// The matrix of the local bounds: the script-owned one while a script moves the field.
const Matrix16* localMatrix(ActorsPool* pool, const Actor* actor)
{
    // All three conditions are needed: a script transform, a property handle and the matrix flag;
    // otherwise the actor's own matrix is used.
    if (actor->scriptTransform != 0 && actor->propertyHandle != 0 && (actor->flags & QVA_ACTOR_MATRIX) != 0) {
        const auto* pc = static_cast<const PropertyCache*>(qva_cacheHandleData(pool->cache, actor->propertyHandle));
        if (pc != nullptr) {
            return &pc->matrix;
        }
    }
    return &actor->matrix;
}

// The bounds of a field without glyphs: its rectangle in local and world space.
void refreshBounds(ActorsPool* pool, Actor* actor, const Rect16* rect)
{
    // The old world bounds are dirtied before they are replaced and the new ones after, so both
    // the area the field left and the one it now covers get redrawn.
    qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
    basic_types_matrixTransformRect(localMatrix(pool, actor), rect, &actor->bounds);
    actor->ownBounds = *rect;
    basic_types_matrixTransformRect(&actor->worldMatrix, rect, &actor->worldBounds);
    qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
}

// The field's definition again after an allocation, when the caller's record is the one the
// actor names (a definition from the cache may have been parsed again); else the caller's.
uint8_t* definitionAgain(ActorsPool* pool, Actor* actor, uint8_t* definition, bool own)
{
    // When the record is not the actor's own, or the lookup finds nothing, the caller's pointer
    // comes back unchanged.
    uint8_t* current = own ? qva_actorsPoolEditDefinition(pool, actor) : nullptr;
    return current != nullptr ? current : definition;
}

// Packs the definition's flag bits into one-bit fields; sixteenBit comes from the slot version (6
// or later), and noFormatObject is set only when the actor has neither text format pointer.
TextFieldFlags fieldFlags(ActorsPool* pool, const Actor* actor, const EditTextDefinition* def)
{
    TextFieldFlags f{};
    f.autoSize = def->autoSize;
    f.condenseWhite = def->condenseWhite;
    f.html = (def->flags & QV_EDIT_HTML) != 0 ? 1 : 0;
    f.multiline = (def->flags & QV_EDIT_MULTILINE) != 0 ? 1 : 0;
    f.wordWrap = (def->flags & QV_EDIT_WORD_WRAP) != 0 ? 1 : 0;
    f.password = (def->flags & QV_EDIT_PASSWORD) != 0 ? 1 : 0;
    f.sixteenBit = qva_cacheSlotVersion(pool->cache, actor->slot) >= kSixteenBitVersion ? 1 : 0;
    f.noFormatObject = actor->textFormatAux == nullptr && actor->textFormat == nullptr ? 1 : 0;
    return f;
}

// The glyph work arrays, one engine-heap block.
struct Work {
    void* block;
    GlyphLayoutOutput out;
};

bool newWork(ActorsPool* pool, uint32_t capacity, Work* w)
{
    // Bytes per glyph are one run pointer, two positions, one index, one line number, one font id
    // and one flag byte; with 8-byte pointers that is 27, so 100 glyphs take 2700 bytes.
    const uint64_t per =
        sizeof(HtmlRun*) + 2 * sizeof(int32_t) + 2 * sizeof(int32_t) + sizeof(uint16_t) + sizeof(uint8_t);
    const uint64_t size = per * capacity;
    // The allocator takes a 32-bit size, so a larger request is refused instead of being
    // truncated.
    w->block = size <= UINT32_MAX ? qv_knlMalloc(pool->engine, static_cast<uint32_t>(size)) : nullptr;
    if (w->block == nullptr) {
        return false;
    }
    auto* p = static_cast<uint8_t*>(w->block);
    // Widest entries first, so that every array stays aligned.
    w->out.runs = reinterpret_cast<HtmlRun**>(p);
    p += sizeof(HtmlRun*) * capacity;
    w->out.positions = reinterpret_cast<int32_t*>(p);
    p += 2 * sizeof(int32_t) * capacity;
    w->out.indices = reinterpret_cast<int32_t*>(p);
    p += sizeof(int32_t) * capacity;
    w->out.lines = reinterpret_cast<int32_t*>(p);
    p += sizeof(int32_t) * capacity;
    w->out.fonts = reinterpret_cast<uint16_t*>(p);
    p += sizeof(uint16_t) * capacity;
    w->out.flags = p;
    w->out.capacity = capacity;
    w->out.count = 0;
    return true;
}

// Drops the glyphs of lines above the first visible one.
void dropScrolledLines(GlyphLayoutOutput* out, int32_t firstLine)
{
    uint32_t kept = 0;
    // Compacts in place while keeping the order; kept never passes i, so no entry is overwritten
    // before it has been read.
    for (uint32_t i = 0; i < out->count; ++i) {
        if (out->lines[i] < firstLine) {
            continue;
        }
        out->fonts[kept] = out->fonts[i];
        out->runs[kept] = out->runs[i];
        out->positions[2 * kept] = out->positions[2 * i];
        out->positions[2 * kept + 1] = out->positions[2 * i + 1];
        out->flags[kept] = out->flags[i];
        out->indices[kept] = out->indices[i];
        out->lines[kept] = out->lines[i];
        ++kept;
    }
    out->count = kept;
}

// The last font looked up, fetched again after every allocation.
struct FontSlot {
    uint16_t id;
    const uint8_t* font;
};

const uint8_t* fontOf(ActorsPool* pool, const Actor* actor, FontSlot* cached, uint16_t id)
{
    // A null result is never kept as an answer: a failed lookup is retried on the next call.
    if (cached->font == nullptr || cached->id != id) {
        cached->id = id;
        cached->font = fetchFont(pool, id, actor->slot);
    }
    return cached->font;
}

// The field's metrics in twips.
struct FieldFrame {
    Rect16 box;  // pixels
    int32_t vpad;
    int32_t hpad;
    int32_t leftInset;
    int32_t rightInset;
    // Includes the last pixel: a box from x1 = 0 to x2 = 99 is 99 x 20 + 20 = 2000 twips, that is
    // 100 pixels.
    int32_t width;  // box width x 20 + 20
    // Same rule as width, from y1 and y2.
    int32_t height;
};

// Sets only the box and its width and height; pads and insets are left alone, so it can be called
// again after autosizing.
void frameOf(const Rect16& box, FieldFrame* f)
{
    f->box = box;
    f->width = clamp32((int64_t{box.x2} - box.x1) * kTwips + kTwips);
    f->height = clamp32((int64_t{box.y2} - box.y1) * kTwips + kTwips);
}

// A rounded-up twips length as a pixel span (x2 - x1).
int32_t pixelSpan(int32_t twips)
{
    // The inverse of frameOf: 2000 twips gives (2000 + 19) / 20 - 1 = 99, which frameOf maps back
    // to 2000; 2001 gives 100; 0 gives -1, which is raised to 0.
    const int32_t px = clamp32((int64_t{twips} + kTwips - 1) / kTwips) - 1;
    return px > 0 ? px : 0;
}

// Bytes for one frame group: its record, the box edges, one StyleChange and one fill-table entry,
// the same areas the offset loop reserves for a frame group.
int32_t frameAreaSize()
{
    return static_cast<int32_t>(sizeof(ShapeRenderRecord) + QVA_FIELD_BOX_EDGES * sizeof(ShapeEdge) +
                                sizeof(StyleChange) + sizeof(uint32_t));
}

// Copies a field box description into record `sr` (its areas laid out already) and transforms
// its edges by the world matrix.
void placeFrameRecord(Actor* actor, ShapeRenderRecord* sr, const ShapeRenderRecord* box, uint32_t fillEntry,
                      uint32_t lineStyles)
{
    const auto* base = reinterpret_cast<const uint8_t*>(box);
    sr->hasFills = box->hasFills;
    sr->maxLineWidth = box->maxLineWidth;
    sr->edgeCount = box->edgeCount;
    sr->styleChangeCount = box->styleChangeCount;
    sr->fillCount = 1;
    // The line styles start after the run colours and the background style in the colour block.
    sr->lineStylesOffset = lineStyles;
    auto* dst = reinterpret_cast<uint8_t*>(sr);
    // Only one StyleChange is copied, matching the single slot reserved for each frame group.
    std::memcpy(dst + sr->styleChangesOffset, base + box->styleChangesOffset, sizeof(StyleChange));
    // The fill entry is a byte offset into the colour block; for a frame it points at the
    // background style.
    std::memcpy(dst + sr->fillTableOffset, &fillEntry, sizeof(fillEntry));
    qva_actorsPoolDrawingTransformEdges(actor, sr, reinterpret_cast<const ShapeEdge*>(base + box->edgesOffset),
                                        QVA_EDGE_SHIFT);
}

}  // namespace

// Returns 0 both when the field was laid out and when there is nothing to lay out, and
// QVA_POOL_NO_MEMORY when an allocation fails; the format is released on every path.
int32_t qva_actorsPoolDrawingPrepareOutlineText(ActorsPool* pool, Actor* actor, uint8_t* definition, const char* text,
                                                int32_t html, int32_t mode)
{
    if (pool == nullptr || actor == nullptr || definition == nullptr) {
        return 0;
    }
    EngineHandle* heap = pool->engine;
    // Decided before any allocation, while the pointer is known to be current, so that
    // definitionAgain later knows whether to look the record up again.
    const bool own = definition == qva_actorsPoolEditDefinition(pool, actor);
    const auto* def = reinterpret_cast<const EditTextDefinition*>(definition);
    TextFieldFlags flags = fieldFlags(pool, actor, def);
    TextFormatRec format;
    qv_fontInitFormat(&format);
    qv_fontFormatFromEditText(pool, definition, actor, &format);
    HtmlParagraph* paragraphs = nullptr;
    int32_t result = 0;
    // HTML with empty text takes the plain-text branch, which builds runs from an empty string.
    const bool empty = text == nullptr || text[0] == 0;
    bool ready = true;
    if (html != 0 && !empty) {
        // HTML fields lay out only with an embedded DefineFont2 or DefineFont3 font.
        const uint16_t type = characterType(pool, fieldFontId(def, &format), actor->slot);
        // Without an outline font nothing is built; the field's bounds are set from its definition
        // rectangle.
        if (!isOutlineFont(type)) {
            qv_fontFreeFormat(heap, &format);
            refreshBounds(pool, actor, &def->bounds);
            return 0;
        }
        auto* first = static_cast<HtmlParagraph*>(qv_knlMalloc(heap, sizeof(HtmlParagraph)));
        if (first == nullptr) {
            qv_fontFreeFormat(heap, &format);
            return QVA_POOL_NO_MEMORY;
        }
        // The first paragraph must start zeroed before the HTML reader fills it.
        std::memset(static_cast<void*>(first), 0, sizeof(HtmlParagraph));
        if (qv_htmlTextParse(pool, heap, text, first, &flags, &format) == 0) {
            // Nothing to show (or no memory for it): the field keeps only its frame.
            qv_knlFree(heap, first);
        } else {
            paragraphs = first;
            const uint8_t version = qva_cacheSlotVersion(pool->cache, actor->slot);
            ready = qv_fontApplyFormatRanges(pool, heap, version, &paragraphs, &flags, &format, &actor->textRuns) != 0;
        }
    } else {
        // Null text is handled as an empty string.
        const char* source = text != nullptr ? text : "";
        uint16_t* wide = nullptr;
        const void* units = source;
        int32_t length = 0;
        if (flags.sixteenBit != 0) {
            // On 16-bit slots the UTF-8 text becomes UCS-2 first; if that conversion yields
            // nothing, units is null and the call reports no memory.
            qv_strUtf8ToUcs2(heap, &wide, source);
            units = wide;
            length = wide != nullptr ? qv_fontStrLen(wide, 1) : 0;
        } else {
            length = qv_fontStrLen(source, 0);
        }
        // The runs are attached to the actor through its textRuns.
        ready = units != nullptr && qv_fontTextToParagraphs(pool, heap, units, length, &flags, &format,
                                                            &actor->textRuns, &paragraphs, &flags.multiline) != 0;
        qv_knlFree(heap, wide);
    }
    if (!ready) {
        result = QVA_POOL_NO_MEMORY;
    } else {
        // The definition may have been parsed again while the runs were built.
        result = qva_actorsPoolDrawingLayoutOutlineText(pool, actor, definitionAgain(pool, actor, definition, own),
                                                        paragraphs, &flags, &format, mode);
    }
    qv_fontFreeParagraphs(heap, paragraphs);
    qv_fontFreeFormat(heap, &format);
    return result;
}

// With mode 1 only the measurement runs: the scroll limits and text size are written to the
// definition and no records are built. It returns 0 or QVA_POOL_NO_MEMORY.
int32_t qva_actorsPoolDrawingLayoutOutlineText(ActorsPool* pool, Actor* actor, uint8_t* definition,
                                               HtmlParagraph* paragraphs, TextFieldFlags* flags,
                                               TextFormatRec* defaultFormat, int32_t mode)
{
    if (pool == nullptr || actor == nullptr || definition == nullptr || flags == nullptr || defaultFormat == nullptr) {
        return 0;
    }
    const bool own = definition == qva_actorsPoolEditDefinition(pool, actor);
    auto* def = reinterpret_cast<EditTextDefinition*>(definition);
    const uint16_t fontId = fieldFontId(def, defaultFormat);
    // A missing or non-outline font leaves the field with only its definition rectangle as bounds.
    if (fontId == 0 || !isOutlineFont(characterType(pool, fontId, actor->slot))) {
        refreshBounds(pool, actor, &def->bounds);
        return 0;
    }
    // Slots older than version 6 always lay out as multiline.
    if (qva_cacheSlotVersion(pool->cache, actor->slot) < kSixteenBitVersion) {
        flags->multiline = 1;
    }
    int64_t glyphs = qva_actorsPoolDrawingCountRunChars(paragraphs, flags->sixteenBit);
    // The maximum length caps how many glyph entries are reserved.
    if ((def->flags & QV_EDIT_HAS_MAX_LENGTH) != 0 && glyphs > def->maxLength) {
        glyphs = def->maxLength;
    }
    // Work values in twips.
    const int64_t sizePx = wordSet(defaultFormat->size) ? defaultFormat->size : def->height / kTwips;
    int64_t pad = sizePx * kTwips / kPadDivisor;
    pad = pad < 0 ? 0 : pad;
    FieldFrame frame{};
    frame.vpad = static_cast<int32_t>(pad < kVerticalPadMax ? pad : kVerticalPadMax);
    frame.hpad = static_cast<int32_t>(pad < kHorizontalPadMax ? pad : kHorizontalPadMax);
    const int64_t leftMargin = wordSet(defaultFormat->leftMargin) ? defaultFormat->leftMargin : 0;
    const int64_t rightMargin = wordSet(defaultFormat->rightMargin) ? defaultFormat->rightMargin : 0;
    // Margins are in pixels; a left margin of 5 with a pad of 40 gives an inset of 40 + 100 = 140
    // twips.
    frame.leftInset = clamp32(frame.hpad + leftMargin * kTwips);
    frame.rightInset = clamp32(frame.hpad + rightMargin * kTwips);
    frameOf(def->bounds, &frame);
    GlyphLayoutParams params{};
    params.defaultFontId = fontId;
    params.slot = actor->slot;
    params.paragraphs = paragraphs;
    params.wordWrap = flags->wordWrap;
    // Indent and leading are in pixels and are converted to twips here.
    params.indent = clamp32(int64_t{wordSet(defaultFormat->indent) ? defaultFormat->indent : 0} * kTwips);
    params.leading = clamp32(int64_t{wordSet(defaultFormat->leading) ? defaultFormat->leading : 0} * kTwips);
    params.password = flags->password;
    params.sixteenBit = flags->sixteenBit;
    // The lambda captures frame by reference, so a call after frameOf measures the new box; the
    // height it passes is the box less both vertical pads.
    auto measure = [&](int32_t scrollLine, GlyphMeasure* m) {
        qva_actorsPoolDrawingMeasureGlyphs(pool, &params, frame.width, frame.leftInset, frame.rightInset,
                                           clamp32(int64_t{frame.height} - 2 * frame.vpad), scrollLine, m);
    };
    GlyphMeasure m{};
    // Scroll lines are counted from 1, so values below 1 are raised to 1.
    int32_t scroll = def->scroll < 1 ? 1 : def->scroll;
    measure(scroll, &m);
    if (flags->autoSize != 0) {
        Rect16 box = frame.box;
        // Width follows the text only without word wrap. Mode 2 keeps x2, mode 3 keeps the centre
        // and any other mode keeps x1. For example in mode 3, an old span of 199 and a new one of
        // 99 move x1 right by 50 and set x2 = x1 + 99.
        if (flags->wordWrap == 0) {
            const int32_t span = pixelSpan(m.textWidth);
            const int32_t oldSpan = box.x2 - box.x1;
            if (flags->autoSize == 2) {
                box.x1 = clamp16(int64_t{box.x2} - span);
            } else if (flags->autoSize == 3) {
                box.x1 = clamp16(int64_t{box.x1} + (oldSpan - span) / 2);
                box.x2 = clamp16(int64_t{box.x1} + span);
            } else {
                box.x2 = clamp16(int64_t{box.x1} + span);
            }
        }
        // The height always follows the text. A text height of 300 twips plus 2 x 40 of pad gives
        // 380, then pixelSpan gives 18, and frameOf turns that back into 380.
        box.y2 = clamp16(int64_t{box.y1} + pixelSpan(clamp32(int64_t{m.textHeight} + 2 * frame.vpad)));
        frameOf(box, &frame);
        // Measured again so that the scroll values and line positions match the resized box.
        measure(scroll, &m);
    }
    // Scroll limits and the text size, in the field's units (lines and pixels).
    const int32_t maxHScroll = m.maxHScroll / kTwips;
    const int32_t clamped = scroll > m.maxScroll ? m.maxScroll : scroll;
    // These fields are written before the mode 1 return, so a call that only measures still
    // updates the definition.
    def->maxscroll = m.maxScroll;
    def->maxhscroll = maxHScroll;
    def->scroll = clamped;
    // Horizontal scroll is kept between 0 and the new limit in pixels.
    def->hscroll = def->hscroll < 0 ? 0 : (def->hscroll > maxHScroll ? maxHScroll : def->hscroll);
    def->textWidth = clamp16(m.textWidth / kTwips);
    def->textHeight = clamp16(m.textHeight / kTwips);
    // When scroll had to be pulled back, the glyphs are measured again so that scrollTop belongs
    // to the line actually shown.
    if (clamped != scroll) {
        scroll = clamped;
        measure(scroll, &m);
    }
    if (mode == 1) {
        return 0;
    }
    const bool hasFrame = def->border != 0 || def->background != 0;
    // With no glyphs and no border or background there is nothing to draw; only the bounds follow
    // the box.
    if (glyphs <= 0 && !hasFrame) {
        refreshBounds(pool, actor, &frame.box);
        return 0;
    }
    Work work{};
    // At least one entry is reserved, so the work block is never asked for zero bytes.
    if (!newWork(pool, glyphs > 0 ? static_cast<uint32_t>(glyphs) : 1, &work)) {
        return QVA_POOL_NO_MEMORY;
    }
    GlyphLayoutOutput& out = work.out;
    GlyphLayoutBox layoutBox{&frame.box, frame.leftInset, 0, 0, 0, 0};
    // Horizontal scroll in pixels becomes twips: a scroll of 3 is 60 twips.
    const int32_t hscroll = clamp32(int64_t{def->hscroll} * kTwips);
    layoutBox.c = hscroll;
    // The right limit moves with the scrolled line start, so that lines wrap where they were
    // measured.
    layoutBox.d = clamp32(int64_t{frame.rightInset} + hscroll);
    layoutBox.e = clamp32(int64_t{frame.vpad} - m.scrollTop);
    // The capacity is reset to the capped glyph count, 0 when there are none, even though the
    // block always holds at least one entry.
    out.capacity = glyphs > 0 ? static_cast<uint32_t>(glyphs) : 0;
    qva_actorsPoolDrawingLayoutGlyphs(pool, &params, &layoutBox, &out);
    // Lines are numbered the way scroll is, so everything above the first visible line is dropped.
    dropScrolledLines(&out, scroll);

    // Sizes of the shape-group block and of the colour block.
    ResourceCache* cache = pool->cache;
    // Frame groups take the first record indices, so the group at index g is a glyph only from
    // frameGroups on.
    const uint32_t frameGroups = hasFrame ? kFrameGroups : 0;
    const uint32_t groups = frameGroups + out.count;
    uint64_t size = uint64_t{frameGroups} * static_cast<uint64_t>(frameAreaSize());
    FontSlot fontCache{0, nullptr};
    for (uint32_t i = 0; i < out.count; ++i) {
        const uint8_t* font = fontOf(pool, actor, &fontCache, out.fonts[i]);
        // A glyph with no font, or with an index outside the font, still gets a record, with room
        // for no edges.
        const bool known = font != nullptr && out.indices[i] >= 0 && out.indices[i] < fontGlyphCount(font);
        const uint32_t index = static_cast<uint32_t>(out.indices[i]);
        size += sizeof(ShapeRenderRecord) +
                qva_actorsPoolDrawingGlyphArea(known ? qva_actorsPoolDrawingGlyphEdgeCount(font, index) : 0,
                                               known ? qva_actorsPoolDrawingGlyphChangeCount(font, index) : 0);
    }
    const uint32_t colours = qva_actorsPoolDrawingCountColours(out.runs, out.count);
    // Colour-block size is one solid style per run colour, plus, with a frame, the background fill
    // style and the border line style.
    const uint64_t colourSize =
        uint64_t{colours} * QVA_COLOUR_STYLE_SIZE + (hasFrame ? QVA_COLOUR_STYLE_SIZE + sizeof(VisLineStyle) : 0);
    // Having no groups at all is not an error: the field keeps only its bounds. A size that does
    // not fit in 32 bits reports no memory.
    if (groups == 0 || size > UINT32_MAX || colourSize > UINT32_MAX) {
        qv_knlFree(pool->engine, work.block);
        if (groups == 0) {
            refreshBounds(pool, actor, &frame.box);
            return 0;
        }
        return QVA_POOL_NO_MEMORY;
    }
    const uint16_t renderHandle = qva_cacheAllocHandle(cache, static_cast<uint32_t>(size));
    // The colour block is requested only after the render block was obtained.
    const uint16_t auxHandle = renderHandle != 0 ? qva_cacheAllocHandle(cache, static_cast<uint32_t>(colourSize)) : 0;
    ShapeRenderRecord* boxes[kFrameGroups] = {nullptr, nullptr};
    if (hasFrame && auxHandle != 0) {
        const int32_t left = frame.leftInset / kTwips;
        const int32_t right = frame.rightInset / kTwips;
        const int32_t vertical = frame.vpad / kTwips;
        // The text-area box uses the insets in whole pixels, rounded down: a left inset of 140
        // twips gives 7.
        boxes[0] = qva_actorsPoolDrawingFieldBox(pool, &frame.box, left, right, vertical, vertical, 0);
        boxes[1] = qva_actorsPoolDrawingFieldBox(pool, &frame.box, 0, 0, 0, 0, 0);
    }
    // Frees the temporary boxes and the work block. It frees the render handle unless keepRender
    // is non-zero, and the colour handle unless the actor already holds it.
    auto fail = [&](uint16_t keepRender) {
        qv_knlFree(pool->engine, boxes[0]);
        qv_knlFree(pool->engine, boxes[1]);
        qv_knlFree(pool->engine, work.block);
        if (keepRender == 0 && renderHandle != 0) {
            qva_cacheFreeHandle(cache, renderHandle);
        }
        if (auxHandle != 0 && actor->auxHandle != auxHandle) {
            qva_cacheFreeHandle(cache, auxHandle);
        }
        return QVA_POOL_NO_MEMORY;
    };
    if (renderHandle == 0 || auxHandle == 0 || (hasFrame && (boxes[0] == nullptr || boxes[1] == nullptr))) {
        return fail(0);
    }
    // The new blocks replace the field's records, whichever kind they were.
    qva_actorsPoolDrawingDropFieldRecords(pool, actor);
    actor->renderHandle = renderHandle;
    actor->auxHandle = auxHandle;
    // The handle allocations may have parsed the definition again, so the pointer is looked up
    // afresh.
    def = reinterpret_cast<EditTextDefinition*>(definitionAgain(pool, actor, definition, own));
    auto* colourBlock = static_cast<uint8_t*>(qva_cacheHandleData(cache, auxHandle));
    auto* records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, renderHandle));
    if (colourBlock == nullptr || records == nullptr) {
        // The actor is unlinked from the handles before fail releases them.
        actor->renderHandle = 0;
        actor->auxHandle = 0;
        return fail(0);
    }
    qva_actorsPoolDrawingFieldColours(colourBlock, static_cast<uint32_t>(colourSize), actor,
                                      reinterpret_cast<const uint8_t*>(def), out.runs, out.count);

    // Record offsets: the records first, then each record's edges, style changes and fill table.
    fontCache = FontSlot{0, nullptr};
    // The areas start after the last record; offsets are stored relative to each record's own
    // start.
    uint64_t at = uint64_t{groups} * sizeof(ShapeRenderRecord);
    uint32_t style = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        uint32_t edges = QVA_FIELD_BOX_EDGES;
        uint32_t changes = 1;
        // A frame group's fill entry points at the background style, which comes right after the
        // run colours.
        uint32_t entry = colours * QVA_COLOUR_STYLE_SIZE;
        if (g >= frameGroups) {
            const uint32_t i = g - frameGroups;
            const uint8_t* font = fontOf(pool, actor, &fontCache, out.fonts[i]);
            const bool known = font != nullptr && out.indices[i] >= 0 && out.indices[i] < fontGlyphCount(font);
            const uint32_t index = static_cast<uint32_t>(out.indices[i]);
            edges = known ? qva_actorsPoolDrawingGlyphEdgeCount(font, index) : 0;
            changes = known ? qva_actorsPoolDrawingGlyphChangeCount(font, index) : 0;
            // The style advances only when the run colour differs from the previous glyph's, so
            // glyph colours red, red, blue, red give styles 0, 0, 1, 2.
            if (i != 0 && out.runs[i]->colour != out.runs[i - 1]->colour) {
                ++style;
            }
            entry = style * QVA_COLOUR_STYLE_SIZE;
        }
        ShapeRenderRecord& sr = records[g];
        const uint64_t base = uint64_t{g} * sizeof(ShapeRenderRecord);
        sr = ShapeRenderRecord{};
        sr.fillCount = 1;
        // For record g the offset is measured from that record's start, so the same offset rules
        // hold whatever the record's index.
        sr.edgesOffset = static_cast<uint32_t>(at - base);
        at += uint64_t{edges} * sizeof(ShapeEdge);
        sr.styleChangesOffset = static_cast<uint32_t>(at - base);
        at += uint64_t{changes} * sizeof(StyleChange);
        sr.fillTableOffset = static_cast<uint32_t>(at - base);
        sr.matricesOffset = sr.fillTableOffset;  // solid fills use no matrix
        // The fill table's single entry is the colour-block offset chosen above.
        std::memcpy(reinterpret_cast<uint8_t*>(records) + at, &entry, sizeof(entry));
        at += sizeof(uint32_t);
    }
    uint64_t total = 0;
    // With 2 run colours the border line style sits at 3 x QVA_COLOUR_STYLE_SIZE, after the
    // background style.
    const uint32_t lineStyles = (colours + 1) * QVA_COLOUR_STYLE_SIZE;
    for (uint32_t g = 0; g < frameGroups; ++g) {
        placeFrameRecord(actor, &records[g], boxes[g], colours * QVA_COLOUR_STYLE_SIZE, lineStyles);
        // The edge-definition total gets one extra entry per group.
        total += qva_actorsPoolDrawingCountEdgeDefs(&records[g], &records[g].header) + 1;
    }
    // The box descriptions were only templates; their content now lives in the records.
    qv_knlFree(pool->engine, boxes[0]);
    qv_knlFree(pool->engine, boxes[1]);
    boxes[0] = boxes[1] = nullptr;

    // The glyphs, as static text draws them.
    const Matrix16 world = actor->worldMatrix;
    GlyphDecodeBuffer buffer{nullptr, 0};
    int32_t result = 0;
    for (uint32_t i = 0; i < out.count && result == 0; ++i) {
        ShapeRenderRecord* sr = &records[frameGroups + i];
        const uint8_t* font = fontOf(pool, actor, &fontCache, out.fonts[i]);
        if (font == nullptr || out.indices[i] < 0 || out.indices[i] >= fontGlyphCount(font)) {
            // A glyph that cannot be drawn keeps its empty record and still adds its one extra
            // edge-definition entry.
            total += 1;
            continue;
        }
        const uint32_t index = static_cast<uint32_t>(out.indices[i]);
        // For size 12 the factor is 12 x 20 x 64 = 15360, that is 0.234 in 16.16, which maps the
        // 1024-unit square to 240 twips, or 12 pixels.
        const int64_t scale = int64_t{out.runs[i]->size} * kTwips * kHeightScale;
        Matrix16 placed = world;
        placed.a = clamp32((int64_t{world.a} * scale) >> 16);
        placed.b = clamp32((int64_t{world.b} * scale) >> 16);
        placed.c = clamp32((int64_t{world.c} * scale) >> 16);
        placed.d = clamp32((int64_t{world.d} * scale) >> 16);
        if (fontType(font) == QVA_CHAR_FONT3) {
            // DefineFont3 glyphs are scaled again by 3276 / 65536.
            placed.a = clamp32((int64_t{placed.a} * kFont3Scale) >> 16);
            placed.b = clamp32((int64_t{placed.b} * kFont3Scale) >> 16);
            placed.c = clamp32((int64_t{placed.c} * kFont3Scale) >> 16);
            placed.d = clamp32((int64_t{placed.d} * kFont3Scale) >> 16);
        }
        // A position of 200 twips becomes 200 x 4 / 5 = 160 sixteenths of a pixel.
        const int64_t x = int64_t{out.positions[2 * i]} * kSixteenthsNum / kSixteenthsDen;
        const int64_t y = int64_t{out.positions[2 * i + 1]} * kSixteenthsNum / kSixteenthsDen;
        // The glyph's position is passed through the linear part of the world matrix before it is
        // added to the world translation.
        placed.tx = clamp32(int64_t{world.tx} + ((x * world.a + y * world.c) >> 16));
        placed.ty = clamp32(int64_t{world.ty} + ((x * world.b + y * world.d) >> 16));
        ByteStream* s = qva_actorsPoolDrawingGlyphStream(pool, actor, font);
        const uint32_t glyphAt = qva_actorsPoolDrawingGlyphOffset(font, index);
        uint32_t edges = 0;
        uint32_t changes = 0;
        // The font's stream position is saved here and restored after decoding, so other readers
        // find the stream where they left it.
        const int32_t back = s != nullptr ? qva_streamTell(s) : 0;
        const bool measured = s != nullptr && qva_actorsPoolDrawingMeasureGlyph(pool, s, glyphAt, &edges, &changes);
        const uint64_t need = QVA_GLYPH_RUN_OFFSET + sizeof(EdgeRun) + qva_actorsPoolDrawingGlyphArea(edges, changes);
        // A glyph is decoded only when its measured edges and changes fit the room its record was
        // given.
        bool decode = measured && edges <= qva_actorsPoolDrawingGlyphEdgeRoom(sr) &&
                      changes <= qva_actorsPoolDrawingGlyphChangeRoom(sr) && need <= UINT32_MAX;
        // The decode buffer only grows and is reused across glyphs.
        if (decode && need > buffer.size) {
            qv_knlFree(pool->engine, buffer.data);
            buffer.data = static_cast<uint8_t*>(qv_knlMalloc(pool->engine, static_cast<uint32_t>(need)));
            buffer.size = buffer.data != nullptr ? static_cast<uint32_t>(need) : 0;
            // The allocation may have purged parsed definitions: fetch the pointers again.
            fontCache = FontSlot{0, nullptr};
            font = fontOf(pool, actor, &fontCache, out.fonts[i]);
            records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, renderHandle));
            if (buffer.data == nullptr || records == nullptr) {
                result = QVA_POOL_NO_MEMORY;
                decode = false;
            } else {
                sr = &records[frameGroups + i];
                // Decoding goes ahead only if the refetched font still reads from the same stream
                // that was measured.
                decode = font != nullptr && qva_actorsPoolDrawingGlyphStream(pool, actor, font) == s;
            }
        }
        if (decode) {
            qva_actorsPoolDrawingDecodeGlyph(actor, sr, s, glyphAt, &buffer, changes, &placed, true);
        }
        if (s != nullptr) {
            qva_streamSeek(s, back, QVWA_SEEK_SET);
        }
        if (result != 0) {
            break;
        }
        // Each group adds its edge definitions plus one, the same rule as for the frame groups.
        total += qva_actorsPoolDrawingCountEdgeDefs(sr, &sr->header) + 1;
    }
    actor->worldMatrix = world;
    qv_knlFree(pool->engine, buffer.data);
    qv_knlFree(pool->engine, work.block);
    work.block = nullptr;
    // A total above the edge-definition limit is reported as no memory.
    if (result == 0 && total > QVA_MAX_EDGE_DEFS) {
        result = QVA_POOL_NO_MEMORY;
    }
    if (result == 0) {
        // The old world area is dirtied and the rectangle emptied before the edges are built from
        // the records.
        qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
        qva_actorsPoolDrawingSetEmptyRect(&actor->worldBounds);
        records = static_cast<ShapeRenderRecord*>(qva_cacheHandleData(cache, renderHandle));
        if (records == nullptr || qva_actorsPoolDrawingBuildEdges(pool, actor, &records, static_cast<uint32_t>(total),
                                                                  groups, 0, QVA_EDGE_SHIFT) < 0) {
            result = QVA_POOL_NO_MEMORY;
        }
    }
    if (result < 0) {
        // No half-built records are left for the draw pass.
        qva_cacheFreeHandle(cache, actor->renderHandle);
        qva_cacheFreeHandle(cache, actor->auxHandle);
        actor->renderHandle = 0;
        actor->auxHandle = 0;
        return result;
    }
    // The definition is looked up once more, because the build steps allocate.
    def = reinterpret_cast<EditTextDefinition*>(definitionAgain(pool, actor, definition, own));
    if (flags->autoSize != 0) {
        // Only an autosized field stores its new box back into the definition.
        def->bounds = frame.box;
    }
    basic_types_matrixTransformRect(localMatrix(pool, actor), &frame.box, &actor->bounds);
    actor->ownBounds = frame.box;
    // With a frame, worldBounds keeps whatever the edge build left in it after it was emptied
    // above.
    if (!hasFrame) {
        basic_types_matrixTransformRect(&actor->worldMatrix, &frame.box, &actor->worldBounds);
    }
    qva_actorsPoolDrawingAddDirtyBounds(pool, &actor->worldBounds);
    return 0;
}

// Returns 0 when there is no handle, the data is shorter than one record, or the derived count
// would not fit in the block.
uint32_t qva_actorsPoolDrawingOutlineGroupCount(ActorsPool* pool, const Actor* actor)
{
    if (pool == nullptr || actor == nullptr || actor->renderHandle == 0) {
        return 0;
    }
    const auto* records = static_cast<const ShapeRenderRecord*>(qva_cacheHandleData(pool->cache, actor->renderHandle));
    const uint32_t size = qva_cacheHandleSize(pool->cache, actor->renderHandle);
    if (records == nullptr || size < sizeof(ShapeRenderRecord)) {
        return 0;
    }
    // The records come first; the first record's areas start right behind the last record.
    const uint32_t groups = records[0].edgesOffset / sizeof(ShapeRenderRecord);
    return uint64_t{groups} * sizeof(ShapeRenderRecord) <= size ? groups : 0;
}
