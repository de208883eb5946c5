// Styled paragraphs and runs: plain text cut into paragraphs at line breaks and into runs at
// the boundaries of the field's format ranges; ranges and the field's default format applied
// to paragraphs the HTML reader built.
#include <cstring>

#include "qv_font.h"
#include "qv_knl_memory.h"

namespace {

constexpr uint16_t kCr = 13;
constexpr uint16_t kLf = 10;
// From this version on, qv_fontApplyFormatRanges copies the field's alignCode into run formats and
// paragraph alignment even when no format object is used.
constexpr uint8_t kAlignCodeVersion = 8;

// Same reading rule as the layout's helper: bytes for 8-bit text, unaligned native 16-bit units
// otherwise.
uint16_t unitAt(const uint8_t* text, int32_t i, bool sixteen)
{
    if (!sixteen) {
        return text[i];
    }
    uint16_t u = 0;
    std::memcpy(&u, text + 2 * i, 2);
    return u;
}

// A zeroed paragraph with the given alignment, or null when out of memory.
HtmlParagraph* newParagraph(EngineHandle* heap, int32_t align)
{
    auto* p = static_cast<HtmlParagraph*>(qv_knlMalloc(heap, sizeof(HtmlParagraph)));
    if (p != nullptr) {
        std::memset(p, 0, sizeof *p);
        p->align = static_cast<uint16_t>(align);
    }
    return p;
}

// Walks to the end of the list on each append, so building a paragraph of k runs takes on the
// order of k squared steps.
void appendRun(HtmlParagraph* paragraph, HtmlRun* run)
{
    HtmlRun** link = &paragraph->runs;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = run;
}

// Copies the format's styles, size, colour (converted to 565) and face into the run's own fields.
// face points at the format's font string, so this must run again whenever the format is replaced.
void refreshRun(HtmlRun* run)
{
    const TextFormatRec* f = run->format;
    run->bold = f->bold;
    run->italic = f->italic;
    run->underline = f->underline;
    run->size = static_cast<uint16_t>(f->size);
    run->colour = qv_fontRgbTo565(f->color);
    run->face = f->font;
}

// Frees the text, the format's contents and record (the format may be null), then the run.
void freeRun(EngineHandle* heap, HtmlRun* run)
{
    qv_knlFree(heap, run->text);
    if (run->format != nullptr) {
        qv_fontFreeFormat(heap, run->format);
        qv_knlFree(heap, run->format);
    }
    qv_knlFree(heap, run);
}

// The last-set range that holds position p, or null.
const TextFormatRange* rangeAt(TypedList* ranges, int32_t p)
{
    // Ranges without a format are passed over; when several hold p, the one furthest down the list
    // wins.
    const TextFormatRange* found = nullptr;
    for (TypedListNode* n = ranges->sentinel->next; n != ranges->sentinel; n = n->next) {
        auto* r = static_cast<const TextFormatRange*>(n->data);
        if (r != nullptr && r->format != nullptr && r->begin <= p && p < r->end) {
            found = r;
        }
    }
    return found;
}

// The first range boundary after p and before limit (limit when there is none).
int32_t nextBoundary(TypedList* ranges, int32_t p, int32_t limit)
{
    // Example: with ranges [2,5) and [4,8) and a limit of 10, the boundaries after p = 0, 2, 4, 5
    // and 8 are 2, 4, 5, 8 and 10.
    int32_t next = limit;
    for (TypedListNode* n = ranges->sentinel->next; n != ranges->sentinel; n = n->next) {
        auto* r = static_cast<const TextFormatRange*>(n->data);
        if (r == nullptr || r->end <= r->begin) {
            continue;  // holds no character: cuts nothing
        }
        if (r->begin > p && r->begin < next) next = r->begin;
        if (r->end > p && r->end < next) next = r->end;
    }
    return next;
}

// True when the list has at least one node besides its sentinel.
bool hasRanges(TypedList* ranges)
{
    return ranges != nullptr && ranges->sentinel != nullptr && ranges->sentinel->next != ranges->sentinel;
}

// The runs of one segment [start, start + n) of the text.
bool segmentRuns(ActorsPool* context, EngineHandle* heap, const uint8_t* text, int32_t start, int32_t n,
                 const TextFieldFlags* flags, const TextFormatRec* format, TypedList* ranges, HtmlParagraph* paragraph)
{
    // Positions are characters of the whole text, counted across line breaks as well, so they
    // match the ranges' positions; unit turns them into byte offsets.
    int32_t unit = flags->sixteenBit != 0 ? 2 : 1;
    if (!hasRanges(ranges)) {
        HtmlRun* run = qv_fontNewRun(context, heap, text + start * unit, n * unit, flags, format);
        if (run == nullptr) {
            return false;
        }
        appendRun(paragraph, run);
        return true;
    }
    int32_t end = start + n;
    for (int32_t a = start; a < end;) {
        int32_t b = nextBoundary(ranges, a, end);
        const TextFormatRange* r = rangeAt(ranges, a);
        // Each piece takes the whole format of the range holding its start, or the field format
        // between ranges; nothing is merged here.
        HtmlRun* run = qv_fontNewRun(context, heap, text + a * unit, (b - a) * unit, flags,
                                     r != nullptr ? r->format : format);
        if (run == nullptr) {
            return false;
        }
        appendRun(paragraph, run);
        // A range that starts exactly at the segment's first character sets the paragraph's
        // alignment.
        if (a == start && r != nullptr && r->begin == start) {
            paragraph->align = static_cast<uint16_t>(r->format->alignCode);
        }
        a = b;
    }
    return true;
}

int32_t runLength(const HtmlRun* run, bool sixteen)
{
    return run->text != nullptr ? qv_fontStrLen(run->text, sixteen ? 1 : 0) : 0;
}

// Cuts one run at the range boundaries inside [start, start + length); the pieces replace it.
// *link moves to the link behind the last piece (or behind the run when it stays).
bool cutRun(ActorsPool* context, EngineHandle* heap, HtmlRun*** linkRef, int32_t start, int32_t length,
            const TextFieldFlags* flags, TypedList* ranges)
{
    HtmlRun** link = *linkRef;
    HtmlRun* run = *link;
    int32_t end = start + length;
    // Only ranges that have a format, hold at least one character and overlap [start, end) cause a
    // cut; otherwise the run stays and *linkRef moves past it.
    bool overlaps = false;
    for (TypedListNode* n = ranges->sentinel->next; n != ranges->sentinel; n = n->next) {
        auto* r = static_cast<const TextFormatRange*>(n->data);
        if (r != nullptr && r->format != nullptr && r->begin < r->end && r->begin < end && r->end > start) {
            overlaps = true;
        }
    }
    if (!overlaps) {
        *linkRef = &run->next;
        return true;
    }
    int32_t unit = flags->sixteenBit != 0 ? 2 : 1;
    const auto* text = static_cast<const uint8_t*>(run->text);
    HtmlRun* first = nullptr;
    HtmlRun** tail = &first;
    for (int32_t a = start; a < end;) {
        int32_t b = nextBoundary(ranges, a, end);
        TextFormatRec piece;
        qv_fontInitFormat(&piece);
        // Each piece starts from a copy of the run's own format and merges every range holding its
        // first character, in list order, so later ranges override earlier ones.
        bool ok = qv_fontCopyFormat(context, &piece, run->format) != 0;
        for (TypedListNode* n = ranges->sentinel->next; ok && n != ranges->sentinel; n = n->next) {
            auto* r = static_cast<const TextFormatRange*>(n->data);
            if (r != nullptr && r->format != nullptr && r->begin <= a && a < r->end) {
                ok = qv_fontMergeFormat(context, &piece, r->format) != 0;
            }
        }
        // Text offsets here are counted from the run's start.
        HtmlRun* made = ok ? qv_fontNewRun(context, heap, text + (a - start) * unit, (b - a) * unit, flags, &piece)
                           : nullptr;
        qv_fontFreeFormat(heap, &piece);
        // On failure the pieces made so far are freed, and the original run stays linked as it
        // was.
        if (made == nullptr) {
            qv_htmlTextFreeRuns(first, heap);
            return false;
        }
        *tail = made;
        tail = &made->next;
        a = b;
    }
    *tail = run->next;
    *link = first;
    *linkRef = tail;
    // The pieces have taken the run's place, with the last one linked to the run's old successor,
    // so the run can be freed.
    freeRun(heap, run);
    return true;
}

}  // namespace

