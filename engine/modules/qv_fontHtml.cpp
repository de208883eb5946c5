// The HTML text reader: an HTML field's text to styled paragraphs and runs.
//
// The text is normalised into XML that the engine's parser reads (one "<p>" around it, "<br>"
// made an empty element, soft breaks "<sbr/>" for CR, LF and paragraph ends), parsed, and the
// tree visited in document order. Paragraph elements start paragraphs; their content is walked
// with a stack of inherited formats (one heap frame per open styling element, so hostile
// nesting costs heap, not stack). The document and the normalised buffer live for one parse.
#include "qv_fontHtml.h"

#include <cstring>

#include "basic_types.h"
#include "qv_gxml.h"
#include "qv_knlServices.h"
#include "qv_knl_memory.h"

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kTab = 9;
constexpr uint8_t kBlank = ' ';

// From this SWF version a single-line field ignores <br> and joins its paragraphs.
constexpr uint8_t kSingleLineVersion = 7;

// The normaliser copies while the output is more than this many bytes below its capacity: one
// step writes at most 9 bytes ("<sbr/></p"), which leaves room for the closing "</p>" and NUL.
constexpr int64_t kNormalizeReserve = 15;
// A capacity at or below this gives "<p></p>".
constexpr int32_t kNormalizeMinCapacity = 18;
constexpr char kEmptyDocument[] = "<p></p>";
constexpr int32_t kEmptyDocumentLength = 7;
// Room the parse buffer keeps beyond the measured length so that nothing is cut: the reserve,
// one more byte for the reserve's strict comparison, and the terminating NUL.
constexpr int64_t kParseBufferSlack = kNormalizeReserve + 2;
// Blanks a tab becomes.
constexpr int32_t kTabBlanks = 4;

constexpr int16_t kMaxBreaks = INT16_MAX;
constexpr int32_t kMaxFontNameLength = INT16_MAX;
// The largest font size a font element sets (sizes travel in 16-bit fields).
constexpr uint32_t kMaxFontSize = INT16_MAX;

// The parser's message after a failed allocation.
constexpr char kParserOutOfMemory[] = "out of memory";

// Element names the reader knows (compared without case).
enum HtmlTag : uint8_t { TAG_OTHER, TAG_P, TAG_FONT, TAG_B, TAG_I, TAG_U, TAG_A, TAG_BR, TAG_SBR };

struct TagName {
    const char* name;
    HtmlTag tag;
};
constexpr TagName kTags[] = {
    {"p", TAG_P}, {"font", TAG_FONT}, {"b", TAG_B},   {"i", TAG_I},
    {"u", TAG_U}, {"a", TAG_A},       {"br", TAG_BR}, {"sbr", TAG_SBR},
};
static_assert(sizeof kTags / sizeof kTags[0] == TAG_SBR, "one row per known element");

// Entities decoded in text (after the XML parser's own decoding).
struct Entity {
    const char* name;
    size_t length;
    char value;
};
constexpr Entity kEntities[] = {
    {"&nbsp;", 6, ' '}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&quot;", 6, '"'},
};

HtmlTag tagOf(const GxmlNode* node)
{
    if (node == nullptr || node->kind != GXML_ELEMENT || node->name == nullptr) {
        return TAG_OTHER;
    }
    for (const TagName& t : kTags) {
        if (basic_types_strEqualNoCase(node->name, t.name) != 0) {
            return t.tag;
        }
    }
    return TAG_OTHER;
}

// ---- normaliser ---------------------------------------------------------------------------

// Output of the normaliser: writes when `out` is set, else only counts.
struct Sink {
    char* out;
    int64_t at;
    char last;   // the last byte put
};

void put(Sink* s, const char* bytes, int64_t n)
{
    if (s->out != nullptr) {
        std::memcpy(s->out + s->at, bytes, static_cast<size_t>(n));
    }
    s->at += n;
    s->last = bytes[n - 1];
}

void putByte(Sink* s, char c) { put(s, &c, 1); }

bool isWhite(uint8_t c) { return c == kBlank || c == kTab || c == kLf; }

uint8_t foldAt(const char* text, int64_t i) { return basic_types_caseFold[static_cast<uint8_t>(text[i])]; }

