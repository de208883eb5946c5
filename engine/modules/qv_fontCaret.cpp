// Caret, scroll and hit positions of a laid-out field: character indices, line numbers and
// pixels. Lines are numbered from 1; a line ended by b > 1 breaks is followed by b - 1 empty
// lines as tall as its font size. Indices count every character and one per break.
#include <cstring>

#include "qv_assert.h"
#include "qv_font.h"
#include "qv_knl_memory.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parserText.h"

namespace {

// Converts between character indices, 1-based line numbers, caret rectangles and points in a
// laid-out field. It walks the field's TextLine list and each line's TextRun list, adding heights,
// leadings and empty break lines in the same order in every walk. viewOf collects the values these
// walks read from the actor, its definition and its cached layout: scroll, horizontal scroll,
// absolute matrix scales and the 8-bit or 16-bit encoding set by the slot version. Run counts of
// 8-bit text are bytes, so qv_fontCharToByte and qv_fontCharCount8 convert positions between
// characters and bytes. The caret and hit functions measure partial runs through the font module,
// and qv_fontFreeFieldLayout releases what a layout holds.
constexpr uint8_t kSixteenBitVersion = 6;
constexpr uint8_t kDoubleByteLead = 0x80;
constexpr int32_t kCharToByteAssertLine = 1025;

// INT32_MIN has no positive counterpart, so it saturates to INT32_MAX.
int32_t absOf(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

// A missing run, source or format reads as 0, and so does the QV_FONT_UNSET marker, so the result
// can be added to positions directly.
int32_t formatValue(const TextRun* run, int32_t TextFormatRec::*field)
{
    if (run == nullptr || run->source == nullptr || run->source->format == nullptr) {
        return 0;
    }
    int32_t v = run->source->format->*field;
    return v == QV_FONT_UNSET ? 0 : v;
}

int32_t leadingOf(const TextLine* line, int32_t absD)
{
    return qv_fontScaleMargin(formatValue(line->firstRun, &TextFormatRec::leading), absD);
}

// The first break ends the line itself. So 3 breaks give 2 empty lines, and 0 or 1 breaks give
// none.
int32_t emptyAfter(const TextLine* line) { return line->breaks > 1 ? line->breaks - 1 : 0; }

int32_t charsOf(const TextLine* line)
{
    int32_t n = 0;
    for (const TextRun* r = line->firstRun; r != nullptr; r = r->next) {
        n += r->count;
    }
    return n;
}

struct FieldView {
    const FieldGeometry* geometry;
    // Zeroed geometry that the view uses when the layout has none, so insets and widths read as 0.
    FieldGeometry none;
    int32_t scroll;
    int32_t hscroll;
    int32_t absA;
    int32_t absD;
    int32_t encoding;
};

FieldView viewOf(ActorsPool* pool, Actor* actor, const uint8_t* definition, const FieldLayout* layout)
{
    FieldView v{};
    std::memset(&v.none, 0, sizeof v.none);
    v.geometry = layout != nullptr && layout->geometry != nullptr ? layout->geometry : &v.none;
    v.scroll = 1;
    if (definition != nullptr) {
        EditTextDefinition d{};
        std::memcpy(&d, definition, sizeof d);
        v.scroll = static_cast<int32_t>(d.scroll);
        v.hscroll = static_cast<int32_t>(d.hscroll);
    }
    v.absA = absOf(actor->worldMatrix.a);
    v.absD = absOf(actor->worldMatrix.d);
    // Slot versions from kSixteenBitVersion on hold 16-bit text; older ones hold 8-bit text with
    // double-byte characters.
    bool sixteen = qva_cacheSlotVersion(pool->cache, actor->slot) >= kSixteenBitVersion;
    v.encoding = sixteen ? QV_FONT_ENCODING_16BIT : QV_FONT_ENCODING_8BIT;
    return v;
}

// The x of a line's first character, aligned as the drawing aligns it.
int32_t lineX(const TextLine* line, const FieldView& v)
{
    int32_t lm = qv_fontScaleMargin(formatValue(line->firstRun, &TextFormatRec::leftMargin), v.absA);
    int32_t rm = qv_fontScaleMargin(formatValue(line->firstRun, &TextFormatRec::rightMargin), v.absA);
    int32_t bi = qv_fontScaleMargin(formatValue(line->firstRun, &TextFormatRec::blockIndent), v.absA);
    // Adding hscroll widens the room by the part that is scrolled away.
    int32_t room = v.geometry->availWidth + v.hscroll - lm - rm - bi;
    int32_t x = lm + line->indent + bi;
    // Alignment applies only when the line is narrower than the room. Example: availWidth 200,
    // hscroll 0, margins 10 and 10, no indents and width 100 give room 180 and x 10; right
    // alignment moves x to 89 and center alignment to 50.
    if (room > line->width) {
        if (line->align == QV_FONT_ALIGN_RIGHT) {
            x = room - line->width + x - 1;
        } else if (line->align == QV_FONT_ALIGN_CENTER) {
            x += (room - line->width) >> 1;
        }
    }
    // A negative start drops the margins and uses the block indent, the left inset and the line's
    // indent instead.
    if (x < 0) {
        x = bi + v.geometry->leftInset + line->indent;
    }
    return x;
}

}  // namespace

int32_t qv_fontLineTop(const TextLine* lines, int32_t lineNumber, int32_t absD)
{
    int32_t y = 0, number = 1;
    for (const TextLine* l = lines; l != nullptr; l = l->next) {
        int32_t lead = leadingOf(l, absD);
        if (number >= lineNumber) {
            return y;
        }
        y += l->height + lead;
        ++number;
        for (int32_t k = 0; k < emptyAfter(l); ++k) {
            if (number >= lineNumber) {
                return y;
            }
            y += l->size + lead;
            ++number;
        }
    }
    return y;
}

int32_t qv_fontLineStartIndex(const TextLine* lines, int32_t lineNumber)
{
    int32_t index = 0, number = 1;
    for (const TextLine* l = lines; l != nullptr; l = l->next) {
        if (number >= lineNumber) {
            return index;
        }
        int32_t chars = charsOf(l);
        int32_t extra = emptyAfter(l);
        for (int32_t k = 1; k <= extra; ++k) {
            if (number + k == lineNumber) {
                return index + chars + k;
            }
        }
        number += 1 + extra;
        index += chars + (l->breaks > 0 ? l->breaks : 0);
    }
    return index;
}

// Number of the last line whose bottom fits within availHeight when scrollLine's top is placed at
// 0. Lines above the scroll line take no height. The result is never less than scrollLine, which
// is raised to 1 when below it.
int32_t qv_fontBottomLine(const TextLine* lines, int32_t scrollLine, int32_t availHeight, int32_t absD)
{
    if (scrollLine < 1) {
        scrollLine = 1;
    }
    int32_t y = 0, number = 1, last = 0;
    for (const TextLine* l = lines; l != nullptr; l = l->next) {
        int32_t lead = leadingOf(l, absD);
        for (int32_t k = 0; k <= emptyAfter(l); ++k, ++number) {
            if (number < scrollLine) {
                continue;
            }
            int32_t h = k == 0 ? l->height : l->size;
            if (y + h <= availHeight) {
                last = number;
            }
            y += h + lead;
        }
    }
    return last >= scrollLine ? last : scrollLine;
}

// A byte of kDoubleByteLead or more starts a two-byte character, but a lead byte in the last
// position counts alone. Example: bytes 0x41 0x82 0xA0 0x42 give 3. Null text gives 0.
int32_t qv_fontCharCount8(const void* text, int32_t bytes)
{
    const auto* b = static_cast<const uint8_t*>(text);
    int32_t chars = 0;
    for (int32_t i = 0; b != nullptr && i < bytes; ++chars) {
        i += (b[i] >= kDoubleByteLead && i + 1 < bytes) ? 2 : 1;
    }
    return chars;
}

// Each break counts as one character and one byte. The index equal to the total maps to the total
// byte count. A null list gives -1, and any other index outside the text raises the assertion and
// gives -1.
int32_t qv_fontCharToByte(const TextLine* lines, int32_t charIndex)
{
    if (lines == nullptr) {
        return -1;
    }
    int32_t chars = 0, bytes = 0;
    for (const TextLine* l = lines; l != nullptr; l = l->next) {
        for (const TextRun* r = l->firstRun; r != nullptr; r = r->next) {
            const auto* t = static_cast<const uint8_t*>(r->text);
            for (int32_t i = 0; i < r->count;) {
                if (chars == charIndex) {
                    return bytes;
                }
                int32_t step = (t[i] >= kDoubleByteLead && i + 1 < r->count) ? 2 : 1;
                i += step;
                bytes += step;
                ++chars;
            }
        }
        for (int32_t k = 0; k < l->breaks; ++k) {
            if (chars == charIndex) {
                return bytes;
            }
            ++chars;
            ++bytes;
        }
    }
    if (chars == charIndex) {
        return bytes;
    }
    QV_ASSERT(QV_FONT_MODULE, kCharToByteAssertLine);
    return -1;
}

// Fills out with the caret rectangle for a character index, in field coordinates after insets and
// scroll. x, y and height stay QV_FONT_NO_POSITION when the pool, the actor or its selection is
// missing, when the index is negative, or when the index lies past the text.
void qv_fontCaretPosition(CaretPosition* out, ActorsPool* pool, Actor* actor, const uint8_t* definition,
                          const TextLine* lines, int32_t index)
{
    if (out == nullptr) {
        return;
    }
    std::memset(out, 0, sizeof *out);
    out->x = out->y = out->height = QV_FONT_NO_POSITION;
    if (pool == nullptr || actor == nullptr || actor->selection == nullptr || index < 0) {
        return;
    }
    const FieldLayout* layout = actor->renderHandle != 0 && actor->fieldLayout != 0
                                    ? static_cast<const FieldLayout*>(qva_cacheHandleData(pool->cache, actor->renderHandle))
                                    : nullptr;
    FieldView v = viewOf(pool, actor, definition, layout);
    // Run counts of 8-bit text are bytes, so the index becomes a byte offset before it is compared
    // with them.
    if (v.encoding == QV_FONT_ENCODING_8BIT) {
        index = qv_fontCharToByte(lines, index);
        if (index < 0) {
            return;
        }
    }
    EngineContext* context = qv_knlGetContext(pool->engine);
    int32_t scrollOffset = qv_fontLineTop(lines, v.scroll, v.absD);
    int32_t count = 0, y = 0, number = 1;
    auto place = [&](int32_t x, int32_t top, int32_t height, int32_t width) {
        out->x = static_cast<int16_t>(v.geometry->leftInset + x - v.hscroll);
        out->y = static_cast<int16_t>(v.geometry->topInset + top - scrollOffset);
        out->height = static_cast<int16_t>(height);
        out->line = static_cast<int16_t>(number);
        out->width = static_cast<int16_t>(width);
    };
    for (const TextLine* l = lines; l != nullptr; l = l->next) {
        int32_t x = lineX(l, v);
        int32_t lead = leadingOf(l, v.absD);
        if (index == count) {
            place(x, y, l->height, l->width);
            return;
        }
        for (const TextRun* r = l->firstRun; r != nullptr; r = r->next) {
            // Strictly inside a run, the caret goes after the measured width of the run's first
            // index - count units.
            if (index > count && index < count + r->count) {
                int32_t w = qv_fontMeasureRunRange(context, r, 0, index - count, v.encoding, v.absD);
                place(x + (w > 0 ? w : 0), y, l->height, l->width);
                return;
            }
            count += r->count;
            x += r->width;
            // The end of the last run is a caret place only when a break follows or the text ends.
            // At a soft wrap the same index is placed at the start of the next line instead.
            if (r->next == nullptr && index == count && (l->breaks > 0 || l->next == nullptr)) {
                place(x, y, l->height, l->width);
                return;
            }
        }
        y += l->height + lead;
        ++number;
        if (l->breaks > 0) {
            ++count;
        }
        // Empty lines are not aligned. The caret sits at the scaled left margin plus the block
        // indent, with width 0 and the font size as height.
        int32_t emptyX = qv_fontScaleMargin(formatValue(l->firstRun, &TextFormatRec::leftMargin), v.absA) +
                         qv_fontScaleMargin(formatValue(l->firstRun, &TextFormatRec::blockIndent), v.absA);
        for (int32_t k = 0; k < emptyAfter(l); ++k) {
            if (index == count) {
                place(emptyX, y, l->size, 0);
                return;
            }
            y += l->size + lead;
            ++number;
            ++count;
        }
    }
}

// Character index under a point in the actor's world coordinates. Mode 0 picks the nearer side of
// the character under the point. Mode 1 gives -1 when the point lies right of the line's end. run
// receives the run that holds the point, or stays null.
int32_t qv_fontCharAtPoint(ActorsPool* pool, Actor* actor, const uint8_t* definition, const FieldLayout* layout,
                           int32_t mode, int32_t x, int32_t y, const TextRun** run)
{
    if (run != nullptr) {
        *run = nullptr;
    }
    if (pool == nullptr || actor == nullptr || layout == nullptr) {
        return 0;
    }
    FieldView v = viewOf(pool, actor, definition, layout);
    const TextLine* lines = layout->lines;
    int32_t scrollOffset = qv_fontLineTop(lines, v.scroll, v.absD);
    // px and py are relative to the top-left of the whole text: the world origin and insets are
    // removed and the scroll is added back.
    int32_t px = x - actor->worldBounds.x1 + v.hscroll - v.geometry->leftInset;
    int32_t py = y - actor->worldBounds.y1 + scrollOffset - v.geometry->topInset;
    if (px < 0 && py < 0) {
        return 0;
    }
    bool eight = v.encoding == QV_FONT_ENCODING_8BIT;
    // 8-bit counts are bytes and are recounted as characters; 16-bit counts already are
    // characters.
    auto charsIn = [&](const TextRun* r, int32_t units) {
        return eight ? qv_fontCharCount8(r->text, units) : units;
    };
    int32_t index = 0, top = 0;
    const TextLine* chosen = nullptr;
    const TextLine* last = nullptr;
    for (const TextLine* l = lines; l != nullptr && chosen == nullptr; l = l->next) {
        int32_t lead = leadingOf(l, v.absD);
        last = l;
        if (top + l->height + lead >= py) {
            chosen = l;
            break;
        }
        top += l->height + lead;
        for (const TextRun* r = l->firstRun; r != nullptr; r = r->next) {
            index += charsIn(r, r->count);
        }
        if (l->breaks > 0) {
            ++index;
        }
        // A point inside an empty line returns that line's index. That index is the line's
        // characters, plus one for the first break, plus one for each earlier empty line.
        for (int32_t k = 0; k < emptyAfter(l); ++k) {
            if (top + l->size + lead >= py) {
                return index;
            }
            top += l->size + lead;
            ++index;
        }
    }
    if (chosen == nullptr) {
        // Below the text, the result is the end index when there are no lines or the text ends in
        // a break. Otherwise the hit continues on the last line, and that line's characters are
        // taken back off the index.
        if (last == nullptr || last->breaks > 0) {
            return index;
        }
        // Below the last line: the last line is used.
        chosen = last;
        for (const TextRun* r = last->firstRun; r != nullptr; r = r->next) {
            index -= charsIn(r, r->count);
        }
    }
    EngineContext* context = qv_knlGetContext(pool->engine);
    int32_t runX = lineX(chosen, v);
    int32_t room = v.geometry->availWidth;
    for (const TextRun* r = chosen->firstRun; r != nullptr; r = r->next) {
        // limit is the width of the run left of the point. When the line starts beyond the
        // available width, the run's own width is added to it.
        int32_t limit = px - runX + (runX > room ? r->width : 0);
        int32_t fitted = 0;
        if (limit > 0 && r->count > 0) {
            int32_t id = 0;
            bool sixteen = !eight;
            if (qv_fontSelect(context, 0, r->size, qv_fontRunStyle(r->source), r->face,
                              r->face != nullptr ? qv_fontStrLen(r->face, sixteen ? 1 : 0) : 0, v.encoding, &id) < 0) {
                return index;
            }
            int32_t w = 0, h = 0;
            int32_t result = qv_fontMeasureText(context, id, r->text, r->count, v.encoding, limit, &fitted, &w, &h);
            qv_fontRelease(context, id);
            if (result < 1) {
                return index;
            }
            // Mode 0 takes one more unit when the point lies past the midpoint of the widths with
            // and without that unit. Example: widths 20 and 28 give a midpoint of 24, so a point
            // at 25 moves to the next position.
            if (mode == 0 && fitted < r->count) {
                int32_t upTo = qv_fontMeasureRunRange(context, r, 0, fitted, v.encoding, v.absD);
                int32_t withNext = qv_fontMeasureRunRange(context, r, 0, fitted + 1, v.encoding, v.absD);
                if (upTo >= 0 && withNext >= 0 && px - runX > (upTo + withNext) / 2) {
                    ++fitted;
                }
            }
        }
        if (mode == 1 && fitted >= r->count && px > runX + r->width && r->next == nullptr) {
            return -1;
        }
        index += charsIn(r, fitted);
        if (px <= runX + r->width) {
            if (run != nullptr) {
                *run = r;
            }
            return index;
        }
        index += charsIn(r, r->count) - charsIn(r, fitted);
        runX += r->width;
    }
    return index;
}

// Frees the lines, paragraphs, geometry and work buffer of a FieldLayout and clears those
// pointers; the FieldLayout itself is not freed.
void qv_fontFreeFieldLayout(EngineHandle* heap, void* layout)
{
    auto* f = static_cast<FieldLayout*>(layout);
    if (f == nullptr) {
        return;
    }
    qv_fontFreeLines(heap, f->lines);
    qv_fontFreeParagraphs(heap, f->paragraphs);
    qv_knlFree(heap, f->geometry);
    qv_knlFree(heap, f->workBuffer);
    f->lines = nullptr;
    f->paragraphs = nullptr;
    f->geometry = nullptr;
    f->workBuffer = nullptr;
}
