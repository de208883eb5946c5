// Text layout: styled paragraphs become lines of measured runs for a field of a given width,
// scaled by the field's world matrix, with word wrap at blanks; and the text metrics of the
// lines (text width and height, maxscroll, maxhscroll).
//
// Every piece of text is measured with the host's device fonts through the extent cache.
// Offsets and counts are in characters (bytes for 8-bit text).
#include <cstring>

#include "qv_font.h"
#include "qv_knl_memory.h"
#include "qv_knlServices.h"
#include "qva_actorsPool.h"

namespace {

// Pixels to twips: sizes and margins are scaled in twips and then divided back by 20, so the
// rounding in qv_fontScaleSize works on twentieths of a pixel.
constexpr int32_t kTwips = 20;
constexpr int64_t kRoundHalf = 0xA0000;   // half a pixel, in twips at 16.16
constexpr uint16_t kBlank = 0x20;
constexpr uint16_t kCr = 13;
constexpr uint16_t kLf = 10;
constexpr uint8_t kStar = '*';
constexpr uint8_t kDoubleByteLead = 0x80;
constexpr int32_t kDefaultExtentSize = 12;
// 1.0 in 16.16, the scale qv_fontMeasureFormattedText passes to the metrics for an unscaled field.
constexpr int32_t kOne = 0x10000;

// Clamps a 64-bit intermediate to the int32 range, so products of sizes and matrix terms never
// wrap.
int32_t saturate(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// Fits a value to the 16-bit fields of TextLine and TextRun: negatives become 0 and anything above
// 65535 becomes 65535.
uint16_t clampU16(int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); }

// Absolute value that maps INT32_MIN to INT32_MAX instead of overflowing.
int32_t absOf(int32_t v) { return saturate(v < 0 ? -static_cast<int64_t>(v) : v); }

// The i-th character: a byte for 8-bit text, else a 16-bit unit read with memcpy so the text needs
// no 2-byte alignment; the unit is read in the machine's byte order.
uint16_t unitAt(const void* text, int32_t i, bool sixteen)
{
    const auto* b = static_cast<const uint8_t*>(text);
    if (!sixteen) {
        return b[i];
    }
    uint16_t u = 0;
    std::memcpy(&u, b + 2 * i, 2);
    return u;
}

// A format value of a run, unset (or no format) counting as 0.
int32_t formatValue(const HtmlRun* run, int32_t TextFormatRec::*field)
{
    if (run == nullptr || run->format == nullptr) {
        return 0;
    }
    // The member pointer picks which int32 field is read, so one helper serves indent, the
    // margins, blockIndent and leading.
    int32_t v = run->format->*field;
    return v == QV_FONT_UNSET ? 0 : v;
}

// Result of measureRun: fitted is how many of the counted characters fit the limit, width and
// height the measured extent, and size the scaled font size used, which the laid-out run keeps for
// later remeasuring.
struct Measured {
    int32_t fitted;
    int32_t width;
    int32_t height;
    int32_t size;
};

// Selects the run's font, measures count characters from offset, releases the font.
bool measureRun(const TextLayoutParams* p, const HtmlRun* run, int32_t offset, int32_t count, int32_t limit,
                Measured* m)
{
    bool sixteen = p->encoding == QV_FONT_ENCODING_16BIT;
    int32_t absD = absOf(p->world.d);
    // The run's size is scaled by the absolute vertical scale of the world matrix. A result of 0
    // (unset, or scaled down to nothing) falls back to the field's default size, which is not
    // scaled.
    int32_t size = qv_fontScaleSize(run->size, absD);
    if (size == 0) {
        size = p->defaultSize;
    }
    // A run without its own face uses the field's default face; the face length is counted in
    // characters of the field's encoding.
    const void* face = run->face != nullptr ? run->face : p->defaultFace;
    int32_t faceLength = face != nullptr ? qv_fontStrLen(face, sixteen ? 1 : 0) : 0;
    int32_t id = 0;
    // Each measurement selects a font and releases it straight after. A failed select, or a
    // measure result below 1, makes the caller's whole line fail.
    if (qv_fontSelect(p->context, 0, size, qv_fontRunStyle(run), face, faceLength, p->encoding, &id) < 0) {
        return false;
    }
    // offset counts characters, so 16-bit text steps two bytes per character.
    const auto* text = static_cast<const uint8_t*>(run->text) + offset * (sixteen ? 2 : 1);
    int32_t result = qv_fontMeasureText(p->context, id, text, count, p->encoding, limit, &m->fitted, &m->width,
                                        &m->height);
    qv_fontRelease(p->context, id);
    m->size = size;
    return result >= 1;
}

// Where a line that would end after the first f of its n characters breaks instead.
int32_t wordBoundary(const void* text, int32_t n, int32_t f, bool sixteen)
{
    // Example: in "ab cd" with n 5 and f 4, neither side of the cut is blank, so the scan back
    // finds the blank at 2 and returns 3: this line keeps "ab " and the next starts at "cd". With
    // f 2 the blank after the cut is taken onto this line (3); with no blank at all the cut stays
    // at f, inside the word.
    int32_t trailing = 0;
    while (trailing < f && unitAt(text, f - 1 - trailing, sixteen) == kBlank) {
        ++trailing;
    }
    int32_t leading = 0;
    while (f + leading < n && unitAt(text, f + leading, sixteen) == kBlank) {
        ++leading;
    }
    if (trailing > 0 || leading > 0) {
        return f + leading;  // the blanks stay on this line
    }
    // The result is 0 only when f is 0 and the first character is not blank; the caller then
    // forces one character onto an empty line.
    for (int32_t pos = f - 1; pos >= 0; --pos) {
        if (unitAt(text, pos, sixteen) == kBlank) {
            return pos + 1;
        }
    }
    return f;
}

// Collects one line while runs are added: the tallest measured height and largest size (from
// noteMeasure), the sum of run widths and the fixed margins. finishLine turns these into the
// line's fields.
struct LineBuild {
    TextLine* line;
    int32_t maxHeight;
    int32_t maxSize;
    int32_t runWidths;
    int32_t margins;   // block indent + left margin + indent + right margin
};

bool addRun(const TextLayoutParams* p, LineBuild* b, HtmlRun* source, int32_t offset, int32_t count,
            const Measured& m)
{
    // Each TextRun points into the source run's text at the offset instead of copying it, so the
    // source paragraphs must outlive the lines; qv_fontFreeLines frees only the run records.
    auto* r = static_cast<TextRun*>(qv_knlMalloc(p->heap, sizeof(TextRun)));
    if (r == nullptr) {
        return false;
    }
    bool sixteen = p->encoding == QV_FONT_ENCODING_16BIT;
    std::memset(r, 0, sizeof *r);
    r->source = source;
    r->face = source->face != nullptr ? source->face : p->defaultFace;
    r->text = static_cast<const uint8_t*>(source->text) + offset * (sixteen ? 2 : 1);
    r->count = clampU16(count);
    r->width = clampU16(m.width);
    r->height = clampU16(m.height);
    r->size = clampU16(m.size);
    // Appends to the line's run list, keeping lastRun so each append is one step.
    if (b->line->lastRun != nullptr) {
        b->line->lastRun->next = r;
    } else {
        b->line->firstRun = r;
    }
    b->line->lastRun = r;
    b->runWidths += m.width;
    return true;
}

// Kept apart from addRun, so a measurement also counts toward the line's height and size when its
// run is not placed whole, for instance the first measure of a run later cut at a word.
void noteMeasure(LineBuild* b, const Measured& m)
{
    if (m.height > b->maxHeight) b->maxHeight = m.height;
    if (m.size > b->maxSize) b->maxSize = m.size;
}

void finishLine(LineBuild* b, int32_t breaks)
{
    b->line->breaks = static_cast<int16_t>(breaks);
    // A line with no measured height, for example one whose runs all measured height 0, takes its
    // largest size as its height.
    b->line->height = clampU16(b->maxHeight != 0 ? b->maxHeight : b->maxSize);
    b->line->size = clampU16(b->maxSize);
    // The width includes the block indent, both margins and the first-line indent;
    // qv_fontTextMetrics compares it with the available width.
    b->line->width = clampU16(b->margins + b->runWidths);
}

int32_t runLength(const TextLayoutParams* p, HtmlRun* run)
{
    if (run->text == nullptr) {
        return 0;
    }
    bool sixteen = p->encoding == QV_FONT_ENCODING_16BIT;
    int32_t n = qv_fontStrLen(run->text, sixteen ? 1 : 0);
    // In a password field the run's own text is masked in place and then counted again, because
    // 8-bit masking turns a double-byte pair into one star and so can shorten it. Masking it again
    // later leaves the stars as they are.
    if (p->password != 0 && n > 0) {
        int32_t count = 0;
        qv_fontMaskPassword(run->text, n, p->encoding, &count);
        n = qv_fontStrLen(run->text, sixteen ? 1 : 0);
    }
    return n;
}

// The start of the text after the run: its next run, else the next paragraph's first.
void stepPastRun(HtmlParagraph** paragraph, HtmlRun** run)
{
    // Empty paragraphs are not skipped, so the run returned may be null while the paragraph is
    // not.
    if ((*run)->next != nullptr) {
        *run = (*run)->next;
        return;
    }
    *paragraph = (*paragraph)->next;
    *run = *paragraph != nullptr ? (*paragraph)->runs : nullptr;
}

}  // namespace