// The bytes at i end a tag name (end of text, blank, '/', '>').
bool nameEndsAt(const char* text, int64_t i, int64_t length)
{
    if (i >= length) {
        return true;
    }
    auto c = static_cast<uint8_t>(text[i]);
    return c == kBlank || c == kTab || c == kLf || c == kCr || c == '/' || c == '>';
}

// The normaliser over an unbounded (measuring) or bounded sink. Returns the output length.
int64_t normalize(const char* text, int64_t length, Sink* s, int64_t capacity, bool bounded, bool condense)
{
    int64_t i = 0;
    if (condense) {
        while (i < length && isWhite(static_cast<uint8_t>(text[i]))) {
            ++i;
        }
    }
    if (i >= length || (bounded && capacity <= kNormalizeMinCapacity)) {
        put(s, kEmptyDocument, kEmptyDocumentLength);
        return s->at;
    }
    put(s, "<p>", 3);
    const int64_t start = s->at;
    bool inTag = false;
    bool inBreakTag = false;   // inside a <br ...> tag: closed with "/>" unless it already is
    char lastInTag = 0;        // the last non-blank byte copied inside the tag
    while (i < length && (!bounded || capacity - s->at > kNormalizeReserve)) {
        auto c = static_cast<uint8_t>(text[i]);
        if (c == '<') {
            if (i + 2 < length && foldAt(text, i + 1) == 'b' && foldAt(text, i + 2) == 'r' &&
                nameEndsAt(text, i + 3, length)) {
                put(s, text + i, 3);
                i += 3;
                inTag = inBreakTag = true;
                lastInTag = 0;
                continue;
            }
            if (i + 2 < length && text[i + 1] == '/' && foldAt(text, i + 2) == 'p' &&
                nameEndsAt(text, i + 3, length)) {
                put(s, "<sbr/>", 6);
                put(s, text + i, 3);
                i += 3;
                inTag = true;
                inBreakTag = false;
                continue;
            }
            putByte(s, '<');
            ++i;
            inTag = true;
            inBreakTag = false;
            continue;
        }
        if (c == '>') {
            if (inBreakTag && lastInTag != '/') {
                putByte(s, '/');
            }
            putByte(s, '>');
            ++i;
            inTag = inBreakTag = false;
            continue;
        }
        ++i;
        if (inTag) {
            // Markup is copied as written: a line break inside a tag stays a blank to the parser.
            if (c != kBlank && c != kTab && c != kLf && c != kCr) {
                lastInTag = static_cast<char>(c);
            }
            putByte(s, static_cast<char>(c));
            continue;
        }
        if (c == kCr) {
            put(s, "<sbr/>", 6);
        } else if (!condense) {
            if (c == kLf) {
                put(s, "<sbr/>", 6);
            } else if (c == kTab) {
                put(s, "    ", kTabBlanks);
            } else {
                putByte(s, static_cast<char>(c));
            }
        } else if (isWhite(c)) {
            if (s->at > start && s->last != ' ') {
                putByte(s, ' ');
            }
        } else {
            putByte(s, static_cast<char>(c));
        }
    }
    put(s, "</p>", 4);
    return s->at;
}

// ---- paragraphs and runs ------------------------------------------------------------------

void bumpBreaks(HtmlParagraph* paragraph)
{
    if (paragraph != nullptr && paragraph->breaks < kMaxBreaks) {
        ++paragraph->breaks;
    }
}

bool runIsEmpty(const HtmlRun* run, bool sixteen)
{
    if (run->text == nullptr) {
        return true;
    }
    const auto* t = static_cast<const uint8_t*>(run->text);
    return sixteen ? (t[0] == 0 && t[1] == 0) : t[0] == 0;
}

// The run's face, size, colour and style bytes from its format.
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

// Decodes the HTML entities in place; the text stays zero-terminated.
void decodeEntities(char* text)
{
    if (text == nullptr) {
        return;
    }
    size_t r = 0;
    size_t w = 0;
    while (text[r] != 0) {
        bool done = false;
        if (text[r] == '&') {
            for (const Entity& e : kEntities) {
                if (std::strncmp(text + r, e.name, e.length) == 0) {
                    text[w++] = e.value;
                    r += e.length;
                    done = true;
                    break;
                }
            }
        }
        if (!done) {
            text[w++] = text[r++];
        }
    }
    text[w] = 0;
}

