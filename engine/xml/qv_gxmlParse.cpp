// XML parser: a lenient, destructive reader that builds a GxmlNode tree under a document.
// It writes NUL bytes into the text it is given, keeps a pointer to that text in the
// document, and accepts elements left open at the end of the text.
//
// Every scan is bounded by the stored text length, never by a terminator, and each byte is
// looked at a bounded number of times: duplicate attribute names are found through a hash
// set, and nodes are linked at the end of their parent in constant time.
#include <cstring>

#include "basic_types.h"
#include "qv_gxml.h"
#include "qv_knl_memory.h"

namespace {

// Each message is a constant whose pointer is stored in the document, and the parser compares
// those pointers, not their text. For example, it tests whether `message` is `kMsgOutOfMemory` to
// tell a memory failure from a parse failure.
constexpr const char* kMsgCdata = "unclosed <![CDATA[";
constexpr const char* kMsgPi = "unclosed <?";
constexpr const char* kMsgInvalidDoc = "Invalid XML Document";
constexpr const char* kMsgDoctype = "unclosed <!DOCTYPE";
constexpr const char* kMsgComment = "unclosed <!--";
constexpr const char* kMsgQuote = "missing \"";
constexpr const char* kMsgApos = "missing '";
constexpr const char* kMsgInvalidAttr = "Invalid Attr";
constexpr const char* kMsgSameAttr = "same attrname";
constexpr const char* kMsgMissingGt = "missing >";
constexpr const char* kMsgMissedClosing = "missed closing tag";
constexpr const char* kMsgUnexpectedLt = "unexpected <";
constexpr const char* kMsgRootMissing = "root tag missing";
constexpr const char* kMsgNoneDocument = "none document";
constexpr const char* kMsgOutOfMemory = "out of memory";
constexpr const char* kMsgInvalidPi = "Invalid PI";

constexpr uint32_t kCommentOpen = 4;   // "<!--"
// The length of "<![CDATA[" is where the section's contents begin, and the search for "]]>" starts
// at the same offset.
constexpr uint32_t kCdataOpen = 9;     // "<![CDATA["
constexpr uint32_t kDoctypeOpen = 9;   // "<!DOCTYPE"
// Room that a closing tag of the enclosing element still needs after an attribute starts.
constexpr uint32_t kClosingTagRoom = 5;
// Bytes after the end of a CDATA section that the text must still hold.
constexpr uint32_t kTrailingRoom = 4;
// The DOCTYPE copy takes only the low 16 bits of the declaration's length, so a 70000-byte
// declaration copies its first 4464 bytes.
constexpr uint32_t kDocTypeLengthMask = 0xFFFF;  // the declaration's length is kept in 16 bits
// The capacity must be a power of two because the probe index is masked with capacity - 1.
constexpr uint32_t kAttrSetStart = 32;
// This is the largest numeric character reference value that is decoded; a larger value is left in
// the text unchanged.
constexpr uint32_t kMaxCodePoint = 0x7FFFFFFF;

// These bytes end an attribute name in a tag or a processing instruction; quotes and NUL do not
// end it.
bool isNameStop(uint8_t c) { return c == '\t' || c == '\r' || c == '\n' || c == ' ' || c == '=' || c == '/' || c == '>'; }

// Copies exactly n bytes and adds a terminator, so the source needs no NUL of its own. Returns
// null when the heap is out of memory.
char* dupBytes(EngineHandle* heap, const char* s, uint32_t n) {
    char* p = static_cast<char*>(qv_knlMalloc(heap, n + 1));
    if (!p) return nullptr;
    if (n) std::memcpy(p, s, n);
    p[n] = 0;
    return p;
}

// Frees every record reachable through `next`, together with its name and value; the walk stops at
// a null link, not at a count.
void freeAttrList(EngineHandle* heap, GxmlAttr* a) {
    while (a) {
        GxmlAttr* next = a->next;
        if (a->name) qv_knlFree(heap, a->name);
        if (a->value) qv_knlFree(heap, a->value);
        qv_knlFree(heap, a);
        a = next;
    }
}

// Returns the first index at or after `from` where all of `pat` fits inside `len`. It returns -1
// when there is no such index, and the 64-bit result keeps -1 apart from any 32-bit offset.
int64_t find(const char* t, uint32_t from, uint32_t len, const char* pat) {
    uint32_t n = static_cast<uint32_t>(std::strlen(pat));
    if (len < n) return -1;
    for (uint32_t i = from; i + n <= len; ++i) {
        if (t[i] == pat[0] && std::memcmp(t + i, pat, n) == 0) return i;
    }
    return -1;
}

// True only when the whole pattern lies before `len`, so the test never reads past the text.
bool startsWith(const char* t, uint32_t at, uint32_t len, const char* pat) {
    uint32_t n = static_cast<uint32_t>(std::strlen(pat));
    return at + n <= len && std::memcmp(t + at, pat, n) == 0;
}

// Attribute names of one tag: an open-addressing set of {pointer, length} over the text.
struct AttrSet {
    EngineHandle* heap;
    // These pointers point into the text being parsed and are not owned; a null entry marks an
    // empty slot.
    const char** names;
    // Parallel to `names`; this array is never cleared, because only `names` marks which slots are
    // used.
    uint32_t* lengths;
    uint32_t capacity;
    uint32_t count;
};

// 32-bit FNV-1a over the name bytes.
uint32_t hashBytes(const char* s, uint32_t n) {
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(s[i])) * 16777619u;
    return h;
}

