// String methods: the native methods of text values and String objects, and the String
// constructor's fromCharCode.
//
// Positions and lengths are counted in characters of the engine's text mode (UTF-8 for
// movies of SWF 6 and later, the double-byte code page before); searches compare bytes.
// Texts can come from anywhere (movies, loaded files, fromCharCode), so a lead byte may
// stand alone just before the terminator: every step here stops at the terminator, and
// every position a script gives is clamped to the text before it is used.
#include <cstdio>
#include <cstring>

#include "qv_knlServices.h"
#include "qv_knl_memory.h"
#include "qv_scriptEngine.h"
#include "qv_scriptNative.h"

namespace {

// From this running SWF version on, method names compare exactly; an empty split
// separator steps by UTF-8 characters.
constexpr uint8_t kSwfVersionExactNames = 7;
constexpr uint8_t kSwfVersionUtf8Split = 6;
// lastIndexOf of undefined gives the length up to this version.
constexpr uint8_t kSwfVersionUndefinedLastIndex = 6;
constexpr uint8_t kUtf8ThreeByteLead = 0xE0;
constexpr uint8_t kMultiByteLead = 0x80;
constexpr uint32_t kUtf8MaxBytes = 3;
constexpr uint32_t kDoubleByteBytes = 2;
constexpr int32_t kSingleByteCodes = 256;
constexpr uint32_t kByteMask = 0xFF;
constexpr uint32_t kLeadShift = 8;
constexpr uint32_t kUtf8TwoBytePayload = 0x1F;
constexpr uint32_t kUtf8ThreeBytePayload = 0x0F;
constexpr uint32_t kUtf8TrailPayload = 0x3F;
constexpr uint32_t kUtf8TrailShift = 6;
constexpr size_t kIndexNameSize = 16;

// Bytes of the character at p in the given mode, never past the terminator (a character
// cut short by the end keeps only the bytes it has).
uint32_t charBytes(const uint8_t* p, int utf8) {
    uint32_t len = 1;
    if (p[0] >= kMultiByteLead) len = (utf8 && p[0] >= kUtf8ThreeByteLead) ? kUtf8MaxBytes : kDoubleByteBytes;
    for (uint32_t i = 1; i < len; ++i) {
        if (p[i] == 0) return i;
    }
    return len;
}

const uint8_t* bytesOf(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Characters from text up to end (a position inside the text on a character boundary).
int64_t countChars(const char* text, const char* end, int utf8) {
    const uint8_t* p = bytesOf(text);
    const uint8_t* e = bytesOf(end);
    int64_t n = 0;
    while (p < e && *p) {
        p += charBytes(p, utf8);
        ++n;
    }
    return n;
}

int64_t textCount(const char* text, int utf8) { return countChars(text, text + std::strlen(text), utf8); }

// Start of character i; the terminator when the text has fewer characters.
const char* charAt(const char* text, int64_t i, int utf8) {
    const uint8_t* p = bytesOf(text);
    for (int64_t k = 0; k < i && *p; ++k) p += charBytes(p, utf8);
    return reinterpret_cast<const char*>(p);
}

bool isPlainText(ScriptEngineContext* engine, ScriptValue v) { return qv_scriptValueType(engine, v) == VT_TEXT; }

int32_t intArg(ScriptEngineContext* engine, ScriptValue v) {
    return qv_scriptDoubleToInt32(qv_scriptToNumber(engine, v));
}

// An optional position argument: a missing or undefined one takes the default.
int64_t optionalArg(ScriptEngineContext* engine, uint32_t argc, ScriptValue* args, uint32_t index, int64_t fallback) {
    if (argc <= index || qv_scriptValueType(engine, args[index]) == VT_UNDEFINED) return fallback;
    return intArg(engine, args[index]);
}

// A new pooled text of the characters [from, to) (already clamped to 0..count).
ScriptValue charRange(ScriptEngineContext* engine, const char* text, int64_t from, int64_t to) {
    const char* a = charAt(text, from, engine->utf8);
    const char* b = to > from ? charAt(a, to - from, engine->utf8) : a;
    return qv_scriptStrNDup(engine, a, static_cast<int32_t>(b - a));
}

ScriptValue emptyText(ScriptEngineContext* engine) { return qv_scriptStrDup(engine->allocCtx, ""); }

// A position argument of slice and substr: from the end when negative, within 0..count.
int64_t fromEnd(int64_t value, int64_t count) {
    if (value < 0) value = value > -count ? count + value : 0;
    return value > count ? count : value;
}

// Byte search of needle in hay from p; null when absent.
const char* findBytes(const char* p, const char* needle) { return std::strstr(p, needle); }

// Sets *out to v and answers done, or failed when v could not be made.
NativeCallResult deliver(ScriptValue v, ScriptValue* out) {
    if (!v) return NATIVE_FAILED;
    *out = v;
    return NATIVE_DONE;
}

NativeCallResult numberResult(ScriptEngineContext* engine, double d, ScriptValue* out) {
    return deliver(qv_scriptNewNumber(engine, d), out);
}

using StringMethodFn = NativeCallResult (*)(ScriptEngineContext* engine, const char* text, uint32_t argc,
                                            ScriptValue* args, ScriptValue* out);

NativeCallResult strCharAt(ScriptEngineContext* engine, const char* text, uint32_t argc, ScriptValue* args,
                           ScriptValue* out) {
    int64_t i = argc > 0 ? intArg(engine, args[0]) : 0;
    if (i < 0 || i >= textCount(text, engine->utf8)) return deliver(emptyText(engine), out);
    return deliver(charRange(engine, text, i, i + 1), out);
}

// The code of the character at p: the byte, a decoded UTF-8 character (missing trail bytes
// count as 0), or lead * 256 + trail in double-byte mode.
uint32_t charCode(const uint8_t* p, int utf8) {
    uint32_t len = charBytes(p, utf8);
    if (p[0] < kMultiByteLead) return p[0];
    uint32_t b1 = len > 1 ? p[1] : 0;
    if (!utf8) return (static_cast<uint32_t>(p[0]) << kLeadShift) | b1;
    if (p[0] < kUtf8ThreeByteLead) return ((p[0] & kUtf8TwoBytePayload) << kUtf8TrailShift) | (b1 & kUtf8TrailPayload);
    uint32_t b2 = len > 2 ? p[2] : 0;
    return ((p[0] & kUtf8ThreeBytePayload) << (2 * kUtf8TrailShift)) | ((b1 & kUtf8TrailPayload) << kUtf8TrailShift) |
           (b2 & kUtf8TrailPayload);
}

NativeCallResult strCharCodeAt(ScriptEngineContext* engine, const char* text, uint32_t argc, ScriptValue* args,
                               ScriptValue* out) {
    int64_t i = argc > 0 ? intArg(engine, args[0]) : 0;
    if (i < 0 || i >= textCount(text, engine->utf8)) {
        *out = qv_scriptNaN();
        return NATIVE_DONE;
    }
    return numberResult(engine, charCode(bytesOf(charAt(text, i, engine->utf8)), engine->utf8), out);
}

NativeCallResult strConcat(ScriptEngineContext* engine, const char* text, uint32_t argc, ScriptValue* args,
                           ScriptValue* out) {
    if (argc == 0) return NATIVE_DONE;
    size_t total = std::strlen(text);
    // The pieces are converted first so that the result is allocated once.
    auto** pieces = static_cast<char**>(qv_knlMalloc(engine->allocCtx, argc * sizeof(char*)));
    if (!pieces) return NATIVE_FAILED;
    uint32_t made = 0;
    for (; made < argc; ++made) {
        pieces[made] = qv_scriptToString(engine, args[made]);
        if (!pieces[made]) break;
        total += std::strlen(pieces[made]);
    }
    char* result = nullptr;
    if (made == argc) {
        result = static_cast<char*>(qv_knlMalloc(engine->allocCtx, static_cast<uint32_t>((total + 1 + 3) & ~size_t{3})));
        if (result) {
            size_t at = std::strlen(text);
            std::memcpy(result, text, at);
            for (uint32_t i = 0; i < argc; ++i) {
                size_t n = std::strlen(pieces[i]);
                std::memcpy(result + at, pieces[i], n);
                at += n;
            }
            result[at] = 0;
            qv_scriptChargeText(engine, at);
        }
    }
    for (uint32_t i = 0; i < made; ++i) qv_knlFree(engine->allocCtx, pieces[i]);
    qv_knlFree(engine->allocCtx, pieces);
    return deliver(result, out);
}

NativeCallResult strIndexOf(ScriptEngineContext* engine, const char* text, uint32_t argc, ScriptValue* args,
                            ScriptValue* out) {
    if (argc == 0 || !isPlainText(engine, args[0])) return numberResult(engine, -1, out);
    const char* search = static_cast<const char*>(args[0]);
    int64_t count = textCount(text, engine->utf8);
    int64_t start = argc > 1 ? intArg(engine, args[1]) : 0;
    if (start < 0) start = 0;
    if (start >= count) return numberResult(engine, -1, out);
    if (!search[0]) return numberResult(engine, static_cast<double>(start), out);
    const char* from = charAt(text, start, engine->utf8);
    const char* hit = findBytes(from, search);
    if (!hit) return numberResult(engine, -1, out);
    return numberResult(engine, static_cast<double>(start + countChars(from, hit, engine->utf8)), out);
}

NativeCallResult strLastIndexOf(ScriptEngineContext* engine, const char* text, uint32_t argc, ScriptValue* args,
                                ScriptValue* out) {
    if (argc == 0) return numberResult(engine, -1, out);
    int64_t count = textCount(text, engine->utf8);
    if (qv_scriptValueType(engine, args[0]) == VT_UNDEFINED) {
        bool old = qv_scriptRunningVersion(engine) <= kSwfVersionUndefinedLastIndex;
        return numberResult(engine, old ? static_cast<double>(count) : -1.0, out);
    }
    char* search = qv_scriptToString(engine, args[0]);
    if (!search) return NATIVE_FAILED;
    int64_t n = textCount(search, engine->utf8);
    int64_t start = optionalArg(engine, argc, args, 1, count);
    if (start > count) start = count;
    int64_t found = -1;
    if (start < 0) {
        found = -1;
    } else if (n == 0) {
        found = start;
    } else {
        // The match must end at or before character start.
        size_t len = std::strlen(search);
        int64_t last = start - n + 1;
        const uint8_t* p = bytesOf(text);
        for (int64_t pos = 0; pos <= last && *p; ++pos) {
            if (std::strncmp(reinterpret_cast<const char*>(p), search, len) == 0) found = pos;
            p += charBytes(p, engine->utf8);
        }
    }
    qv_knlFree(engine->allocCtx, search);
    return numberResult(engine, static_cast<double>(found), out);
}

NativeCallResult strSlice(ScriptEngineContext* engine, const char* text, uint32_t argc, ScriptValue* args,
                          ScriptValue* out) {
    if (argc == 0) return NATIVE_DONE;
    int64_t count = textCount(text, engine->utf8);
    int64_t start = fromEnd(intArg(engine, args[0]), count);
    int64_t end = fromEnd(optionalArg(engine, argc, args, 1, count), count);
    if (end - start < 1) return deliver(emptyText(engine), out);
    return deliver(charRange(engine, text, start, end), out);
}

NativeCallResult strSubstr(ScriptEngineContext* engine, const char* text, uint32_t argc, ScriptValue* args,
                           ScriptValue* out) {
    if (argc == 0) return NATIVE_DONE;
    int64_t count = textCount(text, engine->utf8);
    int64_t s = fromEnd(intArg(engine, args[0]), count);
    int64_t l = optionalArg(engine, argc, args, 1, count);
    if (l > count) l = count;
    if (l < 0) {
        l = count + l;
        if (l < 0) l = 0;
    }
    int64_t n = s + l > count ? count - s : l;
    if (n < 1) return deliver(emptyText(engine), out);
    return deliver(charRange(engine, text, s, s + n), out);
}

NativeCallResult strSubstring(ScriptEngineContext* engine, const char* text, uint32_t argc, ScriptValue* args,
                              ScriptValue* out) {
    if (argc == 0) return NATIVE_DONE;
    int64_t count = textCount(text, engine->utf8);
    auto clamp = [count](int64_t v) { return v < 0 ? 0 : (v > count ? count : v); };
    int64_t start = clamp(intArg(engine, args[0]));
    int64_t end = clamp(optionalArg(engine, argc, args, 1, count));
    if (start > end) {
        int64_t t = start;
        start = end;
        end = t;
    }
    if (start == end) return deliver(emptyText(engine), out);
    return deliver(charRange(engine, text, start, end), out);
}

// Changes the ASCII letters of one case; the bytes of multi-byte characters are kept (a
// double-byte trail byte can be a letter).
ScriptValue changeCase(ScriptEngineContext* engine, const char* text, char from, char to) {
    char* copy = qv_scriptStrDup(engine->allocCtx, text);
    if (!copy) return nullptr;
    uint8_t* p = reinterpret_cast<uint8_t*>(copy);
    while (*p) {
        uint32_t len = charBytes(p, engine->utf8);
        if (len == 1 && *p >= static_cast<uint8_t>(from) && *p <= static_cast<uint8_t>(from + ('z' - 'a'))) {
            *p = static_cast<uint8_t>(*p - from + to);
        }
        p += len;
    }
    return copy;
}

NativeCallResult strToLowerCase(ScriptEngineContext* engine, const char* text, uint32_t, ScriptValue*,
                                ScriptValue* out) {
    return deliver(changeCase(engine, text, 'A', 'a'), out);
}

NativeCallResult strToUpperCase(ScriptEngineContext* engine, const char* text, uint32_t, ScriptValue*,
                                ScriptValue* out) {
    return deliver(changeCase(engine, text, 'a', 'A'), out);
}

NativeCallResult strToString(ScriptEngineContext* engine, const char* text, uint32_t, ScriptValue*, ScriptValue* out) {
    return deliver(qv_scriptStrDup(engine->allocCtx, text), out);
}

// Appends the piece [from, to) of the text as element *index of the array.
int appendPiece(ScriptEngineContext* engine, ScriptObject* array, uint32_t* index, const char* from, const char* to) {
    char* piece = qv_scriptStrNDup(engine, from, static_cast<int32_t>(to - from));
    char name[kIndexNameSize];
    std::snprintf(name, sizeof name, "%u", *index);
    if (!piece || !qv_scriptSetProperty(engine, array, name, piece)) {
        qv_knlFree(engine->allocCtx, piece);
        return 0;
    }
    ++*index;
    array->value = static_cast<double>(*index);
    return 1;
}

NativeCallResult strSplit(ScriptEngineContext* engine, const char* text, uint32_t argc, ScriptValue* args,
                          ScriptValue* out) {
    if (argc > 0 && !isPlainText(engine, args[0])) return NATIVE_DONE;
    const char* separator = argc > 0 ? static_cast<const char*>(args[0]) : nullptr;
    size_t sepLen = separator ? std::strlen(separator) : 0;
    // 64 bits: a limit of -2^31 less one must not wrap.
    int64_t limit;
    if (argc == 0) {
        limit = 1;
    } else if (argc == 2) {
        limit = static_cast<int64_t>(intArg(engine, args[1])) - 1;
    } else {
        limit = static_cast<int64_t>(std::strlen(text));
    }
    ScriptObject* array = qv_scriptNewObject(engine, CLASS_ARRAY);
    if (!array) return NATIVE_FAILED;
    array->value = 0;
    if (limit < 0) {
        *out = array;
        return NATIVE_DONE;
    }
    bool utf8Steps = qv_scriptRunningVersion(engine) >= kSwfVersionUtf8Split;
    uint32_t index = 0;
    const char* p = text;
    const char* last = nullptr;  // where the last element ends when the limit ran out
    int ok = 1;
    while (ok) {
        const char* cut = nullptr;
        if (separator && sepLen > 0) {
            cut = findBytes(p, separator);
        } else if (separator && *p) {
            uint32_t len = utf8Steps ? charBytes(bytesOf(p), 1) : 1;
            // The boundary after the last character is no cut: the rest becomes the last element.
            if (p[len]) {
                cut = p + len;
                limit -= len - 1;
            }
        }
        if (!cut) break;
        --limit;
        if (limit < 0) {
            last = cut;
            break;
        }
        ok = appendPiece(engine, array, &index, p, cut);
        p = cut + sepLen;
    }
    if (ok) ok = appendPiece(engine, array, &index, p, last ? last : p + std::strlen(p));
    if (!ok) {
        qv_scriptReleaseValue(engine, array);
        return NATIVE_FAILED;
    }
    *out = array;
    return NATIVE_DONE;
}

struct StringMethodRow {
    const char* name;
    StringMethodFn fn;
};

constexpr StringMethodRow kStringMethods[] = {
    {"charAt", strCharAt},         {"charCodeAt", strCharCodeAt},       {"concat", strConcat},
    {"indexOf", strIndexOf},       {"lastIndexOf", strLastIndexOf},     {"slice", strSlice},
    {"split", strSplit},           {"substr", strSubstr},               {"substring", strSubstring},
    {"toLowerCase", strToLowerCase}, {"toUpperCase", strToUpperCase}, {"toString", strToString},
    {"valueOf", strToString},
};
static_assert(sizeof kStringMethods / sizeof kStringMethods[0] == 13, "String method table");

}  // namespace

// A script function that the class's constructor object in _global (which is also its
// prototype) holds under the name in its own table, or null.
ScriptFunction* qv_scriptPrototypeMethod(ScriptEngineContext* engine, const char* className, const char* name) {
    if (!engine->global) return nullptr;
    ScriptValue holder = qv_scriptGetOwnProperty(engine, engine->global, className);
    vhashtable* table = nullptr;
    switch (qv_scriptValueType(engine, holder)) {
        case VT_OBJECT:
            table = &static_cast<ScriptObject*>(holder)->props;
            break;
        case VT_FUNCTION:
            table = &static_cast<ScriptFunction*>(holder)->props;
            break;
        default:
            return nullptr;
    }
    PropertySlot* slot = table->buckets ? vhashtable_Lookup(table, name) : nullptr;
    if (!slot || qv_scriptValueType(engine, slot->value) != VT_FUNCTION) return nullptr;
    return static_cast<ScriptFunction*>(slot->value);
}

// Queues the prototype method on a temporary wrapper object as a method call. The context
// holds the wrapper; without a context it is freed.
NativeCallResult qv_scriptQueueWrapperMethod(ScriptEngineContext* engine, ScriptFunction* fn, ScriptObject* wrapper,
                                    uint32_t argc, ScriptValue* args) {
    ActionContext* ctx = qv_scriptInvokeFunction(engine, 2, kActionKindMethod, fn, wrapper, nullptr, argc, args, 0);
    if (!ctx) {
        qv_scriptReleaseValue(engine, wrapper);
        return NATIVE_FAILED;
    }
    // Its result lands on the operand stack like any method call's.
    ctx->pushUndefined = 1;
    return NATIVE_QUEUED;
}

NativeCallResult qv_scriptCallStringMethod(ScriptEngineContext* engine, const char* text, const char* name,
                                           uint32_t argc, ScriptValue* args, ScriptValue* out) {
    if (!engine || !name || !out) return NATIVE_FAILED;
    if (!text) text = "";
    argc &= 0xFFFF;
    // Outside a running context (the base context is current) names always fold case.
    const ActionContext* running = engine->currentContext;
    bool exact = running && running != &engine->baseContext && running->swfVersion >= kSwfVersionExactNames;
    for (const StringMethodRow& row : kStringMethods) {
        bool same = exact ? std::strcmp(row.name, name) == 0 : qv_scriptStrCaseCmp(row.name, name) == 0;
        if (same) return row.fn(engine, text, argc, args, out);
    }
    ScriptFunction* fn = qv_scriptPrototypeMethod(engine, "String", name);
    if (!fn) return NATIVE_NOT_METHOD;
    ScriptObject* wrapper = qv_scriptNewObject(engine, CLASS_STRING);
    if (!wrapper) return NATIVE_FAILED;
    wrapper->native = qv_scriptStrDup(engine->allocCtx, text);
    ScriptValue length = qv_scriptNewNumber(engine, static_cast<double>(std::strlen(text)));
    if (!wrapper->native || !length || !qv_scriptSetProperty(engine, wrapper, "length", length)) {
        qv_scriptReleaseValue(engine, length);
        qv_scriptReleaseValue(engine, wrapper);
        return NATIVE_FAILED;
    }
    return qv_scriptQueueWrapperMethod(engine, fn, wrapper, argc, args);
}

NativeCallResult qv_scriptCallStringStaticMethod(ScriptEngineContext* engine, ScriptObject*, const char* name,
                                                 uint32_t argc, ScriptValue* args, ScriptValue* out) {
    if (!engine || !name || !out) return NATIVE_FAILED;
    if (std::strcmp(name, "fromCharCode") != 0) return NATIVE_NOT_METHOD;
    argc &= 0xFFFF;
    if (argc == 0) return NATIVE_DONE;
    // Only the leading run of numbers counts; the buffer is sized over it first.
    uint32_t run = 0;
    size_t size = 1;
    for (; run < argc && qv_scriptValueType(engine, args[run]) == VT_NUMBER; ++run) {
        int32_t c = qv_scriptDoubleToInt32(qv_scriptNumberOf(args[run]));
        size += c < kSingleByteCodes ? 1 : (engine->utf8 ? kUtf8MaxBytes : kDoubleByteBytes);
    }
    char* result = static_cast<char*>(qv_knlMalloc(engine->allocCtx, static_cast<uint32_t>((size + 3) & ~size_t{3})));
    if (!result) return NATIVE_FAILED;
    size_t at = 0;
    for (uint32_t i = 0; i < run; ++i) {
        int32_t c = qv_scriptDoubleToInt32(qv_scriptNumberOf(args[i]));
        if (c < kSingleByteCodes) {
            result[at++] = static_cast<char>(static_cast<uint32_t>(c) & kByteMask);
        } else if (engine->utf8) {
            at += static_cast<size_t>(qv_charUcs2ToUtf8(result + at, static_cast<uint32_t>(c) & 0xFFFF));
        } else {
            result[at++] = static_cast<char>((static_cast<uint32_t>(c) >> kLeadShift) & kByteMask);
            result[at++] = static_cast<char>(static_cast<uint32_t>(c) & kByteMask);
        }
    }
    result[at] = 0;
    *out = result;
    return NATIVE_DONE;
}