// The value of the last attribute of the name (without case), or null. Attributes are kept in
// the order of the tag; the walk is bounded by the count.
const char* lastAttribute(const GxmlNode* element, const char* name)
{
    const char* value = nullptr;
    const GxmlAttr* a = element->attrs;
    for (int32_t i = 0; a != nullptr && i < element->attrCount; ++i, a = a->next) {
        if (a->name != nullptr && a->value != nullptr && basic_types_strEqualNoCase(a->name, name) != 0) {
            value = a->value;
        }
    }
    return value;
}

// The link of an a element: its href (so that a target or other attribute after it is no link),
// else its last attribute, whatever its name.
const char* linkValue(const GxmlNode* element)
{
    const char* href = lastAttribute(element, "href");
    if (href != nullptr) {
        return href;
    }
    const char* value = nullptr;
    const GxmlAttr* a = element->attrs;
    for (int32_t i = 0; a != nullptr && i < element->attrCount; ++i, a = a->next) {
        value = a->value;
    }
    return value;
}

char* dupText(EngineHandle* heap, const char* text)
{
    size_t n = std::strlen(text);
    if (n >= UINT32_MAX) {
        return nullptr;
    }
    auto* copy = static_cast<char*>(qv_knlMalloc(heap, static_cast<uint32_t>(n + 1)));
    if (copy != nullptr) {
        std::memcpy(copy, text, n + 1);
    }
    return copy;
}

// A font name block (2 x length + 2 zeroed bytes, as every font name of the text formats) of a
// face attribute, in the field's form; the length is capped to what the format's 16-bit length
// holds. Null when out of memory.
void* fontNameBlock(EngineHandle* heap, const char* face, bool sixteen, int16_t* length)
{
    uint16_t* wide = nullptr;
    size_t n = 0;
    if (sixteen) {
        qv_strUtf8ToUcs2(heap, &wide, face);
        if (wide == nullptr) {
            return nullptr;
        }
        n = static_cast<size_t>(basic_types_ucs2Len(wide));
    } else {
        n = std::strlen(face);
    }
    if (n > static_cast<size_t>(kMaxFontNameLength)) {
        n = kMaxFontNameLength;
    }
    uint32_t room = 2 * static_cast<uint32_t>(n) + 2;
    auto* block = static_cast<uint8_t*>(qv_knlMalloc(heap, room));
    if (block != nullptr) {
        std::memset(block, 0, room);
        if (sixteen) {
            std::memcpy(block, wide, 2 * n);
        } else {
            std::memcpy(block, face, n);
        }
        *length = static_cast<int16_t>(n);
    }
    qv_knlFree(heap, wide);
    return block;
}

// ---- the element walker -------------------------------------------------------------------

struct HtmlWalk {
    ActorsPool* context;
    EngineHandle* heap;
    const TextFieldFlags* flags;
    uint8_t* multilineFlag;
    uint8_t multiline;
    uint8_t version;
    HtmlParagraph* paragraph;   // current paragraph
    HtmlRun* run;               // current run, or null
    HtmlRun* tail;              // last run of the current paragraph, or null
};

// One open element of a walk with the format its content inherits (owned copy).
struct WalkFrame {
    GxmlNode* element;
    WalkFrame* below;
    TextFormatRec format;
};

bool sixteenOf(const HtmlWalk* w) { return w->flags != nullptr && w->flags->sixteenBit != 0; }

WalkFrame* pushFrame(HtmlWalk* w, WalkFrame* below, GxmlNode* element, const TextFormatRec* format)
{
    auto* f = static_cast<WalkFrame*>(qv_knlMalloc(w->heap, sizeof(WalkFrame)));
    if (f == nullptr) {
        return nullptr;
    }
    f->element = element;
    f->below = below;
    qv_fontInitFormat(&f->format);
    if (format != nullptr && qv_fontCopyFormat(w->context, &f->format, format) == 0) {
        qv_fontFreeFormat(w->heap, &f->format);
        qv_knlFree(w->heap, f);
        return nullptr;
    }
    return f;
}

WalkFrame* popFrame(HtmlWalk* w, WalkFrame* f)
{
    WalkFrame* below = f->below;
    qv_fontFreeFormat(w->heap, &f->format);
    qv_knlFree(w->heap, f);
    return below;
}

bool newParagraph(HtmlWalk* w)
{
    if (qv_htmlTextAppendParagraph(w->heap, &w->paragraph) == nullptr) {
        return false;
    }
    w->run = nullptr;
    w->tail = nullptr;
    return true;
}

