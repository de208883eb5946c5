// Property table: see vhashtable.h.
#include "vhashtable.h"

#include <cstring>

#include "qv_assert.h"
#include "qv_knl_memory.h"
#include "qv_scriptActivation.h"
#include "qv_scriptEngine.h"
#include "typed_list.h"

namespace {

constexpr const char* kModule = "scriptEngine/vhashtable";
// From this SWF version on, property names compare exactly. Below it they compare without ASCII
// case.
constexpr uint8_t kExactNamesVersion = 7;
// Length of the accessor method prefixes "__get__" and "__set__".
constexpr int32_t kAccessorMethodPrefix = 7;
// Bucket index of "arguments", fixed at compile time, so lookups can screen for that name by
// comparing hashes.
constexpr uint32_t kArgumentsHash = vhashtable_HashOf("arguments");

// Built at compile time. It maps only 'A'..'Z' to lower case and leaves every other byte,
// including those at 128 and above, as it is.
struct FoldTable {
    uint8_t t[256];
    constexpr FoldTable() : t() {
        for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>((i >= 'A' && i <= 'Z') ? i + ('a' - 'A') : i);
    }
};
constexpr FoldTable kFold;

struct HandlerName {
    const char* name;
    uint32_t bit;
};
// Mouse handler names with their clip event flag bits. The match is exact, so "onpress" is not
// listed.
constexpr HandlerName kHandlerNames[] = {
    {"onPress", 0x400},       {"onRelease", 0x800},   {"onReleaseOutside", 0x1000}, {"onRollOver", 0x2000},
    {"onRollOut", 0x4000},    {"onDragOver", 0x8000}, {"onDragOut", 0x10000},
};

// For example, "onPress" and "ONPRESS" match at version 6 but not at version 7. The loop stops at
// the first terminator, which both names share when they match.
inline bool namesMatch(const vhashtable* table, const char* a, const char* b) {
    if (table->swfVersion >= kExactNamesVersion) return std::strcmp(a, b) == 0;
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
    for (;; ++x, ++y) {
        // Equal bytes match without folding (names are mostly written alike).
        if (*x != *y && caseFoldTable[*x] != caseFoldTable[*y]) return false;
        if (*x == 0) return true;
    }
}

vhashtableBucket* bucketOf(vhashtable* table, const char* name) {
    return &table->buckets[vhashtable_Hash(name)];
}

// A call's locals whose arguments object is not made yet make it when the name is looked for.
void makeArgumentsFor(vhashtable* table, const char* name, uint32_t hash) {
    // The cheap hash test runs first. The name test follows the table's case rule, so older
    // versions also accept "ARGUMENTS".
    if ((hash & kVhashBucketMask) == kArgumentsHash && namesMatch(table, "arguments", name)) {
        qv_scriptActivationMakeArguments(table);
    }
}

// A slot of an activation record's block names a text outside it; the slot is not its own block.
inline bool ownsBlock(const PropertySlot* slot) { return slot->name == reinterpret_cast<const char*>(slot + 1); }

void unlinkOrder(vhashtable* table, PropertySlot* slot) {
    // Moves an iteration cursor that points at the leaving slot on to its successor, so iteration
    // continues past it.
    if (table->cursor == slot) table->cursor = slot->newer;
    if (slot->older) {
        slot->older->newer = slot->newer;
    } else if (table->oldest == slot) {
        table->oldest = slot->newer;
    }
    if (slot->newer) {
        slot->newer->older = slot->older;
    } else if (table->newest == slot) {
        table->newest = slot->older;
    }
    slot->older = nullptr;
    slot->newer = nullptr;
}

// Detaches every slot (all are on the insertion order) and empties the table, so that releases
// that run while the slots are freed never see a half-cleared table. The slots stay linked
// oldest to newest through `newer`.
PropertySlot* detachAll(vhashtable* table) {
    PropertySlot* chain = table->oldest;
    // The buckets stay allocated and zeroed, so the table is reusable after emptying.
    if (table->buckets) std::memset(table->buckets, 0, kVhashBucketCount * sizeof(vhashtableBucket));
    table->cursor = nullptr;
    table->newest = nullptr;
    table->oldest = nullptr;
    return chain;
}

// Button, movie clip, text field and removed-clip objects count as clips. Their depth is read from
// the object's value as an int32.
bool isClipObject(ScriptEngineContext* engine, ScriptValue v, int32_t* depth) {
    if (qv_scriptValueType(engine, v) != VT_OBJECT) return false;
    const ScriptObject* o = static_cast<const ScriptObject*>(v);
    if (o->classId != CLASS_BUTTON && o->classId != CLASS_MOVIECLIP && o->classId != CLASS_TEXTFIELD &&
        o->classId != CLASS_REMOVED_CLIP) {
        return false;
    }
    *depth = qv_scriptDoubleToInt32(o->value);
    return true;
}

// Destroys the list and then frees its holder, and leaves null so that a second call does nothing.
void freeBoundList(ScriptEngineContext* engine, PropertySlot* slot) {
    if (!slot->boundFields) return;
    typed_list_destroy(slot->boundFields);
    qv_knlFree(engine->allocCtx, slot->boundFields);
    slot->boundFields = nullptr;
}

}  // namespace

