// Script values: the shared constants, number records, the record predicate, texts,
// character stepping in the two text encodings, decoding of movie text and the
// operand stack.
#include <cstring>

#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_scriptPool.h"

// Builds the script engine's value layer on three kinds of storage: constant records that carry
// the three tag bytes, their type and zero bytes; pooled number records holding a double after a
// head of tag bytes, type and zero pad; and heap texts sized by pooledSize. Text helpers step
// characters in UTF-8 or a double-byte encoding, and decode movie texts into UTF-8 by version,
// byte-order mark and codepage flag. The operand stack keeps two parallel arrays, values and
// names, that Stack_Reserve grows together. Pushes raise the counts of objects and functions,
// while text and number slots hold records that carry no count.
const ScriptConstantRecord ScriptConstants[7] = {
    {{kScriptTag0, kScriptTag1, kScriptTag2, VT_NEG_INFINITY}, {0, 0, 0, 0}},
    {{kScriptTag0, kScriptTag1, kScriptTag2, VT_INFINITY}, {0, 0, 0, 0}},
    {{kScriptTag0, kScriptTag1, kScriptTag2, VT_NAN}, {0, 0, 0, 0}},
    {{kScriptTag0, kScriptTag1, kScriptTag2, VT_UNDEFINED}, {0, 0, 0, 0}},
    {{kScriptTag0, kScriptTag1, kScriptTag2, VT_NULL}, {0, 0, 0, 0}},
    {{kScriptTag0, kScriptTag1, kScriptTag2, VT_FALSE}, {0, 0, 0, 0}},
    {{kScriptTag0, kScriptTag1, kScriptTag2, VT_TRUE}, {0, 0, 0, 0}},
};

namespace {

// Minimum bytes of a movie text with a UTF-16 mark / a UTF-8 mark.
constexpr size_t kUtf16MarkLength = 2;
constexpr size_t kUtf8MarkLength = 3;
// Movies from this version on have their texts decoded by mark or codepage; texts of earlier
// movies are copied unchanged.
constexpr uint8_t kSwfVersionUnicode = 6;

// Bytes of the character that starts at p; never steps over the terminator.
size_t charLength(const uint8_t* p, int utf8) {
    // ASCII bytes are one byte long. In UTF-8 a lead byte of 0xE0 or more is taken as three bytes
    // and 0x80 or more as two. In the double-byte encoding any byte above 0x7F starts a two-byte
    // pair.
    size_t len = 1;
    if (utf8) {
        if (p[0] >= 0xE0) {
            len = 3;
        } else if (p[0] >= 0x80) {
            len = 2;
        }
    } else if (p[0] > 0x7F) {
        len = 2;
    }
    // A zero inside the sequence cuts it short: for "\xE4\0" the result is 1, so the caller lands
    // on the terminator and not past it.
    for (size_t i = 1; i < len; ++i) {
        if (p[i] == 0) return i;
    }
    return len;
}

// Example: length 5 needs 6 bytes, rounded up to 8; length 0 still takes 4.
uint32_t pooledSize(size_t length) {
    // Texts are pooled in blocks of the length plus one rounded up to 4 bytes.
    return static_cast<uint32_t>((length + 1 + 3) & ~static_cast<size_t>(3));
}

}  // namespace

// ---------------------------------------------------------------------------
// The record predicate
// ---------------------------------------------------------------------------

ValueType qv_scriptRecordType(const ScriptEngineContext* engine, const void* value) {
    // Gives the same result as qv_scriptRecordTypeQuick for every input.
    return qv_scriptRecordTypeQuick(engine, value);
}

// Caches the record range of the first block for the object, function and number pools, in that
// order: where the first record starts, how many bytes the block spans and the distance between
// records. A pool that is missing, empty or has a zero stride leaves its range all zero.
void qv_scriptNoteRecordPools(ScriptEngineContext* engine) {
    const BlockPool* pools[kScriptRecordKinds] = {engine->objectPool, engine->functionPool, engine->numberPool};
    for (uint32_t k = 0; k < kScriptRecordKinds; ++k) {
        ScriptRecordRange& r = engine->recordRanges[k];
        r = ScriptRecordRange{0, 0, 0};
        const BlockPool* pool = pools[k];
        if (!pool || !pool->first || pool->stride == 0) continue;
        // Each slot: the pool's back-pointer word, the in-use word, then the record.
        const uintptr_t slot = static_cast<uintptr_t>(pool->stride) * MEM_POOL_WORD;
        const uintptr_t span = static_cast<uintptr_t>(pool->first->capacity) * slot;
        // A block no bigger than one word holds no record.
        if (span <= MEM_POOL_WORD) continue;
        // Skips the back-pointer word and the in-use word, so first points at the record itself.
        r.first = reinterpret_cast<uintptr_t>(pool->first->area) + MEM_POOL_WORD + sizeof(uintptr_t);
        r.bytes = span - MEM_POOL_WORD;
        r.slot = slot;
    }
}