// length is in bytes. A zero length with null text makes an empty run; a negative length, or
// missing text with a positive length, gives null. The text is copied and ended with one zero
// byte, or two for 16-bit fields.
HtmlRun* qv_fontNewRun(ActorsPool* context, EngineHandle* heap, const void* text, int32_t length,
                       const TextFieldFlags* flags, const TextFormatRec* format)
{
    if (length < 0 || (length > 0 && text == nullptr)) {
        return nullptr;
    }
    auto* run = static_cast<HtmlRun*>(qv_knlMalloc(heap, sizeof(HtmlRun)));
    if (run == nullptr) {
        return nullptr;
    }
    std::memset(run, 0, sizeof *run);
    uint32_t pad = flags != nullptr && flags->sixteenBit != 0 ? 2 : 1;
    run->text = qv_knlMalloc(heap, static_cast<uint32_t>(length) + pad);
    run->format = static_cast<TextFormatRec*>(qv_knlMalloc(heap, sizeof(TextFormatRec)));
    if (run->text == nullptr || run->format == nullptr) {
        qv_knlFree(heap, run->text);
        qv_knlFree(heap, run->format);
        qv_knlFree(heap, run);
        return nullptr;
    }
    if (length > 0) {
        std::memcpy(run->text, text, static_cast<size_t>(length));
    }
    std::memset(static_cast<uint8_t*>(run->text) + length, 0, pad);
    // With a null format the run's format stays initialised with nothing set.
    qv_fontInitFormat(run->format);
    if (format != nullptr && qv_fontCopyFormat(context, run->format, format) == 0) {
        freeRun(heap, run);
        return nullptr;
    }
    refreshRun(run);
    return run;
}