const char kVhashMarkerName[] = "";

// Filled from kFold at compile time, with the macros expanding to all 256 entries in order.
const uint8_t caseFoldTable[256] = {
#define F(i) kFold.t[i]
#define F8(i) F(i), F(i + 1), F(i + 2), F(i + 3), F(i + 4), F(i + 5), F(i + 6), F(i + 7)
#define F64(i) F8(i), F8(i + 8), F8(i + 16), F8(i + 24), F8(i + 32), F8(i + 40), F8(i + 48), F8(i + 56)
    F64(0), F64(64), F64(128), F64(192)
#undef F64
#undef F8
#undef F
};

// Allocates zeroed buckets. On allocation failure it answers 0 and leaves the table unchanged; on
// success it answers 1 with no owner, no pending arguments and an empty insertion order.
int vhashtable_Init(ScriptHeap heap, vhashtable* table) {
    size_t bytes = kVhashBucketCount * sizeof(vhashtableBucket);
    vhashtableBucket* b = static_cast<vhashtableBucket*>(qv_knlMalloc(heap, static_cast<uint32_t>(bytes)));
    if (!b) return 0;
    std::memset(b, 0, bytes);
    table->buckets = b;
    table->owner = nullptr;
    table->argumentsPending = 0;
    table->cursor = nullptr;
    table->newest = nullptr;
    table->oldest = nullptr;
    return 1;
}

namespace {

// The first match in the bucket wins. Since insertion puts slots at the head, a newer slot with
// the same name hides an older one.
inline PropertySlot* findIn(vhashtable* table, const char* name, uint32_t hash) {
    for (PropertySlot* s = table->buckets[hash & kVhashBucketMask].head; s; s = s->next) {
        if (namesMatch(table, s->name, name)) return s;
    }
    return nullptr;
}

// The lookup of a table whose arguments object is pending, out of the common path (which then
// keeps nothing across a call).
[[gnu::noinline, gnu::cold]] PropertySlot* findPending(vhashtable* table, const char* name, uint32_t hash) {
    // The arguments object is created first, so a lookup of "arguments" can find it. Slots whose
    // name is the marker pointer are skipped while arguments are pending.
    makeArgumentsFor(table, name, hash);
    for (PropertySlot* s = table->buckets[hash & kVhashBucketMask].head; s; s = s->next) {
        if (s->name != kVhashMarkerName && namesMatch(table, s->name, name)) return s;
    }
    return nullptr;
}

}  // namespace

uint32_t vhashtable_Hash(const char* name) {
    uint32_t h = 0;
    // XOR of all bytes, so the order of letters does not matter. For example, "ab" and "ba" both
    // give 0x61 ^ 0x62 = 0x03 before masking. A null name hashes to 0.
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name); p && *p; ++p) h ^= *p;
    return h & kVhashBucketMask;
}

PropertySlot* vhashtable_Lookup(vhashtable* table, const char* name) {
    if (!table || !name) return nullptr;
    if (!table->buckets) {
        // A table without buckets was never initialised or has been cleared. This asserts and
        // answers null.
        QV_ASSERT(kModule, kVhashAssertNoBuckets);
        return nullptr;
    }
    if (table->argumentsPending) [[unlikely]] return findPending(table, name, vhashtable_Hash(name));
    return findIn(table, name, vhashtable_Hash(name));
}

// The caller supplies the hash, which must be the one of this name. Only its bucket bits are used.
PropertySlot* vhashtable_LookupHashed(vhashtable* table, const char* name, uint32_t hash) {
    if (!table || !name) return nullptr;
    if (!table->buckets) {
        QV_ASSERT(kModule, kVhashAssertNoBuckets);
        return nullptr;
    }
    if (table->argumentsPending) [[unlikely]] return findPending(table, name, hash);
    return findIn(table, name, hash);
}

void vhashtable_Insert(vhashtable* table, const char* name, PropertySlot* slot) {
    vhashtable_InsertHashed(table, vhashtable_Hash(name), slot);
}

void vhashtable_InsertHashed(vhashtable* table, uint32_t hash, PropertySlot* slot) {
    if (!table || !table->buckets || !slot) return;
    vhashtableBucket* b = &table->buckets[hash & kVhashBucketMask];
    // Prepends the slot to its bucket. The tail is set only when the bucket was empty, so it keeps
    // pointing at the oldest slot.
    slot->next = b->head;
    b->head = slot;
    if (!b->tail) b->tail = slot;
    slot->newer = nullptr;
    slot->older = table->newest;
    if (table->newest) {
        table->newest->newer = slot;
    } else {
        table->oldest = slot;
    }
    table->newest = slot;
}