// A new empty run with a copy of the format, linked after the paragraph's last run; current.
HtmlRun* appendRun(HtmlWalk* w, const TextFormatRec* format)
{
    HtmlRun* run = qv_fontNewRun(w->context, w->heap, nullptr, 0, w->flags, format);
    if (run == nullptr) {
        return nullptr;
    }
    if (w->tail != nullptr) {
        w->tail->next = run;
    } else {
        HtmlRun** link = &w->paragraph->runs;
        while (*link != nullptr) {
            link = &(*link)->next;
        }
        *link = run;
    }
    w->tail = run;
    w->run = run;
    return run;
}

bool walkText(HtmlWalk* w, GxmlNode* node, const TextFormatRec* inherited)
{
    char* text = node->text != nullptr ? node->text : const_cast<char*>("");
    if (node->text != nullptr) {
        decodeEntities(text);
    }
    size_t n = std::strlen(text);
    if (n > INT32_MAX) {
        return false;
    }
    HtmlRun* target = nullptr;
    if (w->paragraph->breaks > 0) {
        if (!newParagraph(w)) {
            return false;
        }
        target = appendRun(w, inherited);
    } else if (w->run != nullptr && runIsEmpty(w->run, sixteenOf(w))) {
        target = w->run;
    } else {
        target = appendRun(w, inherited);
    }
    return target != nullptr &&
           qv_htmlTextSetRunText(w->heap, target, text, static_cast<int32_t>(n), sixteenOf(w) ? 1 : 0) != 0;
}

// The run of a styling element: the current one while it has no text, else a new one.
HtmlRun* styleRun(HtmlWalk* w, const TextFormatRec* inherited)
{
    if (w->run != nullptr && runIsEmpty(w->run, sixteenOf(w))) {
        return w->run;
    }
    return appendRun(w, inherited);
}

// font, b, i, u and a elements with content: the run their content starts with. False when
// out of memory.
bool openStyle(HtmlWalk* w, GxmlNode* node, HtmlTag tag, const TextFormatRec* inherited)
{
    if (tag == TAG_FONT) {
        if (w->paragraph->breaks > 0 && !newParagraph(w)) {
            return false;
        }
        HtmlRun* run = styleRun(w, inherited);
        if (run == nullptr) {
            return false;
        }
        w->run = run;
        return qv_htmlTextFontTag(w->context, w->heap, node, w->paragraph, run, w->flags, inherited) != 0;
    }
    HtmlRun* run = styleRun(w, inherited);
    if (run == nullptr) {
        return false;
    }
    w->run = run;
    TextFormatRec* f = run->format;
    switch (tag) {
    case TAG_B:
        run->bold = f->bold = 1;
        break;
    case TAG_I:
        run->italic = f->italic = 1;
        break;
    case TAG_U:
        run->underline = f->underline = 1;
        break;
    case TAG_A: {
        // A link run is underlined in its format too, so that its content and later
        // refreshes of the run keep the underline.
        run->underline = f->underline = 1;
        const char* url = linkValue(node);
        if (url != nullptr) {
            char* copy = dupText(w->heap, url);
            if (copy == nullptr) {
                return false;
            }
            qv_knlFree(w->heap, f->url);
            f->url = copy;
        }
        break;
    }
    default:
        break;
    }
    return true;
}