// Resets the set to its empty state, so a second call finds null arrays and frees nothing.
void attrSetFree(AttrSet* set) {
    if (set->names) qv_knlFree(set->heap, set->names);
    if (set->lengths) qv_knlFree(set->heap, set->lengths);
    set->names = nullptr;
    set->lengths = nullptr;
    set->capacity = set->count = 0;
}

// Linear probing from the hash. It does not look for duplicates, and it ends only because
// `attrSetAdd` keeps at least half the slots free.
bool attrSetPlace(AttrSet* set, const char* s, uint32_t n) {
    uint32_t mask = set->capacity - 1;
    for (uint32_t i = hashBytes(s, n) & mask;; i = (i + 1) & mask) {
        if (!set->names[i]) {
            set->names[i] = s;
            set->lengths[i] = n;
            ++set->count;
            return true;
        }
    }
}

// The set starts at 32 slots and then doubles, and every existing name is placed again. When
// either allocation fails, the old set is left as it was.
bool attrSetGrow(AttrSet* set) {
    uint32_t cap = set->capacity ? set->capacity * 2 : kAttrSetStart;
    const char** names = static_cast<const char**>(qv_knlMalloc(set->heap, cap * sizeof(char*)));
    uint32_t* lengths = static_cast<uint32_t*>(qv_knlMalloc(set->heap, cap * sizeof(uint32_t)));
    if (!names || !lengths) {
        if (names) qv_knlFree(set->heap, names);
        if (lengths) qv_knlFree(set->heap, lengths);
        return false;
    }
    std::memset(names, 0, cap * sizeof(char*));
    AttrSet bigger{set->heap, names, lengths, cap, 0};
    for (uint32_t i = 0; i < set->capacity; ++i) {
        if (set->names[i]) attrSetPlace(&bigger, set->names[i], set->lengths[i]);
    }
    attrSetFree(set);
    *set = bigger;
    return true;
}

// A set that has never had a name added has no arrays, which is why it answers false before any
// probing. Otherwise the probe runs until it reaches an empty slot.
bool attrSetContains(const AttrSet* set, const char* s, uint32_t n) {
    if (!set->capacity) return false;
    uint32_t mask = set->capacity - 1;
    for (uint32_t i = hashBytes(s, n) & mask; set->names[i]; i = (i + 1) & mask) {
        if (set->lengths[i] == n && std::memcmp(set->names[i], s, n) == 0) return true;
    }
    return false;
}

// 1 added, 0 no memory.
int attrSetAdd(AttrSet* set, const char* s, uint32_t n) {
    // The table grows before it becomes more than half full. At 32 slots it holds 16 names, and
    // adding a 17th gives (16+1)*2 = 34 > 32, which grows it to 64.
    if ((set->count + 1) * 2 > set->capacity && !attrSetGrow(set)) return 0;
    attrSetPlace(set, s, n);
    return 1;
}

// The state of one parse call: `t` and `len` bound every scan. `exactClose` chooses exact or
// case-folded matching of closing tags.
struct Parser {
    GxmlDocument* doc;
    GxmlNode* docNode;
    EngineHandle* heap;
    char* t;
    uint32_t len;
    bool exactClose;
    bool ignoreWhite;
};

// Result of one markup item.
enum ItemResult { ITEM_OK, ITEM_STOP };

// Sets both the status and the message; every caller returns its result as the item's result.
ItemResult fail(Parser& p, int8_t status, const char* message) {
    p.doc->status = status;
    p.doc->message = message;
    return ITEM_STOP;
}

// Sets only the message and leaves the status at its old value. `qv_gxmlParse` relies on this to
// tell a memory failure (status still 0) from a parse error.
ItemResult outOfMemory(Parser& p) {
    p.doc->message = kMsgOutOfMemory;
    return ITEM_STOP;
}

// Never moves above the document node. It does nothing when there is no current element.
void moveUp(Parser& p) {
    GxmlNode* cur = p.doc->current;
    if (cur && cur != p.docNode && cur->parent) {
        p.doc->current = cur->parent;
        if (p.doc->openDepth) --p.doc->openDepth;
    }
}

// Appends character data (copied, normalised) under the current element. False: no memory.
bool appendData(Parser& p, const char* data, uint32_t n, uint8_t kind) {
    // A CLOSED item ended the current element, so the data that follows it belongs to that
    // element's parent.
    if (kind == GXML_ITEM_CLOSED) moveUp(p);
    GxmlNode* cur = p.doc->current;
    // With no current element the data is dropped, and this still counts as success.
    if (!cur) return true;
    char* copy = dupBytes(p.heap, data, n);
    if (!copy) return false;
    // CDATA contents get only line-end normalisation; everything else also has its entities
    // decoded.
    qv_gxmlDecodeEntities(p.doc, copy, kind != GXML_ITEM_CDATA_TEXT);
    GxmlNode* node = qv_gxmlAddChildElement(cur, copy, GXML_TEXT);
    // The temporary copy is freed here, because the new text node keeps a copy of its own.
    qv_knlFree(p.heap, copy);
    if (!node) return false;
    node->document = p.doc;
    return true;
}

