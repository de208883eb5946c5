// The native methods of Array objects. An array is an ordinary script object whose elements
// are own properties named by the decimal text of their index and whose length is the
// object's number slot.
//
// A script can set any length (1e9 costs it nothing), so no method walks an unbounded index
// range: each one works from the elements that exist, gathered from the property table and
// put in index order. When elements move, every index of the moved range gets a slot
// (undefined where no element moves onto it) as long as the range is within a named limit;
// past it only slots that already exist become undefined and holes stay holes (reading one
// gives undefined either way). Results that would still grow with the length (join's text,
// a sort over a mostly empty range) are bounded by named limits.
//
// Values kept while elements move are copies (texts and numbers copied) holding one extra
// count on objects and functions; the count is given back once the value is stored again.
// A value handed back in *out belongs to the caller, as a popped operand does.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qv_knl_memory.h"
#include "qv_scriptActions.h"
#include "qv_scriptEngine.h"
#include "qv_scriptNative.h"

namespace {

constexpr uint32_t kArgCountMask = 0xFFFF;
constexpr uint8_t kSwfVersionExactNames = 7;
constexpr int32_t kSortNumeric = 16;
constexpr size_t kIndexKeySize = 24;
// Longest text join makes; a longer one cannot be made (the call fails like a failed
// allocation).
constexpr uint64_t kArrayTextLimit = 4u << 20;
// Holes a sort still treats as undefined elements; beyond it only the present elements are
// sorted (without a comparator) or nothing is sorted (with one).
constexpr int64_t kArraySortHoleLimit = 65536;
// Longest moved range in which every index gets a slot.
constexpr int64_t kArrayDenseRangeLimit = 65536;

struct Element {
    int64_t index;
    ScriptValue value;  // a held copy, or the slot's own value for a read-only gather
};

// The present elements of an index range, in index order.
struct Gather {
    Element* items = nullptr;
    uint32_t count = 0;
    bool held = false;
};

using ArrayMethod = NativeCallResult (*)(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc,
                                         ScriptValue* args, ScriptValue* out);

ValueType typeOf(ScriptEngineContext* engine, ScriptValue v) { return qv_scriptValueType(engine, v); }


int64_t lengthOf(const ScriptObject* array)
{
    int32_t len = qv_scriptDoubleToInt32(array->value);
    return len < 0 ? 0 : len;
}

void setLength(ScriptObject* array, int64_t len) { array->value = static_cast<double>(len); }

int32_t intArg(ScriptEngineContext* engine, ScriptValue v) { return qv_scriptDoubleToInt32(qv_scriptToNumber(engine, v)); }

void keyOf(int64_t index, char (&key)[kIndexKeySize])
{
    // Element names are made at every element a method touches: the formatter only for the
    // indices the plain decimal helper does not cover.
    static_assert(kIndexKeySize >= kScriptIndexNameSize, "an index name fits the key");
    if (index >= 0 && index <= static_cast<int64_t>(UINT32_MAX)) {
        qv_scriptIndexName(key, static_cast<uint32_t>(index));
        return;
    }
    std::snprintf(key, sizeof key, "%lld", static_cast<long long>(index));
}

// A canonical element name below the length: digits without a leading zero.
bool elementIndex(const char* name, int64_t len, int64_t* index)
{
    uint32_t v = 0;
    if (name == nullptr || (name[0] == '0' && name[1] != '\0') || !qv_scriptParseIndex(name, &v)) {
        return false;
    }
    if (static_cast<int64_t>(v) >= len) {
        return false;
    }
    *index = v;
    return true;
}

ScriptValue holdCopy(ScriptEngineContext* engine, ScriptValue v)
{
    ScriptValue copy = qv_scriptCopyValue(engine, v != nullptr ? v : qv_scriptUndefined());
    if (copy != nullptr) {
        qv_scriptValueRef(engine, copy);
    }
    return copy;
}

void dropHeld(ScriptEngineContext* engine, ScriptValue v)
{
    if (v == nullptr) {
        return;
    }
    qv_scriptValueUnref(engine, v);
    qv_scriptReleaseValue(engine, v);
}

// Hands a held value to the caller: the extra count goes, the value stays alive.
ScriptValue releaseToCaller(ScriptEngineContext* engine, ScriptValue held)
{
    qv_scriptValueUnref(engine, held);
    return held;
}

// Stores a held value under an index; the value is consumed either way. 1, or 0 on failure.
int storeHeld(ScriptEngineContext* engine, ScriptObject* array, int64_t index, ScriptValue held)
{
    char key[kIndexKeySize];
    keyOf(index, key);
    int ok = qv_scriptSetProperty(engine, array, key, held);
    PropertySlot* slot = array->props.buckets != nullptr ? vhashtable_Lookup(&array->props, key) : nullptr;
    if (slot != nullptr && slot->value == held) {
        // The slot owns the text or number and counts the object: drop only our count.
        qv_scriptValueUnref(engine, held);
    } else {
        dropHeld(engine, held);
    }
    return ok;
}

int storeCopy(ScriptEngineContext* engine, ScriptObject* array, int64_t index, ScriptValue v)
{
    ScriptValue held = holdCopy(engine, v);
    if (held == nullptr) {
        return 0;
    }
    return storeHeld(engine, array, index, held);
}

int setUndefined(ScriptEngineContext* engine, ScriptObject* array, int64_t index)
{
    char key[kIndexKeySize];
    keyOf(index, key);
    return qv_scriptSetProperty(engine, array, key, qv_scriptUndefined());
}

void removeElement(ScriptEngineContext* engine, ScriptObject* array, int64_t index)
{
    char key[kIndexKeySize];
    keyOf(index, key);
    PropertySlot* slot = array->props.buckets != nullptr ? vhashtable_Lookup(&array->props, key) : nullptr;
    if (slot != nullptr) {
        qv_scriptRemoveSlot(engine, &array->props, slot);
    }
}

void freeGather(ScriptEngineContext* engine, Gather* g)
{
    if (g->held) {
        for (uint32_t i = 0; i < g->count; ++i) {
            dropHeld(engine, g->items[i].value);
        }
    }
    qv_knlFree(engine->allocCtx, g->items);
    *g = Gather{};
}

// Gathers the present elements with an index in [from, to). held: each value is a held copy.
// 1, or 0 when memory ran out (nothing kept).
int gather(ScriptEngineContext* engine, ScriptObject* array, int64_t from, int64_t to, bool held, Gather* g)
{
    *g = Gather{};
    g->held = held;
    if (array->props.buckets == nullptr || from >= to) {
        return 1;
    }
    uint32_t n = 0;
    for (PropertySlot* s = array->props.oldest; s != nullptr; s = s->newer) {
        int64_t index = 0;
        if (elementIndex(s->name, to, &index) && index >= from) {
            ++n;
        }
    }
    if (n == 0) {
        return 1;
    }
    g->items = static_cast<Element*>(qv_knlMalloc(engine->allocCtx, n * sizeof(Element)));
    if (g->items == nullptr) {
        return 0;
    }
    for (PropertySlot* s = array->props.oldest; s != nullptr && g->count < n; s = s->newer) {
        int64_t index = 0;
        if (!elementIndex(s->name, to, &index) || index < from) {
            continue;
        }
        ScriptValue v = s->value != nullptr ? s->value : qv_scriptUndefined();
        if (held) {
            v = holdCopy(engine, v);
            if (v == nullptr) {
                freeGather(engine, g);
                return 0;
            }
        }
        g->items[g->count++] = Element{index, v};
    }
    std::sort(g->items, g->items + g->count, [](const Element& a, const Element& b) { return a.index < b.index; });
    return 1;
}

bool has(const Gather& g, int64_t index)
{
    return std::binary_search(g.items, g.items + g.count, Element{index, nullptr},
                              [](const Element& a, const Element& b) { return a.index < b.index; });
}

// Indexes [from, to) receive the element at index + shift: those whose source is a hole become
// undefined (every index for a range within the limit, else only slots that exist: present in
// the gather and not below `kept`, the first index whose slot survived).
int fillHoles(ScriptEngineContext* engine, ScriptObject* array, const Gather& g, int64_t from, int64_t to,
              int64_t shift, int64_t kept)
{
    int ok = 1;
    if (to - from <= kArrayDenseRangeLimit) {
        for (int64_t d = from; ok && d < to; ++d) {
            if (!has(g, d + shift)) {
                ok = setUndefined(engine, array, d);
            }
        }
        return ok;
    }
    for (uint32_t i = 0; ok && i < g.count; ++i) {
        int64_t d = g.items[i].index;
        if (d >= from && d < to && d >= kept && !has(g, d + shift)) {
            ok = setUndefined(engine, array, d);
        }
    }
    return ok;
}

// Stores a gathered held value and marks it consumed.
int storeItem(ScriptEngineContext* engine, ScriptObject* array, int64_t index, Element* e)
{
    ScriptValue v = e->value;
    e->value = nullptr;
    return storeHeld(engine, array, index, v);
}

NativeCallResult done(int ok) { return ok ? NATIVE_DONE : NATIVE_FAILED; }

NativeCallResult lengthResult(ScriptEngineContext* engine, int64_t len, ScriptValue* out)
{
    ScriptValue n = qv_scriptMakeNumber(engine, static_cast<double>(len));
    if (n == nullptr) {
        return NATIVE_FAILED;
    }
    *out = n;
    return NATIVE_DONE;
}

// ---------------------------------------------------------------------------
// Methods
// ---------------------------------------------------------------------------

NativeCallResult arrayConcat(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args,
                             ScriptValue* out)
{
    ScriptObject* result = qv_scriptNewObject(engine, CLASS_ARRAY);
    if (result == nullptr) {
        return NATIVE_FAILED;
    }
    Gather own;
    int ok = gather(engine, self, 0, lengthOf(self), false, &own);
    int64_t n = 0;
    for (uint32_t i = 0; ok && i < own.count; ++i, ++n) {
        ok = storeCopy(engine, result, own.items[i].index, own.items[i].value);
    }
    freeGather(engine, &own);
    for (uint32_t a = 0; ok && a < argc; ++a) {
        ScriptValue v = args[a];
        if (typeOf(engine, v) == VT_OBJECT && static_cast<ScriptObject*>(v)->classId == CLASS_ARRAY) {
            auto* other = static_cast<ScriptObject*>(v);
            Gather g;
            ok = gather(engine, other, 0, lengthOf(other), false, &g);
            for (uint32_t i = 0; ok && i < g.count; ++i, ++n) {
                ok = storeCopy(engine, result, n, g.items[i].value);
            }
            freeGather(engine, &g);
        } else {
            ok = storeCopy(engine, result, n, v);
            ++n;
        }
    }
    if (!ok) {
        qv_scriptReleaseValue(engine, result);
        return NATIVE_FAILED;
    }
    setLength(result, n);
    *out = result;
    return NATIVE_DONE;
}

NativeCallResult arrayJoin(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args,
                           ScriptValue* out)
{
    int64_t len = lengthOf(self);
    const char* sep = ",";
    if (argc >= 1 && typeOf(engine, args[0]) == VT_TEXT) {
        sep = static_cast<const char*>(args[0]);
    }
    Gather g;
    char* undefinedText = qv_scriptToString(engine, qv_scriptUndefined());
    char** texts = nullptr;
    char* result = nullptr;
    int ok = undefinedText != nullptr && gather(engine, self, 0, len, false, &g);
    if (ok && g.count > 0) {
        texts = static_cast<char**>(qv_knlMalloc(engine->allocCtx, g.count * sizeof(char*)));
        ok = texts != nullptr;
        if (ok) {
            std::memset(texts, 0, g.count * sizeof(char*));
        }
    }
    // The size first, so that a long length with few elements is measured, not walked.
    uint64_t size = 0;
    uint64_t sepLen = std::strlen(sep);
    uint64_t undefLen = ok ? std::strlen(undefinedText) : 0;
    for (uint32_t i = 0; ok && i < g.count; ++i) {
        texts[i] = qv_scriptToString(engine, g.items[i].value);
        ok = texts[i] != nullptr;
        if (ok) {
            size += std::strlen(texts[i]);
            ok = size <= kArrayTextLimit;  // before the next element's text is made
        }
    }
    if (ok && len > 0) {
        uint64_t missing = static_cast<uint64_t>(len) - g.count;
        size += missing * undefLen + static_cast<uint64_t>(len - 1) * sepLen;
        ok = size <= kArrayTextLimit;
    }
    if (ok) {
        result = static_cast<char*>(qv_knlMalloc(engine->allocCtx, static_cast<size_t>(size + 1)));
        ok = result != nullptr;
    }
    if (ok) {
        char* w = result;
        int64_t index = 0;
        uint32_t next = 0;
        while (index < len) {
            if (index > 0) {
                std::memcpy(w, sep, sepLen);
                w += sepLen;
            }
            if (next < g.count && g.items[next].index == index) {
                size_t n = std::strlen(texts[next]);
                std::memcpy(w, texts[next], n);
                w += n;
                ++next;
                ++index;
                continue;
            }
            int64_t gapEnd = next < g.count ? g.items[next].index : len;
            if (sepLen == 0 && undefLen == 0) {
                index = gapEnd;  // a run of holes adds nothing
                continue;
            }
            std::memcpy(w, undefinedText, undefLen);
            w += undefLen;
            ++index;
        }
        *w = '\0';
        qv_scriptChargeText(engine, static_cast<size_t>(size));
    }
    if (texts != nullptr) {
        for (uint32_t i = 0; i < g.count; ++i) {
            qv_knlFree(engine->allocCtx, texts[i]);
        }
        qv_knlFree(engine->allocCtx, texts);
    }
    freeGather(engine, &g);
    qv_knlFree(engine->allocCtx, undefinedText);
    if (!ok) {
        return NATIVE_FAILED;
    }
    *out = result;
    return NATIVE_DONE;
}

NativeCallResult arrayReverse(ScriptEngineContext* engine, ScriptObject* self, uint32_t, ScriptValue*,
                              ScriptValue* out)
{
    int64_t len = lengthOf(self);
    Gather g;
    if (!gather(engine, self, 0, len, true, &g)) {
        return NATIVE_FAILED;
    }
    // Element i receives element len-1-i: the mirror of d is found as d + shift only for a
    // fixed shift, so the holes are filled here directly.
    int ok = 1;
    if (len <= kArrayDenseRangeLimit) {
        for (int64_t d = 0; ok && d < len; ++d) {
            if (!has(g, len - 1 - d)) {
                ok = setUndefined(engine, self, d);
            }
        }
    } else {
        for (uint32_t i = 0; ok && i < g.count; ++i) {
            if (!has(g, len - 1 - g.items[i].index)) {
                ok = setUndefined(engine, self, g.items[i].index);
            }
        }
    }
    for (uint32_t i = 0; ok && i < g.count; ++i) {
        ok = storeItem(engine, self, len - 1 - g.items[i].index, &g.items[i]);
    }
    freeGather(engine, &g);
    *out = self;
    return done(ok);
}

NativeCallResult arrayShift(ScriptEngineContext* engine, ScriptObject* self, uint32_t, ScriptValue*,
                            ScriptValue* out)
{
    int64_t len = lengthOf(self);
    if (len < 1) {
        return NATIVE_DONE;
    }
    Gather g;
    if (!gather(engine, self, 0, len, true, &g)) {
        return NATIVE_FAILED;
    }
    ScriptValue first = nullptr;
    int ok = 1;
    if (g.count > 0 && g.items[0].index == 0) {
        first = g.items[0].value;
        g.items[0].value = nullptr;
    }
    ok = fillHoles(engine, self, g, 0, len - 1, 1, 0);
    for (uint32_t i = 0; ok && i < g.count; ++i) {
        if (g.items[i].index >= 1) {
            ok = storeItem(engine, self, g.items[i].index - 1, &g.items[i]);
        }
    }
    ok = ok && setUndefined(engine, self, len - 1);
    freeGather(engine, &g);
    if (ok) {
        setLength(self, len - 1);
    }
    if (first == nullptr) {
        return done(ok);
    }
    if (!ok) {
        dropHeld(engine, first);
        return NATIVE_FAILED;
    }
    *out = releaseToCaller(engine, first);
    return NATIVE_DONE;
}

// start or end of slice: an index counted from the end when negative, clamped to 0..len.
int64_t sliceBound(int64_t v, int64_t len)
{
    if (v < 0) {
        return v > -len ? v + len : 0;
    }
    return v < len ? v : len;
}

NativeCallResult arraySlice(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args,
                            ScriptValue* out)
{
    int64_t len = lengthOf(self);
    int64_t start = argc >= 1 ? sliceBound(intArg(engine, args[0]), len) : 0;
    // An undefined end is no end, as an absent one.
    bool hasEnd = argc >= 2 && typeOf(engine, args[1]) != VT_UNDEFINED;
    int64_t end = hasEnd ? sliceBound(intArg(engine, args[1]), len) : len;
    int64_t count = end > start ? end - start : 0;
    ScriptObject* result = qv_scriptNewObject(engine, CLASS_ARRAY);
    if (result == nullptr) {
        return NATIVE_FAILED;
    }
    Gather g;
    int ok = gather(engine, self, start, start + count, false, &g);
    for (uint32_t i = 0; ok && i < g.count; ++i) {
        ok = storeCopy(engine, result, g.items[i].index - start, g.items[i].value);
    }
    freeGather(engine, &g);
    if (!ok) {
        qv_scriptReleaseValue(engine, result);
        return NATIVE_FAILED;
    }
    setLength(result, count);
    *out = result;
    return NATIVE_DONE;
}

// Numbers compare as numbers (NaN equal to everything), texts byte by byte as unsigned
// values with a prefix first.
struct SortKey {
    double number;
    char* text;
};

int compareKeys(const SortKey& a, const SortKey& b, bool numeric)
{
    if (numeric) {
        return qv_scriptArrayCompareNumbers(a.number, b.number);
    }
    int c = std::strcmp(a.text, b.text);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

NativeCallResult sortWithComparator(ScriptEngineContext* engine, ScriptObject* self, ScriptFunction* comparator)
{
    int64_t len = lengthOf(self);
    if (len <= 1) {
        return NATIVE_DONE;
    }
    Gather g;
    if (!gather(engine, self, 0, len, false, &g)) {
        return NATIVE_FAILED;
    }
    int64_t holes = len - g.count;
    freeGather(engine, &g);
    if (holes > kArraySortHoleLimit) {
        // n * (n - 1) / 2 comparator calls over a range this empty would never end.
        return NATIVE_DONE;
    }
    ActionQueue* q = engine->currentQueue;
    if (q == nullptr || !qv_scriptProcessGrowLevels(engine, q)) {
        return NATIVE_FAILED;
    }
    auto* level = static_cast<ContextLevel*>(typed_list_getAt(&q->levels, q->currentLevel + 1));
    if (level == nullptr) {
        return NATIVE_FAILED;
    }
    // The elements keep one more count each while the sort runs over several run-loop steps.
    qv_scriptProcessBeginSort(engine, level, comparator, self);
    ScriptValue pair[2] = {qv_scriptGetOwnProperty(engine, self, "0"), qv_scriptGetOwnProperty(engine, self, "1")};
    ActionContext* call = qv_scriptInvokeFunction(engine, 2, kActionKindCall, comparator, qv_scriptUndefined(),
                                                  engine->currentTarget, 2, pair, 0);
    if (call == nullptr) {
        qv_scriptProcessEndSort(engine, level);
        return NATIVE_FAILED;
    }
    // Each comparison leaves one answer for the sort step to take, returned or not.
    call->pushUndefined = 1;
    return NATIVE_DONE;
}

NativeCallResult arraySort(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args,
                           ScriptValue* out)
{
    *out = self;
    if (argc >= 1 && typeOf(engine, args[0]) == VT_FUNCTION) {
        return sortWithComparator(engine, self, static_cast<ScriptFunction*>(args[0]));
    }
    int32_t options = argc >= 1 ? intArg(engine, args[0]) : 0;
    bool numeric = (options & kSortNumeric) != 0;
    int64_t len = lengthOf(self);
    Gather g;
    if (!gather(engine, self, 0, len, true, &g)) {
        return NATIVE_FAILED;
    }
    // Holes sort as undefined elements; past the hole limit only the present elements are
    // sorted, into the lowest indexes.
    bool dense = len - g.count <= kArraySortHoleLimit;
    int64_t n = dense ? len : g.count;
    SortKey* keys = nullptr;
    ScriptValue* values = nullptr;
    if (n > 0) {
        keys = static_cast<SortKey*>(qv_knlMalloc(engine->allocCtx, static_cast<size_t>(n) * sizeof(SortKey)));
        values = static_cast<ScriptValue*>(qv_knlMalloc(engine->allocCtx, static_cast<size_t>(n) * sizeof(ScriptValue)));
    }
    int ok = n == 0 || (keys != nullptr && values != nullptr);
    bool moved = false;
    if (ok && n > 0) {
        moved = true;
        std::memset(keys, 0, static_cast<size_t>(n) * sizeof(SortKey));
        uint32_t next = 0;
        for (int64_t i = 0; i < n; ++i) {
            if (!dense || (next < g.count && g.items[next].index == i)) {
                values[i] = g.items[next].value;
                g.items[next].value = nullptr;
                ++next;
            } else {
                values[i] = qv_scriptUndefined();
            }
        }
        for (int64_t i = 0; ok && i < n; ++i) {
            if (numeric) {
                keys[i].number = qv_scriptToNumber(engine, values[i]);
            } else {
                keys[i].text = qv_scriptToString(engine, values[i]);
                ok = keys[i].text != nullptr;
            }
        }
    }
    if (ok) {
        for (int64_t i = 0; i + 1 < n; ++i) {
            int64_t m = i;
            for (int64_t c = i + 1; c < n; ++c) {
                if (compareKeys(keys[m], keys[c], numeric) > 0) {
                    m = c;  // only a strictly larger minimum is replaced: the first equal key stays
                }
            }
            if (m != i) {
                std::swap(keys[m], keys[i]);
                std::swap(values[m], values[i]);
            }
        }
        // Past the hole limit, present slots above the sorted run are left undefined.
        for (uint32_t i = 0; ok && !dense && i < g.count; ++i) {
            if (g.items[i].index >= n) {
                ok = setUndefined(engine, self, g.items[i].index);
            }
        }
    }
    for (int64_t i = 0; moved && i < n; ++i) {
        if (ok) {
            ok = storeHeld(engine, self, i, values[i]);
        } else {
            dropHeld(engine, values[i]);
        }
    }
    if (moved) {
        for (int64_t i = 0; i < n; ++i) {
            qv_knlFree(engine->allocCtx, keys[i].text);
        }
    }
    qv_knlFree(engine->allocCtx, keys);
    qv_knlFree(engine->allocCtx, values);
    freeGather(engine, &g);
    return done(ok);
}

NativeCallResult arraySortOn(ScriptEngineContext*, ScriptObject*, uint32_t, ScriptValue*, ScriptValue*)
{
    // The field names are only collected: nothing is sorted and the result stays undefined.
    return NATIVE_DONE;
}

NativeCallResult arraySplice(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args,
                             ScriptValue* out)
{
    if (argc == 0) {
        return NATIVE_DONE;
    }
    int64_t len = lengthOf(self);
    int64_t start = intArg(engine, args[0]);
    int64_t rest = 0;
    if (start < 0 && start > -len) {
        start += len;
        rest = len - start;
    } else if (start > len) {
        start = len;
        rest = 0;
    } else if (start <= -len) {
        start = 0;
        rest = len;
    } else {
        rest = len - start;
    }
    int64_t del = rest;
    if (argc >= 2) {
        del = std::clamp<int64_t>(intArg(engine, args[1]), 0, rest);
    }
    rest -= del;
    int64_t ins = argc >= 3 ? argc - 2 : 0;
    ScriptObject* removed = qv_scriptNewObject(engine, CLASS_ARRAY);
    if (removed == nullptr) {
        return NATIVE_FAILED;
    }
    Gather g;
    if (!gather(engine, self, start, len, true, &g)) {
        qv_scriptReleaseValue(engine, removed);
        return NATIVE_FAILED;
    }
    int ok = 1;
    int64_t tail = start + del;
    for (uint32_t i = 0; ok && i < g.count && g.items[i].index < tail; ++i) {
        int64_t index = g.items[i].index;
        ok = storeItem(engine, removed, index - start, &g.items[i]);
        removeElement(engine, self, index);
    }
    ok = ok && fillHoles(engine, self, g, start + ins, start + ins + rest, del - ins, tail);
    // Moving up overwrites sources not yet moved: the gathered copies keep them.
    for (uint32_t i = 0; ok && i < g.count; ++i) {
        if (g.items[i].value != nullptr && g.items[i].index >= tail) {
            ok = storeItem(engine, self, g.items[i].index - del + ins, &g.items[i]);
        }
    }
    for (int64_t k = 0; ok && k < ins; ++k) {
        ok = storeCopy(engine, self, start + k, args[2 + k]);
    }
    freeGather(engine, &g);
    setLength(removed, del);
    if (!ok) {
        qv_scriptReleaseValue(engine, removed);
        return NATIVE_FAILED;
    }
    setLength(self, start + ins + rest);
    *out = removed;
    return NATIVE_DONE;
}

NativeCallResult arrayPop(ScriptEngineContext* engine, ScriptObject* self, uint32_t, ScriptValue*,
                          ScriptValue* out)
{
    int64_t len = lengthOf(self);
    if (len == 0) {
        return NATIVE_DONE;
    }
    char key[kIndexKeySize];
    keyOf(len - 1, key);
    ScriptValue last = holdCopy(engine, qv_scriptGetOwnProperty(engine, self, key));
    if (last == nullptr) {
        return NATIVE_FAILED;
    }
    if (!setUndefined(engine, self, len - 1)) {
        dropHeld(engine, last);
        return NATIVE_FAILED;
    }
    setLength(self, len - 1);
    *out = releaseToCaller(engine, last);
    return NATIVE_DONE;
}

NativeCallResult arrayPush(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args,
                           ScriptValue* out)
{
    int64_t len = lengthOf(self);
    int ok = 1;
    for (uint32_t i = 0; ok && i < argc; ++i) {
        ok = storeCopy(engine, self, len + i, args[i]);
    }
    if (!ok) {
        return NATIVE_FAILED;
    }
    setLength(self, len + argc);
    return lengthResult(engine, len + argc, out);
}

NativeCallResult arrayUnshift(ScriptEngineContext* engine, ScriptObject* self, uint32_t argc, ScriptValue* args,
                              ScriptValue* out)
{
    if (argc == 0) {
        return NATIVE_DONE;
    }
    int64_t len = lengthOf(self);
    Gather g;
    if (!gather(engine, self, 0, len, true, &g)) {
        return NATIVE_FAILED;
    }
    int ok = fillHoles(engine, self, g, argc, len + argc, -static_cast<int64_t>(argc), 0);
    for (uint32_t i = 0; ok && i < g.count; ++i) {
        ok = storeItem(engine, self, g.items[i].index + argc, &g.items[i]);
    }
    for (uint32_t i = 0; ok && i < argc; ++i) {
        ok = storeCopy(engine, self, i, args[i]);
    }
    freeGather(engine, &g);
    if (!ok) {
        return NATIVE_FAILED;
    }
    setLength(self, len + argc);
    return lengthResult(engine, len + argc, out);
}

struct MethodEntry {
    const char* name;
    ArrayMethod fn;
};

constexpr MethodEntry kArrayMethods[] = {
    {"concat", arrayConcat}, {"join", arrayJoin},     {"reverse", arrayReverse}, {"shift", arrayShift},
    {"slice", arraySlice},   {"sort", arraySort},     {"sortOn", arraySortOn},   {"splice", arraySplice},
    {"pop", arrayPop},       {"push", arrayPush},     {"unshift", arrayUnshift},
};
static_assert(sizeof kArrayMethods / sizeof kArrayMethods[0] == 11);

// Exact names for a running context of version 7 or later; folded otherwise, also when
// nothing runs.
bool exactNames(const ScriptEngineContext* engine)
{
    const ActionContext* running = engine->currentContext;
    if (running == nullptr || running == &engine->baseContext) {
        return false;
    }
    return running->swfVersion >= kSwfVersionExactNames;
}

}  // namespace

NativeCallResult qv_scriptCallArrayMethod(ScriptEngineContext* engine, ScriptObject* self, const char* name,
                                          uint32_t argc, ScriptValue* args, ScriptValue* out)
{
    if (engine == nullptr || self == nullptr || name == nullptr || out == nullptr) {
        return NATIVE_NOT_METHOD;
    }
    argc &= kArgCountMask;
    bool exact = exactNames(engine);
    for (const MethodEntry& m : kArrayMethods) {
        if (exact ? std::strcmp(m.name, name) == 0 : qv_scriptStrCaseCmp(m.name, name) == 0) {
            return m.fn(engine, self, argc, args, out);
        }
    }
    return NATIVE_NOT_METHOD;
}

int qv_scriptArrayCompareNumbers(double a, double b)
{
    if (a > b) {
        return 1;
    }
    if (a < b) {
        return -1;
    }
    return 0;
}