// Rounds half up. Example: size 11 at a scale of 1.5 (0x18000) gives 11 × 98304 × 20 + 0xA0000 =
// 22282240, which is 340 twips after the shift and 17 after dividing by 20.
int32_t qv_fontScaleSize(int32_t size, int32_t absD)
{
    int64_t v = (static_cast<int64_t>(size) * absD * kTwips + kRoundHalf) >> 16;
    return saturate(v / kTwips);
}

// Truncates instead of rounding. Example: 5 at a scale of 1.5 gives 150 twips and 7, where
// qv_fontScaleSize would give 8.
int32_t qv_fontScaleMargin(int32_t value, int32_t absD)
{
    int64_t v = (static_cast<int64_t>(value) * absD * kTwips) >> 16;
    return saturate(v / kTwips);
}

uint32_t qv_fontRunStyle(const HtmlRun* run)
{
    uint32_t style = 0;
    if (run == nullptr) {
        return style;
    }
    // Only a byte of exactly 1 sets a style; other non-zero values count as off.
    if (run->bold == 1) style |= QV_FONT_STYLE_BOLD;
    if (run->italic == 1) style |= QV_FONT_STYLE_ITALIC;
    if (run->underline == 1) style |= QV_FONT_STYLE_UNDERLINE;
    return style;
}