// A null open name (the document node) never matches, and the lengths must agree before any bytes
// are compared. In the case-insensitive mode each byte pair goes through `basic_types_caseFold`.
bool namesMatch(const Parser& p, const char* closing, uint32_t n, const char* open) {
    if (!open) return false;
    uint32_t m = static_cast<uint32_t>(std::strlen(open));
    if (m != n) return false;
    if (p.exactClose) return std::memcmp(closing, open, n) == 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (basic_types_caseFold[static_cast<uint8_t>(closing[i])] != basic_types_caseFold[static_cast<uint8_t>(open[i])]) {
            return false;
        }
    }
    return true;
}

ItemResult parseComment(Parser& p, uint32_t at, uint32_t* end) {
    // The search starts on the last '-' of "<!--", so "<!--->" is already a complete comment. *end
    // is the '>' of "-->", and the comment makes no node.
    int64_t k = find(p.t, at + 3, p.len, "-->");
    if (k < 0) return fail(p, XML_STATUS_COMMENT, kMsgComment);
    *end = static_cast<uint32_t>(k) + 2;
    return ITEM_OK;
}

ItemResult parseCdata(Parser& p, uint32_t at, uint32_t* end, uint8_t* kind) {
    int64_t k = find(p.t, at + kCdataOpen, p.len, "]]>");
    if (k < 0) return fail(p, XML_STATUS_CDATA, kMsgCdata);
    uint32_t start = at + kCdataOpen;
    // The contents become a text node before the room check below, so a failure there leaves that
    // node in the tree.
    if (!appendData(p, p.t + start, static_cast<uint32_t>(k) - start, GXML_ITEM_CDATA_TEXT)) return outOfMemory(p);
    *end = static_cast<uint32_t>(k) + 2;
    *kind = GXML_ITEM_CDATA_TEXT;
    // At least three bytes must follow the closing '>'. In "<a><![CDATA[x]]></a>" the '>' is at
    // 15, and a text of 19 bytes passes (15+4 <= 19) while one of 18 bytes fails.
    if (static_cast<uint64_t>(*end) + kTrailingRoom > p.len) return fail(p, XML_STATUS_CDATA, kMsgCdata);
    return ITEM_OK;
}

ItemResult parseDoctype(Parser& p, uint32_t at, uint32_t* end) {
    // Any '[' starts an internal subset. That subset closes only at a ']' whose next
    // non-whitespace byte is '>', so a '>' inside it does not end the declaration.
    uint32_t i = at + kDoctypeOpen;
    int64_t close = -1;
    while (i < p.len && close < 0) {
        char c = p.t[i];
        if (c == '>') {
            close = i;
        } else if (c == '[') {
            // internal subset: ends at "]" followed, after optional whitespace, by ">"
            for (++i; i < p.len; ++i) {
                if (p.t[i] != ']') continue;
                uint32_t j = i + 1;
                while (j < p.len && qv_gxmlIsSpace(static_cast<uint8_t>(p.t[j]))) ++j;
                if (j < p.len && p.t[j] == '>') {
                    close = j;
                    break;
                }
            }
        }
        ++i;
    }
    // Closed by its ">": the declaration may end the text (a document holding only a DOCTYPE).
    if (close < 0) return fail(p, XML_STATUS_DOCTYPE, kMsgDoctype);
    // The length runs from the '<' through the closing '>' inclusive.
    uint32_t length = (static_cast<uint32_t>(close) - at + 1) & kDocTypeLengthMask;
    char* decl = dupBytes(p.heap, p.t + at, length);
    // The whole declaration is stored as the document's "docTypeDecl" attribute.
    int32_t ok = decl != nullptr && qv_gxmlSetAttribute(p.docNode, "docTypeDecl", decl);
    qv_knlFree(p.heap, decl);
    if (!ok) return outOfMemory(p);
    *end = static_cast<uint32_t>(close);
    return ITEM_OK;
}

ItemResult parsePi(Parser& p, uint32_t at, uint32_t* end) {
    uint32_t q = at + 2;
    while (q < p.len && !(p.t[q] == '?' && (q + 1 == p.len || p.t[q + 1] == '>'))) ++q;
    if (q >= p.len) return fail(p, XML_STATUS_PI, kMsgPi);
    // `qv_gxmlParsePi` reports running out of memory only through the message, so the message is
    // compared before and after the call.
    const char* before = p.doc->message;
    // `qv_gxmlParsePi` writes a NUL over the closing '?'. A nonzero return, meaning an attribute
    // followed by a non-space byte, becomes a PI status.
    if (qv_gxmlParsePi(p.doc, p.t + at + 2, static_cast<int32_t>(q - at - 2)) != 0) {
        return fail(p, XML_STATUS_PI, kMsgInvalidDoc);
    }
    if (p.doc->message == kMsgOutOfMemory && before != kMsgOutOfMemory) return ITEM_STOP;
    *end = q + 1;  // the ">", or the end of the text
    return ITEM_OK;
}

