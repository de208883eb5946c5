// A device-font text field: its current text, its preparation (default format, geometry,
// paragraphs, lines and metrics) and the drawing of its visible runs through the host.
//
// Lines are numbered from 1; a line ended by b > 1 breaks is followed by b - 1 empty lines as
// tall as its font size. Character positions count every character and one per break; for
// 8-bit text they are byte positions, as the layout's run counts are.
#include "qv_fontField.h"

#include <cstring>

#include "qv_fontHtml.h"
#include "qv_knl_memory.h"
#include "qv_knlServices.h"
#include "qv_scriptEngine.h"
#include "qva_actorsPool.h"
#include "qva_cache.h"
#include "qva_parserText.h"
#include "vhashtable.h"
#include "vis_textframe.h"

// Reads a device-font field's text from its bound script variable, its script-set text or its
// definition, then prepares that text. Preparation converts plain 16-bit text to UCS-2, builds a
// default format, pads insets from the font size, builds paragraphs from HTML or plain text and
// lays out lines. It writes a FieldGeometry and stores maxscroll and maxhscroll back into the
// definition, whose scroll and hscroll the drawing reads later. Drawing walks the lines from the
// scroll line and converts any selection to the run counts' units. It then hands each visible run
// to the host in a record that holds a NUL-terminated copy of the run's text.
char* qv_scriptGetVariableText(ScriptEngineContext* engine, Actor* clip, const char* path);
ScriptEngineContext* qva_actorsPoolScript(ActorsPool* pool);