// Splits the text at each CR and each LF. A non-empty segment after a break starts a new
// paragraph; an empty one only adds to the current paragraph's breaks. Example: "ab\r\ncd" gives
// "ab" with 2 breaks, then "cd"; "ab\n" gives one paragraph with 1 break. Returns 1, or 0 for a
// null argument or a failed allocation, with nothing left allocated.
int32_t qv_fontTextToParagraphs(ActorsPool* context, EngineHandle* heap, const void* text, int32_t length,
                                const TextFieldFlags* flags, const TextFormatRec* format, TypedList* ranges,
                                HtmlParagraph** paragraphs, uint8_t* multiline)
{
    if (paragraphs == nullptr || flags == nullptr) {
        return 0;
    }
    *paragraphs = nullptr;
    // Null text or a negative length is treated as empty text.
    if (text == nullptr || length < 0) {
        length = 0;
    }
    bool sixteen = flags->sixteenBit != 0;
    const auto* bytes = static_cast<const uint8_t*>(text);
    int32_t align = format != nullptr ? format->alignCode : 0;
    HtmlParagraph* first = newParagraph(heap, align);
    if (first == nullptr) {
        return 0;
    }
    HtmlParagraph* current = first;
    bool firstSegment = true;
    for (int32_t pos = 0;;) {
        int32_t end = pos;
        while (end < length && unitAt(bytes, end, sixteen) != kCr && unitAt(bytes, end, sixteen) != kLf) {
            ++end;
        }
        int32_t n = end - pos;
        bool ok = true;
        if (n > 0) {
            if (!firstSegment) {
                HtmlParagraph* next = newParagraph(heap, align);
                if (next == nullptr) {
                    ok = false;
                } else {
                    current->next = next;
                    current = next;
                }
            }
            ok = ok && segmentRuns(context, heap, bytes, pos, n, flags, format, ranges, current);
        } else if (firstSegment) {
            HtmlRun* empty = qv_fontNewRun(context, heap, nullptr, 0, flags, format);
            ok = empty != nullptr;
            if (ok) {
                appendRun(current, empty);
            }
        }
        if (!ok) {
            qv_fontFreeParagraphs(heap, first);
            return 0;
        }
        firstSegment = false;
        if (end >= length) {
            break;
        }
        // Any break marks the field multi-line.
        ++current->breaks;
        if (multiline != nullptr) {
            *multiline = 1;
        }
        pos = end + 1;
        // A break at the very end adds no empty paragraph.
        if (pos >= length) {
            break;
        }
    }
    *paragraphs = first;
    return 1;
}