// ---------------------------------------------------------------------------
// Numbers and copies
// ---------------------------------------------------------------------------

ScriptValue qv_scriptNewNumber(ScriptEngineContext* engine, double d) {
    // Every byte of the record is written here: the tag, the type, the zero pad and the double.
    auto* rec = static_cast<uint8_t*>(qv_scriptPoolAllocUncleared(engine->numberPool));
    // Null when the number pool is exhausted; Stack_PushNumber turns this into a failed push.
    if (!rec) return nullptr;
    const uint8_t head[kScriptNumberValueOffset] = {kScriptTag0, kScriptTag1, kScriptTag2, VT_NUMBER, 0, 0, 0, 0};
    std::memcpy(rec, head, sizeof head);
    // memcpy writes the double without needing the record offset to be aligned for a double.
    std::memcpy(rec + kScriptNumberValueOffset, &d, sizeof d);
    return rec;
}

// Always returns a new record, never a shared one.
ScriptValue qv_scriptMakeNumber(ScriptEngineContext* engine, double d) { return qv_scriptNewNumber(engine, d); }

ScriptValue qv_scriptCopyValue(ScriptEngineContext* engine, ScriptValue value) {
    if (!value) return nullptr;
    // Texts and numbers get a new record that the caller owns. Objects, functions and constants
    // come back as the same pointer, with no count raised.
    switch (qv_scriptValueType(engine, value)) {
        case VT_TEXT:
            return qv_scriptStrDup(engine->allocCtx, static_cast<const char*>(value));
        case VT_NUMBER:
            return qv_scriptNewNumber(engine, qv_scriptNumberOf(value));
        default:
            return value;
    }
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

char* qv_scriptStrDup(ScriptHeap heap, const char* text) {
    if (!text) return nullptr;
    // The block is pooledSize(len) bytes, so there is always room for the terminator; copying len
    // + 1 bytes brings the terminator along.
    size_t len = std::strlen(text);
    char* copy = static_cast<char*>(qv_knlMalloc(heap, pooledSize(len)));
    if (!copy) return nullptr;
    std::memcpy(copy, text, len + 1);
    return copy;
}

char* qv_scriptStrNDup(ScriptEngineContext* engine, const char* text, int32_t n) {
    if (!text) return nullptr;
    // A count of zero or less gives an empty text. Exactly len bytes are copied with no check for
    // an earlier terminator, so the source must have that many readable bytes.
    size_t len = n > 0 ? static_cast<size_t>(n) : 0;
    char* copy = static_cast<char*>(qv_knlMalloc(engine->allocCtx, pooledSize(len)));
    if (!copy) return nullptr;
    std::memcpy(copy, text, len);
    copy[len] = 0;
    return copy;
}

char* Script_SubStr(ScriptEngineContext* engine, const char* text, int32_t start, int32_t length) {
    if (!text) return nullptr;
    int64_t total = static_cast<int64_t>(std::strlen(text));
    // Works in byte offsets, not characters. For "hello", start 2 and length 10 give "llo". A
    // negative start is taken as 0, a start past the end gives "", and a negative length means up
    // to the end.
    int64_t s = start < 0 ? 0 : start;
    if (s > total) s = total;
    int64_t n = length;
    if (n < 0 || n > total - s) n = total - s;
    return qv_scriptStrNDup(engine, text + s, static_cast<int32_t>(n));
}

const char* qv_scriptCharPtr(const char* text, int32_t n, int utf8) {
    // Returns the start of character n, counting from 0. It returns null for an empty text or when
    // n reaches the terminator: for "abc", n = 2 gives "c" and n = 3 gives null. An n of 0 or less
    // returns the text itself.
    if (!text || !text[0]) return nullptr;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    for (int32_t i = 0; i < n; ++i) {
        p += charLength(p, utf8);
        if (*p == 0) return nullptr;
    }
    return reinterpret_cast<const char*>(p);
}

const char* qv_scriptCharSkip(const char* text, int32_t n, int utf8) {
    if (!text) return nullptr;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    // Unlike qv_scriptCharPtr, this stops at the terminator and returns it instead of null:
    // skipping 5 characters of "abc" yields a pointer to its terminator.
    for (int32_t i = 0; i < n && *p; ++i) p += charLength(p, utf8);
    return reinterpret_cast<const char*>(p);
}

int32_t qv_scriptCharCountBetween(const char* start, const char* end) {
    // Counts the UTF-8 characters whose first byte lies before end, stopping early at a
    // terminator. A character that begins before end but runs past it still counts.
    if (!start || !end || end <= start) return 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(start);
    const uint8_t* e = reinterpret_cast<const uint8_t*>(end);
    int32_t count = 0;
    while (p < e && *p) {
        p += charLength(p, 1);
        ++count;
    }
    return count;
}

int qv_scriptStrCaseCmp(const char* a, const char* b) {
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
    // Bytes are folded through caseFoldTable and compared unsigned. The loop ends at the first
    // differing folded pair, or when both bytes fold to zero.
    for (;; ++x, ++y) {
        uint8_t cx = caseFoldTable[*x];
        uint8_t cy = caseFoldTable[*y];
        if (cx != cy) return cx < cy ? -1 : 1;
        if (cx == 0) return 0;
    }
}

int qv_scriptStrNCaseCmp(const char* a, const char* b, int32_t n) {
    // Compares at most n bytes the same way as qv_scriptStrCaseCmp; a count below 1 reports equal.
    if (n < 1) return 0;
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
    for (int32_t i = 0; i < n; ++i, ++x, ++y) {
        uint8_t cx = caseFoldTable[*x];
        uint8_t cy = caseFoldTable[*y];
        if (cx != cy) return cx < cy ? -1 : 1;
        if (cx == 0) return 0;
    }
    return 0;
}

void qv_scriptTextBufInit(TextBuffer* buf) {
    buf->chars = nullptr;
    buf->length = 0;
    buf->capacity = 0;
}

int qv_scriptTextBufAppendChar(ScriptEngineContext* engine, TextBuffer* buf, char c) {
    // Grows whenever one more character plus the terminator would not fit.
    if (buf->length + 1 >= buf->capacity) {
        // 256 bytes at a time while small; past that by half the capacity, so that
        // building a long text (a script's array of many texts) does not copy it
        // over and over.
        uint32_t step = buf->capacity / 2 > kTextBufferGrowth ? buf->capacity / 2 : kTextBufferGrowth;
        // Refuses growth that would wrap the 32-bit capacity, and leaves the buffer as it was.
        if (buf->capacity > UINT32_MAX - step) return 0;
        uint32_t cap = buf->capacity + step;
        char* grown = static_cast<char*>(qv_knlMalloc(engine->allocCtx, cap));
        // If allocation fails, the old buffer stays untouched and usable.
        if (!grown) return 0;
        if (buf->chars) {
            // The old text is copied with its terminator before the old block is freed.
            std::memcpy(grown, buf->chars, buf->length + 1);
            qv_knlFree(engine->allocCtx, buf->chars);
        } else {
            // A fresh buffer starts as an empty text.
            grown[0] = 0;
        }
        buf->chars = grown;
        buf->capacity = cap;
    }
    buf->chars[buf->length++] = c;
    buf->chars[buf->length] = 0;
    return 1;
}

int qv_scriptTextBufAppendText(ScriptEngineContext* engine, TextBuffer* buf, const char* text) {
    // A null text appends nothing and succeeds. A failure midway leaves the characters already
    // appended in place.
    for (const char* p = text; p && *p; ++p) {
        if (!qv_scriptTextBufAppendChar(engine, buf, *p)) return 0;
    }
    return 1;
}

int qv_scriptTextBufAppendDecimal(ScriptEngineContext* engine, TextBuffer* buf, int32_t value) {
    char digits[12];
    int n = 0;
    // The magnitude is taken in unsigned arithmetic so that INT32_MIN works: 0u - 2147483648 is
    // 2147483648, which a signed negation could not hold.
    uint32_t mag = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        // Digits are stored lowest first and appended in reverse. For -407 it stores 7, 0, 4, then
        // appends '-', '4', '0', '7'. A 32-bit magnitude needs at most ten digits.
        digits[n++] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag);
    if (value < 0 && !qv_scriptTextBufAppendChar(engine, buf, '-')) return 0;
    while (n > 0) {
        if (!qv_scriptTextBufAppendChar(engine, buf, digits[--n])) return 0;
    }
    return 1;
}