namespace {

constexpr uint8_t kSixteenBitVersion = 6;
// Character type at which the upward search for the binding timeline stops.
constexpr uint16_t kTypeSprite = 294;
constexpr int32_t kTwips = 20;
// Padding is the font size times kTwips over kPadDivisor, capped separately for each axis.
constexpr int32_t kPadDivisor = 6;
constexpr int32_t kMaxHorizontalPad = 40;   // twips
constexpr int32_t kMaxVerticalPad = 60;     // twips
// Extra pixels added to the horizontal scroll range of editable fields.
constexpr int32_t kEditableHScrollSlack = 20;
constexpr uint8_t kFullAlpha = 255;

int32_t absOf(int32_t v)
{
    return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v;
}

int16_t clamp16(int64_t v)
{
    return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

EditTextDefinition* editOf(uint8_t* definition)
{
    return reinterpret_cast<EditTextDefinition*>(definition);
}

bool sixteenBitField(ActorsPool* pool, const Actor* actor)
{
    return qva_cacheSlotVersion(pool->cache, actor->slot) >= kSixteenBitVersion;
}

// The variable name the field shows: its script override, else its definition's.
const char* variableOf(ActorsPool* pool, const Actor* field, const EditTextDefinition* d)
{
    if (field->variableNameHandle != 0) {
        const auto* n = static_cast<const char*>(qva_cacheHandleData(pool->cache, field->variableNameHandle));
        if (n != nullptr && n[0] != '\0') {
            return n;
        }
    }
    // The definition's name sits variableOffset bytes from the start of the record. Offset 0 and
    // an empty name both mean there is no variable.
    if (d->variableOffset == 0) {
        return nullptr;
    }
    const char* n = reinterpret_cast<const char*>(d) + d->variableOffset;
    return n[0] != '\0' ? n : nullptr;
}

// Adds the field to the binding list of the variable's slot in the nearest timeline, so that a
// later change of the variable refreshes the field. Nothing when the slot does not exist yet.
void bindField(ScriptEngineContext* engine, Actor* field, const char* name)
{
    Actor* timeline = field->parent;
    // The nearest ancestor of type kTypeSprite owns the variable; without one the engine's root
    // object is used.
    while (timeline != nullptr && timeline->characterType != kTypeSprite) {
        timeline = timeline->parent;
    }
    ScriptObject* object = timeline != nullptr ? timeline->scriptObject : engine->root;
    // A property table without buckets has no slots to bind to.
    if (object == nullptr || object->props.buckets == nullptr) {
        return;
    }
    PropertySlot* slot = vhashtable_Lookup(&object->props, name);
    if (slot == nullptr) {
        return;
    }
    // Out of memory the field is only not refreshed by later changes; its text is still read.
    qv_scriptBindFieldToSlot(engine, slot, field);
}

int32_t unitsOf(int32_t count, bool sixteen)
{
    return sixteen ? count * 2 : count;
}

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

int32_t emptyAfter(const TextLine* line)
{
    return line->breaks > 1 ? line->breaks - 1 : 0;
}

int32_t charsOf(const TextLine* line)
{
    int32_t n = 0;
    for (const TextRun* r = line->firstRun; r != nullptr; r = r->next) {
        n += r->count;
    }
    return n;
}

int32_t breaksOf(const TextLine* line)
{
    return line->breaks > 0 ? line->breaks : 0;
}

// A text run's face must not outlive the preparation: the default face belongs to the
// preparation's own format, so runs that took it fall back to the host's default face.
void dropDefaultFace(TextLine* lines, const void* defaultFace)
{
    for (TextLine* l = lines; l != nullptr; l = l->next) {
        for (TextRun* r = l->firstRun; r != nullptr; r = r->next) {
            if (r->face == defaultFace) {
                // The run's own format font takes the place of the default face, unless it is that
                // same face.
                r->face = (r->source != nullptr && r->source->format != nullptr) ? r->source->format->font : nullptr;
                if (r->face == defaultFace) {
                    r->face = nullptr;
                }
            }
        }
    }
}

// The first line drawn for a 1-based scroll line (empty break lines counted), the y where it
// starts, its number and the character position of its first character. Null when the scroll
// line lies past the text.
const TextLine* firstDrawn(const TextLine* lines, int32_t scroll, int32_t absD, int32_t* y, int32_t* number,
                           int32_t* index)
{
    int32_t n = 1;
    int32_t chars = 0;
    *y = 0;
    for (const TextLine* l = lines; l != nullptr; l = l->next) {
        // Scroll values of 1 or less stop at the first line, drawn from y 0.
        if (n >= scroll) {
            *number = n;
            *index = chars;
            return l;
        }
        int32_t extra = emptyAfter(l);
        // Each break counts one position, so chars reaches the first character of the next real
        // line.
        chars += charsOf(l) + breaksOf(l);
        if (scroll <= n + extra) {
            // Inside the empty lines: the next real line, lowered by the empty lines left.
            int32_t remaining = n + extra - scroll + 1;
            *y = remaining * (l->size + leadingOf(l, absD));
            *number = n + extra + 1;
            *index = chars;
            return l->next;
        }
        n += 1 + extra;
    }
    return nullptr;
}

}  // namespace

// A variable name comes first: the field is bound to it and the variable's text is fetched, with
// allocated set to 1. If the engine or that text is missing, the result is null and the other
// sources are not tried. Otherwise the script-set text in the cache is returned, or else the
// definition's own text when the HAS_TEXT flag is set; both leave allocated at 0.
char* qv_fontGetFieldText(ActorsPool* pool, Actor* field, const uint8_t* definition, int32_t* length,
                          uint8_t* allocated)
{
    if (length != nullptr) {
        *length = 0;
    }
    if (allocated != nullptr) {
        *allocated = 0;
    }
    if (pool == nullptr || field == nullptr || definition == nullptr) {
        return nullptr;
    }
    const auto* d = reinterpret_cast<const EditTextDefinition*>(definition);
    char* text = nullptr;
    if (const char* name = variableOf(pool, field, d)) {
        ScriptEngineContext* engine = qva_actorsPoolScript(pool);
        if (engine == nullptr) {
            return nullptr;
        }
        bindField(engine, field, name);
        text = qv_scriptGetVariableText(engine, field->parent, name);
        if (text == nullptr) {
            return nullptr;
        }
        if (allocated != nullptr) {
            *allocated = 1;
        }
    } else if (field->hasScriptText != 0 && field->scriptTextHandle != 0) {
        text = static_cast<char*>(qva_cacheHandleData(pool->cache, field->scriptTextHandle));
    } else if (d->textOffset != 0 && (d->flags & QV_EDIT_HAS_TEXT) != 0) {
        text = const_cast<char*>(reinterpret_cast<const char*>(definition) + d->textOffset);
    }
    if (text != nullptr && length != nullptr) {
        *length = static_cast<int32_t>(std::strlen(text));
    }
    return text;
}

// Builds a field's lines from text and writes its geometry. With paragraphs null, everything built
// is freed and null is returned, so the call only refreshes geometry and the definition's scroll
// limits. With layOut 0, paragraphs are built but no lines are laid out, and the metrics are left
// alone.
TextLine* qv_fontPrepareField(ActorsPool* pool, Actor* actor, uint8_t* definition, const char* text,
                              HtmlParagraph** paragraphs, FieldGeometry* geometry, int32_t layOut)
{
    if (paragraphs != nullptr) {
        *paragraphs = nullptr;
    }
    if (pool == nullptr || actor == nullptr || definition == nullptr || geometry == nullptr) {
        return nullptr;
    }
    EngineHandle* heap = pool->engine;
    EditTextDefinition* d = editOf(definition);
    const uint8_t version = qva_cacheSlotVersion(pool->cache, actor->slot);
    const bool sixteen = version >= kSixteenBitVersion;
    const bool html = (d->flags & QV_EDIT_HTML) != 0;
    // Null text is treated as empty. Lines and paragraphs then stay null, and the metrics are
    // zeroed.
    if (text == nullptr) {
        text = "";
    }
    const bool hasText = text[0] != '\0';

    // 1. Text form: UCS-2 for plain text of newer movies; HTML is converted run by run.
    uint16_t* wide = nullptr;
    if (hasText && sixteen && !html) {
        qv_strUtf8ToUcs2(heap, &wide, text);
        if (wide == nullptr) {
            return nullptr;
        }
    }

    // 2. The default format.
    TextFormatRec format;
    qv_fontInitFormat(&format);
    // The default format is built from the definition and the actor, and it is freed in step 7.
    qv_fontFormatFromEditText(pool, definition, actor, &format);

    // 3. Geometry and flags.
    const int32_t absA = absOf(actor->worldMatrix.a);
    const int32_t absD = absOf(actor->worldMatrix.d);
    const int32_t size = format.size == QV_FONT_UNSET ? 0 : format.size;
    // Example: size 12 gives a pad of 12 * 20 / 6 = 40, under both caps. The >> 16 reads the
    // matrix scale as 16.16 fixed point, so at scale 65536 with left margin 0 the left inset is 40
    // / 20 = 2 pixels.
    const int64_t pad = static_cast<int64_t>(size) * kTwips / kPadDivisor;
    const int64_t hPad = pad < kMaxHorizontalPad ? pad : kMaxHorizontalPad;
    const int64_t vPad = pad < kMaxVerticalPad ? pad : kMaxVerticalPad;
    FieldGeometry g{};
    g.leftInset = clamp16((((d->leftMargin + hPad) * absA) >> 16) / kTwips);
    g.rightInset = clamp16((((d->rightMargin + hPad) * absA) >> 16) / kTwips);
    g.topInset = clamp16(((vPad * absD) >> 16) / kTwips);
    g.bottomInset = g.topInset;
    g.fullWidth = clamp16(static_cast<int32_t>(actor->worldBounds.x2) - actor->worldBounds.x1 + 1);
    g.fullHeight = clamp16(static_cast<int32_t>(actor->worldBounds.y2) - actor->worldBounds.y1 + 1);
    int32_t availWidth = g.fullWidth - g.leftInset - g.rightInset;
    // Insets that leave no width are dropped, and the full width is used instead; the height below
    // is treated the same way.
    if (availWidth <= 0) {
        availWidth = g.fullWidth;
        g.leftInset = g.rightInset = 0;
    }
    int32_t availHeight = g.fullHeight - 2 * g.topInset;
    if (availHeight <= 0) {
        availHeight = g.fullHeight;
        g.topInset = g.bottomInset = 0;
    }
    g.availWidth = clamp16(availWidth);
    g.availHeight = clamp16(availHeight);
    // For HTML, the length counts the characters of the tag-stripped text. stripped tells whether
    // a new buffer was made and must be freed.
    if (html) {
        uint8_t stripped = 0;
        char* plain = qva_actorsPoolDrawingStripHtml(pool, definition, text, &stripped);
        g.textLength = basic_types_strCharCount(plain, sixteen ? 1 : 0);
        if (stripped != 0) {
            qv_knlFree(heap, plain);
        }
    } else {
        g.textLength = sixteen ? (wide != nullptr ? basic_types_ucs2Len(wide) : 0) : basic_types_strCharCount(text, 0);
    }
    TextFieldFlags flags{};
    flags.autoSize = d->autoSize;
    flags.condenseWhite = d->condenseWhite;
    flags.html = html ? 1 : 0;
    flags.multiline = (d->flags & QV_EDIT_MULTILINE) != 0 ? 1 : 0;
    flags.wordWrap = (d->flags & QV_EDIT_WORD_WRAP) != 0 ? 1 : 0;
    flags.password = (d->flags & QV_EDIT_PASSWORD) != 0 ? 1 : 0;
    flags.sixteenBit = sixteen ? 1 : 0;
    // Marks fields that have neither text-format object; drawing then ignores their left and right
    // margins.
    flags.noFormatObject = (actor->textFormatAux == nullptr && actor->textFormat == nullptr) ? 1 : 0;
    // Format ranges are passed only when the actor's range list has been set up.
    TypedList* ranges = actor->textRuns.sentinel != nullptr ? &actor->textRuns : nullptr;

    // 4. Paragraphs and lines.
    HtmlParagraph* built = nullptr;
    TextLine* lines = nullptr;
    int32_t laid = 0;
    if (hasText) {
        if (html) {
            // The first paragraph is allocated and zeroed here and filled by the parser; it is
            // freed again when parsing fails.
            auto* first = static_cast<HtmlParagraph*>(qv_knlMalloc(heap, sizeof(HtmlParagraph)));
            if (first != nullptr) {
                std::memset(first, 0, sizeof *first);
                if (qv_htmlTextParse(pool, heap, text, first, &flags, &format) != 0) {
                    built = first;
                    if (qv_fontApplyFormatRanges(pool, heap, version, &built, &flags, &format, ranges) == 0) {
                        built = nullptr;
                    }
                } else {
                    qv_knlFree(heap, first);
                }
            }
        } else {
            const void* source = sixteen ? static_cast<const void*>(wide) : static_cast<const void*>(text);
            int32_t count = sixteen ? basic_types_ucs2Len(wide) : static_cast<int32_t>(std::strlen(text));
            // flags.multiline is passed by address, so the layout below sees any value this call
            // stores there.
            if (qv_fontTextToParagraphs(pool, heap, source, count, &flags, &format, ranges, &built,
                                        &flags.multiline) == 0) {
                built = nullptr;
            }
        }
        if (built != nullptr && layOut != 0) {
            int32_t indent = format.indent == QV_FONT_UNSET ? 0 : format.indent;
            // Lines are laid out to availWidth with the default size, face and indent; a negative
            // result gives no lines.
            laid = qv_fontLayoutText(qv_knlGetContext(heap), heap, 0, size, format.font, built,
                                     sixteen ? QV_FONT_ENCODING_16BIT : QV_FONT_ENCODING_8BIT, availWidth,
                                     flags.multiline, flags.wordWrap, indent, flags.password, &lines,
                                     &actor->worldMatrix);
            if (laid < 0) {
                lines = nullptr;
            }
            // This must run before qv_fontFreeFormat in step 7 releases the default format.
            dropDefaultFace(lines, format.font);
        }
    }

    // 5, 6. Metrics.
    if (layOut != 0) {
        // When there is text but no lines were laid out, the geometry's text size stays 0 and the
        // definition's scroll limits keep their old values.
        if (hasText && laid > 0) {
            int32_t tw = 0, th = 0, ms = 1, mh = 0;
            qv_fontTextMetrics(lines, flags.autoSize, flags.wordWrap, availWidth, availHeight, absD, &tw, &th, &ms,
                               &mh);
            g.textWidth = clamp16(tw);
            g.textHeight = clamp16(th);
            d->maxscroll = ms;
            if ((d->flags & QV_EDIT_READ_ONLY) != 0) {
                d->maxhscroll = mh;
            } else {
                // Editable fields scroll by the overflow plus the slack. Example: text width 250
                // in 200 pixels gives 70; text narrower than the room by more than the slack gives
                // 0.
                int32_t editable = tw - availWidth + kEditableHScrollSlack;
                d->maxhscroll = editable > 0 ? editable : 0;
            }
        } else if (!hasText) {
            g.textWidth = 0;
            g.textHeight = 0;
            d->maxhscroll = 0;
            d->maxscroll = 1;
        }
    }

    // 7. The format's owned data and the converted text.
    qv_fontFreeFormat(heap, &format);
    qv_knlFree(heap, wide);
    *geometry = g;
    if (paragraphs != nullptr) {
        *paragraphs = built;
    } else {
        qv_fontFreeLines(heap, lines);
        qv_fontFreeParagraphs(heap, built);
        return nullptr;
    }
    return lines;
}

// Counts the character positions that fit within availHeight from the 1-based firstLine on,
// starting at yOffset; breaks and empty lines count too. Counting stops at the first line whose
// bottom passes availHeight. Example: yOffset 0, height 30 and lines of height 12 with leading 2
// fit at 0 and 14, but the line at 28 would end at 40 and stops the count.
int32_t qv_fontVisibleCharCount(const TextLine* lines, int32_t firstLine, int32_t yOffset, int32_t availHeight,
                                int32_t absD)
{
    int32_t count = 0;
    int32_t y = yOffset;
    int32_t number = 1;
    for (const TextLine* l = lines; l != nullptr; l = l->next) {
        const int32_t lead = leadingOf(l, absD);
        const int32_t extra = emptyAfter(l);
        if (number >= firstLine) {
            // The list's first line, when counted, is never cut off.
            if (l != lines && y + l->height > availHeight) {
                return count;
            }
            count += charsOf(l) + (l->breaks > 0 ? 1 : 0);
            y += l->height + lead;
        }
        // Empty lines before firstLine are skipped, so counting can start partway through a line's
        // empty lines.
        for (int32_t k = 1; k <= extra; ++k) {
            if (number + k >= firstLine) {
                if (y + l->size > availHeight) {
                    return count;
                }
                ++count;
                y += l->size + lead;
            }
        }
        number += 1 + extra;
    }
    return count;
}

// Draws each visible run through qvwa_fontDrawText and returns 1 on every path, including missing
// inputs. The record's visible count, text length and encoding are set once. Its position, colour,
// font, text and selection are rewritten for each run.
int32_t qv_fontDrawField(ActorsPool* pool, const EditTextDefinition* definition, Actor* actor, void* fieldLayout,
                         EditSelection* selection, int32_t colourTransformNeeded, TextDrawRecord* record)
{
    const auto* layout = static_cast<const FieldLayout*>(fieldLayout);
    if (pool == nullptr || definition == nullptr || actor == nullptr || layout == nullptr || record == nullptr ||
        layout->lines == nullptr || layout->geometry == nullptr) {
        return 1;
    }
    EngineContext* context = qv_knlGetContext(pool->engine);
    if (context == nullptr) {
        return 1;
    }
    const FieldGeometry* g = layout->geometry;
    const TextLine* lines = layout->lines;
    const bool sixteen = sixteenBitField(pool, actor);
    const int32_t encoding = sixteen ? QV_FONT_ENCODING_16BIT : QV_FONT_ENCODING_8BIT;
    const int32_t absA = absOf(actor->worldMatrix.a);
    const int32_t absD = absOf(actor->worldMatrix.d);
    const bool noFormatObject = actor->textFormatAux == nullptr && actor->textFormat == nullptr;

    // 1. Origin and scroll.
    const int32_t originX = actor->worldBounds.x1 + g->leftInset;
    const int32_t originY = actor->worldBounds.y1 + g->topInset;
    const int32_t scroll = definition->scroll > 0 ? definition->scroll : 1;
    const int32_t hscroll = definition->hscroll;

    // 2. The selection in the run counts' units; a backward selection is drawn the same.
    int32_t selStart = -1;
    int32_t selEnd = -1;
    if (selection != nullptr && selection->start >= 0 && selection->end >= 0) {
        selStart = selection->start < selection->end ? selection->start : selection->end;
        selEnd = selection->start < selection->end ? selection->end : selection->start;
        // For 8-bit text the selection's character positions become byte offsets to match the run
        // counts. total is the byte count and chars the character count, both including breaks.
        if (!sixteen) {
            int32_t total = 0;
            for (const TextLine* l = lines; l != nullptr; l = l->next) {
                total += charsOf(l) + breaksOf(l);
            }
            int32_t chars = 0;
            for (const TextLine* l = lines; l != nullptr; l = l->next) {
                for (const TextRun* r = l->firstRun; r != nullptr; r = r->next) {
                    chars += qv_fontCharCount8(r->text, r->count);
                }
                chars += breaksOf(l);
            }
            // Positions past the text stand at its end.
            int32_t a = selStart > chars ? total : qv_fontCharToByte(lines, selStart);
            int32_t b = selEnd > chars ? total : qv_fontCharToByte(lines, selEnd);
            selStart = a;
            selEnd = b;
        }
    }

    // 3, 4. The first drawn line and the visible count.
    int32_t y = 0, number = 1, index = 0;
    // y starts below any empty lines left from the scroll line, and index at the first drawn
    // character, so that the selection matches run by run.
    const TextLine* line = firstDrawn(lines, scroll, absD, &y, &number, &index);
    record->visibleCount = qv_fontVisibleCharCount(lines, number, y, g->availHeight, absD);
    record->textLength = g->textLength;
    record->encoding = encoding;

    // 5 - 7. The lines.
    for (; line != nullptr; line = line->next) {
        // Only the list's first line, when the scroll starts there, is drawn even if it is taller
        // than the field.
        if (line != lines && y + line->height > g->availHeight) {
            break;
        }
        const TextRun* first = line->firstRun;
        const int32_t lm = noFormatObject ? 0 : qv_fontScaleMargin(formatValue(first, &TextFormatRec::leftMargin), absA);
        const int32_t rm = noFormatObject ? 0 : qv_fontScaleMargin(formatValue(first, &TextFormatRec::rightMargin), absA);
        const int32_t bi = qv_fontScaleMargin(formatValue(first, &TextFormatRec::blockIndent), absA);
        const int32_t lead = leadingOf(line, absD);
        // Unlike lineX, the room here leaves out hscroll, which is only subtracted from x, and a
        // negative x is kept as it is.
        const int32_t room = g->availWidth - lm - rm - bi;
        int32_t x = line->indent + lm + bi - hscroll;
        if (room - line->width > 0) {
            if (line->align == QV_FONT_ALIGN_RIGHT) {
                x = room - line->width + x - 1;
            } else if (line->align == QV_FONT_ALIGN_CENTER) {
                x += (room - line->width) >> 1;
            }
        }
        for (const TextRun* r = first; r != nullptr; r = r->next) {
            // Empty runs are skipped without moving x or the index.
            if (r->count == 0) {
                continue;
            }
            const TextFormatRec* f = r->source != nullptr ? r->source->format : nullptr;
            const void* face = f != nullptr ? f->font : nullptr;
            const int32_t faceLength = face != nullptr ? f->fontNameLength : 0;
            int32_t fontId = 0;
            // A run whose font cannot be selected is not drawn, but x and the index still move
            // past it.
            if (qv_fontSelect(context, 0, r->size, qv_fontRunStyle(r->source), face, faceLength, encoding, &fontId) <
                0) {
                x += r->width;
                index += r->count;
                continue;
            }
            // An unset colour draws as 0. The colour is converted to RGB565 and, when asked,
            // passed through the world colour transform at full alpha.
            uint16_t colour = qv_fontRgbTo565(f != nullptr && f->color != static_cast<uint32_t>(QV_FONT_UNSET)
                                                  ? f->color
                                                  : 0);
            if (colourTransformNeeded != 0) {
                colour = basic_types_blendCxformAlpha565(colour, colour, &actor->worldCxform, kFullAlpha);
            }
            const int32_t bytes = unitsOf(r->count, sixteen);
            const int32_t unit = sixteen ? 2 : 1;
            // The host gets a copy ended by one zero unit, which is two bytes for 16-bit text. If
            // the allocation fails, the run is not drawn.
            auto* copy = static_cast<uint8_t*>(qv_knlMalloc(pool->engine, static_cast<uint32_t>(bytes + unit)));
            if (copy != nullptr) {
                std::memcpy(copy, r->text, static_cast<size_t>(bytes));
                std::memset(copy + bytes, 0, static_cast<size_t>(unit));
                record->x = originX + x;
                record->y = originY + y;
                record->color = colour;
                record->fontId = fontId;
                record->text = copy;
                record->count = r->count;
                const int32_t runStart = index;
                const int32_t runEnd = index + r->count;
                // The selection is made relative to the run and clipped to it. Example: a run from
                // 10 to 20 with selection 15 to 30 gets 5 to 10. No selection, an empty one or one
                // outside the run gives -1 and -1.
                if (selStart < 0 || selStart == selEnd || selEnd <= runStart || selStart >= runEnd) {
                    record->selectionStart = -1;
                    record->selectionEnd = -1;
                } else {
                    record->selectionStart = selStart > runStart ? selStart - runStart : 0;
                    record->selectionEnd = (selEnd < runEnd ? selEnd : runEnd) - runStart;
                }
                qvwa_fontDrawText(context->hostContext, record);
                // The record stops pointing at the copy before the copy is freed.
                record->text = nullptr;
                qv_knlFree(pool->engine, copy);
            }
            qv_fontRelease(context, fontId);
            x += r->width;
            index += r->count;
        }
        y += line->height + lead;
        // Breaks add positions and empty lines add height, so index and y stay in step for the
        // next line.
        index += breaksOf(line);
        y += emptyAfter(line) * (line->size + lead);
    }
    return 1;
}