int32_t qv_fontStrLen(const void* text, uint8_t sixteenBit)
{
    if (text == nullptr) {
        return 0;
    }
    int32_t n = 0;
    // Counts characters up to the first zero unit; null text has length 0.
    while (unitAt(text, n, sixteenBit != 0) != 0 && n < INT32_MAX) {
        ++n;
    }
    return n;
}

void qv_fontMaskPassword(void* text, int32_t length, int32_t encoding, int32_t* count)
{
    int32_t chars = 0;
    if (text != nullptr && length > 0) {
        // 16-bit text keeps its length: every unit but CR and LF becomes '*', and a zero unit is
        // written after the length, so the buffer needs room for length + 1 units.
        if (encoding == QV_FONT_ENCODING_16BIT) {
            auto* b = static_cast<uint8_t*>(text);
            for (int32_t i = 0; i < length; ++i) {
                uint16_t u = unitAt(text, i, true);
                if (u != kCr && u != kLf) {
                    u = kStar;
                    std::memcpy(b + 2 * i, &u, 2);
                }
            }
            b[2 * length] = 0;
            b[2 * length + 1] = 0;
            chars = length;
        } else {
            auto* b = static_cast<uint8_t*>(text);
            int32_t w = 0;
            // 8-bit text is compacted in place: a byte of 0x80 or more that has a byte after it
            // inside the length is a double-byte pair and becomes one star. Example: "A", one
            // pair, then CR gives "**" and CR, with a count of 3.
            for (int32_t r = 0; r < length;) {
                uint8_t c = b[r];
                if (c == kCr || c == kLf) {
                    b[w++] = c;
                    ++r;
                } else {
                    b[w++] = kStar;
                    r += (c >= kDoubleByteLead && r + 1 < length) ? 2 : 1;
                }
            }
            b[w] = 0;
            chars = w;
        }
    }
    if (count != nullptr) {
        *count = chars;
    }
}