ItemResult parseClosing(Parser& p, uint32_t at, uint32_t* end) {
    uint32_t start = at + 2;
    uint32_t i = start;
    while (i < p.len && p.t[i] != '>') ++i;
    uint32_t nameEnd = i;
    if (i < p.len) {
        while (nameEnd > start && qv_gxmlIsSpace(static_cast<uint8_t>(p.t[nameEnd - 1]))) p.t[--nameEnd] = 0;
    }
    GxmlNode* cur = p.doc->current;
    // A closing tag must name the current element; one at document level always fails. The move up
    // to the parent is done later by the caller, using the CLOSED kind.
    if (!cur || cur == p.docNode || !namesMatch(p, p.t + start, nameEnd - start, cur->name)) {
        return fail(p, XML_STATUS_CLOSING, kMsgMissingGt);
    }
    *end = i;
    return ITEM_OK;
}

ItemResult openElement(Parser& p, uint32_t nameStart, uint32_t nameEnd, GxmlAttr* attrs, int32_t count) {
    // The depth limit counts only elements opened by the parser. The attribute list is freed here
    // because the node never takes it over.
    if (p.doc->openDepth >= GXML_MAX_DEPTH) {
        freeAttrList(p.heap, attrs);
        return fail(p, XML_STATUS_CLOSING, kMsgMissingGt);
    }
    // The byte after the name may be the '>' or '/' the tag scan still needs. So it is replaced by
    // a NUL only while the name is copied, and then restored.
    char saved = p.t[nameEnd];
    p.t[nameEnd] = 0;
    GxmlNode* cur = p.doc->current;
    // When there is no current element, the failure is reported like a failed allocation.
    GxmlNode* node = cur ? qv_gxmlAddChildElement(cur, p.t + nameStart, GXML_ELEMENT) : nullptr;
    p.t[nameEnd] = saved;
    if (!node) {
        freeAttrList(p.heap, attrs);
        return outOfMemory(p);
    }
    // The node takes over the attribute list. Namespaces are resolved only after the attributes
    // are attached.
    node->attrs = attrs;
    node->attrCount = count;
    qv_gxmlResolveNamespace(node);
    p.doc->current = node;
    ++p.doc->openDepth;
    return ITEM_OK;
}