void qv_scriptTextBufFree(ScriptEngineContext* engine, TextBuffer* buf) {
    // The fields are reset after freeing, so the buffer can be reused or freed again.
    qv_knlFree(engine->allocCtx, buf->chars);
    qv_scriptTextBufInit(buf);
}

char* qv_scriptDecodeSwfText(ScriptEngineContext* engine, const char* text) {
    if (!text) return nullptr;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(text);
    size_t len = std::strlen(text);
    // Movies older than the Unicode version keep their bytes as they are.
    if (qv_scriptRunningVersion(engine) < kSwfVersionUnicode) return qv_scriptStrDup(engine->allocCtx, text);
    if (len >= kUtf16MarkLength && b[0] == 0xFF && b[1] == 0xFE) {
        // UTF-16LE after the mark. The units are read from the text's own bytes (its
        // terminator may complete the last unit) into an aligned copy.
        size_t units = (len - kUtf16MarkLength + 1) / 2;
        uint16_t* wide = static_cast<uint16_t*>(qv_knlMalloc(engine->allocCtx, static_cast<uint32_t>((units + 1) * 2)));
        if (!wide) return nullptr;
        size_t i = 0;
        for (; i < units; ++i) {
            size_t at = kUtf16MarkLength + 2 * i;
            wide[i] = static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
            // A zero unit ends the text early; the terminator is then written at index i.
            if (wide[i] == 0) break;
        }
        wide[i] = 0;
        char* out = nullptr;
        // out starts as null, so a converter that writes nothing makes this function return null.
        qv_strUcs2ToUtf8(engine->allocCtx, &out, wide);
        qv_knlFree(engine->allocCtx, wide);
        return out;
    }
    if (len >= kUtf8MarkLength && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        // The mark is dropped and the rest is copied unchanged.
        return qv_scriptStrDup(engine->allocCtx, text + kUtf8MarkLength);
    }
    if ((engine->flags & kScriptFlagUseCodepage) && len > 0) {
        // Every length: a lone double-byte character is a whole text too.
        char* out = nullptr;
        // A nonzero status from the converter is taken as failure, and null is returned.
        if (qv_strCp949ToUtf8(engine->allocCtx, text, &out) != 0) {
            return nullptr;
        }
        return out;
    }
    // An empty text, or one with no mark and no codepage flag, is copied unchanged.
    return qv_scriptStrDup(engine->allocCtx, text);
}