void vhashtable_Remove(ScriptEngineContext* engine, vhashtable* table, PropertySlot* slot) {
    if (!table || !table->buckets || !slot) return;
    // Searches the bucket of the name's hash. A slot filed under another hash is not found, and is
    // then left neither unlinked nor freed.
    vhashtableBucket* b = bucketOf(table, slot->name);
    PropertySlot* prev = nullptr;
    PropertySlot* s = b->head;
    while (s && s != slot) {
        prev = s;
        s = s->next;
    }
    if (!s) return;  // not in its bucket
    if (prev) {
        prev->next = slot->next;
        // When the last slot goes, the tail steps back to its predecessor. When the head goes and
        // the bucket becomes empty, the tail is cleared as well.
        if (b->tail == slot) b->tail = prev;
    } else {
        b->head = slot->next;
        if (!b->head) b->tail = nullptr;
    }
    slot->next = nullptr;
    unlinkOrder(table, slot);
    vhashtable_FreeSlot(engine, slot);
}

void vhashtable_FreeSlot(ScriptEngineContext* engine, PropertySlot* slot) {
    if (!slot) return;
    // The value is taken out of the slot before it is released, so the slot no longer refers to it
    // during the release.
    ScriptValue v = slot->value;
    slot->value = nullptr;
    freeBoundList(engine, slot);
    qv_scriptUnrefRelease(engine, v);
    if (ownsBlock(slot)) qv_knlFree(engine->allocCtx, slot);  // the name lives in the slot's block
}

void vhashtable_IterReset(vhashtable* table) {
    // Creates a pending arguments object first, so iteration also visits it.
    if (table->argumentsPending) qv_scriptActivationMakeArguments(table);
    table->cursor = table->oldest;
}

PropertySlot* vhashtable_IterNext(vhashtable* table) {
    PropertySlot* s = table->cursor;
    // The cursor is already past the returned slot, so the caller may remove that slot without
    // breaking iteration.
    if (s) table->cursor = s->newer;
    return s;
}

void vhashtable_Empty(ScriptEngineContext* engine, vhashtable* table) {
    if (!table) return;
    PropertySlot* chain = detachAll(table);
    while (chain) {
        // Reads the successor before freeing, because freeing may release the block that holds the
        // links.
        PropertySlot* next = chain->newer;
        vhashtable_FreeSlot(engine, chain);
        chain = next;
    }
}

void vhashtable_Clear(ScriptEngineContext* engine, vhashtable* table) {
    if (!table) return;
    vhashtable_Empty(engine, table);
    qv_knlFree(engine->allocCtx, table->buckets);
    // Zeroes every field, including owner and version. The table needs vhashtable_Init again
    // before reuse.
    std::memset(table, 0, sizeof *table);
}

void qv_scriptClearTable(ScriptEngineContext* engine, vhashtable* table) { vhashtable_Clear(engine, table); }

void vhashtable_ClearAtEnd(ScriptEngineContext* engine, vhashtable* table) {
    if (!table) return;
    PropertySlot* chain = detachAll(table);
    while (chain) {
        PropertySlot* next = chain->newer;
        ScriptValue v = chain->value;
        // Teardown at the end of the run: objects are left to the sweep, functions are handled by
        // their reference counts, and any other value is released.
        switch (qv_scriptValueType(engine, v)) {
            case VT_OBJECT:
                break;  // the object sweep frees it
            case VT_FUNCTION: {
                ScriptFunction* f = static_cast<ScriptFunction*>(v);
                // Only native functions and those with no index drop a reference here. At zero,
                // their own properties are cleared the same way before the function is freed.
                if (f->index == kFunctionIndexNative || f->index == kFunctionIndexNone) {
                    f->refCount = static_cast<uint32_t>(f->refCount - 1);
                    if (f->refCount == 0) {
                        vhashtable_ClearAtEnd(engine, &f->props);
                        qv_scriptFreeFunctionAtEnd(engine, f);
                    }
                }
                break;
            }
            default:
                qv_scriptReleaseValue(engine, v);
                break;
        }
        freeBoundList(engine, chain);
        if (ownsBlock(chain)) qv_knlFree(engine->allocCtx, chain);
        chain = next;
    }
    qv_knlFree(engine->allocCtx, table->buckets);
    // Unlike vhashtable_Clear, only the buckets and the cursor are reset. The owner and the other
    // fields keep their values.
    table->buckets = nullptr;
    table->cursor = nullptr;
}