// The second argument is not used. Ascent and descent come from the host for the heap's engine
// context and stay 0 when there is no context.
void qv_fontGetMetrics(EngineHandle* heap, int32_t, int32_t* ascent, int32_t* descent)
{
    int32_t a = 0, d = 0;
    EngineContext* context = qv_knlGetContext(heap);
    if (context != nullptr) {
        qvwa_fontGetMetrics(context->hostContext, &a, &d);
    }
    if (ascent != nullptr) *ascent = a;
    if (descent != nullptr) *descent = d;
}

// Width of characters [begin, end) of a laid-out run, measured with the size and face stored at
// layout. Returns 0 for an empty or out-of-range span, or -1 when the font cannot be selected or
// measured; the last argument is not used.
int32_t qv_fontMeasureRunRange(EngineContext* context, const TextRun* run, int32_t begin, int32_t end,
                               int32_t encoding, int32_t)
{
    if (run == nullptr || begin < 0 || end > run->count || end <= begin) {
        return 0;
    }
    bool sixteen = encoding == QV_FONT_ENCODING_16BIT;
    int32_t id = 0;
    const void* face = run->face;
    if (qv_fontSelect(context, 0, run->size, qv_fontRunStyle(run->source), face,
                      face != nullptr ? qv_fontStrLen(face, sixteen ? 1 : 0) : 0, encoding, &id) < 0) {
        return -1;
    }
    int32_t fitted = 0, width = 0, height = 0;
    const auto* text = static_cast<const uint8_t*>(run->text) + begin * (sixteen ? 2 : 1);
    int32_t result =
        qv_fontMeasureText(context, id, text, end - begin, encoding, QV_FONT_NO_LIMIT, &fitted, &width, &height);
    qv_fontRelease(context, id);
    return result >= 1 ? width : -1;
}