// ---------------------------------------------------------------------------
// Operand stack
// ---------------------------------------------------------------------------

int Stack_Reserve(ScriptEngineContext* engine) {
    // Grows only when the stack is full; the values and names arrays always share one capacity.
    if (engine->stackCount < engine->stackCapacity) return 1;
    // Doubles the capacity, starting from kScriptStackStart; a doubled capacity that wraps is
    // caught on the next line.
    uint32_t cap = engine->stackCapacity ? engine->stackCapacity * 2 : kScriptStackStart;
    if (cap <= engine->stackCapacity) return 0;  // would overflow
    size_t bytesV = static_cast<size_t>(cap) * sizeof(ScriptValue);
    size_t bytesN = static_cast<size_t>(cap) * sizeof(char*);
    if (bytesV > UINT32_MAX || bytesN > UINT32_MAX) return 0;
    // Both new arrays are made before the old ones are freed, so a failure leaves the stack
    // unchanged.
    ScriptValue* values = static_cast<ScriptValue*>(qv_knlMalloc(engine->allocCtx, static_cast<uint32_t>(bytesV)));
    char** names = static_cast<char**>(qv_knlMalloc(engine->allocCtx, static_cast<uint32_t>(bytesN)));
    if (!values || !names) {
        qv_knlFree(engine->allocCtx, values);
        qv_knlFree(engine->allocCtx, names);
        return 0;
    }
    // Zeroing means every slot past the old capacity starts with a null value and a null name.
    std::memset(values, 0, bytesV);
    std::memset(names, 0, bytesN);
    if (engine->stackValues) {
        std::memcpy(values, engine->stackValues, engine->stackCapacity * sizeof(ScriptValue));
        std::memcpy(names, engine->stackNames, engine->stackCapacity * sizeof(char*));
    }
    qv_knlFree(engine->allocCtx, engine->stackValues);
    qv_knlFree(engine->allocCtx, engine->stackNames);
    engine->stackValues = values;
    engine->stackNames = names;
    engine->stackCapacity = cap;
    return 1;
}