ItemResult parseStartTag(Parser& p, uint32_t at, uint32_t* end, uint8_t* kind) {
    uint32_t nameStart = at + 1;
    uint32_t i = nameStart;
    while (i < p.len && !qv_gxmlIsSpace(static_cast<uint8_t>(p.t[i])) && p.t[i] != '/' && p.t[i] != '>') ++i;
    uint32_t nameEnd = i;
    if (i >= p.len) return fail(p, XML_STATUS_TAG, kMsgMissingGt);
    while (i < p.len && qv_gxmlIsSpace(static_cast<uint8_t>(p.t[i]))) p.t[i++] = 0;

    GxmlNode* cur = p.doc->current;
    // This is the name of the element the new tag is nested in, used by the room check for each
    // attribute; at document level it is 0 and the check is skipped.
    uint32_t enclosingNameLength = cur && cur->name ? static_cast<uint32_t>(std::strlen(cur->name)) : 0;
    GxmlAttr* head = nullptr;
    GxmlAttr** tail = &head;
    int32_t count = 0;
    // The set allocates nothing until the first attribute is added to it.
    AttrSet seen{p.heap, nullptr, nullptr, 0, 0};
    ItemResult r = ITEM_OK;
    for (;;) {
        if (i >= p.len) {
            r = fail(p, XML_STATUS_TAG, kMsgMissingGt);
            break;
        }
        char c = p.t[i];
        if (c == '/') {
            // '/' must be followed by '>' or be the last byte of the text. In the second case *end
            // equals the text length.
            if (i + 1 < p.len && p.t[i + 1] != '>') {
                r = fail(p, XML_STATUS_TAG, kMsgMissingGt);
                break;
            }
            attrSetFree(&seen);
            *kind = GXML_ITEM_CLOSED;
            *end = i + 1;
            // A self-closed tag opens its element and reports CLOSED, so the caller moves back out
            // of it before the next data or item.
            return openElement(p, nameStart, nameEnd, head, count);
        }
        if (c == '>') {
            attrSetFree(&seen);
            *kind = GXML_ITEM_OPEN;
            *end = i;
            return openElement(p, nameStart, nameEnd, head, count);
        }
        uint32_t attrStart = i;
        uint32_t j = i;
        while (j < p.len && !isNameStop(static_cast<uint8_t>(p.t[j]))) ++j;
        // From where each attribute starts, the text must still hold the enclosing element's name
        // plus five bytes. Inside "item", an attribute at offset 90 of a 98-byte text fails, since
        // 90+4+5 = 99 > 98.
        if (enclosingNameLength && static_cast<uint64_t>(attrStart) + enclosingNameLength + kClosingTagRoom > p.len) {
            r = fail(p, XML_STATUS_CLOSING, kMsgMissedClosing);
            break;
        }
        // Names are compared as raw bytes from the text. Only attributes that were kept are in the
        // set.
        if (attrSetContains(&seen, p.t + attrStart, j - attrStart)) {
            r = fail(p, XML_STATUS_ATTRIBUTE, kMsgSameAttr);
            break;
        }
        char* value = nullptr;
        bool hasValue = false;
        uint32_t k = j;
        // Any run of '=' and whitespace may separate the name from the value. A value must be
        // quoted; an unquoted word is not read as the value.
        if (k < p.len && (p.t[k] == '=' || qv_gxmlIsSpace(static_cast<uint8_t>(p.t[k])))) {
            while (k < p.len && (p.t[k] == '=' || qv_gxmlIsSpace(static_cast<uint8_t>(p.t[k])))) ++k;
            if (k < p.len && (p.t[k] == '"' || p.t[k] == '\'')) {
                char quote = p.t[k];
                uint32_t m = k + 1;
                while (m < p.len && p.t[m] != quote) ++m;
                if (m >= p.len) {
                    r = fail(p, XML_STATUS_ATTRIBUTE, quote == '"' ? kMsgQuote : kMsgApos);
                    break;
                }
                value = dupBytes(p.heap, p.t + k + 1, m - k - 1);
                if (!value) {
                    r = outOfMemory(p);
                    break;
                }
                // Entities in the value are decoded in the copy, and the text itself is left
                // unchanged.
                qv_gxmlDecodeEntities(p.doc, value, 1);
                hasValue = true;
                k = m + 1;
            }
        }
        // The first attribute is always kept; a later one without a value is dropped.
        if (count == 0 || hasValue) {
            GxmlAttr* a = static_cast<GxmlAttr*>(qv_knlMalloc(p.heap, sizeof(GxmlAttr)));
            char* name = a ? dupBytes(p.heap, p.t + attrStart, j - attrStart) : nullptr;
            // If anything fails here, the pieces of this attribute are freed at once; the
            // attributes already kept are freed after the loop.
            if (!name || !attrSetAdd(&seen, p.t + attrStart, j - attrStart)) {
                if (a) qv_knlFree(p.heap, a);
                if (name) qv_knlFree(p.heap, name);
                if (value) qv_knlFree(p.heap, value);
                r = outOfMemory(p);
                break;
            }
            a->name = name;
            a->value = value;
            a->next = nullptr;
            *tail = a;
            tail = &a->next;
            ++count;
        }
        bool spaced = false;
        while (k < p.len && qv_gxmlIsSpace(static_cast<uint8_t>(p.t[k]))) {
            ++k;
            spaced = true;
        }
        // An attribute must be followed by whitespace, '/' or '>'. So `<x a=b>` fails on 'b',
        // while in `<x a="1" b>` the value-less `b` is dropped without error.
        if (!spaced && k < p.len && p.t[k] != '/' && p.t[k] != '>') {
            r = fail(p, XML_STATUS_ATTRIBUTE, kMsgInvalidAttr);
            break;
        }
        i = k;
    }
    // Failure path: both the set and every attribute collected so far are freed. The success paths
    // above hand the list to `openElement` instead.
    attrSetFree(&seen);
    freeAttrList(p.heap, head);
    return r;
}

bool isNameStart(uint8_t c) {
    // Only ASCII digits, ASCII letters, '_' and ':' may follow "<", so "< a>" and "<!ELEMENT" both
    // fail as an unexpected "<".
    return (c >= '0' && c <= '9') || qv_gxmlIsLetter(c) || c == '_' || c == ':';
}

// One markup item at `at` (a "<"). *end receives the item's last character (the text length
// when the text ended inside it).
ItemResult parseItem(Parser& p, uint32_t at, uint32_t* end, uint8_t* kind) {
    *kind = GXML_ITEM_MARKUP;
    if (startsWith(p.t, at, p.len, "<!--")) return parseComment(p, at, end);
    if (startsWith(p.t, at, p.len, "<![CDATA[")) return parseCdata(p, at, end, kind);
    if (startsWith(p.t, at, p.len, "<!DOCTYPE")) return parseDoctype(p, at, end);
    if (startsWith(p.t, at, p.len, "<?")) return parsePi(p, at, end);
    if (startsWith(p.t, at, p.len, "</")) {
        *kind = GXML_ITEM_CLOSED;
        return parseClosing(p, at, end);
    }
    if (at + 1 >= p.len || !isNameStart(static_cast<uint8_t>(p.t[at + 1]))) {
        return fail(p, XML_STATUS_TAG, kMsgUnexpectedLt);
    }
    return parseStartTag(p, at, end, kind);
}

}  // namespace

// Only tab, CR, LF and space count as whitespace.
int32_t qv_gxmlIsSpace(uint8_t c) { return c == '\t' || c == '\r' || c == '\n' || c == ' ' ? 1 : 0; }

// ASCII letters only; a byte of 0x80 or above is not a letter.
int32_t qv_gxmlIsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 1 : 0; }