// Builds one line that starts at character offset of *run in *paragraph. On return, *paragraph,
// *run and *newOffset give where the next line starts; newOffset is non-zero only when a run was
// cut inside, and a null paragraph and run mean the text is used up. Returns 1, with *line null
// when nothing was left, or -1 on an allocation or font failure, with nothing left allocated.
int32_t qv_fontLayoutLine(const TextLayoutParams* p, HtmlParagraph** paragraph, HtmlRun** run, int32_t offset,
                          int32_t* newOffset, TextLine** line)
{
    *line = nullptr;
    *newOffset = 0;
    if (*run == nullptr || *paragraph == nullptr) {
        *paragraph = nullptr;
        *run = nullptr;
        return 1;
    }
    // Wrapping into a field with no width lays out nothing.
    if (p->wordWrap != 0 && p->width <= 0) {
        *paragraph = nullptr;
        *run = nullptr;
        return 1;
    }
    HtmlParagraph* P = *paragraph;
    HtmlRun* R = *run;
    int32_t absD = absOf(p->world.d);
    int32_t indent = p->defaultIndent;
    // In a multi-line field only a paragraph's first line, starting at its first run at offset 0,
    // gets the paragraph indent, taken from that run's format (unset counts as 0); the paragraph's
    // later lines get none. A single-line field always uses the default indent.
    if (p->multiline != 0) {
        if (R == P->runs && offset == 0) {
            indent = R->format != nullptr ? formatValue(R, &TextFormatRec::indent) : p->defaultIndent;
        } else {
            indent = 0;
        }
    }
    // A negative indent counts as 0. The margins come from the run the line starts in and are
    // scaled like the indent.
    indent = indent < 0 ? 0 : qv_fontScaleMargin(indent, absD);
    int32_t leftMargin = qv_fontScaleMargin(formatValue(R, &TextFormatRec::leftMargin), absD);
    int32_t rightMargin = qv_fontScaleMargin(formatValue(R, &TextFormatRec::rightMargin), absD);
    int32_t blockIndent = qv_fontScaleMargin(formatValue(R, &TextFormatRec::blockIndent), absD);

    auto* made = static_cast<TextLine*>(qv_knlMalloc(p->heap, sizeof(TextLine)));
    if (made == nullptr) {
        return -1;
    }
    std::memset(made, 0, sizeof *made);
    made->align = static_cast<int16_t>(P->align);
    made->indent = clampU16(indent);
    LineBuild b{made, 0, 0, 0, blockIndent + leftMargin + indent + rightMargin};
    // Frees the partial line and its run records; the source paragraphs are not touched.
    auto fail = [&]() {
        qv_fontFreeLines(p->heap, made);
        return -1;
    };

    if (p->wordWrap == 0) {
        // Runs placed whole: the paragraph (multi-line) or all the text (single line).
        HtmlParagraph* lastParagraph = P;
        while (R != nullptr) {
            // Only the first run starts at offset; every later run is placed from its start.
            int32_t n = runLength(p, R) - offset;
            Measured m{};
            if (n < 0) n = 0;
            if (!measureRun(p, R, offset, n, QV_FONT_NO_LIMIT, &m)) {
                return fail();
            }
            noteMeasure(&b, m);
            if (!addRun(p, &b, R, offset, n, m)) {
                return fail();
            }
            offset = 0;
            lastParagraph = P;
            if (R->next != nullptr) {
                R = R->next;
            } else if (p->multiline != 0) {
                break;
            } else {
                P = P->next;
                while (P != nullptr && P->runs == nullptr) {
                    P = P->next;
                }
                R = P != nullptr ? P->runs : nullptr;
            }
        }
        // lastParagraph is the paragraph of the last placed run, and the line takes its breaks.
        if (p->multiline != 0) {
            *paragraph = P->next;
            *run = P->next != nullptr ? P->next->runs : nullptr;
        } else {
            *paragraph = nullptr;
            *run = nullptr;
        }
        finishLine(&b, lastParagraph->breaks);
        *line = made;
        return 1;
    }

    // Wrapped path: room is the width inside the side margins, and each run is measured against
    // what is left of it after the indent, the block indent and the width already used.
    int32_t room = p->width - leftMargin - rightMargin;
    int32_t used = 0;
    bool sixteen = p->encoding == QV_FONT_ENCODING_16BIT;
    for (;;) {
        int32_t n = runLength(p, R) - offset;
        if (n < 0) n = 0;
        int32_t remaining = room - indent - blockIndent - used;
        // When nothing is left, the run is measured without a limit and placed whole, and the line
        // ends after it.
        int32_t limit = remaining < 0 ? QV_FONT_NO_LIMIT : remaining;
        Measured m{};
        if (!measureRun(p, R, offset, n, limit, &m)) {
            return fail();
        }
        noteMeasure(&b, m);
        if (m.fitted == 0 && remaining == room) {
            // Not even one character fits an empty line: the run is not shown.
            finishLine(&b, P->breaks);
            // The line is returned empty and the text goes on after the run, in the next paragraph
            // when the run was its last.
            stepPastRun(&P, &R);
            *paragraph = P;
            *run = R;
            *line = made;
            return 1;
        }
        if (m.fitted < n) {
            const void* text = static_cast<const uint8_t*>(R->text) + offset * (sixteen ? 2 : 1);
            // Example: with "hello world" fitting only as far as "hello wo" (fitted 8), the
            // boundary is 6. The line gets "hello " and the next line resumes at offset 6 with
            // "world".
            int32_t piece = wordBoundary(text, n, m.fitted, sixteen);
            // A line that would otherwise take nothing takes one character, so the text moves on.
            if (piece == 0 && made->firstRun == nullptr) {
                piece = 1;
            }
            // The piece is measured again so the placed run gets its own width; this limit leaves
            // out the indent.
            if (!measureRun(p, R, offset, piece, room - blockIndent - used, &m)) {
                return fail();
            }
            noteMeasure(&b, m);
            // When the blanks after the cut reach the run's end, the piece is the whole run, which
            // is placed below as if it fit.
            if (piece < n) {
                if (piece > 0 && !addRun(p, &b, R, offset, piece, m)) {
                    return fail();
                }
                // A line cut inside a run has no breaks; the next line resumes in the same run at
                // offset + piece.
                finishLine(&b, 0);
                *paragraph = P;
                *run = R;
                *newOffset = offset + piece;
                *line = made;
                return 1;
            }
        }
        if (!addRun(p, &b, R, offset, n, m)) {
            return fail();
        }
        // used is capped at room, so remaining never drops below -(indent + blockIndent).
        used += m.width;
        if (used > room) {
            used = room;
        }
        offset = 0;
        // The line is full and ends after this run. It takes the paragraph's breaks only when this
        // run was the paragraph's last.
        if (remaining <= 0) {
            HtmlParagraph* before = P;
            stepPastRun(&P, &R);
            finishLine(&b, P != before ? before->breaks : 0);
            *paragraph = P;
            *run = R;
            *line = made;
            return 1;
        }
        if (R->next != nullptr) {
            R = R->next;
            continue;
        }
        // At a paragraph's end the line ends in a multi-line field, at the last paragraph, or
        // before a paragraph without runs. Otherwise a single-line field carries on into the next
        // paragraph on the same line.
        if (p->multiline != 0 || P->next == nullptr || P->next->runs == nullptr) {
            finishLine(&b, P->breaks);
            *paragraph = P->next;
            *run = P->next != nullptr ? P->next->runs : nullptr;
            *line = made;
            return 1;
        }
        P = P->next;
        R = P->runs;
    }
}