int qv_scriptStackPush(ScriptEngineContext* engine, ScriptValue value) {
    // A null value is skipped and reported as success.
    if (!value) return 1;
    if (engine->stackCount >= engine->stackCapacity && !Stack_Reserve(engine)) return 0;
    // Texts and numbers are stored as the caller's own pointer; qv_scriptStackPushCopy stores a
    // copy instead.
    engine->stackValues[engine->stackCount++] = value;
    switch (qv_scriptValueType(engine, value)) {
        case VT_OBJECT:
            qv_scriptObjectRef(engine, static_cast<ScriptObject*>(value));
            break;
        case VT_FUNCTION: {
            ScriptFunction* f = static_cast<ScriptFunction*>(value);
            f->refCount = static_cast<uint32_t>(f->refCount + 1);
            break;
        }
        default:
            break;  // texts, numbers and constants carry no count
    }
    return 1;
}

int qv_scriptStackPushNumberCopy(ScriptEngineContext* engine, ScriptValue number) {
    // Makes a new number record from the value and leaves the original record with its owner.
    return Stack_PushNumber(engine, qv_scriptNumberOf(number));
}

int qv_scriptStackPushCopy(ScriptEngineContext* engine, ScriptValue value) {
    if (!value) return 1;
    switch (qv_scriptValueType(engine, value)) {
        case VT_NUMBER:
            return qv_scriptStackPushNumberCopy(engine, value);
        case VT_TEXT:
            return Stack_PushString(engine, static_cast<const char*>(value));
        default:
            return qv_scriptStackPush(engine, value);
    }
}

int Stack_PushString(ScriptEngineContext* engine, const char* text) {
    if (!text) return 1;
    // Room is made before copying, so a failed reserve leaks no copy. The stack owns the copy it
    // stores.
    if (engine->stackCount >= engine->stackCapacity && !Stack_Reserve(engine)) return 0;
    char* copy = qv_scriptStrDup(engine->allocCtx, text);
    if (!copy) return 0;
    engine->stackValues[engine->stackCount++] = copy;
    return 1;
}

int Stack_PushNumber(ScriptEngineContext* engine, double d) {
    // Uses the same order as Stack_PushString: reserve first, then allocate the record.
    if (engine->stackCount >= engine->stackCapacity && !Stack_Reserve(engine)) return 0;
    ScriptValue n = qv_scriptNewNumber(engine, d);
    if (!n) return 0;
    engine->stackValues[engine->stackCount++] = n;
    return 1;
}

void qv_scriptStackDropCount(ScriptEngineContext* engine, ScriptValue v) {
    // The stack's count is dropped without freeing: the caller now owns the value.
    switch (qv_scriptValueType(engine, v)) {
        case VT_OBJECT: {
            ScriptObject* o = static_cast<ScriptObject*>(v);
            // Objects of the XML classes also lower the references of their native node, through
            // xml_util_subtractRefs or xml_util_decRef depending on the class.
            o->refCount = static_cast<int32_t>(o->refCount - 1);
            if (o->native) {
                if (o->classId == CLASS_XML || o->classId == CLASS_XMLNODE) {
                    xml_util_subtractRefs(static_cast<XmlNodeRef*>(o->native), 1);
                } else if (o->classId == CLASS_XML_ATTRIBUTES) {
                    xml_util_decRef(static_cast<XmlNodeRef*>(o->native));
                }
            }
            break;
        }
        case VT_FUNCTION: {
            ScriptFunction* f = static_cast<ScriptFunction*>(v);
            f->refCount = static_cast<uint32_t>(f->refCount - 1);
            break;
        }
        default:
            break;
    }
}

double Stack_PopNumber(ScriptEngineContext* engine) {
    // The popped value is released after conversion, so the caller gets only the double.
    ScriptValue v = qv_scriptStackPop(engine);
    double d = qv_scriptToNumber(engine, v);
    qv_scriptReleaseValueQuick(engine, v);
    return d;
}

void qv_scriptStackSetTopName(ScriptEngineContext* engine, char* name) {
    // The name is always taken over. On an empty stack it is freed at once; otherwise it replaces
    // the top slot's previous name, which is freed.
    if (engine->stackCount == 0) {
        qv_knlFree(engine->allocCtx, name);
        return;
    }
    uint32_t top = engine->stackCount - 1;
    qv_knlFree(engine->allocCtx, engine->stackNames[top]);
    engine->stackNames[top] = name;
}