// Walks the content of `element`. Returns the last node processed, null when out of memory.
GxmlNode* walkElement(HtmlWalk* w, GxmlNode* element, const TextFormatRec* inherited)
{
    WalkFrame* top = pushFrame(w, nullptr, element, inherited);
    if (top == nullptr) {
        return nullptr;
    }
    GxmlNode* last = element;
    GxmlNode* node = element->kind != GXML_TEXT ? element->firstChild : nullptr;
    bool ok = true;
    while (node != nullptr) {
        last = node;
        if (node->kind == GXML_TEXT) {
            ok = walkText(w, node, &top->format);
        } else if (node->kind == GXML_ELEMENT) {
            HtmlTag tag = tagOf(node);
            bool styling = tag == TAG_FONT || tag == TAG_B || tag == TAG_I || tag == TAG_U || tag == TAG_A;
            if (styling && node->firstChild != nullptr) {
                ok = openStyle(w, node, tag, &top->format);
                WalkFrame* frame = ok ? pushFrame(w, top, node, w->run->format) : nullptr;
                ok = frame != nullptr;
                if (ok) {
                    top = frame;
                }
            } else if (tag == TAG_SBR ||
                       (tag == TAG_BR && (w->multiline != 0 || w->version < kSingleLineVersion))) {
                if (w->multilineFlag != nullptr) {
                    *w->multilineFlag = 1;
                }
                bumpBreaks(w->paragraph);
            }
        }
        if (!ok) {
            break;
        }
        // The next node in document order below the element; leaving an open styling element
        // makes the paragraph's last run current again.
        if (node->kind != GXML_TEXT && node->firstChild != nullptr) {
            node = node->firstChild;
            continue;
        }
        for (;;) {
            if (top->below != nullptr && top->element == node) {
                top = popFrame(w, top);
                w->run = w->tail;
            }
            if (node->next != nullptr) {
                node = node->next;
                break;
            }
            node = node->parent;
            if (node == element || node == nullptr) {
                node = nullptr;
                break;
            }
        }
    }
    while (top != nullptr) {
        top = popFrame(w, top);
    }
    return ok ? last : nullptr;
}

HtmlRun* lastRunOf(HtmlParagraph* paragraph)
{
    HtmlRun* run = paragraph->runs;
    while (run != nullptr && run->next != nullptr) {
        run = run->next;
    }
    return run;
}

// A paragraph element whose children are all paragraph elements only wraps them.
bool isWrapper(const GxmlNode* p)
{
    if (tagOf(p->firstChild) != TAG_P) {
        return false;
    }
    for (const GxmlNode* c = p->firstChild; c != nullptr; c = c->next) {
        if (tagOf(c) != TAG_P) {
            return false;
        }
    }
    return true;
}

void applyAlign(HtmlParagraph* paragraph, const GxmlNode* p)
{
    const GxmlAttr* a = p->attrs;
    for (int32_t i = 0; a != nullptr && i < p->attrCount; ++i, a = a->next) {
        if (a->name == nullptr || a->value == nullptr || basic_types_strEqualNoCase(a->name, "align") == 0) {
            continue;
        }
        if (basic_types_strEqualNoCase(a->value, "left") != 0) {
            paragraph->align = QV_FONT_ALIGN_LEFT;
        } else if (basic_types_strEqualNoCase(a->value, "right") != 0) {
            paragraph->align = QV_FONT_ALIGN_RIGHT;
        } else if (basic_types_strEqualNoCase(a->value, "center") != 0) {
            paragraph->align = QV_FONT_ALIGN_CENTER;
        }
    }
}

bool parserRanOutOfMemory(GxmlNode* document)
{
    const char* message = document->document != nullptr ? document->document->message : nullptr;
    return message != nullptr && std::strcmp(message, kParserOutOfMemory) == 0;
}

// Reads the parsed document into the paragraph list that starts at `first`. False when out of
// memory.
bool readDocument(HtmlWalk* w, GxmlNode* document, HtmlParagraph* first, const TextFormatRec* fieldFormat)
{
    bool firstPending = true;
    GxmlNode* node = qv_gxmlWalk(document, 1);
    while (node != nullptr) {
        if (node->kind == GXML_TEXT) {
            // Text outside any paragraph element: a paragraph of its own.
            decodeEntities(node->text);
            const char* text = node->text != nullptr ? node->text : "";
            size_t n = std::strlen(text);
            if (n > INT32_MAX) {
                return false;
            }
            if (w->paragraph == first) {
                first->breaks = 1;
            }
            if (!newParagraph(w)) {
                return false;
            }
            w->paragraph->breaks = 1;
            w->paragraph->align = static_cast<uint16_t>(fieldFormat->alignCode);
            HtmlRun* run = appendRun(w, fieldFormat);
            if (run == nullptr ||
                qv_htmlTextSetRunText(w->heap, run, text, static_cast<int32_t>(n), sixteenOf(w) ? 1 : 0) == 0) {
                return false;
            }
            node = qv_gxmlWalk(node, 1);
            continue;
        }
        if (tagOf(node) != TAG_P) {
            node = qv_gxmlWalk(node, 1);
            continue;
        }
        if (node->firstChild == nullptr) {
            GxmlNode* next = qv_gxmlWalk(node, 1);
            if (next != nullptr) {
                bumpBreaks(w->paragraph);
            }
            *w->multilineFlag = 1;
            firstPending = false;
            node = next;
            continue;
        }
        if (isWrapper(node)) {
            node = qv_gxmlWalk(node, 1);
            continue;
        }
        if (firstPending) {
            firstPending = false;
            w->paragraph = first;
            w->tail = lastRunOf(first);
            w->run = first->runs;
        } else if (w->multiline != 0 || w->version < kSingleLineVersion) {
            if (!newParagraph(w)) {
                return false;
            }
            *w->multilineFlag = 1;
        } else {
            // A single-line field joins its paragraphs: the content goes on in the current
            // paragraph, whose closing breaks are taken back.
            w->paragraph->breaks = 0;
            w->run = nullptr;
        }
        applyAlign(w->paragraph, node);
        GxmlNode* last = walkElement(w, node, fieldFormat);
        if (last == nullptr) {
            return false;
        }
        GxmlNode* next = qv_gxmlWalk(last, 1);
        if (next != nullptr) {
            bumpBreaks(w->paragraph);
        }
        node = next;
    }
    return true;
}

}  // namespace

