// HTML to plain text: the characters that caret, selection and length positions of an HTML
// field count, made straight from the HTML source by a small scanner (no XML parse). Line
// breaks come from <br>, <p> (but the first) and <sbr>; tabs from <tab>; tags are dropped;
// the five entities are decoded unless white space is condensed. The output is never longer
// than the input.
#include <cstring>

#include "qv_font.h"
#include "qv_knl_memory.h"
#include "qva_actorsPool.h"

namespace {

constexpr char kLf = 10;
constexpr char kTab = 9;
constexpr char kCr = 13;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when text[at ..] begins with the word, compared without case.
bool startsWith(const char* text, size_t length, size_t at, const char* word)
{
    size_t n = std::strlen(word);
    if (at > length || length - at < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (lower(text[at + i]) != word[i]) {
            return false;
        }
    }
    return true;
}

// The position after the next ">" from at, or the end.
size_t pastTag(const char* text, size_t length, size_t at)
{
    while (at < length && text[at] != '>') {
        ++at;
    }
    return at < length ? at + 1 : length;
}

struct Entity {
    const char* name;
    char value;
};
constexpr Entity kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&nbsp;", ' '}, {"&quot;", '"'}};

}  // namespace

char* qv_fontStripHtml(EngineHandle* heap, const char* text, uint8_t condenseWhite, uint8_t* allocated)
{
    *allocated = 0;
    if (text == nullptr || text[0] == 0) {
        return const_cast<char*>(text);
    }
    size_t length = std::strlen(text);
    auto* out = static_cast<char*>(qv_knlMalloc(heap, static_cast<uint32_t>(length + 1)));
    if (out == nullptr) {
        return const_cast<char*>(text);
    }
    size_t w = 0;
    bool firstParagraph = true;
    for (size_t i = 0; i < length;) {
        char c = text[i];
        if (c == '<') {
            char tag = i + 1 < length ? lower(text[i + 1]) : 0;
            if (tag == 'b' && startsWith(text, length, i + 2, "r>")) {
                out[w++] = kLf;
                i += 4;
            } else if (tag == 'b' && startsWith(text, length, i + 2, ">")) {
                i += 3;
            } else if (tag == 'p' && (startsWith(text, length, i + 2, ">") || startsWith(text, length, i + 2, " "))) {
                if (!firstParagraph) {
                    out[w++] = kLf;
                }
                firstParagraph = false;
                i = pastTag(text, length, i);
            } else if (tag == 's' && (startsWith(text, length, i + 1, "sbr ") || startsWith(text, length, i + 1, "sbr/"))) {
                out[w++] = kLf;
                i = pastTag(text, length, i);
            } else if (tag == 't' && startsWith(text, length, i + 2, "ab>")) {
                out[w++] = kTab;
                i += 5;
            } else {
                // Fonts, text formats and every other tag: their attribute values are not used.
                i = pastTag(text, length, i);
            }
            continue;
        }
        if (condenseWhite != 0) {
            if (c == ' ' || c == kTab || c == kCr || c == kLf) {
                if (w > 0 && out[w - 1] != ' ') {
                    out[w++] = ' ';
                }
            } else {
                out[w++] = c;
            }
            ++i;
            continue;
        }
        if (c == '&') {
            bool decoded = false;
            for (const Entity& e : kEntities) {
                if (std::strncmp(text + i, e.name, std::strlen(e.name)) == 0) {
                    out[w++] = e.value;
                    i += std::strlen(e.name);
                    decoded = true;
                    break;
                }
            }
            if (decoded) {
                continue;
            }
        }
        out[w++] = c;
        ++i;
    }
    out[w] = 0;
    *allocated = 1;
    return out;
}

char* qva_actorsPoolDrawingStripHtml(ActorsPool* pool, const uint8_t*, const char* text, uint8_t* allocated)
{
    uint8_t dummy = 0;
    if (allocated == nullptr) {
        allocated = &dummy;
    }
    // The edit-text record keeps no condenseWhite yet: white space is kept as written.
    return qv_fontStripHtml(pool != nullptr ? pool->engine : nullptr, text, 0, allocated);
}

uint32_t qv_htmlTextParseColor(const char* text)
{
    uint32_t value = 0;
    bool ended = text == nullptr;
    for (int i = 0; i < 6; ++i) {
        char c = ended ? 0 : text[i];
        if (c == 0) {
            ended = true;
        }
        uint32_t digit = (c >= '0' && c <= '9')   ? static_cast<uint32_t>(c - '0')
                         : (c >= 'a' && c <= 'f') ? static_cast<uint32_t>(c - 'a' + 10)
                         : (c >= 'A' && c <= 'F') ? static_cast<uint32_t>(c - 'A' + 10)
                                                  : 0;
        value = (value << 4) | digit;
    }
    return value;
}
