// XML serializer: writes a GxmlNode tree back out as one NUL-terminated text on the engine
// heap, grown in 1024-byte steps. The walk is iterative, so tree depth costs no stack.
#include <cstring>

#include "qv_gxml.h"
#include "qv_knl_memory.h"

namespace {

constexpr uint32_t kGrowStep = 1024;
constexpr uint32_t kFirstBuffer = 1024;
constexpr uint32_t kItemSlack = 32;      // room kept free beyond a named or text item
constexpr uint32_t kShortSlack = 10;     // room kept free beyond a short fixed item
constexpr uint32_t kMaxCapacity = 0x7FFFF000u;

struct Out {
    EngineHandle* heap;
    char** buf;
    uint32_t* len;
    uint32_t* cap;
    int32_t compact;
};

// Makes room for extra bytes plus slack past the current length, working in 64 bits so the sum
// cannot wrap. A small need grows the buffer by one 1024-byte step, and a larger need jumps
// further. For example, with len 1000, cap 1024, extra 50 and slack 32, needed is 1082, and 1024 +
// 1024 = 2048 covers it. With extra 3000, needed is 4032, so cap becomes 4032 + 1024 + 1024 =
// 6080.
bool ensure(Out& o, uint64_t extra, uint32_t slack) {
    // A null buffer means an earlier growth failed and freed it, so every write after that fails
    // here as well.
    if (!*o.buf) return false;
    uint64_t needed = static_cast<uint64_t>(*o.len) + extra + slack;
    if (needed <= *o.cap) return true;
    uint64_t cap = static_cast<uint64_t>(*o.cap) + kGrowStep;
    if (needed > cap) cap = needed + *o.cap + kGrowStep;
    // Past the capacity ceiling the buffer is freed and *buf is cleared, so the caller's pointer
    // no longer refers to freed memory.
    if (cap > kMaxCapacity) {
        qv_knlFree(o.heap, *o.buf);
        *o.buf = nullptr;
        return false;
    }
    *o.buf = qv_gxmlGrowBuffer(o.heap, *o.buf, *o.len, static_cast<uint32_t>(cap));
    // qv_gxmlGrowBuffer frees the old block even when the new allocation fails, so the null it
    // returns is the only pointer left.
    if (!*o.buf) return false;
    *o.cap = static_cast<uint32_t>(cap);
    return true;
}

// The NUL written after the copied bytes needs one free byte past len + n. Each caller passes a
// slack of at least 1, which guarantees that byte through ensure.
bool put(Out& o, const char* s, uint32_t n, uint32_t slack) {
    if (!ensure(o, n, slack)) return false;
    std::memcpy(*o.buf + *o.len, s, n);
    *o.len += n;
    (*o.buf)[*o.len] = 0;
    return true;
}

bool puts(Out& o, const char* s, uint32_t slack = kShortSlack) {
    return put(o, s, static_cast<uint32_t>(std::strlen(s)), slack);
}

// In compact mode no newline is written, and the call still reports success.
bool newline(Out& o) { return o.compact ? true : put(o, "\n", 1, kShortSlack); }

// The length limit passed is unbounded, so escaping stops only at the text's NUL. Growth uses the
// heap of the given node.
bool escape(Out& o, const char* text, GxmlNode* node) {
    return qv_gxmlEscape(text, 0xFFFFFFFFu, o.buf, o.len, o.cap, node) != nullptr;
}

// Writes at most attrCount attributes and also stops at a null next link. Names go out as they
// stand and values are escaped. A null value gives an empty pair of quotes.
bool writeAttrs(Out& o, GxmlNode* n) {
    GxmlAttr* a = n->attrs;
    for (int32_t i = 0; a && i < n->attrCount; ++i, a = a->next) {
        if (!puts(o, " ") || !puts(o, a->name ? a->name : "", kItemSlack) || !puts(o, "=\"")) return false;
        if (a->value && !escape(o, a->value, n)) return false;
        if (!puts(o, "\"")) return false;
    }
    return true;
}

// Processing-instruction attribute values are copied without escaping, unlike element attribute
// values in writeAttrs.
bool writeDeclaration(Out& o, GxmlDocument* d) {
    if (!puts(o, "<?xml ") || !puts(o, d->declText, kItemSlack) || !puts(o, "?>") || !newline(o)) return false;
    GxmlPi* p = d->pis;
    for (int32_t i = 0; p && i < d->piCount; ++i, p = p->next) {
        if (!puts(o, "<?") || !puts(o, p->target ? p->target : "", kItemSlack)) return false;
        GxmlAttr* a = p->attrs;
        for (int32_t k = 0; a && k < p->attrCount; ++k, a = a->next) {
            if (!puts(o, " ") || !puts(o, a->name ? a->name : "", kItemSlack) || !puts(o, "=\"") ||
                !puts(o, a->value ? a->value : "", kItemSlack) || !puts(o, "\"")) {
                return false;
            }
        }
        if (!puts(o, "?>") || !newline(o)) return false;
    }
    return true;
}

// The part of a node written before its children (all of it for a node without children).
bool writeOpen(Out& o, GxmlNode* n) {
    // A text node's content is escaped and ends with a newline unless compact. Its children are
    // never visited, because qv_gxmlSerialize does not descend below text nodes.
    if (n->kind == GXML_TEXT) return escape(o, n->text ? n->text : "", n) && newline(o);
    if (n->kind == GXML_DOCUMENT) {
        GxmlDocument* d = reinterpret_cast<GxmlDocument*>(n);
        // A document node writes its declaration only when it has both a record and declaration
        // text. Otherwise it writes nothing, and its children are still walked.
        return !n->docRecord || !d->declText || writeDeclaration(o, d);
    }
    // A nameless element writes no tags, but qv_gxmlSerialize still descends into its children, so
    // they appear without a wrapper.
    if (!n->name) return true;
    if (!puts(o, "<") || !puts(o, n->name, kItemSlack) || !writeAttrs(o, n)) return false;
    // A childless element closes itself with "/>". writeClose runs only for parents while
    // climbing, so such an element gets no second closing tag.
    return puts(o, n->firstChild ? ">" : "/>") && newline(o);
}

bool writeClose(Out& o, GxmlNode* n) {
    if (n->kind == GXML_DOCUMENT || !n->name) return true;
    return puts(o, "</") && puts(o, n->name, kItemSlack) && puts(o, ">") && newline(o);
}

}  // namespace