int32_t qv_htmlTextParse(ActorsPool* context, EngineHandle* heap, const char* text, HtmlParagraph* first,
                         TextFieldFlags* flags, const TextFormatRec* fieldFormat)
{
    if (first == nullptr) {
        return 0;
    }
    std::memset(first, 0, sizeof *first);
    if (text == nullptr || text[0] == 0 || flags == nullptr) {
        return 0;
    }
    TextFormatRec unset;
    qv_fontInitFormat(&unset);
    if (fieldFormat == nullptr) {
        fieldFormat = &unset;
    }
    size_t length = std::strlen(text);
    if (length > INT32_MAX) {
        return 0;
    }
    bool condense = flags->condenseWhite != 0;
    // Measured first, so that a text with many breaks is never cut short.
    Sink measure{nullptr, 0, 0};
    int64_t needed = normalize(text, static_cast<int64_t>(length), &measure, 0, false, condense);
    int64_t capacity = needed + kParseBufferSlack;
    if (capacity > INT32_MAX) {
        return 0;
    }
    auto* buffer = static_cast<char*>(qv_knlMalloc(heap, static_cast<uint32_t>(capacity)));
    if (buffer == nullptr) {
        return 0;
    }
    int32_t normalized = qv_htmlTextNormalize(text, static_cast<int32_t>(length), buffer,
                                              static_cast<int32_t>(capacity), condense ? 1 : 0);
    GxmlNode* document = qv_gxmlNewDocument(heap);
    bool ok = document != nullptr;
    if (ok) {
        qv_gxmlSetIgnoreWhite(document, 0);
        qv_gxmlParse(nullptr, document, buffer, normalized, 1, static_cast<uint32_t>(normalized));
        ok = !parserRanOutOfMemory(document);
    }
    if (ok) {
        first->runs = qv_fontNewRun(context, heap, nullptr, 0, flags, fieldFormat);
        ok = first->runs != nullptr;
    }
    if (ok) {
        HtmlWalk w{context, heap, flags, &flags->multiline, flags->multiline, qv_fontRunningVersion(context),
                   first, first->runs, first->runs};
        ok = readDocument(&w, document, first, fieldFormat);
    }
    qv_gxmlFreeNode(document);
    qv_knlFree(heap, buffer);
    if (!ok) {
        qv_htmlTextFreeParagraphs(first->next, heap);
        qv_htmlTextFreeRuns(first->runs, heap);
        std::memset(first, 0, sizeof *first);
        return 0;
    }
    return 1;
}

int32_t qv_htmlTextNormalize(const char* text, int32_t length, char* out, int32_t capacity, uint8_t condenseWhite)
{
    if (out == nullptr || capacity < kEmptyDocumentLength) {
        return 0;
    }
    if (text == nullptr || length < 0) {
        length = 0;
    }
    Sink s{out, 0, 0};
    auto n = static_cast<int32_t>(normalize(text, length, &s, capacity, true, condenseWhite != 0));
    if (n < capacity) {
        out[n] = 0;
    }
    return n;
}