// With ranges, every run is cut at the range boundaries, and its pieces are merged with the ranges
// over them. Without ranges, the field format is applied to every run. Returns 1, or 0 for a null
// argument; after a failed step all paragraphs are freed and *paragraphs becomes null.
int32_t qv_fontApplyFormatRanges(ActorsPool* context, EngineHandle* heap, uint8_t version,
                                 HtmlParagraph** paragraphs, const TextFieldFlags* flags,
                                 const TextFormatRec* fieldFormat, TypedList* ranges)
{
    if (paragraphs == nullptr || flags == nullptr) {
        return 0;
    }
    bool sixteen = flags->sixteenBit != 0;
    if (hasRanges(ranges)) {
        int32_t pos = 0;
        for (HtmlParagraph* p = *paragraphs; p != nullptr; p = p->next) {
            for (HtmlRun** link = &p->runs; *link != nullptr;) {
                int32_t n = runLength(*link, sixteen);
                // Empty runs are kept and take no position.
                if (n == 0) {
                    link = &(*link)->next;
                    continue;
                }
                if (!cutRun(context, heap, &link, pos, n, flags, ranges)) {
                    qv_fontFreeParagraphs(heap, *paragraphs);
                    *paragraphs = nullptr;
                    return 0;
                }
                pos += n;
            }
            // After cutting, the paragraph's alignment follows its first run.
            if (p->runs != nullptr && p->runs->format != nullptr) {
                p->align = static_cast<uint16_t>(p->runs->format->alignCode);
            }
            // Each paragraph end counts as its breaks plus one more position.
            pos += p->breaks + 1;
        }
        return 1;
    }
    if (fieldFormat == nullptr) {
        return 1;
    }
    for (HtmlParagraph* p = *paragraphs; p != nullptr; p = p->next) {
        for (HtmlRun* run = p->runs; run != nullptr; run = run->next) {
            TextFormatRec* f = run->format;
            if (f == nullptr) {
                continue;
            }
            // With a format object, each run's format is replaced by a copy of the field format.
            // The run keeps its link, which is moved rather than copied, together with its
            // underline, and any non-zero colour; a run colour of 0 gives way to the field's.
            if (flags->noFormatObject == 0) {
                TextFormatRec fresh;
                qv_fontInitFormat(&fresh);
                bool ok = qv_fontCopyFormat(context, &fresh, fieldFormat) != 0;
                if (ok && f->url != nullptr) {
                    // The link stays the run's own.
                    qv_knlFree(heap, fresh.url);
                    fresh.url = f->url;
                    f->url = nullptr;
                    fresh.underline = f->underline;
                }
                if (f->color != 0) {
                    fresh.color = f->color;
                }
                if (!ok) {
                    qv_fontFreeFormat(heap, &fresh);
                    qv_fontFreeParagraphs(heap, *paragraphs);
                    *paragraphs = nullptr;
                    return 0;
                }
                // The old contents are freed and the new record is copied over them in place, so
                // the run's format pointer stays valid; refreshRun then updates the run's own
                // fields.
                qv_fontFreeFormat(heap, f);
                *f = fresh;
                refreshRun(run);
            } else {
                // Without a format object, only unset leading, margins and indent are filled from
                // the field format, and a missing align name is made from the field's alignCode;
                // the run keeps its styles, size, face and colour.
                if (f->leading == QV_FONT_UNSET) f->leading = fieldFormat->leading;
                if (f->leftMargin == QV_FONT_UNSET) f->leftMargin = fieldFormat->leftMargin;
                if (f->rightMargin == QV_FONT_UNSET) f->rightMargin = fieldFormat->rightMargin;
                if (f->indent == QV_FONT_UNSET) f->indent = fieldFormat->indent;
                if (f->align == nullptr) {
                    const char* name = fieldFormat->alignCode == QV_FONT_ALIGN_CENTER  ? "center"
                                       : fieldFormat->alignCode == QV_FONT_ALIGN_RIGHT ? "right"
                                                                                       : "left";
                    size_t n = std::strlen(name) + 1;
                    f->align = static_cast<char*>(qv_knlMalloc(heap, static_cast<uint32_t>(n)));
                    if (f->align == nullptr) {
                        qv_fontFreeParagraphs(heap, *paragraphs);
                        *paragraphs = nullptr;
                        return 0;
                    }
                    std::memcpy(f->align, name, n);
                }
                if (version >= kAlignCodeVersion) {
                    f->alignCode = fieldFormat->alignCode;
                }
            }
        }
        // The paragraph takes the field's alignment when a format object is used, or from the
        // version on which alignCode is copied.
        if (flags->noFormatObject == 0 || version >= kAlignCodeVersion) {
            p->align = static_cast<uint16_t>(fieldFormat->alignCode);
        }
    }
    return 1;
}

// Frees a chain of runs, with their text and formats, up to its null end.
void qv_htmlTextFreeRuns(HtmlRun* runs, EngineHandle* heap)
{
    while (runs != nullptr) {
        HtmlRun* next = runs->next;
        freeRun(heap, runs);
        runs = next;
    }
}

void qv_fontFreeParagraphs(EngineHandle* heap, HtmlParagraph* paragraphs)
{
    while (paragraphs != nullptr) {
        HtmlParagraph* next = paragraphs->next;
        qv_htmlTextFreeRuns(paragraphs->runs, heap);
        qv_knlFree(heap, paragraphs);
        paragraphs = next;
    }
}

// Same as qv_fontFreeParagraphs, with the arguments in the other order.
void qv_htmlTextFreeParagraphs(HtmlParagraph* paragraphs, EngineHandle* heap)
{
    qv_fontFreeParagraphs(heap, paragraphs);
}