// Returns -1 for any byte that is not a digit in the base. 'a'-'f' and 'A'-'F' count only in base
// 16.
int32_t qv_gxmlDigitValue(uint8_t c, int32_t base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16) {
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    }
    return -1;
}

// The value is kept in 64 bits and saturates at 2^32, so it cannot overflow; the result is
// clamped, and "4294967296" gives 0xFFFFFFFF. A null text reads no digits and gives 0, with *stop
// set to null.
uint32_t qv_gxmlParseNumber(const char* text, int32_t base, const char** stop) {
    uint64_t v = 0;
    const char* s = text;
    for (int32_t d; s && (d = qv_gxmlDigitValue(static_cast<uint8_t>(*s), base)) >= 0; ++s) {
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu + 1ull;  // saturate: reads as too large
    }
    if (stop) *stop = s;
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// Counts the leading bytes that are in `set`, but returns 0 when the whole string consists of
// them: "  x" gives 2 and "  " gives 0.
uint32_t qv_gxmlSpanIn(const char* text, const char* set) {
    uint32_t n = 0;
    while (text[n] && std::strchr(set, text[n])) ++n;
    return text[n] ? n : 0;
}

// Returns the index of the first byte that is in `set`, or 0 when there is none.
uint32_t qv_gxmlSpanNotIn(const char* text, const char* set) {
    for (uint32_t n = 0; text[n]; ++n) {
        if (std::strchr(set, text[n])) return n;
    }
    return 0;
}

int32_t qv_gxmlDecodeEntities(GxmlDocument* document, char* text, int32_t decode) {
    (void)document;
    if (!text) return 0;
    // Writing trails reading because no replacement is longer than what it replaces: "&#128;" is
    // six bytes and becomes two, and a six-byte sequence needs an eleven-byte reference.
    uint32_t r = 0;
    uint32_t w = 0;
    while (text[r]) {
        char c = text[r];
        if (c == '\r') {
            text[w++] = '\n';
            // A lone CR and a CR LF pair each become one LF. A CR at the end reads only the
            // terminator after it.
            r += text[r + 1] == '\n' ? 2 : 1;
            continue;
        }
        // Named entities match case-sensitively. An unrecognised '&' is copied as it stands.
        if (c == '&' && decode) {
            static constexpr struct {
                const char* name;
                char ch;
            } kNamed[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
            bool done = false;
            for (const auto& e : kNamed) {
                size_t n = std::strlen(e.name);
                if (std::strncmp(text + r, e.name, n) == 0) {
                    text[w++] = e.ch;
                    r += static_cast<uint32_t>(n);
                    done = true;
                    break;
                }
            }
            if (done) continue;
            if (text[r + 1] == '#') {
                // Only a lower-case 'x' selects hexadecimal. With "&#X41;" the digits would start
                // at 'X', nothing is read, and the text stays unchanged.
                int32_t base = text[r + 2] == 'x' ? 16 : 10;
                const char* digits = text + r + (base == 16 ? 3 : 2);
                const char* stop = nullptr;
                uint32_t v = qv_gxmlParseNumber(digits, base, &stop);
                // A reference is decoded only when it has at least one digit, ends with ';' and
                // has a value from 1 to `kMaxCodePoint`.
                if (stop != digits && *stop == ';' && v != 0 && v <= kMaxCodePoint) {
                    uint32_t consumed = static_cast<uint32_t>(stop - (text + r)) + 1;
                    if (v < 0x80) {
                        text[w++] = static_cast<char>(v);
                    } else {
                        // This is the extended UTF-8 form of up to six bytes. For 0xE9, bits = 8
                        // and n = 1 continuation byte; the lead is 0xC0 | 3 = 0xC3 and the
                        // continuation is 0x80 | 0x29 = 0xA9.
                        uint32_t bits = 32 - static_cast<uint32_t>(__builtin_clz(v));
                        uint32_t n = (bits - 2) / 5;
                        text[w++] = static_cast<char>(((0xFF00u >> (n + 1)) & 0xFF) | (v >> (6 * n)));
                        for (uint32_t k = n; k-- > 0;) text[w++] = static_cast<char>(0x80 | ((v >> (6 * k)) & 0x3F));
                    }
                    r += consumed;
                    continue;
                }
            }
        }
        text[w++] = c;
        ++r;
    }
    text[w] = 0;
    return static_cast<int32_t>(w);
}

// Returns 1 only for an attribute followed by a non-space byte inside the text. Every other
// outcome, including a missing quote or running out of memory, returns 0 and is told apart only by
// the message.
int32_t qv_gxmlParsePi(GxmlDocument* d, char* contents, int32_t length) {
    if (!d || !contents || length < 0) return 0;
    EngineHandle* heap = d->node.heap;
    // Writes a terminator at contents[length], the byte just after the instruction (its '?' when
    // called from the parser).
    contents[length] = 0;
    uint32_t len = static_cast<uint32_t>(length);
    uint32_t t = 0;
    while (t < len && !qv_gxmlIsSpace(static_cast<uint8_t>(contents[t]))) ++t;
    // Only the exact lower-case target "xml" is the declaration. The text after the byte that
    // follows the target, up to the first '/' or '>', replaces the stored declaration text and is
    // not split into fields here.
    if (t == 3 && std::memcmp(contents, "xml", 3) == 0) {
        uint32_t s = t < len ? t + 1 : t;
        uint32_t e = s;
        while (e < len && contents[e] != '/' && contents[e] != '>') ++e;
        char* decl = dupBytes(heap, contents + s, e - s);
        if (!decl) {
            d->message = kMsgOutOfMemory;
            return 0;
        }
        if (d->declText) qv_knlFree(heap, d->declText);
        d->declText = decl;
        return 0;
    }
    GxmlPi* pi = static_cast<GxmlPi*>(qv_knlMalloc(heap, sizeof(GxmlPi)));
    char* target = pi ? dupBytes(heap, contents, t) : nullptr;
    if (!target) {
        if (pi) qv_knlFree(heap, pi);
        d->message = kMsgOutOfMemory;
        return 0;
    }
    std::memset(pi, 0, sizeof(GxmlPi));
    pi->target = target;
    GxmlAttr** tail = &pi->attrs;
    // The record is linked after the counted ones once it counts; one that does not count is freed.
    auto finish = [&](bool counts) {
        if (!counts) {
            freeAttrList(heap, pi->attrs);
            qv_knlFree(heap, pi->target);
            qv_knlFree(heap, pi);
            return;
        }
        GxmlPi** link = &d->pis;
        // Finds the tail by walking at most `piCount` links, so each new record goes after the
        // counted ones.
        for (int32_t i = 0; *link && i < d->piCount; ++i) link = &(*link)->next;
        pi->next = nullptr;
        *link = pi;
        ++d->piCount;
    };
    uint32_t i = t;
    while (i < len && qv_gxmlIsSpace(static_cast<uint8_t>(contents[i]))) ++i;
    for (;;) {
        // The end of the contents, or a '/' or '>', ends the attribute list and the record is
        // kept.
        if (i >= len || contents[i] == '/' || contents[i] == '>') {
            finish(true);
            return 0;
        }
        uint32_t j = i;
        while (j < len && !isNameStop(static_cast<uint8_t>(contents[j]))) ++j;
        char* value = nullptr;
        uint32_t k = j;
        if (k < len && (contents[k] == '=' || qv_gxmlIsSpace(static_cast<uint8_t>(contents[k])))) {
            while (k < len && (contents[k] == '=' || qv_gxmlIsSpace(static_cast<uint8_t>(contents[k])))) ++k;
            if (k < len && (contents[k] == '"' || contents[k] == '\'')) {
                char quote = contents[k];
                uint32_t m = k + 1;
                while (m < len && contents[m] != quote) ++m;
                if (m >= len) {
                    d->message = quote == '"' ? kMsgQuote : kMsgApos;
                    finish(false);
                    return 0;
                }
                value = dupBytes(heap, contents + k + 1, m - k - 1);
                if (!value) {
                    d->message = kMsgOutOfMemory;
                    finish(false);
                    return 0;
                }
                qv_gxmlDecodeEntities(d, value, 1);
                k = m + 1;
            }
        }
        // Unlike tag attributes, these are neither checked for duplicates nor dropped when they
        // have no value; without a quote, `value` stays null.
        GxmlAttr* a = static_cast<GxmlAttr*>(qv_knlMalloc(heap, sizeof(GxmlAttr)));
        char* name = a ? dupBytes(heap, contents + i, j - i) : nullptr;
        if (!name) {
            if (a) qv_knlFree(heap, a);
            if (value) qv_knlFree(heap, value);
            d->message = kMsgOutOfMemory;
            finish(false);
            return 0;
        }
        a->name = name;
        a->value = value;
        a->next = nullptr;
        *tail = a;
        tail = &a->next;
        ++pi->attrCount;
        bool spaced = false;
        while (k < len && qv_gxmlIsSpace(static_cast<uint8_t>(contents[k]))) {
            ++k;
            spaced = true;
        }
        if (!spaced) {
            if (k >= len) {
                finish(true);
                return 0;
            }
            // For example `<?app a="1"b?>`: the record is kept and counted with its attributes so
            // far, and the call reports the instruction as invalid.
            d->message = kMsgInvalidPi;
            finish(true);
            return 1;
        }
        i = k;
    }
}

void qv_gxmlAppendText(GxmlDocument* document, const char* data, int32_t length, uint8_t itemKind) {
    if (!document || !data || length < 0) return;
    // Builds a temporary parser over the stored text so that `appendData` can run outside a parse.
    // A CLOSED item kind moves out of the current element first.
    Parser p{document, &document->node, document->node.heap, document->text,
             static_cast<uint32_t>(document->textLength), true, document->ignoreWhite != 0};
    if (!appendData(p, data, static_cast<uint32_t>(length), itemKind)) document->message = kMsgOutOfMemory;
}

// Unlike the parser's own element opening, this applies no depth limit and leaves `openDepth`
// unchanged. The attributes are attached only when the node is made, and otherwise remain the
// caller's.
void qv_gxmlOpenElement(GxmlDocument* document, const char* name, GxmlAttr* attrs, int32_t count) {
    if (!document || !name || !document->current) return;
    GxmlNode* node = qv_gxmlAddChildElement(document->current, name, GXML_ELEMENT);
    if (!node) return;
    node->attrs = attrs;
    node->attrCount = count;
    qv_gxmlResolveNamespace(node);
    document->current = node;
}

GxmlNode* qv_gxmlParse(XmlNodeRef* link, GxmlNode* node, char* text, int32_t length, int32_t runToEnd,
                       uint32_t finalPosition) {
    // A node without a document is returned unchanged with no status set.
    if (!node || !node->document) return node;
    GxmlDocument* d = node->document;
    GxmlNode* docNode = &d->node;
    Parser p{d, docNode, docNode->heap, nullptr, 0, link != nullptr, d->ignoreWhite != 0};
    // A null text resumes with the stored buffer. This fails when there is none, when it has been
    // freed (length -1), or when a parse under way has emptied it.
    if (!text) {
        if (!d->text || d->textLength < 0) {
            fail(p, XML_STATUS_NO_DOCUMENT, kMsgNoneDocument);
            return docNode;
        }
        if (d->state == GXML_STATE_PARSING && d->textLength == 0) {
            fail(p, XML_STATUS_NO_DOCUMENT, kMsgNoneDocument);
            return docNode;
        }
        text = d->text;
        length = d->textLength;
    }
    if (length <= 0) {
        fail(p, XML_STATUS_TAG, kMsgRootMissing);
        return docNode;
    }
    // The text pointer is stored even when the document is already parsed, and the caller keeps
    // ownership of the buffer.
    d->text = text;
    d->textLength = length;
    if (d->state == GXML_STATE_DONE) return node;
    if (d->state == GXML_STATE_NEW) {
        uint32_t skip = 0;
        while (skip < static_cast<uint32_t>(length) && text[skip] != '<') ++skip;
        text += skip;
        length -= static_cast<int32_t>(skip);
        d->state = GXML_STATE_PARSING;
        d->current = docNode;
        d->openDepth = 0;
        if (p.ignoreWhite) {
            int32_t last = length - 1;
            while (last >= 0 && text[last] != '>') --last;
            if (last < 0) {
                d->text = text;
                d->textLength = length;
                return node;
            }
            if (last + 1 < length) text[last + 1] = 0;
            length = last + 1;
        }
        d->text = text;
        d->textLength = length;
        d->position = 0;
        // When the text holds no '<', the skip leaves length 0, and this reports that there is no
        // document.
        if (length == 0 || text[0] != '<') {
            fail(p, XML_STATUS_NO_DOCUMENT, kMsgNoneDocument);
            return docNode;
        }
    }
    p.t = d->text;
    p.len = static_cast<uint32_t>(d->textLength);

    for (;;) {
        uint32_t at = d->position;
        if (at >= p.len) break;
        uint32_t end = p.len;
        uint8_t kind = GXML_ITEM_MARKUP;
        // A memory failure with status 0 returns the node given, while any parse error returns the
        // document. In both cases the state stays PARSING.
        if (parseItem(p, at, &end, &kind) != ITEM_OK) return d->message == kMsgOutOfMemory && d->status == 0 ? node : docNode;
        d->itemKind = kind;
        // When the item is cut off by the end of the text, it is accepted only at the top level.
        // "<r/" completes the parse, while "<r><c/" fails because c is nested.
        if (end >= p.len) {
            // The text ended inside the item.
            GxmlNode* cur = d->current;
            if (cur && cur != docNode && cur->parent != docNode) {
                fail(p, XML_STATUS_CLOSING, kMsgMissingGt);
                return docNode;
            }
            break;
        }
        // A NUL replaces the item's last byte, usually its '>'.
        p.t[end] = 0;
        uint32_t next = end + 1;
        if (next >= p.len) break;
        if (p.t[next] == '<') {
            // The next item follows at once, so a pending CLOSED item moves up now. With runToEnd
            // 0, each call parses one item and a later call resumes from `position`.
            if (kind == GXML_ITEM_CLOSED) moveUp(p);
            d->position = next;
            if (!runToEnd) return node;
            continue;
        }
        uint32_t r = next;
        bool blank = true;
        // The data runs to the next '<' or to the end of the text.
        while (r < p.len && p.t[r] != '<') {
            if (!qv_gxmlIsSpace(static_cast<uint8_t>(p.t[r]))) blank = false;
            ++r;
        }
        // With ignoreWhite, blank data before another '<' makes no node, but the pending move up
        // is still applied. Any other data becomes a text node, and `appendData` performs the move
        // up itself.
        if (p.ignoreWhite && blank && r < p.len) {
            if (kind == GXML_ITEM_CLOSED) moveUp(p);
        } else if (!appendData(p, p.t + next, r - next, kind)) {
            d->message = kMsgOutOfMemory;
            return node;
        }
        // The pending close has been used up, so a later append must not move up again.
        d->itemKind = GXML_ITEM_MARKUP;
        d->position = r;
        if (r >= p.len) break;
        if (!runToEnd) return node;
    }
    // `position` is set to the value the caller chose, not to the offset reached.
    d->state = GXML_STATE_DONE;
    d->position = finalPosition;
    return node;
}