// Lays out all paragraphs into a list of lines. The third argument is not used, and a null world
// matrix means identity. Returns 1 with *lines set to the list (null when there are no
// paragraphs), or -1 with *lines null and every line made so far freed.
int32_t qv_fontLayoutText(EngineContext* context, EngineHandle* heap, int32_t, int32_t defaultSize,
                          const void* defaultFace, HtmlParagraph* paragraphs, int32_t encoding, int32_t width,
                          uint8_t multiline, uint8_t wordWrap, int32_t defaultIndent, uint8_t password,
                          TextLine** lines, const Matrix16* world)
{
    if (lines == nullptr) {
        return -1;
    }
    *lines = nullptr;
    TextLayoutParams p{};
    p.context = context;
    p.heap = heap;
    p.defaultSize = defaultSize;
    p.defaultFace = defaultFace;
    p.encoding = encoding;
    p.width = width;
    p.multiline = multiline;
    p.wordWrap = wordWrap;
    p.password = password;
    p.defaultIndent = defaultIndent;
    if (world != nullptr) {
        p.world = *world;
    } else {
        basic_types_matrixIdentity(&p.world);
    }
    HtmlParagraph* paragraph = paragraphs;
    HtmlRun* run = paragraph != nullptr ? paragraph->runs : nullptr;
    int32_t offset = 0;
    TextLine* head = nullptr;
    TextLine* tail = nullptr;
    // Each line starts at the paragraph, run and offset where the previous one stopped.
    while (paragraph != nullptr || run != nullptr) {
        TextLine* line = nullptr;
        int32_t next = 0;
        if (qv_fontLayoutLine(&p, &paragraph, &run, offset, &next, &line) < 0) {
            qv_fontFreeLines(heap, head);
            return -1;
        }
        // A null line means qv_fontLayoutLine found nothing left to lay out.
        if (line == nullptr) {
            break;
        }
        if (tail != nullptr) {
            tail->next = line;
        } else {
            head = line;
        }
        tail = line;
        offset = next;
    }
    *lines = head;
    return 1;
}

void qv_fontFreeLines(EngineHandle* heap, TextLine* lines)
{
    while (lines != nullptr) {
        TextLine* next = lines->next;
        TextRun* r = lines->firstRun;
        while (r != nullptr) {
            TextRun* rn = r->next;
            qv_knlFree(heap, r);
            r = rn;
        }
        qv_knlFree(heap, lines);
        lines = next;
    }
}