GxmlNode* qv_htmlTextWalk(ActorsPool* context, EngineHandle* heap, GxmlNode* element, HtmlParagraph** paragraph,
                          HtmlRun** run, const TextFieldFlags* flags, const TextFormatRec* inherited,
                          uint8_t* multilineFlag, uint8_t multiline, uint8_t version)
{
    if (element == nullptr || paragraph == nullptr || *paragraph == nullptr || flags == nullptr) {
        return nullptr;
    }
    HtmlWalk w{context, heap, flags, multilineFlag, multiline, version, *paragraph,
               run != nullptr ? *run : nullptr, lastRunOf(*paragraph)};
    GxmlNode* last = walkElement(&w, element, inherited);
    *paragraph = w.paragraph;
    if (run != nullptr) {
        *run = w.run;
    }
    return last;
}

int32_t qv_htmlTextFontTag(ActorsPool* context, EngineHandle* heap, GxmlNode* element, HtmlParagraph* paragraph,
                           HtmlRun* run, const TextFieldFlags* flags, const TextFormatRec* inherited)
{
    if (run == nullptr) {
        return 0;
    }
    if (run->format == nullptr) {
        run->format = static_cast<TextFormatRec*>(qv_knlMalloc(heap, sizeof(TextFormatRec)));
        if (run->format == nullptr) {
            return 0;
        }
        qv_fontInitFormat(run->format);
    }
    TextFormatRec* f = run->format;
    qv_fontFreeFormat(heap, f);
    qv_fontInitFormat(f);
    bool ok = inherited == nullptr || qv_fontCopyFormat(context, f, inherited) != 0;
    if (ok && element != nullptr && element->kind == GXML_ELEMENT) {
        const char* face = lastAttribute(element, "face");
        const char* size = lastAttribute(element, "size");
        const char* color = lastAttribute(element, "color");
        if (face != nullptr) {
            int16_t n = 0;
            void* name = fontNameBlock(heap, face, flags != nullptr && flags->sixteenBit != 0, &n);
            if (name == nullptr) {
                ok = false;
            } else {
                qv_knlFree(heap, f->font);
                f->font = name;
                f->fontNameLength = n;
            }
        }
        if (size != nullptr) {
            uint32_t value = qv_gxmlParseNumber(size, 10, nullptr);
            if (value != 0) {
                f->size = static_cast<int32_t>(value < kMaxFontSize ? value : kMaxFontSize);
            }
        }
        if (color != nullptr) {
            // "#RRGGBB": the six characters after the first.
            f->color = qv_htmlTextParseColor(color[0] != 0 ? color + 1 : color);
        }
    }
    refreshRun(run);
    f->alignCode = paragraph != nullptr ? static_cast<int32_t>(paragraph->align) : int32_t{QV_FONT_ALIGN_LEFT};
    return ok ? 1 : 0;
}

int32_t qv_htmlTextSetRunText(EngineHandle* heap, HtmlRun* run, const char* text, int32_t length,
                              uint8_t sixteenBit)
{
    if (run == nullptr || length < 0) {
        return 0;
    }
    if (text == nullptr) {
        text = "";
        length = 0;
    }
    if (static_cast<uint32_t>(length) >= UINT32_MAX) {
        return 0;
    }
    // The length bytes, zero-terminated (the converter reads up to the terminator).
    auto* copy = static_cast<char*>(qv_knlMalloc(heap, static_cast<uint32_t>(length) + 1));
    if (copy == nullptr) {
        return 0;
    }
    std::memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = 0;
    void* stored = copy;
    if (sixteenBit != 0) {
        uint16_t* wide = nullptr;
        qv_strUtf8ToUcs2(heap, &wide, copy);
        qv_knlFree(heap, copy);
        if (wide == nullptr) {
            return 0;
        }
        stored = wide;
    }
    qv_knlFree(heap, run->text);
    run->text = stored;
    return 1;
}

HtmlParagraph* qv_htmlTextAppendParagraph(EngineHandle* heap, HtmlParagraph** current)
{
    if (current == nullptr) {
        return nullptr;
    }
    auto* p = static_cast<HtmlParagraph*>(qv_knlMalloc(heap, sizeof(HtmlParagraph)));
    if (p == nullptr) {
        return nullptr;
    }
    std::memset(p, 0, sizeof *p);
    if (*current != nullptr) {
        p->next = (*current)->next;
        (*current)->next = p;
    }
    *current = p;
    return p;
}