void qv_scriptClearTableAtEnd(ScriptEngineContext* engine, vhashtable* table) {
    vhashtable_ClearAtEnd(engine, table);
}

PropertySlot* qv_scriptNewSlot(ScriptEngineContext* engine, const char* name) {
    // One block: the slot, then its name (one allocation and one free a slot).
    if (!name) name = "";
    size_t length = std::strlen(name);
    // Rejects names so long that the slot plus the name and its terminator would not fit in a
    // uint32 allocation size.
    if (length > UINT32_MAX - sizeof(PropertySlot) - 1) return nullptr;
    PropertySlot* s = static_cast<PropertySlot*>(
        qv_knlMalloc(engine->allocCtx, static_cast<uint32_t>(sizeof(PropertySlot) + length + 1)));
    if (!s) return nullptr;
    std::memset(s, 0, sizeof *s);
    s->name = reinterpret_cast<char*>(s + 1);
    std::memcpy(s->name, name, length + 1);
    s->value = qv_scriptUndefined();
    // The cheap two-underscore test runs first. Then any name beginning with "__get__" or
    // "__set__", in any case, marks the engine as having accessors.
    if (s->name[0] == '_' && s->name[1] == '_' &&
        (qv_scriptStrNCaseCmp(s->name, "__get__", kAccessorMethodPrefix) == 0 ||
         qv_scriptStrNCaseCmp(s->name, "__set__", kAccessorMethodPrefix) == 0)) {
        engine->accessorsSeen = 1;
    }
    return s;
}

uint32_t qv_scriptHandlerBitOfName(const char* name) {
    if (!name) return 0;
    // Prechecks case-insensitively: "on" followed by p, r or d. Other names, such as
    // "onEnterFrame", are rejected early. The final comparison is exact, so "onpress" gives 0 and
    // "onPress" gives 0x400.
    if ((name[0] != 'o' && name[0] != 'O') || (name[1] != 'n' && name[1] != 'N')) return 0;
    uint8_t c = caseFoldTable[static_cast<uint8_t>(name[2])];
    if (c != 'p' && c != 'r' && c != 'd') return 0;
    for (const HandlerName& h : kHandlerNames) {
        if (std::strcmp(h.name, name) == 0) return h.bit;
    }
    return 0;
}

void qv_scriptSetHandlerBit(vhashtable* table, PropertySlot* slot) {
    if (!table || !table->owner || !slot) return;
    // Sets the handler's bit on the owning clip. The bit is 0 for names that are not handlers, so
    // other names change nothing. Tables without an owner are skipped.
    table->owner->clipEventFlags |= qv_scriptHandlerBitOfName(slot->name);
}

void qv_scriptClearHandlerBit(vhashtable* table, PropertySlot* slot) {
    if (!table || !table->owner || !slot) return;
    // Clears the bit by name alone, without looking for another slot of the same name.
    table->owner->clipEventFlags &= ~qv_scriptHandlerBitOfName(slot->name);
}

void qv_scriptInsertSlot(vhashtable* table, PropertySlot* slot) {
    qv_scriptSetHandlerBit(table, slot);
    vhashtable_Insert(table, slot->name, slot);
}

void qv_scriptInsertClipSlot(ScriptEngineContext* engine, vhashtable* table, PropertySlot* slot) {
    if (!table || !table->buckets || !slot) return;
    int32_t depth = 0;
    // A slot whose value is not a clip object is not inserted at all.
    if (!isClipObject(engine, slot->value, &depth)) return;
    // Newest end of the insertion order.
    slot->newer = nullptr;
    slot->older = table->newest;
    if (table->newest) {
        table->newest->newer = slot;
    } else {
        table->oldest = slot;
    }
    table->newest = slot;
    // Before the first clip slot of the bucket at the same or a greater depth.
    vhashtableBucket* b = bucketOf(table, slot->name);
    PropertySlot* prev = nullptr;
    // Among the clip slots placed here, lower depths come earlier in the bucket, so a lookup meets
    // the shallowest clip of a name first. The tail changes only when the slot goes at the end.
    for (PropertySlot* s = b->head; s; prev = s, s = s->next) {
        int32_t d = 0;
        if (isClipObject(engine, s->value, &d) && d >= depth) {
            slot->next = s;
            if (prev) {
                prev->next = slot;
            } else {
                b->head = slot;
            }
            return;
        }
    }
    slot->next = nullptr;
    if (b->tail) {
        b->tail->next = slot;
    } else {
        b->head = slot;
    }
    b->tail = slot;
}

void qv_scriptRemoveSlot(ScriptEngineContext* engine, vhashtable* table, PropertySlot* slot) {
    // Clears the handler bit before removing, because the removal frees the slot and its name.
    qv_scriptClearHandlerBit(table, slot);
    vhashtable_Remove(engine, table, slot);
}