// The third argument is not used. textWidth is the widest line. textHeight is the sum of line
// heights, plus each line's leading (taken from its first run's format and scaled), plus the empty
// lines that extra breaks make.
void qv_fontTextMetrics(const TextLine* lines, uint8_t autoSize, uint8_t, int32_t availWidth, int32_t availHeight,
                        int32_t absD, int32_t* textWidth, int32_t* textHeight, int32_t* maxScroll,
                        int32_t* maxHScroll)
{
    int64_t width = 0, height = 0;
    for (const TextLine* l = lines; l != nullptr; l = l->next) {
        int32_t lead = l->firstRun != nullptr ? qv_fontScaleMargin(formatValue(l->firstRun->source, &TextFormatRec::leading), absD) : 0;
        if (l->width > width) width = l->width;
        height += l->height + lead;
        // Extra breaks make empty lines of the line's size. A line followed by another has breaks
        // - 1 of them, since one break only ends it; the last line counts all its breaks. Example:
        // 3 breaks in the middle add 2 empty lines, and 1 break at the end adds 1.
        int32_t empty = l->breaks > 0 ? (l->next != nullptr ? l->breaks - 1 : l->breaks) : 0;
        height += static_cast<int64_t>(empty) * (l->size + lead);
    }
    // maxScroll is 1 when all the text fits the available height.
    int32_t scrolls = 1;
    if (height > availHeight) {
        // Lines (the empty break lines too) leave the top one by one until the rest fits.
        int64_t removed = 0;
        scrolls = 2;
        bool found = false;
        for (const TextLine* l = lines; l != nullptr && !found; l = l->next) {
            int32_t lead = l->firstRun != nullptr ? qv_fontScaleMargin(formatValue(l->firstRun->source, &TextFormatRec::leading), absD) : 0;
            int32_t empty = l->breaks > 0 ? (l->next != nullptr ? l->breaks - 1 : l->breaks) : 0;
            for (int32_t k = 0; k <= empty; ++k) {
                int32_t h = k == 0 ? l->height : l->size;
                // Example: three lines of height 20 with no leading and 50 available give a height
                // of 60. Removing the first leaves 40 < 50, so maxScroll is 2. With 40 available,
                // the 40 left is not below it, so a second line goes and maxScroll is 3.
                if (height - (removed + h) < availHeight) {
                    found = true;
                    break;
                }
                removed += h + lead;
                ++scrolls;
            }
        }
    }
    int64_t hscroll = width - availWidth;
    if (textWidth != nullptr) *textWidth = saturate(width);
    if (textHeight != nullptr) *textHeight = saturate(height);
    if (maxScroll != nullptr) *maxScroll = scrolls;
    // No horizontal scroll for auto-sized fields or text narrower than the field.
    if (maxHScroll != nullptr) *maxHScroll = (hscroll < 0 || autoSize != 0) ? 0 : saturate(hscroll);
}

// Measures plain text as an unscaled field: builds paragraphs without ranges, lays them out with
// the identity matrix and no password masking, and reports the text width and height. Returns 1,
// or -1 for a missing argument or a failed step. The outputs are 0 when layout fails and are left
// untouched when the paragraphs cannot be built.
int32_t qv_fontMeasureFormattedText(ActorsPool* context, const void* text, int32_t length, TextFormatRec* format,
                                    const TextFieldFlags* flags, int32_t width, int32_t height, int32_t* outWidth,
                                    int32_t* outHeight)
{
    if (context == nullptr || format == nullptr || flags == nullptr) {
        return -1;
    }
    EngineHandle* heap = context->engine;
    // An unset size in the caller's format is replaced with 12 in place, so the caller's record
    // keeps it.
    if (format->size == QV_FONT_UNSET) {
        format->size = kDefaultExtentSize;
    }
    HtmlParagraph* paragraphs = nullptr;
    uint8_t multiline = flags->multiline;
    if (qv_fontTextToParagraphs(context, heap, text, length, flags, format, nullptr, &paragraphs, &multiline) == 0) {
        return -1;
    }
    // The first run's indent serves as the default indent.
    int32_t indent = paragraphs->runs != nullptr ? formatValue(paragraphs->runs, &TextFormatRec::indent) : 0;
    Matrix16 identity;
    basic_types_matrixIdentity(&identity);
    TextLine* lines = nullptr;
    int32_t encoding = flags->sixteenBit != 0 ? QV_FONT_ENCODING_16BIT : QV_FONT_ENCODING_8BIT;
    int32_t result = qv_fontLayoutText(qv_knlGetContext(heap), heap, 0, format->size, format->font, paragraphs,
                                       encoding, width, flags->multiline, flags->wordWrap, indent, 0, &lines,
                                       &identity);
    int32_t tw = 0, th = 0, ms = 0, mh = 0;
    if (result >= 0) {
        // With a scale of one, the leading in the metrics is not scaled.
        qv_fontTextMetrics(lines, flags->autoSize, flags->wordWrap, width, height, kOne, &tw, &th, &ms, &mh);
    }
    qv_fontFreeLines(heap, lines);
    qv_fontFreeParagraphs(heap, paragraphs);
    if (outWidth != nullptr) *outWidth = tw;
    if (outHeight != nullptr) *outHeight = th;
    return result >= 0 ? 1 : -1;
}