// Every byte of the new block is zeroed and then min(keep, capacity) bytes are copied in. The old
// block is freed whether or not the allocation worked, so callers must replace their pointer with
// the result.
char* qv_gxmlGrowBuffer(EngineHandle* heap, char* old, uint32_t keep, uint32_t capacity) {
    char* b = static_cast<char*>(qv_knlMalloc(heap, capacity));
    if (b) {
        std::memset(b, 0, capacity);
        if (old && keep) std::memcpy(b, old, keep < capacity ? keep : capacity);
    }
    if (old) qv_knlFree(heap, old);
    return b;
}

// CR LF becomes LF, a lone CR is dropped, quote, ampersand and angle brackets become entities, and
// any other control byte except tab and LF becomes a space. For example, "a\r\nb<" gives
// "a\nb&lt;". A slack of 1 keeps room for the terminating NUL.
char* qv_gxmlEscape(const char* text, uint32_t maxLength, char** buffer, uint32_t* length, uint32_t* capacity,
                    GxmlNode* node) {
    if (!buffer || !*buffer || !node) return nullptr;
    Out o{node->heap, buffer, length, capacity, 1};
    for (uint32_t i = 0; text && i < maxLength && text[i]; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        const char* rep = nullptr;
        char one[2] = {static_cast<char>(c), 0};
        switch (c) {
            case '\r':
                // The lookahead is in bounds because text[i] is a CR rather than the terminator.
                // Skipping the LF makes the pair produce one output character.
                if (text[i + 1] == '\n') {
                    rep = "\n";
                    ++i;
                } else {
                    rep = "";
                }
                break;
            case '"':
                rep = "&quot;";
                break;
            case '&':
                rep = "&amp;";
                break;
            case '<':
                rep = "&lt;";
                break;
            case '>':
                rep = "&gt;";
                break;
            default:
                if (c < 32 && c != '\t' && c != '\n') one[0] = ' ';
                rep = one;
                break;
        }
        if (!put(o, rep, static_cast<uint32_t>(std::strlen(rep)), 1)) return nullptr;
    }
    return *buffer;
}

// Walks the tree in preorder with an explicit depth counter instead of recursion. depth counts
// levels below the starting node. Descending writes opening tags, and climbing back up writes each
// parent's closing tag. On failure it returns null, and *buffer may already have been freed and
// cleared.
char* qv_gxmlSerialize(GxmlNode* node, char** buffer, uint32_t* length, uint32_t* capacity, int32_t followSiblings,
                       int32_t compact) {
    // A null node leaves the buffer untouched and returns it as the result.
    if (!node || !buffer || !*buffer) return buffer ? *buffer : nullptr;
    Out o{node->heap, buffer, length, capacity, compact};
    GxmlNode* n = node;
    int32_t depth = 0;
    for (;;) {
        if (!writeOpen(o, n)) return nullptr;
        if (n->kind != GXML_TEXT && n->firstChild) {
            n = n->firstChild;
            ++depth;
            continue;
        }
        for (;;) {
            // At the starting node's level, its siblings are written only when followSiblings is
            // set. Otherwise the walk ends once the start node's subtree is done.
            if (depth == 0) {
                if (followSiblings && n->next) {
                    n = n->next;
                    break;
                }
                return *buffer;
            }
            if (n->next) {
                n = n->next;
                break;
            }
            // Climbing moves to the parent and closes it. A missing parent while depth is still
            // positive ends the walk as a failure.
            n = n->parent;
            --depth;
            if (!n || !writeClose(o, n)) return nullptr;
        }
    }
}

// The result is a heap buffer that the caller owns. Its initial size is 1024 bytes, or strlen + 32
// for a short text node: "hi" starts at 34 bytes, and escaping grows it if needed.
char* qv_gxmlToString(EngineHandle* heap, GxmlNode* node, uint32_t* length, int32_t compact) {
    if (!node) return nullptr;
    uint32_t cap = kFirstBuffer;
    if (node->kind == GXML_TEXT && node->text) {
        uint64_t want = static_cast<uint64_t>(std::strlen(node->text)) + kItemSlack;
        if (want < cap) cap = static_cast<uint32_t>(want);
    }
    char* buf = qv_gxmlGrowBuffer(heap, nullptr, 0, cap);
    if (!buf) return nullptr;
    uint32_t len = 0;
    char* out = qv_gxmlSerialize(node, &buf, &len, &cap, 0, compact);
    // On failure buf may already be null because a growth freed it, hence the check before
    // freeing.
    if (!out) {
        if (buf) qv_knlFree(heap, buf);
        return nullptr;
    }
    if (length) *length = len;
    return buf;
}
